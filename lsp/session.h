// What the parts of the language server share (lsp/server.cpp keeps the
// transport, the session and the dispatch; navigation.cpp,
// hover_completion.cpp, edits.cpp and diagnostics.cpp answer the requests
// of their family). Internal to lsp/: nothing outside it includes this.
//
// A request on a document is a Request (the document, its analysis and its
// positions in the client's columns) and one of its handlers: a member
// json (const json& params, Reply& reply) const, listed once in the method
// table of server.cpp with the capability it announces in initialize. A
// new request is its handler, declared below and defined in its family's
// file, and one row of that table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "parse/lines.h"
#include "server.h"
#include "testbench/lint/lint.h"

namespace basic::lsp {

using json = nlohmann::json;

// JSON-RPC and LSP error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_FAILED = -32803;

// The JSON text of a message to send (invalid UTF-8 replaced, never thrown on).
inline std::string text_of(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

// The member key of an object; nullptr when j is no object or has none.
inline const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// Copies the string member key of j to out; false (out untouched) when
// there is none or it is no string.
inline bool string_member(const json& j, const char* key, std::string& out) {
  const json* m = member(j, key);
  if (m == nullptr || !m->is_string()) return false;
  out = m->get<std::string>();
  return true;
}

// Copies the integer member key of j to out; false (out untouched) when
// there is none or it is no integer.
inline bool int_member(const json& j, const char* key, int64_t& out) {
  const json* m = member(j, key);
  if (m == nullptr || !m->is_number_integer()) return false;
  out = m->get<int64_t>();
  return true;
}

// A JSON-RPC response to the request id with its result.
inline json response(const json& id, json result) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// A JSON-RPC error response to the request id (null when it is unknown).
inline json error_response(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// A JSON-RPC notification of method with its params.
inline json notification(const char* method, json params) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The deepest nesting of arrays and objects in a JSON text, counted
// outside its strings; a scan of the bytes that stops once past limit.
inline int nesting_depth(const std::string& body, int limit) {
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

// ---- positions ----

// UTF-16 code units of bytes [from, to) of a text.
inline int32_t utf16_units(const std::string& text, size_t from, size_t to) {
  int32_t units = 0;
  for (size_t i = from; i < to && i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The end of the editor line that starts at start (parse/lines.h).
inline size_t line_end_of(const std::string& text, size_t start) { return line_end(text.data(), text.size(), start); }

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

// ---- diagnostics (diagnostics.cpp) ----

// One finding of the checker, placed on an editor line.
struct Found {
  Diagnostic d;
  int32_t line;  // editor line from 0
  int32_t from;  // byte columns on it
  int32_t to;
};

// The checker's findings on a text: its diagnostics on editor lines (a
// text over TEXT_LIMIT: one error "program too large" on line 0).
std::vector<Found> check(const std::string& text);

// A finding as an LSP Diagnostic (range, severity, code, source, message).
json lsp_diagnostic(const View& view, const Found& f);

// The textDocument/publishDiagnostics notification of a document: its
// findings, none while its text is refused.
json publish(const Session& session, const Document& doc);

// ---- requests on a document ----

// What a handler adds to its answer besides the result.
struct Reply {
  std::string why;                 // non-empty: the request answers REQUEST_FAILED with this reason
  std::vector<std::string> extra;  // messages to send after the response (each a JSON text)
};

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


  // ---- the handlers: each answers one method (the table in server.cpp)
  // with its result, or says in reply.why (or over) why it fails.

  // navigation.cpp
  json definition(const json& params, Reply& reply) const;
  json references(const json& params, Reply& reply) const;
  json highlight(const json& params, Reply& reply) const;
  json symbols(const json& params, Reply& reply) const;
  json folding(const json& params, Reply& reply) const;
  json semantic_tokens(const json& params, Reply& reply) const;
  // hover_completion.cpp
  json hover(const json& params, Reply& reply) const;
  json completion(const json& params, Reply& reply) const;
  json signature(const json& params, Reply& reply) const;
  // edits.cpp
  json prepare_rename(const json& params, Reply& reply) const;
  json rename(const json& params, Reply& reply) const;
  json code_actions(const json& params, Reply& reply) const;
  json formatting(const json& params, Reply& reply) const;

  // ---- what the handlers of one family share (defined in its file)

  // navigation.cpp: the text of a line without its indent and trailing
  // blanks; the outline symbol of block b with its children to depth.
  std::string line_text(int32_t index) const;
  json symbol_of(size_t b, const std::vector<std::vector<size_t>>& children, int depth) const;
  // hover_completion.cpp: a SUB's first comment; the path of a record
  // beside the document; a name's last value and a line's count there.
  std::string sub_comment(int32_t index) const;
  std::string record_path(const char* extension) const;
  std::string recent_value(const std::string& name) const;
  std::string line_count(int32_t index) const;
  // edits.cpp: the SUB a rename is on (or why none); a line with blanks
  // around its operators; a TextEdit; a quick fix.
  bool rename_target(const json& params, int32_t& index, const Token*& t, std::string& why) const;
  std::string spaced(int32_t index) const;
  json text_edit(int32_t index, int32_t from, int32_t to, const std::string& text) const;
  json action(const std::string& title, const json& diagnostic, json edits) const;
};

// A handler of a request on a document.
using Handler = json (Request::*)(const json& params, Reply& reply) const;

// The semanticTokensProvider capability: the legend of the token types
// and modifiers that semantic_tokens numbers (navigation.cpp).
json semantic_tokens_options();

}  // namespace basic::lsp
