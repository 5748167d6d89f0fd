#include "server.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "analysis.h"
#include "driver/driver.h"
#include "fmt/format.h"
#include "parse/lines.h"
#include "parse/words.h"
#include "testbench/lint/lint.h"
#include "state/state.h"

namespace basic::lsp {

namespace {

using json = nlohmann::json;

// JSON-RPC and LSP error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_FAILED = -32803;

std::string text_of(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

bool string_member(const json& j, const char* key, std::string& out) {
  const json* m = member(j, key);
  if (m == nullptr || !m->is_string()) return false;
  out = m->get<std::string>();
  return true;
}

bool int_member(const json& j, const char* key, int64_t& out) {
  const json* m = member(j, key);
  if (m == nullptr || !m->is_number_integer()) return false;
  out = m->get<int64_t>();
  return true;
}

json response(const json& id, json result) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

json error_response(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json notification(const char* method, json params) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The deepest nesting of arrays and objects in a JSON text, counted
// outside its strings; a scan of the bytes that stops once past limit.
int nesting_depth(const std::string& body, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size() && deepest <= limit; i++) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') i++;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      depth--;
    }
  }
  return deepest;
}

// Why a text is past the bounds of a document held; empty when it is not.
std::string over_bounds(const std::string& text) {
  if (text.size() > DOCUMENT_BYTES) {
    return "the document has " + std::to_string(text.size()) + " bytes; the language server holds at most " +
           std::to_string(DOCUMENT_BYTES) + " bytes (" + std::to_string(DOCUMENT_LINES) + " lines) of one document";
  }
  if (line_starts(text.data(), text.size()).size() > DOCUMENT_LINES) {
    return "the document has more than " + std::to_string(DOCUMENT_LINES) +
           " lines; the language server holds at most " + std::to_string(DOCUMENT_LINES) + " lines (" +
           std::to_string(DOCUMENT_BYTES) + " bytes) of one document";
  }
  return std::string();
}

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

// ---- positions ----

// UTF-16 code units of bytes [from, to) of a text.
int32_t utf16_units(const std::string& text, size_t from, size_t to) {
  int32_t units = 0;
  for (size_t i = from; i < to && i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The end of the editor line that starts at start (parse/lines.h).
size_t line_end_of(const std::string& text, size_t start) { return line_end(text.data(), text.size(), start); }

// A document's text seen in the client's positions.
struct View {
  const Session& session;     // its encoding of columns
  const std::string& text;    // the document's bytes
  std::vector<size_t> starts; // the byte offset of every editor line

  View(const Session& s, const std::string& t) : session(s), text(t), starts(line_starts(t.data(), t.size())) {}

  // The last conversion, from which the next one on the same line goes
  // on: the columns of a line's tokens in order cost one pass over it.
  mutable int32_t cached_line = -1;
  mutable int32_t cached_byte = 0;
  mutable int32_t cached_units = 0;

  // The client's column of a byte column of a line.
  int32_t column(int32_t line, int32_t byte_column) const {
    if (line < 0 || static_cast<size_t>(line) >= starts.size()) return 0;
    if (session.utf8) return byte_column;
    const size_t start = starts[static_cast<size_t>(line)];
    if (line != cached_line || byte_column < cached_byte) {
      cached_line = line;
      cached_byte = 0;
      cached_units = 0;
    }
    cached_units += utf16_units(text, start + static_cast<size_t>(cached_byte), start + static_cast<size_t>(byte_column));
    cached_byte = byte_column;
    return cached_units;
  }

  json position(int32_t line, int32_t byte_column) const {
    return json{{"line", line}, {"character", column(line, byte_column)}};
  }

  json range(int32_t line, int32_t from, int32_t to) const {
    return json{{"start", position(line, from)}, {"end", position(line, to)}};
  }

  // The byte offset of a client position; false when it is no position.
  bool offset(const json& position, size_t& out, int32_t* line_out = nullptr, int32_t* column_out = nullptr) const {
    int64_t line = 0;
    int64_t character = 0;
    if (!int_member(position, "line", line) || !int_member(position, "character", character) || line < 0 ||
        character < 0) {
      return false;
    }
    if (static_cast<size_t>(line) >= starts.size()) {
      out = text.size();
      if (line_out != nullptr) *line_out = static_cast<int32_t>(starts.size() - 1);
      if (column_out != nullptr) *column_out = static_cast<int32_t>(text.size() - starts.back());
      return true;
    }
    const size_t start = starts[static_cast<size_t>(line)];
    const size_t end = line_end_of(text, start);
    size_t at = start;
    if (session.utf8) {
      at = std::min(end, start + static_cast<size_t>(std::min<int64_t>(character, static_cast<int64_t>(end - start))));
    } else {
      int64_t units = 0;
      while (at < end && units < character) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        units += c >= 0xF0 ? 2 : 1;
        at++;
        while (at < end && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at++;
      }
    }
    out = at;
    if (line_out != nullptr) *line_out = static_cast<int32_t>(line);
    if (column_out != nullptr) *column_out = static_cast<int32_t>(at - start);
    return true;
  }

  json whole_range() const {
    const int32_t last = static_cast<int32_t>(starts.size() - 1);
    return json{{"start", position(0, 0)},
                {"end", position(last, static_cast<int32_t>(text.size() - starts.back()))}};
  }
};

// ---- diagnostics ----

struct Found {
  Diagnostic d;
  int32_t line;  // editor line from 0
  int32_t from;  // byte columns on it
  int32_t to;
};

std::vector<Found> check(const std::string& text) {
  std::vector<Found> found;
  if (text.size() > static_cast<size_t>(TEXT_LIMIT)) {
    found.push_back(Found{Diagnostic{0, 0, true, -1, "file",
                                     "program too large: " + std::to_string(text.size()) + " characters; at most " +
                                         std::to_string(TEXT_LIMIT)},
                          0, 0, 0});
    return found;
  }
  const std::vector<size_t> starts = line_starts(text.data(), text.size());
  for (Diagnostic& d : lint_text(text.data(), text.size(), default_lint_settings())) {
    Found f{d, 0, 0, 0};
    if (d.line > 0 && static_cast<size_t>(d.line) <= starts.size()) {
      f.line = d.line - 1;
      const size_t start = starts[static_cast<size_t>(f.line)];
      const size_t end = line_end_of(text, start);
      const size_t at = std::min(end, start + static_cast<size_t>(d.column > 0 ? d.column - 1 : 0));
      size_t stop = at;
      while (stop < end && text[stop] != ' ' && text[stop] != '\t') stop++;
      if (stop == at) stop = end;
      f.from = static_cast<int32_t>(at - start);
      f.to = static_cast<int32_t>(stop - start);
      if (d.column == 0) {
        f.from = 0;
        f.to = static_cast<int32_t>(end - start);
      }
    }
    found.push_back(std::move(f));
  }
  return found;
}

const char* code_of(const Diagnostic& d) {
  if (d.warning >= 0 && d.warning < WARNING_COUNT) return warning_table[static_cast<size_t>(d.warning)].name;
  return d.title != nullptr && d.title[0] != '\0' ? d.title : "error";
}

json lsp_diagnostic(const View& view, const Found& f) {
  return json{{"range", view.range(f.line, f.from, f.to)},
              {"severity", f.d.error ? 1 : 2},
              {"code", code_of(f.d)},
              {"source", "basic"},
              {"message", f.d.text}};
}

json publish(const Session& session, const Document& doc) {
  const View view(session, doc.text);
  json list = json::array();
  if (doc.refused.empty()) {
    for (const Found& f : check(doc.text)) list.push_back(lsp_diagnostic(view, f));
  }
  return notification("textDocument/publishDiagnostics",
                      json{{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", std::move(list)}});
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

// ---- requests on a document ----

// One request on one document, with what is known of its text.
struct Request {
  Session& session;   // the settings of the session
  Document& doc;      // the document asked about
  Analysis analysis;  // its lines, words and blocks
  View view;          // its positions in the client's columns

  // Why the answer would be too large (more than RESULT_ITEMS items);
  // empty while it is not. The request then answers REQUEST_FAILED.
  mutable std::string over;

  Request(Session& s, Document& d) : session(s), doc(d), analysis(analyse(d.text.data(), d.text.size())), view(s, d.text) {}

  // Whether an answer of count items of what is within RESULT_ITEMS; else
  // says why in over.
  bool room(size_t count, const char* what) const {
    if (count <= RESULT_ITEMS) return true;
    if (over.empty()) {
      over = std::string("the answer would hold more than ") + std::to_string(RESULT_ITEMS) + " " + what +
             "; the language server sends at most " + std::to_string(RESULT_ITEMS) + " items in one answer";
    }
    return false;
  }

  const Line* line(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < analysis.lines.size() ? &analysis.lines[static_cast<size_t>(index)]
                                                                             : nullptr;
  }

  json token_range(int32_t index, const Token& t) const { return view.range(index, t.start, t.start + t.length); }

  json location(int32_t index, const Token& t) const { return json{{"uri", doc.uri}, {"range", token_range(index, t)}}; }

  const Token* sub_name_token(int32_t index) const {
    const Line* l = line(index);
    if (l == nullptr) return nullptr;
    for (const Token& t : l->tokens) {
      if (t.kind == TK_SUB_NAME) return &t;
    }
    return nullptr;
  }

  // The SUB line a SUB name token stands for: its own line on a SUB line,
  // the one its CALL finds on a CALL line (-1 none).
  int32_t sub_of(int32_t index, const Token& t) const {
    const Line* l = line(index);
    if (l != nullptr && l->form == LF_SUB) return index;
    return find_sub(analysis, t.name);
  }

  // Every token of the same thing as t: a SUB with every CALL that finds
  // it (or the CALLs of the same name when they find nothing), or every
  // use of a variable or point. Pairs of line and token; empty, with
  // over said, past RESULT_ITEMS of them.
  std::vector<std::pair<int32_t, const Token*>> same(int32_t index, const Token& t, bool declaration,
                                                     const char* what) const {
    std::vector<std::pair<int32_t, const Token*>> out;
    if (t.kind == TK_SUB_NAME) {
      const int32_t target = sub_of(index, t);
      for (size_t i = 0; i < analysis.lines.size() && room(out.size(), what); i++) {
        const Line& l = analysis.lines[i];
        const int32_t li = static_cast<int32_t>(i);
        for (const Token& u : l.tokens) {
          if (u.kind != TK_SUB_NAME) continue;
          if (l.form == LF_SUB) {
            if (declaration && li == target) out.emplace_back(li, &u);
          } else if (target >= 0 ? find_sub(analysis, u.name) == target : u.name == t.name) {
            out.emplace_back(li, &u);
          }
        }
      }
    } else if (t.kind == TK_NAME) {
      for (size_t i = 0; i < analysis.lines.size() && room(out.size(), what); i++) {
        for (const Token& u : analysis.lines[i].tokens) {
          if (u.kind == TK_NAME && u.name == t.name) out.emplace_back(static_cast<int32_t>(i), &u);
        }
      }
    }
    if (!over.empty()) out.clear();
    return out;
  }

  // The token under a position; false when there is none.
  bool at(const json& params, int32_t& index, const Token*& token, int32_t* column_out = nullptr) const {
    const json* position = member(params, "position");
    size_t offset = 0;
    int32_t column = 0;
    if (position == nullptr || !view.offset(*position, offset, &index, &column)) return false;
    if (column_out != nullptr) *column_out = column;
    const Line* l = line(index);
    token = nullptr;
    if (l == nullptr) return true;
    const int32_t k = token_at(*l, column);
    if (k >= 0) token = &l->tokens[static_cast<size_t>(k)];
    return true;
  }

  json definition(const json& params) const {
    int32_t index = 0;
    const Token* t = nullptr;
    if (!at(params, index, t) || t == nullptr || t->kind != TK_SUB_NAME) return nullptr;
    const int32_t target = sub_of(index, *t);
    const Token* name = target >= 0 ? sub_name_token(target) : nullptr;
    if (name == nullptr) return nullptr;
    return location(target, *name);
  }

  json references(const json& params) const {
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

  json highlight(const json& params) const {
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

  std::string line_text(int32_t index) const {
    const Line* l = line(index);
    if (l == nullptr) return std::string();
    std::string s = doc.text.substr(static_cast<size_t>(l->offset + l->indent),
                                    static_cast<size_t>(l->length - l->indent));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
  }

  // The outline nests blocks at most this deep; deeper ones (which the
  // device never holds: its stacks hold five) hang from the last level.
  static constexpr int OUTLINE_DEPTH = 16;

  json symbol_of(size_t b, const std::vector<std::vector<size_t>>& children, int depth) const {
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

  json symbols() const {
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

  json folding() const {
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

  // The first comment of a SUB: on its line, or the comment lines that
  // begin its body.
  std::string sub_comment(int32_t index) const {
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

  json hover(const json& params) const {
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
  std::string record_path(const char* extension) const {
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
  std::string recent_value(const std::string& name) const {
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
  std::string line_count(int32_t index) const {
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

  json completion(const json& params) const {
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

  json signature(const json& params) const {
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

  // The SUB name under the cursor for a rename, or why there is none.
  bool rename_target(const json& params, int32_t& index, const Token*& t, std::string& why) const {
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

  json prepare_rename(const json& params, std::string& why) const {
    int32_t index = 0;
    const Token* t = nullptr;
    if (!rename_target(params, index, t, why)) return nullptr;
    return json{{"range", token_range(index, *t)}, {"placeholder", t->name}};
  }

  json rename(const json& params, std::string& why) const {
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

  json semantic_tokens() const {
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

  // Blanks around the operators of a line read word by word: "a=b+1"
  // becomes "a = b + 1". Empty when nothing would change.
  std::string spaced(int32_t index) const {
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

  json text_edit(int32_t index, int32_t from, int32_t to, const std::string& text) const {
    return json{{"range", view.range(index, from, to)}, {"newText", text}};
  }

  json action(const std::string& title, const json& diagnostic, json edits) const {
    return json{{"title", title},
                {"kind", "quickfix"},
                {"diagnostics", json::array({diagnostic})},
                {"edit", json{{"changes", json{{doc.uri, std::move(edits)}}}}}};
  }

  json code_actions(const json& params) const {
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

  json formatting(const json& params, std::vector<std::string>& extra) const {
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
};

// Applies one entry of didChange's contentChanges.
bool apply_change(const Session& session, Document& doc, const json& change) {
  std::string text;
  if (!string_member(change, "text", text)) return false;
  const json* range = member(change, "range");
  if (range == nullptr) {
    doc.text = std::move(text);
    return true;
  }
  const View view(session, doc.text);
  const json* start = member(*range, "start");
  const json* end = member(*range, "end");
  size_t from = 0;
  size_t to = 0;
  if (start == nullptr || end == nullptr || !view.offset(*start, from) || !view.offset(*end, to)) return false;
  if (to < from) std::swap(from, to);
  doc.text.replace(from, to - from, text);
  return true;
}

// Past the bounds of a document held, the text is dropped, the reason kept
// in doc.refused and said in a window/showMessage added to out.
void refuse_if_over(Document& doc, std::vector<std::string>& out) {
  std::string why = over_bounds(doc.text);
  if (why.empty()) return;
  doc.text.clear();
  doc.text.shrink_to_fit();
  doc.refused = why;
  doc.pending = false;
  out.push_back(text_of(notification(
      "window/showMessage", json{{"type", 1}, {"message", "basic: '" + doc.uri + "' is not read: " + why}})));
}

json capabilities(bool utf8) {
  return json{
      {"positionEncoding", utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", json{{"openClose", true}, {"change", 2}}},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentSymbolProvider", true},
      {"foldingRangeProvider", true},
      {"documentHighlightProvider", true},
      {"hoverProvider", true},
      {"completionProvider", json{{"triggerCharacters", json::array({" "})}}},
      {"signatureHelpProvider", json{{"triggerCharacters", json::array({" "})}}},
      {"renameProvider", json{{"prepareProvider", true}}},
      {"codeActionProvider", json{{"codeActionKinds", json::array({"quickfix"})}}},
      {"semanticTokensProvider",
       json{{"legend", json{{"tokenTypes", json::array({"keyword", "variable", "property", "number", "string", "comment",
                                                         "function", "operator"})},
                            {"tokenModifiers", json::array({"readonly"})}}},
            {"full", true}}},
      {"documentFormattingProvider", true},
  };
}

}  // namespace

std::vector<std::string> handle(Session& session, const std::string& body) {
  std::vector<std::string> out;
  if (nesting_depth(body, JSON_DEPTH) > JSON_DEPTH) {
    out.push_back(text_of(error_response(nullptr, INVALID_REQUEST,
                                         "the message nests arrays and objects more than " +
                                             std::to_string(JSON_DEPTH) + " deep; it is not read")));
    return out;
  }
  const json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    out.push_back(text_of(error_response(nullptr, PARSE_ERROR, "the message is not JSON")));
    return out;
  }
  std::string method;
  const json* id_member = member(message, "id");
  const bool is_request = id_member != nullptr;
  const json id = is_request && (id_member->is_string() || id_member->is_number_integer()) ? *id_member : json(nullptr);
  if (!message.is_object() || !string_member(message, "method", method)) {
    // A response to a request of ours (none is sent), or no message at all.
    if (message.is_object() && (member(message, "result") != nullptr || member(message, "error") != nullptr)) return out;
    out.push_back(text_of(error_response(id, INVALID_REQUEST, "a message needs a method")));
    return out;
  }
  if (is_request && id.is_null()) {
    out.push_back(text_of(error_response(nullptr, INVALID_REQUEST, "a request's id is a number or a string")));
    return out;
  }
  const json empty = json::object();
  const json* params_member = member(message, "params");
  const json& params = params_member != nullptr ? *params_member : empty;

  if (method == "exit") {
    session.exited = true;
    return out;
  }
  if (session.shut_down) {
    if (is_request) out.push_back(text_of(error_response(id, INVALID_REQUEST, "the server is shut down")));
    return out;
  }
  if (method == "initialize") {
    if (!is_request) return out;
    const json* caps = member(params, "capabilities");
    const json* general = caps == nullptr ? nullptr : member(*caps, "general");
    const json* encodings = general == nullptr ? nullptr : member(*general, "positionEncodings");
    session.utf8 = false;
    if (encodings != nullptr && encodings->is_array()) {
      for (const json& e : *encodings) session.utf8 |= e.is_string() && e.get<std::string>() == "utf-8";
    }
    session.initialized = true;
    out.push_back(text_of(response(
        id, json{{"capabilities", capabilities(session.utf8)}, {"serverInfo", json{{"name", "basic"}, {"version", INTERPRETER_VERSION}}}})));
    return out;
  }
  if (!session.initialized) {
    if (is_request) out.push_back(text_of(error_response(id, SERVER_NOT_INITIALIZED, "initialize comes first")));
    return out;
  }
  if (method == "shutdown") {
    session.shut_down = true;
    if (is_request) out.push_back(text_of(response(id, nullptr)));
    return out;
  }

  // The document a message is about.
  std::string uri;
  const json* text_document = member(params, "textDocument");
  if (text_document != nullptr) string_member(*text_document, "uri", uri);

  if (method == "textDocument/didOpen") {
    std::string text;
    int64_t version = 0;
    if (text_document == nullptr || uri.empty() || !string_member(*text_document, "text", text)) return out;
    int_member(*text_document, "version", version);
    if (session.documents.size() >= OPEN_DOCUMENTS && session.documents.count(uri) == 0) {
      out.push_back(text_of(notification(
          "window/showMessage",
          json{{"type", 1},
               {"message", "basic: " + std::to_string(OPEN_DOCUMENTS) +
                               " documents are open, the most the language server holds: close one to open '" +
                               uri + "'"}})));
      return out;
    }
    Document& doc = session.documents[uri];
    doc.uri = uri;
    doc.text = std::move(text);
    doc.version = static_cast<int>(version);
    doc.pending = false;
    refuse_if_over(doc, out);
    out.push_back(text_of(publish(session, doc)));
    return out;
  }
  if (method == "textDocument/didChange") {
    const auto it = session.documents.find(uri);
    const json* changes = member(params, "contentChanges");
    if (it == session.documents.end() || changes == nullptr || !changes->is_array()) return out;
    Document& doc = it->second;
    const bool was_refused = !doc.refused.empty();
    bool refused = was_refused;
    for (const json& change : *changes) {
      // A refused document takes a whole new text only: its old text is
      // gone, so a change of a range of it cannot be applied.
      const bool whole = member(change, "range") == nullptr;
      if (refused && !whole) continue;
      if (!apply_change(session, doc, change)) break;
      if (whole) refused = false;
    }
    if (!refused) {
      doc.refused.clear();
      refuse_if_over(doc, out);
    }
    int64_t version = 0;
    if (int_member(*text_document, "version", version)) doc.version = static_cast<int>(version);
    // Held as before: its diagnostics after the debounce; refused or held
    // again: at once (none while refused).
    doc.pending = doc.refused.empty() && !was_refused;
    if (was_refused != !doc.refused.empty()) out.push_back(text_of(publish(session, doc)));
    return out;
  }
  if (method == "textDocument/didClose") {
    if (session.documents.erase(uri) > 0) {
      out.push_back(text_of(notification("textDocument/publishDiagnostics",
                                         json{{"uri", uri}, {"diagnostics", json::array()}})));
    }
    return out;
  }
  if (!is_request) return out;  // other notifications: $/cancelRequest, didSave, ...

  static constexpr std::array<const char*, 13> document_methods{
      "textDocument/definition",     "textDocument/references",    "textDocument/documentSymbol",
      "textDocument/foldingRange",   "textDocument/documentHighlight", "textDocument/hover",
      "textDocument/completion",     "textDocument/signatureHelp", "textDocument/prepareRename",
      "textDocument/rename",         "textDocument/codeAction",    "textDocument/semanticTokens/full",
      "textDocument/formatting"};
  bool known = false;
  for (const char* m : document_methods) known |= method == m;
  if (!known) {
    out.push_back(text_of(error_response(id, METHOD_NOT_FOUND, "unknown method '" + method + "'")));
    return out;
  }
  const auto it = session.documents.find(uri);
  if (it == session.documents.end()) {
    out.push_back(text_of(error_response(id, INVALID_PARAMS, "the document is not open: '" + uri + "'")));
    return out;
  }
  if (!it->second.refused.empty()) {
    out.push_back(text_of(error_response(id, REQUEST_FAILED, it->second.refused)));
    return out;
  }
  Request request(session, it->second);
  std::string why;
  std::vector<std::string> extra;
  json result;
  if (method == "textDocument/definition") result = request.definition(params);
  else if (method == "textDocument/references") result = request.references(params);
  else if (method == "textDocument/documentSymbol") result = request.symbols();
  else if (method == "textDocument/foldingRange") result = request.folding();
  else if (method == "textDocument/documentHighlight") result = request.highlight(params);
  else if (method == "textDocument/hover") result = request.hover(params);
  else if (method == "textDocument/completion") result = request.completion(params);
  else if (method == "textDocument/signatureHelp") result = request.signature(params);
  else if (method == "textDocument/prepareRename") result = request.prepare_rename(params, why);
  else if (method == "textDocument/rename") result = request.rename(params, why);
  else if (method == "textDocument/codeAction") result = request.code_actions(params);
  else if (method == "textDocument/semanticTokens/full") result = request.semantic_tokens();
  else result = request.formatting(params, extra);
  if (why.empty()) why = request.over;
  if (!why.empty()) {
    out.push_back(text_of(error_response(id, REQUEST_FAILED, why)));
  } else {
    out.push_back(text_of(response(id, std::move(result))));
  }
  for (std::string& e : extra) out.push_back(std::move(e));
  return out;
}

std::vector<std::string> publish_due(Session& session) {
  std::vector<std::string> out;
  for (auto& [uri, doc] : session.documents) {
    if (!doc.pending) continue;
    doc.pending = false;
    out.push_back(text_of(publish(session, doc)));
  }
  return out;
}

int exit_status(const Session& session) { return session.shut_down ? EXIT_OK : EXIT_LSP_FAILED; }

namespace {

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool send(int fd, const std::vector<std::string>& bodies) {
  for (const std::string& body : bodies) {
    if (!write_all(fd, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)) return false;
  }
  return true;
}

constexpr size_t BODY_LIMIT = 64u << 20;    // the largest message taken
constexpr size_t HEADER_LIMIT = 64u << 10;  // the longest header block

// After a header that could not be used: drops the bytes of buffer up to
// the next "Content-Length:" (any case), where the next message's header
// begins (a body of unknown length is followed at once by the next
// header). true when it is found (buffer then begins with it); false when
// more must be read (only what may still begin it is kept).
bool resynchronise(std::string& buffer) {
  static constexpr char FIELD[] = "content-length:";
  const size_t field = sizeof FIELD - 1;
  for (size_t p = 0; p < buffer.size(); p++) {
    if (tolower(static_cast<unsigned char>(buffer[p])) != FIELD[0]) continue;
    size_t k = 1;
    while (k < field && p + k < buffer.size() && tolower(static_cast<unsigned char>(buffer[p + k])) == FIELD[k]) k++;
    if (k == field || p + k == buffer.size()) {
      buffer.erase(0, p);
      return k == field;
    }
  }
  buffer.clear();
  return false;
}

}  // namespace

int serve(int in_fd, int out_fd, Session& session, int debounce_ms) {
  std::string buffer;
  size_t skip = 0;  // bytes of a refused message still to drop
  bool lost = false;  // after an unusable header: dropping bytes up to the next Content-Length line
  int64_t due = -1;  // when the pending diagnostics are sent
  bool input_open = true;
  std::array<char, 65536> chunk{};
  while (!session.exited) {
    // Take every whole message in the buffer.
    while (!session.exited) {
      if (skip > 0) {
        const size_t n = std::min(skip, buffer.size());
        buffer.erase(0, n);
        skip -= n;
        if (skip > 0) break;
      }
      if (lost) {
        if (!resynchronise(buffer)) break;
        lost = false;
      }
      const size_t header_end = buffer.find("\r\n\r\n");
      if (header_end == std::string::npos) {
        if (buffer.size() > HEADER_LIMIT) {
          if (!send(out_fd, {text_of(error_response(nullptr, PARSE_ERROR, "no message header"))})) return EXIT_LSP_FAILED;
          buffer.clear();
          lost = true;
          continue;
        }
        break;
      }
      // Content-Length, in any case; other header fields are ignored.
      size_t length = 0;
      bool has_length = false;
      bool bad_length = false;
      size_t p = 0;
      while (p < header_end) {
        size_t e = buffer.find("\r\n", p);
        if (e == std::string::npos || e > header_end) e = header_end;
        std::string field = buffer.substr(p, e - p);
        std::string name = field.substr(0, field.find(':'));
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (name == "content-length" && field.find(':') != std::string::npos) {
          const std::string value = field.substr(field.find(':') + 1);
          size_t k = value.find_first_not_of(' ');
          size_t n = 0;
          bool digits = k != std::string::npos;
          for (; digits && k < value.size() && value[k] != ' '; k++) {
            if (value[k] < '0' || value[k] > '9' || n > BODY_LIMIT) {
              digits = false;
              break;
            }
            n = n * 10 + static_cast<size_t>(value[k] - '0');
          }
          has_length = digits;
          bad_length = !digits;
          length = n;
        }
        p = e + 2;
      }
      if (!has_length || bad_length || length > BODY_LIMIT) {
        const char* why = !has_length && !bad_length ? "a message header without Content-Length"
                                                     : (bad_length ? "a bad Content-Length" : "a message larger than 64 MiB");
        if (!send(out_fd, {text_of(error_response(nullptr, PARSE_ERROR, why))})) return EXIT_LSP_FAILED;
        if (has_length && length > BODY_LIMIT) {
          // The length is known: the message is dropped whole.
          buffer.erase(0, header_end + 4);
          skip = length;
        } else {
          // Where the body ends is not known: the next header is looked for.
          buffer.erase(0, header_end + 4);
          lost = true;
        }
        continue;
      }
      if (buffer.size() < header_end + 4 + length) break;
      const std::string body = buffer.substr(header_end + 4, length);
      buffer.erase(0, header_end + 4 + length);
      if (!send(out_fd, handle(session, body))) return EXIT_LSP_FAILED;
      for (const auto& [uri, doc] : session.documents) {
        if (doc.pending) due = now_ms() + debounce_ms;
      }
    }
    if (session.exited) break;
    if (!input_open) {
      send(out_fd, publish_due(session));
      break;
    }
    int timeout = -1;
    if (due >= 0) timeout = static_cast<int>(std::max<int64_t>(0, due - now_ms()));
    pollfd fds{in_fd, POLLIN, 0};
    const int ready = poll(&fds, 1, timeout);
    if (ready < 0 && errno != EINTR) return EXIT_LSP_FAILED;
    if (ready == 0) {
      if (!send(out_fd, publish_due(session))) return EXIT_LSP_FAILED;
      due = -1;
      continue;
    }
    if (ready < 0) continue;
    const ssize_t n = read(in_fd, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      input_open = false;
      continue;
    }
    buffer.append(chunk.data(), static_cast<size_t>(n));
  }
  return exit_status(session);
}

}  // namespace basic::lsp
