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
#include "session.h"
#include "testbench/lint/lint.h"
#include "state/state.h"

namespace basic::lsp {

namespace {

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

// Applies one entry of didChange's contentChanges.
bool apply_change(const Session& session, Document& doc, const json& change) {
  std::string text;
  if (!string_member(change, "text", text)) return false;
  const json* range = member(change, "range");
  // Without a range the text is the complete new document.
  if (range == nullptr) {
    doc.text = std::move(text);
    return true;
  }
  // Built anew for every change, because the positions of one change refer to the text that the
  // changes before it left behind.
  const View view(session, doc.text);
  const json* start = member(*range, "start");
  const json* end = member(*range, "end");
  size_t from = 0;
  size_t to = 0;
  if (start == nullptr || end == nullptr || !view.offset(*start, from) || !view.offset(*end, to)) return false;
  // A reversed range is accepted and turned round; otherwise the length to - from would wrap to a
  // huge number.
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

// ---- the methods on a document ----

// The value of a capability in the initialize result.
json provided() { return true; }
json triggered_by_blank() { return json{{"triggerCharacters", json::array({" "})}}; }
json rename_options() { return json{{"prepareProvider", true}}; }
json quick_fixes() { return json{{"codeActionKinds", json::array({"quickfix"})}}; }

// One request on an open document.
struct MethodRow {
  const char* method;      // the method's name
  Handler handler;         // what answers it (session.h)
  const char* capability;  // the capability initialize announces for it; nullptr: one of another row
  json (*value)();         // that capability's value
};

// Every request on an open document, listed once: the dispatch takes its
// handler from here and initialize its capability.
constexpr MethodRow methods[] = {
    {"textDocument/definition", &Request::definition, "definitionProvider", provided},
    {"textDocument/references", &Request::references, "referencesProvider", provided},
    {"textDocument/documentSymbol", &Request::symbols, "documentSymbolProvider", provided},
    {"textDocument/foldingRange", &Request::folding, "foldingRangeProvider", provided},
    {"textDocument/documentHighlight", &Request::highlight, "documentHighlightProvider", provided},
    {"textDocument/hover", &Request::hover, "hoverProvider", provided},
    {"textDocument/completion", &Request::completion, "completionProvider", triggered_by_blank},
    {"textDocument/signatureHelp", &Request::signature, "signatureHelpProvider", triggered_by_blank},
    {"textDocument/prepareRename", &Request::prepare_rename, nullptr, nullptr},  // renameProvider's prepareProvider
    {"textDocument/rename", &Request::rename, "renameProvider", rename_options},
    {"textDocument/codeAction", &Request::code_actions, "codeActionProvider", quick_fixes},
    {"textDocument/semanticTokens/full", &Request::semantic_tokens, "semanticTokensProvider", semantic_tokens_options},
    {"textDocument/formatting", &Request::formatting, "documentFormattingProvider", provided},
};

// The row of a method; nullptr when no row names it.
const MethodRow* method_row(const std::string& method) {
  for (const MethodRow& row : methods) {
    if (method == row.method) return &row;
  }
  return nullptr;
}

// The initialize result's capabilities: the positions and the document
// sync, then each row's.
json capabilities(bool utf8) {
  json caps{
      {"positionEncoding", utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", json{{"openClose", true}, {"change", 2}}},
  };
  for (const MethodRow& row : methods) {
    if (row.capability != nullptr) caps[row.capability] = row.value();
  }
  return caps;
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

  const MethodRow* row = method_row(method);
  if (row == nullptr) {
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
  const Request request(session, it->second);
  Reply reply;
  json result = (request.*(row->handler))(params, reply);
  const std::string why = reply.why.empty() ? request.over : reply.why;
  if (!why.empty()) {
    out.push_back(text_of(error_response(id, REQUEST_FAILED, why)));
  } else {
    out.push_back(text_of(response(id, std::move(result))));
  }
  for (std::string& e : reply.extra) out.push_back(std::move(e));
  return out;
}



std::vector<std::string> publish_due(Session& session) {
  std::vector<std::string> out;
  for (auto& [uri, doc] : session.documents) {
    if (!doc.pending) continue;
    // Cleared before sending, so each batch of changes is published once.
    doc.pending = false;
    out.push_back(text_of(publish(session, doc)));
  }
  return out;
}

int exit_status(const Session& session) { return session.shut_down ? EXIT_OK : EXIT_LSP_FAILED; }

namespace {

// Uses the monotonic clock, so setting the system's time neither delays nor hastens the
// diagnostics. Only differences between two values mean anything.
int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// write may take just a part of the data or be interrupted by a signal, so it is repeated until
// everything is out. Any other failure gives false, perhaps with part of the data written.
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
    // Content-Length counts the bytes of the body, which is what size gives. The first failure
    // stops the rest, since the client could no longer tell where a message starts.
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
