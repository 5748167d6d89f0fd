// The checker's warnings: the traps of the dialect that the device accepts
// without a word. Each warning is found by the core's own scanner,
// classifier, decoders and block handlers run over the text, so that a
// warning names exactly what the device will do with the line. Nothing
// here changes the interpreter's state for good: the globals it uses are
// put back as they were, so that a run may follow.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace basic {

// TABLE: one row per warning in warnings.cpp (warning_table), in this
// order; doc/checker.md lists them too.
enum WarningId : int8_t {
  W_KEYWORD_PREFIX,
  W_IGNORED_WORDS,
  W_LONG_WORD,
  W_UNKNOWN_NAME,
  W_NAME_SPELLING,
  W_CASE,
  W_READ_ONLY,
  W_NUMBER_LITERAL,
  W_MINUS_ONE,
  W_OPERATOR,
  W_PRINT_ITEM,
  W_EMAIL_ITEM,
  W_FOR_NEXT,
  W_BLOCK_PAIRING,
  W_NEXT_LETTER,
  W_STACK_DEPTH,
  W_DO_WHILE_SCAN,
  W_CALL_TARGET,
  W_SUB_BEFORE_END,
  W_DEAD_CODE,
  W_LAST_LINE,
  W_BOM,
  W_NUL,
  W_NON_ASCII,
  W_LONE_CR,
  W_TOO_LARGE,
  W_NO_WAY_OUT,
  W_START_WORD,
  W_EXPLORE_POINT,
  W_SHORT_WINDOW,
  WARNING_COUNT,
};

struct WarningInfo {
  const char* name;         // the short name that --warn and the reports use
  bool on_by_default;       // reported without --warn
  const char* device_does;  // what the device does, for the table of doc/checker.md and --help
  const char* example;      // a line that shows it
};
extern const std::array<WarningInfo, WARNING_COUNT> warning_table;

// How diagnostics are written: FILE:LINE:COLUMN: ... or GitHub annotations.
enum LintFormat : int8_t { FORMAT_GCC = 0, FORMAT_GITHUB = 1 };

// text with GitHub's escapes of an annotation: in the message %, CR and
// LF; in a property (property true: file=, title=) also : and ,. Every
// annotation the bench writes goes through it.
std::string annotation_escaped(const std::string& text, bool property);

struct LintSettings {
  std::array<bool, WARNING_COUNT> enabled;  // which warnings are reported
  LintFormat format;                        // how they are written
};

// The defaults: every warning that is on by default, the gcc form.
LintSettings default_lint_settings();

// Applies a --warn list ("NAME,-NAME,all,none", in order) to settings.
// False, with bad set to the offending item, when an item names no warning.
bool apply_warn_list(const std::string& list, LintSettings& settings, std::string& bad);

// Every warning's name in the table's order, ", " between them (for the
// message of a bad --warn and for --help).
std::string warning_names();

// The message of a --warn list whose item bad names no warning (without
// "basic: "): names the item and lists every warning.
std::string bad_warn_message(const std::string& bad);

// Reads "gcc" or "github"; false for anything else.
bool parse_lint_format(const std::string& word, LintFormat& format);

// One diagnostic. line 0: about the file as a whole (no line, no column).
struct Diagnostic {
  int32_t line;       // editor line, from 1; 0 none
  int32_t column;     // editor column, from 1; 0 none
  bool error;         // an error (the syntax pass, the file, the run); else a warning
  int8_t warning;     // WarningId of a warning; -1 for an error
  const char* title;  // the error's kind for annotations ("syntax", "file", "run-time")
  std::string text;   // the message
};

// Checks one program text: bytes are the file's bytes as read (size of
// them; the device's text ends at the first NUL). Runs the syntax pass and
// every enabled warning; returns the diagnostics in the order of the text,
// a file-wide error last. Leaves the interpreter's globals as it found them.
std::vector<Diagnostic> lint_text(const char* bytes, size_t size, const LintSettings& settings);

// Writes one diagnostic in the chosen form on file; an empty path: about
// the command line ("basic:" in the gcc form, no file in an annotation).
void print_diagnostic(FILE* file, const char* path, const Diagnostic& d, LintFormat format);

// The file-wide error of a text of length characters, above TEXT_LIMIT.
Diagnostic too_large(size_t length);

// What the checking of one or more files found.
struct LintCounts {
  int errors = 0;
  int warnings = 0;
  bool unreadable = false;  // a file could not be read or is too large
};

// Reads the file at path and checks it, writing every diagnostic on
// standard error; adds to counts. A file that cannot be read, or is too
// large for text positions, is one error.
void lint_file(const char* path, const LintSettings& settings, LintCounts& counts);

}  // namespace basic
