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
// Positions are UTF-16 code units unless the client offers "utf-8" in
// general.positionEncodings, which is then used; the checker's columns
// (bytes) are converted on the way.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace basic::lsp {

struct Document {
  std::string uri;      // as the client names it
  std::string text;     // the whole text, as bytes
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

// The exit status once exit was received: 0 after shutdown, else 1.
int exit_status(const Session& session);

// Serves the protocol on standard input and output until exit or the end
// of the input (Content-Length framed messages); returns the exit status.
// debounce_ms: the quiet time before diagnostics of a change are sent.
int serve(int in_fd, int out_fd, Session& session, int debounce_ms);

}  // namespace basic::lsp
