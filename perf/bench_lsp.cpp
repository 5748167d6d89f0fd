// The time from a change to its diagnostics in the language server, for a
// program of 32,000 characters (a controller of IF blocks, loops, CALLs
// and subroutines, with a trap now and then, as a long program is
// written):
//   - in process: a one-character change applied and its diagnostics made
//     (the checker over the whole text, the answer as JSON);
//   - through basic --lsp on pipes, as an editor sees it: from writing the
//     didChange to reading the publishDiagnostics of that version, the
//     server's quiet time of 50 ms included.
// Printed, never judged.
//
//   bench_lsp [CHANGES]     CHANGES per measurement, 20 by default
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/server.h"

namespace {

using json = nlohmann::json;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string program(size_t size) {
  std::string text = "rem a long controller: pumps, heaters and alarms\ndo\n";
  int block = 0;
  while (text.size() + 200 < size - 400) {
    const std::string n = std::to_string(block % 20 + 1);
    text += "  if input" + n + " = 1\n    if temp" + n + " < 19.5\n      let relay" + n + " = 1\n      call heat_on\n";
    text += "    else\n      let relay" + n + " = 0\n    endif\n  endif\n  let count" + n + " = count" + n + " + 1\n";
    // Now and then a trap the checker warns of, as in a program being written.
    if (block % 20 == 7) text += "  print Count" + n + "\n";
    block++;
  }
  text += "loop\nend\nsub heat_on\n  ' one more heater on\n  let a = a + 1\n  print \"heaters: \"\n  print a\n  print\nend sub\n";
  while (text.size() < size) text += "rem\n";
  return text;
}

json change(int version) {
  json range = {{"start", {{"line", 4}, {"character", 15}}}, {"end", {{"line", 4}, {"character", 16}}}};
  json edit = {{"range", range}, {"text", version % 2 == 0 ? "2" : "1"}};
  json params = {{"textDocument", {{"uri", "file:///bench/long.bas"}, {"version", version}}},
                 {"contentChanges", json::array({edit})}};
  return {{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}};
}

json open_message(const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", "file:///bench/long.bas"}, {"languageId", "ctlbasic"}, {"version", 1}, {"text", text}}}}}};
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  printf("  %-40s median %7.2f ms   min %7.2f   max %7.2f   (%zu changes)\n", what, ms[ms.size() / 2], ms.front(),
         ms.back(), ms.size());
}

// A framed client of a child basic --lsp.
struct Child {
  pid_t pid = -1;      // the server's process
  int to = -1;         // its standard input
  int from = -1;       // its standard output
  std::string buffer;  // bytes read and not yet taken as a message

  bool start() {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(BASIC_BINARY, BASIC_BINARY, "--lsp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = out[0];
    return pid > 0;
  }

  void send(const json& message) {
    const std::string body = message.dump();
    const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t done = 0;
    while (done < framed.size()) {
      const ssize_t n = write(to, framed.data() + done, framed.size() - done);
      if (n <= 0) exit(1);
      done += static_cast<size_t>(n);
    }
  }

  json read() {
    while (true) {
      const size_t head = buffer.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t length = std::stoul(buffer.substr(buffer.find(':') + 1, head));
        if (buffer.size() >= head + 4 + length) {
          json message = json::parse(buffer.substr(head + 4, length));
          buffer.erase(0, head + 4 + length);
          return message;
        }
      }
      char chunk[65536];
      const ssize_t n = ::read(from, chunk, sizeof chunk);
      if (n <= 0) {
        fprintf(stderr, "bench_lsp: the server ended\n");
        exit(1);
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  json wait_diagnostics(int version) {
    while (true) {
      json m = read();
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("version", -1) == version) return m;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  const std::string text = program(32000);
  printf("Language server, a program of %zu characters, %d changes per figure:\n", text.size(), changes);

  basic::lsp::Session session;
  basic::lsp::handle(session, json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}}.dump());
  const std::vector<std::string> opened = basic::lsp::handle(session, open_message(text).dump());
  const size_t found = json::parse(opened.at(0))["params"]["diagnostics"].size();
  std::vector<double> inside;
  for (int i = 0; i < changes; i++) {
    const double t0 = now();
    basic::lsp::handle(session, change(i + 2).dump());
    basic::lsp::publish_due(session);
    inside.push_back((now() - t0) * 1000);
  }
  report("in process (change, check, answer)", inside);

  Child child;
  if (!child.start()) return 1;
  child.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}});
  child.read();
  child.send(open_message(text));
  child.wait_diagnostics(1);
  std::vector<double> outside;
  for (int i = 0; i < changes; i++) {
    const double t0 = now();
    child.send(change(i + 2));
    child.wait_diagnostics(i + 2);
    outside.push_back((now() - t0) * 1000);
  }
  report("basic --lsp on pipes (50 ms quiet time)", outside);
  child.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  child.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  close(child.to);
  int status = 0;
  waitpid(child.pid, &status, 0);
  printf("  (%zu diagnostics in the program; server exit status %d)\n", found, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
