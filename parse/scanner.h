// Line and word scanner: cuts the program text into lines and the current
// line into words. It keeps no state of its own; it reads machine.code and
// moves machine.line_pos, machine.code_index, command.line_start and
// command.line_end.
//
// Lexical rules: a line ends at each line feed or carriage return (CR LF is
// a line and an empty line); words are separated by blanks and tabs and
// are at most 20 characters (a longer run is delivered 20 at a time); an
// apostrophe ends the word before it and starts a comment to the line end.
#pragma once

#include <array>
#include <cstdint>

namespace basic {

inline constexpr int TOKEN_CAPACITY = 20;  // characters of a word
using Token = std::array<char, TOKEN_CAPACITY + 1>;  // a word and its NUL

// line_start = line_pos; line_end = the first LF or CR at or after
// line_pos, or code_size when none. Returns 1 for a terminated line with at
// least one character, 0 for an empty line and for text after the last
// terminator (which therefore never runs). Does not touch code_index.
int8_t find_line_end();

// Copies the next word of the current line from code_index into token and
// moves code_index past it; returns its length, 0 to 20 (0: no further
// word, token empty). Every byte of token after the word is NUL, so a
// decoder's look beyond the word's end fails every test. After an
// apostrophe code_index is line_end. Never reads at or beyond line_end.
int8_t next_word(Token& token);

// Where the word that next_word delivered last begins, or -1 when that
// call delivered no word; tells a checker's report which word failed.
extern int16_t last_word_start;

// Lowers A to Z among the first token_length characters, in place.
void lower_word(Token& token, int token_length);

// 0 when word matches keyword under limit n, else 1; at most n - 1
// characters are compared. With n = keyword length + 1: "word begins with
// keyword". With n = word length + 1: "equal". n <= 0 gives 0.
int match_word(const char* word, const char* keyword, int n);

// Moves line_pos to the line after the current one and returns 1; when
// none follows (line_end is -1, or its terminator is the text's last
// character) stores ERR_END_OF_LINE_MISSING and returns -1, line_pos kept.
int8_t next_line();

// 1 for "0" to "9", else 0; bytes above 0x7F are never digits.
int is_digit(int c);

// The position just after a line that ends at end: end + 1, kept within
// the 16-bit range of positions (a last line of a text of the largest size
// gives code_size instead of code_size + 1).
int16_t after_line(int16_t end);

}  // namespace basic
