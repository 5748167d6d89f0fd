// Writing diagnostics (gcc form or GitHub annotations) and checking files.
#include <cstdlib>
#include <cstring>
#include <string>

#include "lint.h"
#include "state.h"

namespace basic {

namespace {

// GitHub's escapes: in a message %, CR and LF; in a property also : and ,.
std::string escaped(const std::string& s, bool property) {
  std::string out;
  for (char c : s) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else if (property && c == ':') out += "%3A";
    else if (property && c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

// Reads the whole file; false when it cannot be opened or read.
bool read_file(const char* path, std::string& bytes) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.append(buffer, n);
    if (bytes.size() > 64u * 1024u * 1024u) break;  // far beyond any program
  }
  const bool failed = ferror(file) != 0;
  fclose(file);
  return !failed;
}

}  // namespace

void print_diagnostic(FILE* file, const char* path, const Diagnostic& d, LintFormat format) {
  const char* kind = d.error ? "error" : "warning";
  const char* title = d.error ? d.title : warning_table[static_cast<size_t>(d.warning)].name;
  if (format == FORMAT_GITHUB) {
    fprintf(file, "::%s ", kind);
    if (path[0] != '\0') {
      fprintf(file, "file=%s,", escaped(path, true).c_str());
      if (d.line > 0) fprintf(file, "line=%d,col=%d,", d.line, d.column);
    }
    fprintf(file, "title=%s::%s\n", escaped(title, true).c_str(), escaped(d.text, false).c_str());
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

void lint_file(const char* path, const LintSettings& settings, LintCounts& counts) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    print_diagnostic(stderr, path, Diagnostic{0, 0, true, -1, "file", "cannot read the file"}, settings.format);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  const size_t length = strnlen(bytes.c_str(), bytes.size());
  if (length > static_cast<size_t>(TEXT_LIMIT)) {
    print_diagnostic(stderr, path,
                     Diagnostic{0, 0, true, -1, "file",
                                "program too large: " + std::to_string(length) + " characters; at most " +
                                    std::to_string(TEXT_LIMIT)},
                     settings.format);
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
