#include "console.h"

#include <cstdarg>
#include <cstring>

namespace basic {

ConsoleSink console = {stdout, false, nullptr};

void out_bytes(const char* bytes, size_t n) {
  if (n == 0) return;
  if (console.file != nullptr) fwrite(bytes, 1, n, console.file);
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

void out_statement_done() {
  if (console.flush_each && console.file != nullptr) fflush(console.file);
}

void out_flush() {
  if (console.file != nullptr) fflush(console.file);
}

}  // namespace basic
