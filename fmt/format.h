// The formatter: a program's text laid out by its blocks, with nothing
// that the device reads changed. It reads the text as the device's
// scanner does (a line ends at every line feed and every carriage return,
// words are runs between blanks and tabs, an apostrophe starts a comment)
// and changes only what the device skips:
//   - the blanks in front of a line's first word: indent_width blanks per
//     open block (IF, ELSE, DO, DO WHILE, FOR, SUB); ELSE, ENDIF, LOOP,
//     NEXT and END SUB stand at the level of the line that opened them;
//   - the case of a keyword written in full (PRINT, End If, DO WHILE);
//   - a run of blanks and tabs between two words read word by word, which
//     becomes one blank; and blanks and tabs at the end of a line.
// The argument of PRINT (read from the raw text, where a tab is not
// skipped and a string may run to the end of the line), the name of a
// CALL, the text of REM and of every comment stay as written. Every line
// terminator and so every line number stays where it was: the device's
// lines (cut at every CR and every LF) stay the same in number and order,
// and so do the editor's (CR, LF and CR LF each end one), which is why a
// line of blanks between a lone CR and an LF keeps its blanks (emptied,
// the two would read as one CR LF). Formatting a formatted text changes
// nothing.
//
// A line on which the checker reports a warning is left exactly as it is
// (its meaning is already not what it looks like). A text is left whole
// when the checker reports an error or a warning of a line that fails
// when it runs (an error report shows positions in the text, which
// indentation moves), when it holds a NUL, or when the formatted text
// would no longer fit where the original did (2048 characters of the
// device, 32767 of a text position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace basic {

struct FormatSettings {
  int indent_width = 2;  // blanks per open block, 0 to 16
};

// The results of format_text.
enum : int8_t {
  FORMAT_REFUSED = -1,   // the text is left as it is; reason says why
  FORMAT_UNCHANGED = 0,  // the text is already formatted
  FORMAT_CHANGED = 1,    // out holds the formatted text, which differs
};

// Formats size bytes of text. Reads the bytes and runs the checker over
// them (which puts the interpreter's globals back as it found them);
// writes out (the formatted text, or a copy of the input when refused or
// unchanged) and, when refused, reason (one line, no newline).
int8_t format_text(const char* bytes, size_t size, const FormatSettings& settings, std::string& out,
                   std::string& reason);

// One line's layout by itself, without the checker: line is one device
// line without its terminator, depth the blocks open before it. Returns
// the formatted line and sets depth to the blocks open after it. The rule
// format_text applies to each line that carries no warning.
std::string format_line(const std::string& line, int& depth, int indent_width);

}  // namespace basic
