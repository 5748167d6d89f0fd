#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>

namespace basic {

ConsoleSink console = {stdout, false, nullptr, false};
void (*before_console_output)() = nullptr;

namespace {

// The console's buffer, shared with the signal handlers: bytes
// [held_sent, held_length) are still to be written. A handler never sees
// a write half counted: held_sent moves inside the `writing` window.
constexpr size_t kHeldSize = 8192;
char held[kHeldSize];
volatile size_t held_length = 0;       // bytes in held
volatile size_t held_sent = 0;         // of those, written already (a write cut short)
volatile sig_atomic_t writing = 0;     // inside the console's write(2) now
volatile sig_atomic_t raise_after = 0; // a signal that came during that write; 0 none
volatile sig_atomic_t handler_draining = 0;  // a handler is writing held out
volatile int held_fd = -1;             // the descriptor that held is for
int write_error = 0;                   // errno of the first failed write; 0 none
// How long a signal handler's write waits for the descriptor to take more.
constexpr int kSignalWriteWaitMs = 500;

int descriptor() { return fileno(console.file); }

// Writes bytes[*sent, n) to fd, moving *sent; waits on a non-blocking
// descriptor that is full; on a failure records it and drops the rest. A signal that arrived during a write is raised again
// once that write has returned and been counted.
void write_out(const char* bytes, size_t n, volatile size_t* sent) {
  const int fd = descriptor();
  while (*sent < n) {
    writing = 1;
    const ssize_t written = write(fd, bytes + *sent, n - *sent);
    if (written > 0) *sent = *sent + static_cast<size_t>(written);
    writing = 0;
    if (written < 0 && errno == EINTR) {
      // interrupted before anything was written: again
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {fd, POLLOUT, 0};  // a descriptor left non-blocking: wait until it takes more
      poll(&ready, 1, -1);
    } else if (written <= 0) {
      if (write_error == 0) write_error = written < 0 ? errno : EIO;
      *sent = n;
    }
    if (raise_after != 0) {
      const int signal_number = raise_after;
      raise_after = 0;
      raise(signal_number);
    }
  }
}

// Writes out held, after the stdio buffer of the console file.
void drain() {
  if (console.file == nullptr || held_length == 0) return;
  fflush(console.file);
  write_out(held, held_length, &held_sent);
  held_length = 0;
  held_sent = 0;
}

}  // namespace

void out_bytes(const char* bytes, size_t n) {
  if (n == 0) return;
  if (before_console_output != nullptr) before_console_output();
  if (console.file != nullptr) {
    if (n > kHeldSize - held_length) drain();
    if (n >= kHeldSize) {
      volatile size_t sent = 0;
      write_out(bytes, n, &sent);
    } else {
      if (held_length == 0) held_fd = descriptor();
      memcpy(held + held_length, bytes, n);
      held_length = held_length + n;
    }
  }
  if (console.tap != nullptr) console.tap(bytes, n);
}

void out_text(const char* text) { out_bytes(text, strlen(text)); }

void out_printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  out_bytes(buffer, length);
}

void out_echo(char key) {
  if (key == 27 && console.caret_escape) {
    out_bytes("^[", 2);
  } else {
    out_bytes(&key, 1);
  }
}

void out_statement_done() {
  if (console.flush_each) drain();
}

void out_flush() {
  drain();
  if (console.file != nullptr) fflush(console.file);
}

int out_write_error() { return write_error; }
void out_clear_write_error() { write_error = 0; }

int out_flush_on_signal(int signal_number) {
  if (writing != 0) {
    raise_after = signal_number;
    return -1;
  }
  if (held_fd < 0 || handler_draining != 0) return 0;
  handler_draining = 1;
  const int saved_errno = errno;
  const int fd = held_fd;
  while (held_sent < held_length) {
    // A terminal whose output is stopped (Ctrl-S), or a reader that has
    // stopped reading, would hold the handler, and with it the end of the
    // run, for ever: what it does not take within the wait is dropped.
    struct pollfd ready = {fd, POLLOUT, 0};
    const int polled = poll(&ready, 1, kSignalWriteWaitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & POLLOUT) == 0) break;
    const ssize_t written = write(fd, held + held_sent, held_length - held_sent);
    if (written > 0) {
      held_sent = held_sent + static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  held_length = 0;
  held_sent = 0;
  errno = saved_errno;
  handler_draining = 0;
  return 0;
}

}  // namespace basic
