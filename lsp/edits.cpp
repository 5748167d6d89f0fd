// Edits: rename (and its preparation), the quick fixes of the checker's
// warnings and formatting.
#include "session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "analysis.h"
#include "fmt/format.h"
#include "parse/lines.h"
#include "parse/words.h"
#include "state/state.h"
#include "testbench/lint/lint.h"

namespace basic::lsp {

// The SUB name under the cursor for a rename, or why there is none.
bool Request::rename_target(const json& params, int32_t& index, const Token*& t, std::string& why) const {
  if (!at(params, index, t) || t == nullptr) {
    why = "there is nothing to rename here";
    return false;
  }
  if (t->kind == TK_NAME) {
    why = "'" + t->name + "' is a variable or point of the device: only a SUB can be renamed";
    return false;
  }
  if (t->kind != TK_SUB_NAME) {
    why = "only the name of a SUB, on its line or on a CALL, can be renamed";
    return false;
  }
  const int32_t target = sub_of(index, *t);
  if (target < 0) {
    why = "CALL " + t->name + " finds no SUB: there is nothing to rename";
    return false;
  }
  if (analysis.sub_area < 0 || target < analysis.sub_area) {
    why = "this SUB stands before END, where no CALL finds it";
    return false;
  }
  return true;
}

json Request::prepare_rename(const json& params, Reply& reply) const {
  std::string& why = reply.why;
  int32_t index = 0;
  const Token* t = nullptr;
  if (!rename_target(params, index, t, why)) return nullptr;
  return json{{"range", token_range(index, *t)}, {"placeholder", t->name}};
}

json Request::rename(const json& params, Reply& reply) const {
  std::string& why = reply.why;
  int32_t index = 0;
  const Token* t = nullptr;
  if (!rename_target(params, index, t, why)) return nullptr;
  std::string name;
  if (!string_member(params, "newName", name)) {
    why = "no new name";
    return nullptr;
  }
  const int32_t target = sub_of(index, *t);
  const std::string old_name = sub_name_token(target)->name;
  if (name.empty() || name.size() > 20) {
    why = "a SUB's name is one word of 1 to 20 characters";
    return nullptr;
  }
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '\'' || c == '\n' || c == '\r' || c == '\0') {
      why = "a SUB's name holds no blank, tab, apostrophe or line break (CALL would never find it)";
      return nullptr;
    }
  }
  if (name == old_name) return json{{"changes", json::object()}};
  // Another SUB of that name, wherever it stands, would clash; after
  // END the first of two equal names wins.
  for (size_t i = 0; i < analysis.lines.size(); i++) {
    const Token* other = analysis.lines[i].form == LF_SUB ? sub_name_token(static_cast<int32_t>(i)) : nullptr;
    if (other != nullptr && static_cast<int32_t>(i) != target && other->name == name) {
      why = "'" + name + "' is already the name of the SUB on line " + std::to_string(i + 1);
      return nullptr;
    }
  }
  // A CALL of the new name that exists now would find the renamed SUB.
  for (size_t i = 0; i < analysis.lines.size(); i++) {
    if (analysis.lines[i].form != LF_CALL) continue;
    const Token* call = sub_name_token(static_cast<int32_t>(i));
    if (call != nullptr && call->name == name) {
      why = "the CALL on line " + std::to_string(i + 1) + " would then find this SUB instead of " +
            (find_sub(analysis, name) < 0 ? "none" : "another");
      return nullptr;
    }
  }
  json edits = json::array();
  for (const auto& [li, u] : same(index, *t, true, "edits")) {
    // The SUB line's word may run past 20 characters; only its name is replaced.
    json range = view.range(li, u->start, u->start + static_cast<int32_t>(u->name.size()));
    edits.push_back(json{{"range", range}, {"newText", name}});
  }
  return json{{"changes", json{{doc.uri, edits}}}};
}

// Blanks around the operators of a line read word by word: "a=b+1"
// becomes "a = b + 1". Empty when nothing would change.
std::string Request::spaced(int32_t index) const {
  const Line* l = line(index);
  if (l == nullptr) return std::string();
  const std::string s = doc.text.substr(static_cast<size_t>(l->offset), static_cast<size_t>(l->length));
  const size_t code_end = std::min(s.find('\''), s.size());
  std::string out;
  bool operand_before = false;  // the last character written ends an operand
  size_t p = 0;
  for (; p < static_cast<size_t>(l->indent + l->keyword_length) && p < code_end; p++) out += s[p];
  while (p < code_end) {
    const char c = s[p];
    const bool two = p + 1 < code_end && ((c == '<' && (s[p + 1] == '>' || s[p + 1] == '=')) || (c == '>' && s[p + 1] == '='));
    const bool op = c == '=' || c == '<' || c == '>' || c == '+' || c == '*' || c == '/' ||
                    (c == '-' && operand_before);
    if (op) {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out += ' ';
      out += c;
      if (two) out += s[++p];
      out += ' ';
      p++;
      while (p < code_end && (s[p] == ' ' || s[p] == '\t')) p++;
      operand_before = false;
      continue;
    }
    out += c;
    operand_before = c != ' ' && c != '\t';
    p++;
  }
  out += s.substr(code_end);
  return out == s ? std::string() : out;
}

json Request::text_edit(int32_t index, int32_t from, int32_t to, const std::string& text) const {
  return json{{"range", view.range(index, from, to)}, {"newText", text}};
}

json Request::action(const std::string& title, const json& diagnostic, json edits) const {
  return json{{"title", title},
              {"kind", "quickfix"},
              {"diagnostics", json::array({diagnostic})},
              {"edit", json{{"changes", json{{doc.uri, std::move(edits)}}}}}};
}

json Request::code_actions(const json& params, Reply&) const {
  json out = json::array();
  const json* range = member(params, "range");
  const json* start = range == nullptr ? nullptr : member(*range, "start");
  const json* end = range == nullptr ? nullptr : member(*range, "end");
  int64_t first = 0;
  int64_t last = 0;
  if (start == nullptr || end == nullptr || !int_member(*start, "line", first) || !int_member(*end, "line", last)) {
    return out;
  }
  for (const Found& f : check(doc.text)) {
    if (f.d.error || f.line < first || f.line > last) continue;
    const json diagnostic = lsp_diagnostic(view, f);
    const Line* l = line(f.line);
    if (l == nullptr) continue;
    switch (f.d.warning) {
      case W_OPERATOR:
      case W_UNKNOWN_NAME:
      case W_IGNORED_WORDS: {
        const std::string fixed =
            l->form == LF_LET || l->form == LF_IF || l->form == LF_FOR || l->form == LF_DO_WHILE ? spaced(f.line)
                                                                                                 : std::string();
        if (!fixed.empty()) {
          out.push_back(action("Put blanks around the operator", diagnostic,
                               json::array({text_edit(f.line, 0, l->length, fixed)})));
        }
        break;
      }
      case W_CASE:
      case W_CALL_TARGET: {
        const Token* call = l->form == LF_CALL ? sub_name_token(f.line) : nullptr;
        if (call == nullptr) break;
        for (size_t i = analysis.sub_area < 0 ? analysis.lines.size() : static_cast<size_t>(analysis.sub_area);
             i < analysis.lines.size(); i++) {
          const Token* sub = analysis.lines[i].form == LF_SUB ? sub_name_token(static_cast<int32_t>(i)) : nullptr;
          if (sub == nullptr || sub->name.size() != call->name.size() || sub->name == call->name) continue;
          bool same_letters = true;
          for (size_t k = 0; k < sub->name.size(); k++) {
            same_letters &= tolower(static_cast<unsigned char>(sub->name[k])) ==
                            tolower(static_cast<unsigned char>(call->name[k]));
          }
          if (!same_letters) continue;
          out.push_back(action("Write the CALL as its SUB on line " + std::to_string(i + 1) + ": " + sub->name,
                               diagnostic,
                               json::array({text_edit(f.line, call->start, call->start + call->length, sub->name)})));
          break;
        }
        break;
      }
      case W_BLOCK_PAIRING: {
        if (l->block < 0) break;
        const Block& b = analysis.blocks[static_cast<size_t>(l->block)];
        if (b.close >= 0 || b.form == LF_SUB) break;
        // The closer goes before the line where the block's scope ends:
        // the closer of the block around it, END, a SUB or END SUB, or
        // the end of the text.
        int32_t before = static_cast<int32_t>(analysis.lines.size());
        const Block* parent = b.parent >= 0 ? &analysis.blocks[static_cast<size_t>(b.parent)] : nullptr;
        for (size_t i = static_cast<size_t>(b.open) + 1; i < analysis.lines.size(); i++) {
          const LineForm form = analysis.lines[i].form;
          if ((parent != nullptr && parent->close == static_cast<int32_t>(i)) || form == LF_END || form == LF_SUB ||
              form == LF_END_SUB) {
            before = static_cast<int32_t>(i);
            break;
          }
        }
        const StatementWord& closing = *statement_word(statement_word(b.form)->closer);
        const char* closer = closing.word;
        std::string text = doc.text.substr(static_cast<size_t>(l->offset), static_cast<size_t>(l->indent));
        text += closer;
        if (b.form == LF_FOR && !b.name.empty()) text += " " + b.name;
        const std::string newline = doc.text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        json edit;
        if (before < static_cast<int32_t>(analysis.lines.size())) {
          edit = text_edit(before, 0, 0, text + newline);
        } else {
          const Line& tail = analysis.lines.back();
          edit = text_edit(static_cast<int32_t>(analysis.lines.size()) - 1, tail.length, tail.length,
                           (tail.length > 0 ? newline : std::string()) + text + newline);
        }
        out.push_back(action(std::string("Add the missing ") + closing.shown,
                             diagnostic, json::array({edit})));
        break;
      }
      case W_LAST_LINE: {
        const Line& tail = analysis.lines.back();
        out.push_back(action("Add a final line break", diagnostic,
                             json::array({text_edit(static_cast<int32_t>(analysis.lines.size()) - 1, tail.length,
                                                    tail.length, "\n")})));
        break;
      }
      case W_BOM:
        if (doc.text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
          out.push_back(action("Remove the byte order mark", diagnostic, json::array({text_edit(0, 0, 3, "")})));
        }
        break;
      default: break;
    }
  }
  return out;
}

json Request::formatting(const json& params, Reply& reply) const {
  std::vector<std::string>& extra = reply.extra;
  FormatSettings settings;
  settings.indent_width = session.indent_width;
  const json* options = member(params, "options");
  int64_t tab_size = 0;
  if (options != nullptr && int_member(*options, "tabSize", tab_size)) {
    settings.indent_width = static_cast<int>(std::clamp<int64_t>(tab_size, 0, 16));
  }
  std::string out;
  std::string reason;
  const int8_t result = format_text(doc.text.data(), doc.text.size(), settings, out, reason);
  if (result == FORMAT_REFUSED) {
    extra.push_back(text_of(notification(
        "window/showMessage", json{{"type", 3}, {"message", "basic: the program is left as it is: " + reason}})));
  }
  if (result != FORMAT_CHANGED) return json::array();
  return json::array({json{{"range", view.whole_range()}, {"newText", out}}});
}

}  // namespace basic::lsp
