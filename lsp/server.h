// The language server (basic --lsp): JSON-RPC 2.0 messages of the
// Language Server Protocol 3.17, one document store, and the answers.
//
// A Session holds the open documents and the protocol's state. handle()
// takes the body of one message as it arrived (any bytes) and returns the
// bodies to send, in order: the response of a request (a JSON-RPC error
// for a malformed message, an unknown method or bad parameters), and
// after initialize, open and change the notifications due at once.
// Diagnostics of a change are not published at once: the document is
// marked, and publish_due() sends them (the transport calls it when no
// message came for the debounce time, so that typing is not slowed by a
// check per key).
//
// What one session and one request may build is bounded, so that a
// huge or hostile input costs bounded memory and the server goes on:
// - a document holds at most DOCUMENT_BYTES bytes in at most
//   DOCUMENT_LINES lines: a didOpen or didChange past either keeps the
//   URI open but not its text (window/showMessage says why), and every
//   request on it answers REQUEST_FAILED (-32803) with that reason until a
//   whole new text within the bounds arrives;
// - at most OPEN_DOCUMENTS documents are open at once: a didOpen of one
//   more is refused (window/showMessage) and the document is not open;
// - a message nests arrays and objects at most JSON_DEPTH deep: a deeper
//   one answers INVALID_REQUEST (-32600) without being parsed;
// - an answer holds at most RESULT_ITEMS items (references, highlights,
//   semantic tokens, symbols, folding ranges, edits): a request whose
//   answer would hold more answers REQUEST_FAILED, saying how many.
//
// Positions are UTF-16 code units unless the client offers "utf-8" in
// general.positionEncodings, which is then used; the checker's columns
// (bytes) are converted on the way.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace basic::lsp {

// The bounds of a session (see above).
constexpr size_t DOCUMENT_BYTES = size_t{4} << 20;  // the largest document text held (4 MiB)
constexpr size_t DOCUMENT_LINES = 200000;           // the most editor lines of a document held
constexpr size_t OPEN_DOCUMENTS = 32;               // the most documents open at once
constexpr int JSON_DEPTH = 64;                      // the deepest nesting of a message's arrays and objects
constexpr size_t RESULT_ITEMS = 200000;             // the most items of one answer
// The records of a recent run that hover reads beside a document: only
// regular files, opened without blocking, at most this many bytes each.
constexpr size_t SIDE_FILE_BYTES = size_t{8} << 20;

struct Document {
  std::string uri;      // as the client names it
  std::string text;     // the whole text, as bytes (empty while refused)
  std::string refused;  // why the text is not held (past a bound); empty: it is held
  int version = 0;      // the client's version of it
  bool pending = false; // changed since its diagnostics were last published
};

struct Session {
  bool initialized = false;      // initialize answered
  bool shut_down = false;        // shutdown answered: only exit is taken now
  bool exited = false;           // exit received: the transport stops
  bool utf8 = false;             // positions in bytes (else UTF-16 code units)
  int indent_width = 2;          // formatting's blanks per block when the client gives no tabSize
  std::map<std::string, Document> documents;  // open documents by URI
};

// The messages to send in answer to one message (each a JSON text).
std::vector<std::string> handle(Session& session, const std::string& body);

// The diagnostics of every document changed since they were last
// published, one textDocument/publishDiagnostics each.
std::vector<std::string> publish_due(Session& session);

// The exit status once exit was received: EXIT_OK (0) after shutdown,
// else EXIT_LSP_FAILED (1).
int exit_status(const Session& session);

// Serves the protocol on standard input and output until exit or the end
// of the input (Content-Length framed messages); returns the exit status.
// A header block without a usable Content-Length (none, not a number,
// over 64 MiB) is answered with PARSE_ERROR, and the bytes after it (a
// body of unknown length) are dropped up to the next "Content-Length:" (in
// any case), where reading starts again at the next message's header; a
// message over 64 MiB is dropped whole, by its length.
// debounce_ms: the quiet time before diagnostics of a change are sent.
int serve(int in_fd, int out_fd, Session& session, int debounce_ms);

}  // namespace basic::lsp
