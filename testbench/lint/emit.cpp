// Writing diagnostics (gcc form or GitHub annotations) and checking files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "lint.h"

#include "testbench/cause.h"
#include "state/state.h"

namespace basic {

std::string annotation_escaped(const std::string& text, bool property) {
  std::string out;
  for (const char c : text) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else if (property && c == ':') out += "%3A";
    else if (property && c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

namespace {

// Reads a regular file or a pipe (opened with open_input) into bytes, keeping at most KEPT bytes
// so that memory stays bounded however large the file; length is the
// text's length up to its first NUL, counted on past what is kept. false
// when it cannot be opened or read, or is another kind of file.
constexpr size_t KEPT = 65536;  // twice the largest program, NULs included

bool read_file(const char* path, std::string& bytes, size_t& length) {
  InputRefusal refusal;
  const int fd = open_input(path, refusal);
  if (fd < 0) return false;
  char buffer[65536];
  bool nul_seen = false;
  bool failed = false;
  length = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    if (bytes.size() < KEPT) bytes.append(buffer, std::min(got, KEPT - bytes.size()));
    if (!nul_seen) {
      const void* nul = memchr(buffer, '\0', got);
      if (nul != nullptr) {
        length += static_cast<size_t>(static_cast<const char*>(nul) - buffer);
        nul_seen = true;
      } else {
        length += got;
      }
    }
    if (nul_seen && bytes.size() >= KEPT) break;  // nothing more to learn
  }
  close(fd);
  return !failed;
}

}  // namespace

void print_diagnostic(FILE* file, const char* path, const Diagnostic& d, LintFormat format) {
  const char* kind = d.error ? "error" : "warning";
  if (d.error) {
    const std::string where = path[0] == '\0' ? std::string("basic")
                              : d.line > 0     ? std::string(path) + ":" + std::to_string(d.line) + ":" + std::to_string(d.column)
                                               : std::string(path);
    note_cause(where + ": error: " + d.text);
  }
  const char* title = d.error ? d.title : warning_table[static_cast<size_t>(d.warning)].name;
  if (format == FORMAT_GITHUB) {
    fprintf(file, "::%s ", kind);
    if (path[0] != '\0') {
      fprintf(file, "file=%s,", annotation_escaped(path, true).c_str());
      if (d.line > 0) fprintf(file, "line=%d,col=%d,", d.line, d.column);
    }
    fprintf(file, "title=%s::%s\n", annotation_escaped(title, true).c_str(), annotation_escaped(d.text, false).c_str());
    return;
  }
  if (path[0] == '\0') {
    fprintf(file, "basic: %s: %s", kind, d.text.c_str());
  } else if (d.line > 0) {
    fprintf(file, "%s:%d:%d: %s: %s", path, d.line, d.column, kind, d.text.c_str());
  } else {
    fprintf(file, "%s: %s: %s", path, kind, d.text.c_str());
  }
  if (!d.error) fprintf(file, " [%s]", title);
  fputc('\n', file);
}

Diagnostic too_large(size_t length) {
  return Diagnostic{0, 0, true, -1, "file",
                    "program too large: " + std::to_string(length) + " characters; at most " + std::to_string(TEXT_LIMIT)};
}

void lint_file(const char* path, const LintSettings& settings, LintCounts& counts) {
  std::string bytes;
  size_t length = 0;
  if (!read_file(path, bytes, length)) {
    print_diagnostic(stderr, path, Diagnostic{0, 0, true, -1, "file", "cannot read the file"}, settings.format);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  if (length > static_cast<size_t>(TEXT_LIMIT)) {
    print_diagnostic(stderr, path, too_large(length), settings.format);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  for (const Diagnostic& d : lint_text(bytes.data(), bytes.size(), settings)) {
    print_diagnostic(stderr, path, d, settings.format);
    if (d.error) counts.errors++;
    else counts.warnings++;
  }
}

}  // namespace basic
