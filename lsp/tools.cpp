#include "tools.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "driver/driver.h"
#include "fmt/command.h"
#include "server.h"

namespace basic::lsp {

namespace {

// The quiet time after a change before its diagnostics are sent.
constexpr int DEBOUNCE_MS = 50;

}  // namespace

int run_language_server(const Options& options) {
  fflush(stdout);
  const int protocol = dup(STDOUT_FILENO);
  if (protocol < 0) {
    perror("basic: --lsp");
    return EXIT_USAGE;
  }
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);
  Session session;
  session.indent_width = options.indent_width;
  const int status = serve(STDIN_FILENO, protocol, session, DEBOUNCE_MS);
  // Status 1 after an exit without shutdown is the protocol's, and the
  // client knows why; a session that ended otherwise says so.
  if (status != 0 && !session.exited) {
    fputs("basic: --lsp: the session ended before the client's exit notification\n", stderr);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  dup2(protocol, STDOUT_FILENO);
  close(protocol);
  return status;
}

EditorTools tools() {
  EditorTools t;
  t.lsp = run_language_server;
  t.fmt = run_formatter;
  return t;
}

}  // namespace basic::lsp
