// Navigation: definition, references, highlights, the outline of blocks,
// folding ranges and semantic tokens.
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

json Request::definition(const json& params, Reply&) const {
  int32_t index = 0;
  const Token* t = nullptr;
  if (!at(params, index, t) || t == nullptr || t->kind != TK_SUB_NAME) return nullptr;
  const int32_t target = sub_of(index, *t);
  const Token* name = target >= 0 ? sub_name_token(target) : nullptr;
  if (name == nullptr) return nullptr;
  return location(target, *name);
}

json Request::references(const json& params, Reply&) const {
  int32_t index = 0;
  const Token* t = nullptr;
  json out = json::array();
  if (!at(params, index, t) || t == nullptr) return out;
  bool declaration = true;
  const json* context = member(params, "context");
  if (context != nullptr) {
    const json* include = member(*context, "includeDeclaration");
    if (include != nullptr && include->is_boolean()) declaration = include->get<bool>();
  }
  for (const auto& [li, u] : same(index, *t, declaration, "references")) out.push_back(location(li, *u));
  return out;
}

json Request::highlight(const json& params, Reply&) const {
  int32_t index = 0;
  const Token* t = nullptr;
  json out = json::array();
  if (!at(params, index, t) || t == nullptr) return out;
  for (const auto& [li, u] : same(index, *t, true, "highlights")) {
    const int kind = u->kind == TK_SUB_NAME ? 1 : (u->store ? 3 : 2);
    out.push_back(json{{"range", token_range(li, *u)}, {"kind", kind}});
  }
  return out;
}

std::string Request::line_text(int32_t index) const {
  const Line* l = line(index);
  if (l == nullptr) return std::string();
  std::string s = doc.text.substr(static_cast<size_t>(l->offset + l->indent),
                                  static_cast<size_t>(l->length - l->indent));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

namespace {

// The outline nests blocks at most this deep; deeper ones (which the
// device never holds: its stacks hold five) hang from the last level.
constexpr int OUTLINE_DEPTH = 16;

}  // namespace

json Request::symbol_of(size_t b, const std::vector<std::vector<size_t>>& children, int depth) const {
  const Block& block = analysis.blocks[b];
  const Line& open = analysis.lines[static_cast<size_t>(block.open)];
  const int32_t last = block.close >= 0 ? block.close : block.open;
  const Line& close = analysis.lines[static_cast<size_t>(last)];
  int kind = 12;  // Function
  if (block.form == LF_IF) kind = 17;   // Boolean
  if (block.form == LF_FOR) kind = 16;  // Number
  if (block.form == LF_DO || block.form == LF_DO_WHILE) kind = 10;  // Enum
  std::string name = block.form == LF_SUB && !block.name.empty() ? block.name : line_text(block.open);
  if (name.empty()) name = "?";
  json symbol{{"name", name},
              {"detail", block.form == LF_SUB ? "sub" : (block.close < 0 ? "not closed" : "")},
              {"kind", kind},
              {"range", json{{"start", view.position(block.open, 0)}, {"end", view.position(last, close.length)}}},
              {"selectionRange", view.range(block.open, open.indent, open.indent + open.keyword_length)},
              {"children", json::array()}};
  if (depth < OUTLINE_DEPTH) {
    for (size_t c : children[b]) symbol["children"].push_back(symbol_of(c, children, depth + 1));
  }
  return symbol;
}

json Request::symbols(const json&, Reply&) const {
  if (!room(analysis.blocks.size(), "symbols")) return nullptr;
  // Each block under its parent, or under its ancestor at the deepest
  // level of the outline.
  std::vector<std::vector<size_t>> children(analysis.blocks.size());
  std::vector<int> depth(analysis.blocks.size(), 0);
  std::vector<int32_t> hangs_from(analysis.blocks.size(), -1);
  std::vector<size_t> top;
  for (size_t b = 0; b < analysis.blocks.size(); b++) {
    int32_t parent = analysis.blocks[b].parent;
    if (parent < 0) {
      top.push_back(b);
      continue;
    }
    // A parent at the deepest level holds no children: they hang
    // beside it, from what it hangs from.
    if (depth[static_cast<size_t>(parent)] >= OUTLINE_DEPTH) parent = hangs_from[static_cast<size_t>(parent)];
    hangs_from[b] = parent;
    depth[b] = depth[static_cast<size_t>(parent)] + 1;
    children[static_cast<size_t>(parent)].push_back(b);
  }
  json out = json::array();
  for (size_t b : top) out.push_back(symbol_of(b, children, 0));
  return out;
}

json Request::folding(const json&, Reply&) const {
  json out = json::array();
  // At most two ranges a block and one a line.
  if (!room(2 * analysis.blocks.size() + analysis.lines.size() / 2, "folding ranges")) return nullptr;
  for (const Block& b : analysis.blocks) {
    if (b.close < 0) continue;
    if (b.middle > b.open + 1) out.push_back(json{{"startLine", b.open}, {"endLine", b.middle - 1}});
    const int32_t from = b.middle > 0 ? b.middle : b.open;
    if (b.close > from + 1) out.push_back(json{{"startLine", from}, {"endLine", b.close - 1}});
  }
  // Runs of comment lines.
  int32_t run = -1;
  for (size_t i = 0; i <= analysis.lines.size(); i++) {
    const bool comment = i < analysis.lines.size() &&
                         (analysis.lines[i].form == LF_REM ||
                          (analysis.lines[i].tokens.size() == 1 && analysis.lines[i].tokens[0].kind == TK_COMMENT &&
                           analysis.lines[i].form == LF_BLANK));
    if (comment && run < 0) run = static_cast<int32_t>(i);
    if (!comment && run >= 0) {
      if (static_cast<int32_t>(i) - 1 > run) {
        out.push_back(json{{"startLine", run}, {"endLine", static_cast<int32_t>(i) - 1}, {"kind", "comment"}});
      }
      run = -1;
    }
  }
  return out;
}

json semantic_tokens_options() {
  return json{{"legend", json{{"tokenTypes", json::array({"keyword", "variable", "property", "number", "string", "comment",
                                                          "function", "operator"})},
                              {"tokenModifiers", json::array({"readonly"})}}},
              {"full", true}};
}

json Request::semantic_tokens(const json&, Reply&) const {
  json data = json::array();
  int32_t previous_line = 0;
  int32_t previous_start = 0;
  size_t tokens = 0;
  for (const Line& l : analysis.lines) tokens += l.tokens.size();
  if (!room(tokens, "semantic tokens")) return nullptr;
  for (size_t i = 0; i < analysis.lines.size(); i++) {
    const int32_t li = static_cast<int32_t>(i);
    for (const Token& t : analysis.lines[i].tokens) {
      int type = -1;
      int modifiers = 0;
      switch (t.kind) {
        case TK_KEYWORD: type = 0; break;
        case TK_NAME: {
          const bool letter = t.name.size() == 1 || t.name[0] == 't' || t.name[0] == 'e' || t.name == "date";
          type = letter && t.name.rfind("temp", 0) != 0 ? 1 : 2;
          if (t.name == "time" || t.name == "date") modifiers = 1;
          break;
        }
        case TK_NUMBER: type = 3; break;
        case TK_STRING: type = 4; break;
        case TK_COMMENT: type = 5; break;
        case TK_SUB_NAME: type = 6; break;
        case TK_OPERATOR: type = 7; break;
        default: break;
      }
      if (type < 0) continue;
      const int32_t start = view.column(li, t.start);
      const int32_t length = view.column(li, t.start + t.length) - start;
      const int32_t delta_line = li - previous_line;
      data.push_back(delta_line);
      data.push_back(delta_line == 0 ? start - previous_start : start);
      data.push_back(length);
      data.push_back(type);
      data.push_back(modifiers);
      previous_line = li;
      previous_start = start;
    }
  }
  return json{{"data", data}};
}

}  // namespace basic::lsp
