// Hover, completion and signature help: the words of the dialect, the
// checker's warnings and the records of a recent run beside a document.
#include "session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis.h"
#include "driver/driver.h"
#include "fmt/format.h"
#include "parse/lines.h"
#include "parse/words.h"
#include "state/state.h"
#include "testbench/lint/lint.h"

namespace basic::lsp {

namespace {

// Reads a record of a recent run beside a document: opened as every
// input is (never blocking on a FIFO), a regular file only, at most
// SIDE_FILE_BYTES of it. false when it is missing or not a regular file.
bool read_side_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  InputRefusal refusal;
  const int fd = open_input(path.c_str(), refusal);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  std::array<char, 65536> chunk{};
  while (bytes.size() < SIDE_FILE_BYTES) {
    const ssize_t n = read(fd, chunk.data(), std::min(chunk.size(), SIDE_FILE_BYTES - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// The lines of bytes, each without its line feed, to f (which returns
// false to stop).
template <typename F>
void each_line(const std::string& bytes, F f) {
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find('\n', p);
    if (e == std::string::npos) e = bytes.size();
    if (!f(bytes.substr(p, e - p))) return;
    p = e + 1;
  }
}

// ---- the words of the dialect ----

struct KeywordHelp {
  LineForm form;
  const char* word;     // as written
  const char* meaning;  // one or two lines
  const char* syntax;   // the statement's shape; empty none
};

// Every statement (the rows of parse/words.h, in the order of their
// codes) and TO, for hover, completion and signature help.
constexpr std::array<KeywordHelp, STATEMENT_WORD_COUNT + 1> make_keyword_help() {
  std::array<KeywordHelp, STATEMENT_WORD_COUNT + 1> out{};
  for (size_t i = 0; i < statement_words.size(); i++) {
    const StatementWord& w = statement_words[i];
    out[i] = KeywordHelp{static_cast<LineForm>(w.code), w.word, w.meaning, w.syntax};
  }
  out[statement_words.size()] = KeywordHelp{LF_UNKNOWN, FOR_TO_WORD, FOR_TO_MEANING, ""};
  return out;
}
constexpr std::array<KeywordHelp, STATEMENT_WORD_COUNT + 1> keyword_help = make_keyword_help();

const KeywordHelp* help_of(LineForm form) {
  for (const KeywordHelp& k : keyword_help) {
    if (k.form == form) return &k;
  }
  return nullptr;
}

// The names a program can use, for completion.
std::vector<std::string> all_names() {
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'j'; c++) names.emplace_back(1, c);
  for (int i = 0; i <= 4; i++) names.push_back("t" + std::to_string(i));
  names.push_back("time");
  names.push_back("date");
  for (int i = 1; i <= 9; i++) names.push_back("et" + std::to_string(i));
  for (int i = 1; i <= 9; i++) names.push_back("ed" + std::to_string(i));
  for (int i = 0; i <= 4; i++) names.push_back("extvar" + std::to_string(i));
  for (const char* family : {"relay", "input", "temp", "ana", "count", "rmt_relay"}) {
    for (int i = 1; i <= 20; i++) names.push_back(family + std::to_string(i));
  }
  return names;
}

}  // namespace

// The first comment of a SUB: on its line, or the comment lines that
// begin its body.
std::string Request::sub_comment(int32_t index) const {
  const Line* l = line(index);
  if (l == nullptr) return std::string();
  auto comment_text = [this](int32_t li, const Token& t) {
    std::string s = doc.text.substr(static_cast<size_t>(line(li)->offset + t.start), static_cast<size_t>(t.length));
    if (!s.empty() && s[0] == '\'') s.erase(0, 1);
    const size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first);
  };
  for (const Token& t : l->tokens) {
    if (t.kind == TK_COMMENT) return comment_text(index, t);
  }
  const Line* next = line(index + 1);
  if (next != nullptr && !next->tokens.empty() && next->tokens.back().kind == TK_COMMENT &&
      (next->form == LF_REM || next->form == LF_BLANK)) {
    return comment_text(index + 1, next->tokens.back());
  }
  return std::string();
}

json Request::hover(const json& params, Reply&) const {
  int32_t index = 0;
  const Token* t = nullptr;
  int32_t column = 0;
  if (!at(params, index, t, &column)) return nullptr;
  std::string text;
  const Line* l = line(index);
  if (t != nullptr && l != nullptr) {
    if (t->kind == TK_KEYWORD) {
      const bool to = t != &l->tokens.front() && l->form == LF_FOR && t->length == 2;
      const KeywordHelp* k = help_of(to ? LF_UNKNOWN : l->form);
      if (k != nullptr) {
        text = std::string("**") + k->word + "**: " + k->meaning;
        if (k->syntax[0] != '\0') text += std::string("\n\n`") + k->syntax + "`";
      }
    } else if (t->kind == TK_NAME) {
      text = "**" + t->name + "**: " + describe_name(t->name);
      text += recent_value(t->name);
    } else if (t->kind == TK_SUB_NAME) {
      const int32_t target = sub_of(index, *t);
      if (target < 0 || (l->form == LF_SUB && (analysis.sub_area < 0 || index < analysis.sub_area))) {
        text = l->form == LF_SUB ? "**sub " + t->name + "**: before END, where no CALL finds it"
                                 : "**call " + t->name + "**: finds no SUB of this exact name after END "
                                                         "(SUBROUTINE NOT FOUND when it runs)";
      } else {
        text = "**sub " + t->name + "** (line " + std::to_string(target + 1) + ")";
        const std::string comment = sub_comment(target);
        if (!comment.empty()) text += "\n\n" + comment;
      }
    }
  }
  // The checker's warnings on the line, with what the device does.
  for (const Found& f : check(doc.text)) {
    if (f.line != index || f.d.line == 0 || column < f.from || column > f.to) continue;
    if (!text.empty()) text += "\n\n---\n\n";
    text += (f.d.error ? "error: " : "warning: ") + f.d.text;
    if (!f.d.error && f.d.warning >= 0 && f.d.warning < WARNING_COUNT) {
      const WarningInfo& w = warning_table[static_cast<size_t>(f.d.warning)];
      text += std::string("\n\n`") + w.name + "`: the device " + w.device_does + " (e.g. `" + w.example + "`)";
    }
  }
  const std::string count = line_count(index);
  if (!text.empty() && !count.empty()) text += "\n\n" + count;
  if (text.empty()) return nullptr;
  return json{{"contents", json{{"kind", "markdown"}, {"value", text}}}};
}

// The records of a recent run beside a file:///…/NAME.bas document:
// NAME.jsonl (--events) and NAME.info (--coverage).
std::string Request::record_path(const char* extension) const {
  if (doc.uri.rfind("file://", 0) != 0) return std::string();
  std::string path;
  for (size_t i = 7; i < doc.uri.size(); i++) {
    if (doc.uri[i] == '%' && i + 2 < doc.uri.size() && isxdigit(static_cast<unsigned char>(doc.uri[i + 1])) &&
        isxdigit(static_cast<unsigned char>(doc.uri[i + 2]))) {
      path += static_cast<char>(std::stoi(doc.uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += doc.uri[i];
    }
  }
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path + extension;
}

// The last value of name in NAME.jsonl (its first SIDE_FILE_BYTES).
std::string Request::recent_value(const std::string& name) const {
  const std::string path = record_path(".jsonl");
  std::string bytes;
  if (path.empty() || !read_side_file(path, bytes)) return std::string();
  std::string last;
  const std::string quoted = "\"" + name + "\"";
  each_line(bytes, [&](const std::string& event_line) {
    if (event_line.find("\"change\"") == std::string::npos || event_line.find(quoted) == std::string::npos ||
        nesting_depth(event_line, JSON_DEPTH) > JSON_DEPTH) {
      return true;
    }
    const json event = json::parse(event_line, nullptr, false);
    std::string event_name;
    if (event.is_discarded() || !string_member(event, "name", event_name) || event_name != name) return true;
    const json* value = member(event, "new");
    if (value != nullptr && value->is_number()) {
      char shown[64];
      snprintf(shown, sizeof shown, "%g", value->get<double>());
      last = shown;
      const json* offset = member(event, "offset");
      if (offset != nullptr && offset->is_number()) {
        snprintf(shown, sizeof shown, " (last change at %.3f s)", offset->get<double>());
        last += shown;
      }
    }
    return true;
  });
  return last.empty() ? std::string() : "\n\nin the recent run (" + path.substr(path.rfind('/') + 1) + "): " + last;
}

// How often the line ran by NAME.info (its first SIDE_FILE_BYTES).
std::string Request::line_count(int32_t index) const {
  const std::string path = record_path(".info");
  std::string bytes;
  if (path.empty() || !read_side_file(path, bytes)) return std::string();
  const std::string key = "DA:" + std::to_string(index + 1) + ",";
  std::string found;
  each_line(bytes, [&](const std::string& record) {
    if (record.compare(0, key.size(), key) == 0) {
      found = record.substr(key.size(), 64);
      while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    }
    return true;
  });
  return found.empty() ? std::string() : "this line ran " + found + " times in the recent run";
}

json Request::completion(const json& params, Reply&) const {
  int32_t index = 0;
  const Token* t = nullptr;
  int32_t column = 0;
  json items = json::array();
  if (!at(params, index, t, &column)) return items;
  const Line* l = line(index);
  if (t != nullptr && (t->kind == TK_COMMENT || t->kind == TK_STRING) && column > t->start) return items;
  // Before or in the first word: the statements.
  const bool first = l == nullptr || l->form == LF_BLANK || column <= l->indent + l->keyword_length;
  if (first) {
    for (const KeywordHelp& k : keyword_help) {
      if (k.form == LF_UNKNOWN) continue;
      items.push_back(json{{"label", k.word}, {"kind", 14}, {"detail", k.syntax}, {"documentation", k.meaning}});
    }
    return items;
  }
  if (l->form == LF_CALL) {
    for (size_t i = analysis.sub_area < 0 ? analysis.lines.size() : static_cast<size_t>(analysis.sub_area);
         i < analysis.lines.size(); i++) {
      const Token* name = analysis.lines[i].form == LF_SUB ? sub_name_token(static_cast<int32_t>(i)) : nullptr;
      if (name != nullptr && find_sub(analysis, name->name) == static_cast<int32_t>(i)) {
        items.push_back(json{{"label", name->name}, {"kind", 3}, {"detail", "sub, line " + std::to_string(i + 1)}});
      }
    }
    return items;
  }
  if (l->form == LF_FOR) items.push_back(json{{"label", "to"}, {"kind", 14}});
  for (const std::string& name : all_names()) {
    items.push_back(json{{"label", name}, {"kind", name.size() <= 2 ? 6 : 10}, {"detail", describe_name(name)}});
  }
  return items;
}

json Request::signature(const json& params, Reply&) const {
  int32_t index = 0;
  const Token* t = nullptr;
  int32_t column = 0;
  if (!at(params, index, t, &column)) return nullptr;
  const Line* l = line(index);
  const KeywordHelp* k = l == nullptr ? nullptr : help_of(l->form);
  if (k == nullptr || k->syntax[0] == '\0') return nullptr;
  // The words of the shape after the keyword(s) are its parameters.
  const std::string label = k->syntax;
  const size_t keyword_words = std::string(k->word).find(' ') == std::string::npos ? 1 : 2;
  json parameters = json::array();
  size_t word = 0;
  size_t p = 0;
  while (p < label.size()) {
    while (p < label.size() && label[p] == ' ') p++;
    const size_t e = std::min(label.find(' ', p), label.size());
    if (e > p && word++ >= keyword_words) {
      parameters.push_back(json{{"label", json::array({static_cast<int>(p), static_cast<int>(e)})}});
    }
    p = e;
  }
  // Which word the cursor is in or after.
  int active = -1;
  for (const Token& u : l->tokens) {
    if (u.start <= column) active++;
  }
  active -= static_cast<int>(keyword_words) - 1;
  if (active < 0) active = 0;
  if (!parameters.empty() && active >= static_cast<int>(parameters.size())) active = static_cast<int>(parameters.size()) - 1;
  return json{{"signatures", json::array({json{{"label", label},
                                               {"documentation", k->meaning},
                                               {"parameters", parameters}}})},
              {"activeSignature", 0},
              {"activeParameter", active}};
}

}  // namespace basic::lsp
