// The line and word scanner: where lines end, how a line is cut into
// words, lowering, keyword matching, digits and the move to the next line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "parse/lines.h"
#include "parse/scanner.h"
#include "state/state.h"
#include "support.h"

namespace {

using basic::command;
using basic::machine;

// Makes the line at pos current the way the line parser does: a cleared
// command, the line's end found, the scan at its first character.
int8_t at_line(int pos) {
  machine.line_pos = static_cast<int16_t>(pos);
  basic::clear_command();
  const int8_t found = basic::find_line_end();
  machine.code_index = command.line_start;
  return found;
}

std::string token_text(const basic::Token& token) { return std::string(token.data()); }

// ---------------------------------------------------------------------------
// find_line_end

struct LineEndCase {
  std::string text;
  int line_pos;
  int result;
  int line_end;
};

TEST(ScannerTest, FindLineEndStopsAtTheFirstTerminator) {
  const std::string long_line(5000, 'x');
  const std::vector<LineEndCase> cases = {
      {"let a\n", 0, 1, 5},
      {"\nend\n", 0, 0, 0},                 // terminator at line_pos: empty line
      {"\nend\n", 1, 1, 4},
      {"end", 0, 0, 3},                     // no terminator: code_size, and 0
      {"let a = 1\nend", 10, 0, 13},
      {"rem x\r\nend\n", 0, 1, 5},          // CR ends the line ...
      {"rem x\r\nend\n", 6, 0, 6},          // ... and the LF is an empty line
      {"rem x\r\nend\n", 7, 1, 10},
      {"a\rb\n", 0, 1, 1},                  // a lone CR is a terminator
      {"a\rb\n", 2, 1, 3},
      {" \t  \n", 0, 1, 4},                 // blanks and tabs are characters
      {"abc\n", 4, 0, 4},                   // line_pos = code_size
      {"", 0, 0, 0},
      {long_line + "\nend\n", 0, 1, 5000},
      {long_line + "\rend\n", 3, 1, 5000},
      {"\x8a\x8d\x0a", 0, 1, 2},            // 0x8A and 0x8D are not LF and CR
      {"\x0b\x0c\x85\xff\r", 0, 1, 4},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text.substr(0, 40) + "\" at " + std::to_string(c.line_pos));
    testing_support::load(c.text);
    machine.line_pos = static_cast<int16_t>(c.line_pos);
    machine.code_index = 7;
    basic::clear_command();
    EXPECT_EQ(basic::find_line_end(), c.result);
    EXPECT_EQ(command.line_start, c.line_pos);
    EXPECT_EQ(command.line_end, c.line_end);
    EXPECT_EQ(machine.code_index, 7);  // not touched
    EXPECT_EQ(machine.line_pos, c.line_pos);
  }
}

// Every byte value except LF and CR is a line character, at every distance
// from line_pos and every alignment of the start; the end is the first LF
// or CR, or code_size.
TEST(ScannerTest, FindLineEndOverEveryFillerByteAndDistance) {
  for (int filler = 1; filler < 256; filler++) {
    if (filler == '\n' || filler == '\r') continue;
    for (int start = 0; start < 9; start++) {
      for (int distance = 0; distance < 20; distance += (filler % 7 == 0 ? 1 : 3)) {
        for (const char terminator : {'\n', '\r', '\0'}) {
          std::string text(static_cast<size_t>(start + distance), static_cast<char>(filler));
          if (terminator != '\0') text += terminator;
          text += std::string(9, static_cast<char>(filler));
          text += "\n";
          testing_support::load(text);
          machine.line_pos = static_cast<int16_t>(start);
          const int result = basic::find_line_end();
          const int expected = terminator != '\0' ? start + distance : static_cast<int>(text.size()) - 1;
          ASSERT_EQ(command.line_end, expected)
              << "filler " << filler << " start " << start << " distance " << distance;
          ASSERT_EQ(result, expected == start ? 0 : 1);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// next_word

struct Word {
  std::string text;
  int code_index_after;
};

struct WordCase {
  std::string line;          // the whole text; the first line is scanned
  std::vector<Word> words;   // the words delivered in order
  int line_end;              // where the scan rests once no word is left
};

TEST(ScannerTest, NextWordCutsTheLineIntoWords) {
  const std::string letters25 = "abcdefghijklmnopqrstuvwxy";
  const std::vector<WordCase> cases = {
      {"let a = 5\n", {{"let", 3}, {"a", 5}, {"=", 7}, {"5", 9}}, 9},
      {"let a=5\n", {{"let", 3}, {"a=5", 7}}, 7},            // operators need blanks
      {"a\t\t  b \t c\n", {{"a", 1}, {"b", 6}, {"c", 10}}, 10},
      {" \t  \n", {}, 4},                                    // only blanks and tabs
      {letters25 + "\n", {{"abcdefghijklmnopqrst", 20}, {"uvwxy", 25}}, 25},
      {"print'note\n", {{"print", 10}}, 10},                 // apostrophe: rest skipped
      {"   ' all comment\n", {}, 16},
      {"x'y z\n", {{"x", 5}}, 5},
      {"let a ' = 5\n", {{"let", 3}, {"a", 5}}, 11},  // the comment after a blank
      // A run cut at 20 with an apostrophe right after it: line_end at once.
      {"abcdefghijklmnopqrst'x y\n", {{"abcdefghijklmnopqrst", 24}}, 24},
      // A cut run whose 21st character is an apostrophe still delivers the
      // part before it as a word only once.
      {"abcdefghijklmnopqrstu'x\n", {{"abcdefghijklmnopqrst", 20}, {"u", 23}}, 23},
      {"ab\ncd\n", {{"ab", 2}}, 2},                          // never past the terminator
      {"ab\rcd\n", {{"ab", 2}}, 2},
      {"\x80\xff\x01 b\n", {{"\x80\xff\x01", 3}, {"b", 5}}, 5},  // any other byte is a word byte
      {"print x", {{"print", 5}, {"x", 7}}, 7},              // last line: up to code_size
      {"\"a b\" c\n", {{"\"a", 2}, {"b\"", 5}, {"c", 7}}, 7},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    testing_support::load(c.line);
    at_line(0);
    ASSERT_EQ(command.line_end, c.line_end);
    for (const Word& expected : c.words) {
      basic::Token token;
      token.fill('#');
      const int start = machine.code_index;
      const int n = basic::next_word(token);
      EXPECT_EQ(n, static_cast<int>(expected.text.size()));
      EXPECT_EQ(token_text(token), expected.text);
      EXPECT_EQ(machine.code_index, expected.code_index_after);
      // Everything after the word is NUL, so no decoder finds stale bytes.
      for (int k = n; k < basic::TOKEN_CAPACITY + 1; k++) EXPECT_EQ(token[k], '\0') << "byte " << k;
      // The word begins where the skip of blanks and tabs ended.
      const auto first = c.line.find_first_not_of(" \t", static_cast<size_t>(start));
      EXPECT_EQ(basic::last_word_start, static_cast<int>(first));
    }
    // Once the line is used up every further call delivers nothing and
    // leaves code_index at line_end.
    for (int again = 0; again < 2; again++) {
      basic::Token token;
      token.fill('#');
      EXPECT_EQ(basic::next_word(token), 0);
      EXPECT_EQ(token_text(token), "");
      EXPECT_EQ(machine.code_index, c.line_end);
      EXPECT_EQ(basic::last_word_start, -1);
    }
  }
}

TEST(ScannerTest, NextWordOnACutCommandReadsNothing) {
  testing_support::load("let a = 5\n");
  basic::clear_command();  // line_end -1
  machine.code_index = 0;
  basic::Token token;
  EXPECT_EQ(basic::next_word(token), 0);
  EXPECT_EQ(token_text(token), "");
}

// ---------------------------------------------------------------------------
// lower_word

struct LowerCase {
  std::string word;
  int length;
  std::string lowered;
};

TEST(ScannerTest, LowerWordLowersOnlyAToZWithinTheLength) {
  const std::vector<LowerCase> cases = {
      {"Let1Z", 5, "let1z"},
      {"AZ[", 3, "az["},
      {"@[`{", 4, "@[`{"},               // the neighbours of A..Z and a..z
      {"ABC", 2, "abC"},                 // characters at and after the length stay
      {"ABC", 0, "ABC"},
      {"\xc1\xda\xe1-9_", 6, "\xc1\xda\xe1-9_"},  // A and Z plus 0x80 are not letters
      {"ABCDEFGHIJKLMNOPQRST", 20, "abcdefghijklmnopqrst"},
  };
  for (const LowerCase& c : cases) {
    SCOPED_TRACE("word \"" + c.word + "\"");
    basic::Token token{};
    std::copy(c.word.begin(), c.word.end(), token.begin());
    basic::lower_word(token, c.length);
    EXPECT_EQ(token_text(token), c.lowered);
  }
}

// ---------------------------------------------------------------------------
// match_word

struct MatchCase {
  const char* word;
  const char* keyword;
  int n;
  int result;
};

TEST(ScannerTest, MatchWordUnderItsLimit) {
  const std::vector<MatchCase> cases = {
      // n = keyword length + 1: "the word begins with the keyword".
      {"letter", "let", 4, 0},
      {"let", "let", 4, 0},
      {"le", "let", 4, 1},
      {"", "do", 3, 1},
      {"LET", "let", 4, 1},              // case-sensitive
      {"lex", "let", 4, 1},
      {"xet", "let", 4, 1},
      {"rmt_relay5", "relay", 6, 1},
      {"relay", "rmt_relay", 10, 1},
      // n = word length + 1: "the two are equal".
      {"abc", "abc", 4, 0},
      {"ab", "abc", 3, 1},
      {"abcd", "abc", 5, 1},
      {"", "", 1, 0},
      {"", "x", 1, 1},
      // A limit of 0 or less matches anything.
      {"abc", "xyz", 0, 0},
      {"", "xyz", -5, 0},
      // A limit beyond both words: the comparison stops at the word's NUL.
      {"abc", "abc", 10, 0},
      {"ab", "abc", 10, 1},
      {"abc", "ab", 10, 1},
      // n = 1 compares nothing and asks whether the keyword is empty.
      {"abc", "", 1, 0},
      {"abc", "a", 1, 1},
      // Limits shorter than the keyword: only n - 1 characters count.
      {"lxt", "let", 2, 1},
      {"lex", "let", 3, 1},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.word + "\" against \"" + c.keyword + "\" n " + std::to_string(c.n));
    EXPECT_EQ(basic::match_word(c.word, c.keyword, c.n), c.result);
  }
}

// ---------------------------------------------------------------------------
// is_digit

TEST(ScannerTest, IsDigitOnlyForZeroToNineWhicheverWayAByteIsWidened) {
  for (int b = 0; b < 256; b++) {
    const int expected = (b >= '0' && b <= '9') ? 1 : 0;
    EXPECT_EQ(basic::is_digit(b), expected) << "unsigned " << b;
    EXPECT_EQ(basic::is_digit(static_cast<signed char>(b)), expected) << "signed " << b;
  }
  EXPECT_EQ(basic::is_digit(-1), 0);
  EXPECT_EQ(basic::is_digit('0' + 256), 0);
}

// ---------------------------------------------------------------------------
// next_line and after_line

struct NextLineCase {
  std::string text;
  int line_pos;
  int result;
  int line_pos_after;
};

TEST(ScannerTest, NextLineMovesPastTheTerminatorOrFails) {
  const std::vector<NextLineCase> cases = {
      {"rem\nend\n", 0, 1, 4},
      {"rem\nend\n", 4, -1, 4},          // the terminator is the last character
      {"rem\r\nend\n", 0, 1, 4},         // to the LF line
      {"rem\r\nend\n", 4, 1, 5},
      {"rem\nend", 0, 1, 4},
      {"rem\nend", 4, -1, 4},            // no terminator at all
      {"\n\n", 0, 1, 1},
      {"\n\n", 1, -1, 1},
      {"\n", 0, -1, 0},
      {"", 0, -1, 0},
  };
  for (const NextLineCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" at " + std::to_string(c.line_pos));
    testing_support::load(c.text);
    at_line(c.line_pos);
    machine.error_code = basic::ERR_NONE;
    EXPECT_EQ(basic::next_line(), c.result);
    EXPECT_EQ(machine.line_pos, c.line_pos_after);
    EXPECT_EQ(machine.error_code, c.result == 1 ? basic::ERR_NONE : basic::ERR_END_OF_LINE_MISSING);
  }
}

TEST(ScannerTest, NextLineFailsOnACutCommand) {
  testing_support::load("rem\nend\n");
  machine.line_pos = 0;
  basic::clear_command();  // line_end -1: -1 + 1 would be a valid position
  EXPECT_EQ(basic::next_line(), -1);
  EXPECT_EQ(machine.line_pos, 0);
  EXPECT_EQ(machine.error_code, basic::ERR_END_OF_LINE_MISSING);
}

TEST(ScannerTest, AfterLineStaysWithinSixteenBits) {
  EXPECT_EQ(basic::after_line(-1), 0);
  EXPECT_EQ(basic::after_line(0), 1);
  EXPECT_EQ(basic::after_line(5), 6);
  EXPECT_EQ(basic::after_line(32766), 32767);
  EXPECT_EQ(basic::after_line(32767), 32767);
}

// A text of the largest size: the scanner's positions reach 32767 without
// wrapping, and the last line is found.
TEST(ScannerTest, LinesOfTheLargestText) {
  std::string text(32766, 'x');
  text += '\n';
  testing_support::load(text);
  ASSERT_EQ(machine.code_size, 32767);
  EXPECT_EQ(at_line(0), 1);
  EXPECT_EQ(command.line_end, 32766);
  basic::Token token;
  EXPECT_EQ(basic::next_word(token), 20);
  EXPECT_EQ(basic::next_line(), -1);
  EXPECT_EQ(at_line(32767), 0);
  EXPECT_EQ(command.line_end, 32767);
}

}  // namespace

// ---------------------------------------------------------------------------
// line_starts: the editor lines (CR, LF and CR LF each end one)

namespace {

struct LineStartsCase {
  std::string text;
  std::vector<size_t> starts;
};

TEST(ScannerTest, LineStartsEndALineAtCrAtLfAndAtCrLfAsOne) {
  const std::vector<LineStartsCase> cases = {
      {"", {0}},
      {"end", {0}},
      {"a\n", {0, 2}},
      {"a\r", {0, 2}},
      {"a\r\nb", {0, 3}},
      {"a\n\rb", {0, 2, 3}},
      {"\r\r\n\n", {0, 1, 3, 4}},
      {"a\r\n\r\nb\n", {0, 3, 5, 7}},
      {std::string("a\0b\nc", 5), {0, 4}},
  };
  for (const LineStartsCase& c : cases) {
    EXPECT_EQ(basic::line_starts(c.text.data(), c.text.size()), c.starts) << testing::PrintToString(c.text);
    for (size_t k = 0; k < c.starts.size(); k++) {
      const size_t end = basic::line_end(c.text.data(), c.text.size(), c.starts[k]);
      const size_t next = k + 1 < c.starts.size() ? c.starts[k + 1] : c.text.size();
      // A line ends at its first CR or LF, and the next one starts after that end.
      EXPECT_LE(end, next) << testing::PrintToString(c.text) << " line " << k + 1;
      EXPECT_EQ(end == c.text.size(), k + 1 == c.starts.size()) << testing::PrintToString(c.text) << " line " << k + 1;
    }
  }
}

}  // namespace
