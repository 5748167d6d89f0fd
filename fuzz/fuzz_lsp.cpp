// Fuzz target of the language server: the input is at once a message, a
// stream of messages and a document. It is handed to the server as one
// message body (before and after initialize), line by line as message
// bodies, framed through the transport on a pipe, and as the text of an
// open document (its bytes as the code points U+0000 to U+00FF, the
// UTF-8 a client sends) on which every request is asked at positions
// and with a change taken from the input. Every answer must be JSON; a
// fault, a hang or an answer that is not JSON aborts.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/server.h"

namespace {

using json = nlohmann::json;
using basic::lsp::Session;

void expect_json(const std::vector<std::string>& bodies) {
  for (const std::string& body : bodies) {
    if (json::parse(body, nullptr, false).is_discarded()) abort();
  }
}

std::vector<std::string> send(Session& s, const json& message) {
  std::vector<std::string> out = basic::lsp::handle(s, message.dump(-1, ' ', false, json::error_handler_t::replace));
  expect_json(out);
  return out;
}

void initialize(Session& s, bool utf8) {
  json caps = json::object();
  if (utf8) caps["general"] = {{"positionEncodings", {"utf-8"}}};
  send(s, {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", caps}}}});
}

std::string as_utf8(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // One message, before and after initialize.
  Session raw;
  expect_json(basic::lsp::handle(raw, input));
  initialize(raw, false);
  expect_json(basic::lsp::handle(raw, input));
  // The lines as messages.
  size_t start = 0;
  for (int lines = 0; start < input.size() && lines < 200; lines++) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    expect_json(basic::lsp::handle(raw, input.substr(start, end - start)));
    start = end + 1;
  }
  // The transport on a pipe: the input as the stream from the client.
  int fds[2];
  static const int null = open("/dev/null", O_WRONLY);
  if (input.size() < 60000 && pipe(fds) == 0) {
    const ssize_t written = write(fds[1], input.data(), input.size());
    close(fds[1]);
    Session framed;
    if (written == static_cast<ssize_t>(input.size())) basic::lsp::serve(fds[0], null, framed, 0);
    close(fds[0]);
  }
  // The input as a document, and every request on it.
  const bool utf8 = size > 0 && (data[0] & 1) != 0;
  Session s;
  initialize(s, utf8);
  const std::string uri = "file:///fuzz/input.bas";
  send(s, {{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", as_utf8(input)}}}}}});
  auto byte = [&input](size_t i) { return input.empty() ? 0 : static_cast<unsigned char>(input[i % input.size()]); };
  static constexpr std::array<const char*, 13> methods{
      "textDocument/definition",   "textDocument/references",  "textDocument/documentSymbol",
      "textDocument/foldingRange", "textDocument/documentHighlight", "textDocument/hover",
      "textDocument/completion",   "textDocument/signatureHelp", "textDocument/prepareRename",
      "textDocument/rename",       "textDocument/codeAction",  "textDocument/semanticTokens/full",
      "textDocument/formatting"};
  int id = 1;
  for (size_t round = 0; round < 4; round++) {
    const int line = byte(round * 3 + 1) % 64;
    const int character = byte(round * 3 + 2) % 48;
    const json position = {{"line", line}, {"character", character}};
    for (const char* method : methods) {
      json params = {{"textDocument", {{"uri", uri}}},
                     {"position", position},
                     {"newName", as_utf8(input.substr(0, byte(round) % 24))},
                     {"range", {{"start", position}, {"end", {{"line", line + byte(round) % 4}, {"character", 0}}}}},
                     {"context", {{"includeDeclaration", true}, {"diagnostics", json::array()}}},
                     {"options", {{"tabSize", byte(round) % 20}, {"insertSpaces", true}}}};
      send(s, {{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", params}});
    }
    // A change taken from the input, then its diagnostics.
    const json change = {{"range", {{"start", position}, {"end", {{"line", line + byte(round + 5) % 3}, {"character", byte(round + 7) % 30}}}}},
                         {"text", as_utf8(input.substr(byte(round + 9) % (input.size() + 1) / 2, byte(round + 11) % 40))}};
    send(s, {{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params", {{"textDocument", {{"uri", uri}, {"version", id}}}, {"contentChanges", {change}}}}});
    expect_json(basic::lsp::publish_due(s));
  }
  return 0;
}
