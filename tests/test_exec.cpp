// Execution: whole small programs run step by step in-process, as the run
// loop runs them, with the console captured. Each test loads a program,
// checks its syntax, resets the interpreter and steps until END or a
// failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exec/exec.h"
#include "parse/line_parser.h"
#include "state/marks.h"
#include "parse/scanner.h"
#include "state/state.h"
#include "support.h"

namespace {

using testing_support::captured;

// The "%f" form of a value, as PRINT shows it.
std::string shown(double value) {
  // 64 bytes hold the longest finite float in this form: a sign, 39 digits, a point and six
  // decimals. A much larger double would be cut by snprintf, not written past the buffer.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

class ExecTest : public ::testing::Test {
 protected:
  // Capturing begins in start, not in a SetUp, so only the end of it is handled here.
  void TearDown() override { testing_support::stop_capture(); }

  // Attaches text, runs the syntax pass (when check is set), resets the
  // interpreter and starts capturing the run's output.
  ::testing::AssertionResult start(const std::string& text, bool check = true) {
    // The copy serves pos, which turns line texts into positions for the checks.
    text_ = text;
    steps_ = 0;
    // This first capture collects what the syntax pass prints, so that its report can go into the
    // failure message.
    testing_support::capture();
    if (testing_support::load(text) != 1) return ::testing::AssertionFailure() << "the text does not attach";
    // With check off, the sub_start that CALL needs is not set, and lines the syntax pass would
    // refuse reach the run.
    if (check && basic::check_syntax() != 1) {
      return ::testing::AssertionFailure() << "syntax pass failed:" << captured();
    }
    // The reset comes after the syntax pass, which has moved through the text, so that the run
    // begins at the first line. The new capture then drops any output made before the run.
    basic::reset_interpreter();
    testing_support::capture();
    return ::testing::AssertionSuccess();
  }

  // Steps until a result other than 1, or until limit steps in all.
  int8_t run(int limit = 10000) {
    // A step gives 1 to go on, 2 at END and -1 on failure. A return of 1 from here therefore means
    // that the limit was reached, which the tests of endless loops rely on.
    int8_t result = 1;
    while (steps_ < limit && result == 1) {
      result = basic::step();
      // steps_ adds up over several calls since start, and the step that ends the run is counted
      // too. Steps a test makes directly through basic::step are not counted.
      ++steps_;
    }
    return result;
  }

  // Steps until line_pos reaches the line that begins with text, at most
  // limit steps; false when it was not reached.
  bool run_to(const std::string& line, int limit = 1000) {
    // The target is the first place where the text occurs, so the argument must be long enough to
    // pick the wanted line.
    const int16_t target = pos(line);
    while (steps_ < limit) {
      // Checked before stepping, so the line found has not run yet when the test looks at the
      // state.
      if (basic::machine.line_pos == target) return true;
      if (basic::step() != 1) return false;
      ++steps_;
    }
    return false;
  }

  // The position of the first occurrence of a line in the text.
  int16_t pos(const std::string& line) const {
    // The search matches anywhere in the text, not only at the start of a line. Tests therefore
    // add what follows, as in "end\n", to avoid hitting "end sub" or "endif".
    const size_t at = text_.find(line);
    // A missing line is reported but does not stop the test; the position returned is then -1.
    EXPECT_NE(at, std::string::npos) << line;
    return static_cast<int16_t>(at);
  }

  std::string text_;
  int steps_ = 0;
};

// ---------------------------------------------------------------------------
// Step and dispatch

TEST_F(ExecTest, EndOnTheFirstLineEndsTheFirstStep) {
  ASSERT_TRUE(start("end\nprint \"x\"\n"));
  EXPECT_EQ(basic::step(), 2);
  // END does not move on: line_pos stays at the END line, here 0.
  EXPECT_EQ(basic::machine.line_pos, 0);
  EXPECT_EQ(captured(), "");
}

// SUB met in the normal flow of the program is passed like a comment; it opens nothing. Lines of
// blanks and tabs, and lines that start with an apostrophe, also cost one step each.
TEST_F(ExecTest, RemSubAndBlankLinesOnlyMoveOn) {
  ASSERT_TRUE(start("rem x = 1 ' y\nsub foo\n\n \t \n' note\nprint \"ok\"\nend\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(steps_, 7);  // one step per line
  EXPECT_EQ(captured(), "ok");
  EXPECT_EQ(basic::machine.line_pos, pos("end"));
}

TEST_F(ExecTest, RunningOffTheEndOfTheTextFails) {
  struct Case {
    const char* what;
    const char* text;
    const char* last_line;
  };
  // The IF is false, so the END inside it is skipped and the run goes on.
  const std::vector<Case> cases = {
      {"a terminated REM as the last line", "if a = 1\nend\nendif\nrem x\n", "rem x"},
      {"a last line without terminator is blank", "if a = 1\nend\nendif\nprint \"x\"", "print"},
      {"a statement on the last line", "if a = 1\nend\nendif\nlet b = 2\n", "let b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    // The failure comes when a line is needed beyond the text. line_pos must still name the last
    // line, so that a report can point to it.
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_END_OF_LINE_MISSING);
    EXPECT_EQ(basic::machine.line_pos, pos(c.last_line));
    EXPECT_EQ(captured(), "");
  }
  EXPECT_EQ(basic::letters[1], 2.0f);  // the last statement ran before next_line failed
}

// A false IF makes the run pass each line of its branch without carrying it out, while IF, ELSE
// and ENDIF are still followed so that the nesting stays right. The inner IF a = 0 would be true,
// yet neither of its branches may print.
TEST_F(ExecTest, AnInactiveBranchSkipsEveryStatementButIfElseEndif) {
  ASSERT_TRUE(start(
      "if a = 1\n"
      "for b = 1 to 3\n"
      "next b\n"
      "do\n"
      "loop\n"
      "do while a = 0\n"
      "loop\n"
      "call x\n"
      "end sub\n"
      "let c = 5\n"
      "print \"no\"\n"
      "email relay1\n"
      "log\n"
      "end\n"
      "if a = 0\n"
      "print \"no\"\n"
      "else\n"
      "print \"no\"\n"
      "endif\n"
      "endif\n"
      "print \"done\"\n"
      "end\n"
      "sub x\n"
      "end sub\n"));
  // The loop steps by hand instead of using run, because the stacks have to be looked at after
  // every line: an entry pushed and popped again would not show at the end.
  int max_if_sp = -1;
  int8_t result = 1;
  while (result == 1 && steps_ < 100) {
    result = basic::step();
    ++steps_;
    max_if_sp = std::max<int>(max_if_sp, basic::machine.if_sp);
    EXPECT_EQ(basic::machine.for_sp, -1);
    EXPECT_EQ(basic::machine.do_sp, -1);
    EXPECT_EQ(basic::machine.call_sp, -1);
  }
  EXPECT_EQ(result, 2);
  EXPECT_EQ(steps_, 22);  // every line of the main program once
  EXPECT_EQ(max_if_sp, 1);  // the nested IF pushed inside the skipped branch
  EXPECT_EQ(basic::machine.if_sp, -1);
  EXPECT_EQ(captured(), "done");
  // b would have been set by the FOR and c by the LET, so both must still be 0.
  EXPECT_EQ(basic::letters[1], 0.0f);
  EXPECT_EQ(basic::letters[2], 0.0f);
}

TEST_F(ExecTest, ACodeWithoutAHandlerFailsWithoutAnErrorCode) {
  ASSERT_TRUE(start("rem\nend\n"));
  // 99 and 101 lie on either side of 100, the code of a blank line, and -1 is the code a cleared
  // command carries. The remaining values check other gaps and the far ends of the int8_t range.
  for (int code : {0, 18, 99, 101, 127, -1, -100}) {
    SCOPED_TRACE(code);
    basic::clear_command();
    // The line bounds have to be found first, since clear_command has just wiped them and no parse
    // fills them here.
    ASSERT_EQ(basic::find_line_end(), 1);
    basic::command.code = static_cast<int8_t>(code);
    EXPECT_EQ(basic::execute_statement(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
    EXPECT_EQ(basic::machine.line_pos, 0);
  }
}

TEST_F(ExecTest, ALineThatDoesNotParseFailsEvenInAnInactiveBranch) {
  // Without the syntax pass, which would refuse the line.
  ASSERT_TRUE(start("if a = 1\nlet b = xyz\nendif\nend\n", false));
  // Each line is parsed before the branch is considered, so a bad line stops the run at the second
  // step although the IF is false.
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(steps_, 2);
  EXPECT_EQ(basic::machine.error_code, basic::ERR_BAD_OPERAND);
}

// ---------------------------------------------------------------------------
// LET, expressions and conditions

TEST_F(ExecTest, LetComputesInSinglePrecision) {
  struct Case {
    const char* expression;
    float expected;
  };
  // Division and remainder by zero give 0 instead of an error. The remainder works on truncated
  // operands: 7.9 % 2.5 becomes 7 % 2 = 1, and the result takes the sign of the left side.
  // -2147483648 % -1 needs care because that division overflows in 32-bit integers. TO has no
  // value as an expression, and a word that is no operator, as in "5 more", is ignored.
  const std::vector<Case> cases = {
      {"1.5 + 2.5", 4.0f},
      {"10 - 12.5", -2.5f},
      {"1 / 3", 1.0f / 3.0f},
      {"16777216 + 1", 16777216.0f},  // 16777217 is not a float
      {"0.1 * 3", 0.1f * 3.0f},
      {"7 / 0", 0.0f},
      {"-7 / 0", 0.0f},
      {"7 / -", 0.0f},  // "-" is negative zero
      {"7 % 0", 0.0f},
      {"7 % 0.5", 0.0f},  // the divisor truncates to 0
      {"7.9 % 2.5", 1.0f},
      {"-7 % 2", -1.0f},
      {"7 % -2", 1.0f},
      {"-2147483648 % -1", 0.0f},
      {"1 to 5", 0.0f},
      {"5 more", 5.0f},
      {"-", -0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ASSERT_TRUE(start(std::string("let a = ") + c.expression + "\nend\n"));
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(basic::letters[0], c.expected);
    // An equality check takes -0 and +0 as the same value, so the sign is compared separately.
    EXPECT_EQ(std::signbit(basic::letters[0]), std::signbit(c.expected));  // division by zero gives +0
  }
}

TEST_F(ExecTest, OperandsReadTheValuesOfTheMomentTheLineRuns) {
  // The clock splits into days and seconds: 14460 * 86400 = 1249344000, which leaves 80148 of
  // 1249424148. The second LET to b must read the new a and the old b, 16 + 4 = 20.
  ASSERT_TRUE(start(
      "let b = 4\n"
      "let a = b * b\n"
      "let b = a + b\n"
      "let c = time\n"
      "let d = date\n"
      "end\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(basic::letters[0], 16.0f);
  EXPECT_EQ(basic::letters[1], 20.0f);
  EXPECT_EQ(basic::letters[2], 80148.0f);  // clock 1249424148 is 22:15:48
  EXPECT_EQ(basic::letters[3], 14460.0f);  // 08/04/2009
}

TEST_F(ExecTest, LetStoresEachKindWithItsConversion) {
  struct Case {
    const char* line;
    // A function rather than a value, because the element has to be read after the program has
    // run; the cast inside brings the different array types to float.
    std::function<float()> read;
    float expected;
  };
  using namespace basic;
  // Relays, inputs and remote relays keep the low 8 bits of the truncated value: 300 - 256 = 44,
  // and -1 becomes 255. Counters take the low 32 bits and then stop at 16777216, so -1, which is
  // 4294967295 there, ends at the clamp, while 4294967296 ends at 0. Names count from 1 for these
  // kinds and from 0 for timers and extvars; a leading zero, as in relay05, does not matter.
  const std::vector<Case> cases = {
      {"let j = 2.5", [] { return letters[9]; }, 2.5f},
      {"let t0 = 2.5", [] { return timers[0]; }, 2.5f},
      {"let t4 = -1", [] { return timers[4]; }, -1.0f},
      {"let relay1 = 256", [] { return float(relays[0]); }, 0.0f},
      {"let relay2 = -1", [] { return float(relays[1]); }, 255.0f},
      {"let relay3 = 1.9", [] { return float(relays[2]); }, 1.0f},
      {"let relay20 = 300", [] { return float(relays[19]); }, 44.0f},
      {"let relay05 = 1", [] { return float(relays[4]); }, 1.0f},
      {"let input1 = 257", [] { return float(inputs[0]); }, 1.0f},
      {"let input20 = -2", [] { return float(inputs[19]); }, 254.0f},
      {"let temp1 = -12.5", [] { return temps[0]; }, -12.5f},
      {"let temp20 = 99.5", [] { return temps[19]; }, 99.5f},
      {"let ana1 = 3.5", [] { return analogs[0]; }, 3.5f},
      {"let ana20 = 1000.5", [] { return analogs[19]; }, 1000.5f},
      {"let rmt_relay1 = 511", [] { return float(rmt_relays[0]); }, 255.0f},
      {"let rmt_relay20 = 2", [] { return float(rmt_relays[19]); }, 2.0f},
      {"let count1 = 20000000", [] { return float(counters[0]); }, 16777216.0f},
      {"let count1 = -1", [] { return float(counters[0]); }, 16777216.0f},
      {"let count3 = 7.9", [] { return float(counters[2]); }, 7.0f},
      {"let count20 = 16777215", [] { return float(counters[19]); }, 16777215.0f},
      {"let count4 = 4294967296", [] { return float(counters[3]); }, 0.0f},  // low 32 bits
      {"let ed9 = 5.5", [] { return event_dates[8]; }, 5.5f},                 // no carry
      {"let extvar0 = 1.5", [] { return extvars[0]; }, 1.5f},
      {"let extvar4 = -3", [] { return extvars[4]; }, -3.0f},
      {"let EXTVAR2 = 6", [] { return extvars[2]; }, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(start(std::string(c.line) + "\nend\n"));
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(c.read(), c.expected);
  }
}

TEST_F(ExecTest, EventTimesRollOneDayOverIntoTheirDate) {
  struct Case {
    const char* value;
    float time;
    float date;  // the event date, from 10
  };
  // The value is truncated first. At 86400 or more one day is taken off and the date goes up by
  // one; at 0 or less one day is added and the date goes down. Only a single day is ever moved:
  // 200000 becomes 113600 with date 11, still above a day. 0.5 truncates to 0 and so becomes 86400
  // with date 9.
  const std::vector<Case> cases = {
      {"90000", 3600.0f, 11.0f},   {"0", 86400.0f, 9.0f},      {"-3600", 82800.0f, 9.0f},
      {"86400", 0.0f, 11.0f},      {"86399", 86399.0f, 10.0f}, {"200000", 113600.0f, 11.0f},
      {"1", 1.0f, 10.0f},          {"0.5", 86400.0f, 9.0f},    {"43200.9", 43200.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The date must be set before the time, because storing the time changes the date it finds.
    ASSERT_TRUE(start(std::string("let ed9 = 10\nlet et9 = ") + c.value + "\nend\n"));
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(basic::event_times[8], c.time);
    EXPECT_EQ(basic::event_dates[8], c.date);
  }
}

// Three groups are refused: a comparison where the assignment should stand, a number outside the
// range of its family, and names that cannot be stored to, such as time or apple. A word that
// merely begins with a letter variable's name is not that variable.
TEST_F(ExecTest, LetFailsWithoutACodeAndStoresNothing) {
  const std::vector<const char*> lines = {
      "let a < 5",     "let a <> 5",     "let t5 = 1",   "let t9 = 1",   "let et0 = 1",
      "let ed0 = 1",   "let extvar5 = 1", "let relay21 = 1", "let relay0 = 1", "let count21 = 1",
      "let time = 5",  "let date = 5",    "let apple = 5",   "let timer = 5",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(start(std::string(line) + "\nend\n"));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(steps_, 1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
    // The position stays on the failing line, and all the arrays checked below keep their zeros,
    // so a refused LET has no partial effect.
    EXPECT_EQ(basic::machine.line_pos, 0);
    for (float v : basic::letters) EXPECT_EQ(v, 0.0f);
    for (float v : basic::timers) EXPECT_EQ(v, 0.0f);
    for (float v : basic::extvars) EXPECT_EQ(v, 0.0f);
    for (float v : basic::event_times) EXPECT_EQ(v, 0.0f);
    for (float v : basic::event_dates) EXPECT_EQ(v, 0.0f);
    for (uint32_t v : basic::counters) EXPECT_EQ(v, 0u);
    for (uint8_t v : basic::relays) EXPECT_EQ(v, 0);
    // LET to time or date must not move the clock either.
    EXPECT_EQ(basic::clock, basic::CLOCK_START);
  }
}

// Converting an infinite, NaN or far too large float to an integer is undefined in C++, so every
// store, remainder and FOR that needs an integer has to deal with such values first. The program
// sends them through each of these places and must still reach END within the step limit, which
// also shows that the three FOR loops finish.
TEST_F(ExecTest, HugeInfiniteAndNanValuesNeverTrap) {
  ASSERT_TRUE(start(
      "let a = 1000000000000000 * 1000000000000000\n"  // about 1e30
      "let b = a * a\n"                                  // +inf
      "let c = b - b\n"                                  // NaN
      "let d = 0 - b\n"                                  // -inf
      "let e = a * 100000000\n"                          // about 1e38
      "let e = e * e\n"                                  // +inf again
      "let f = c % 2\n"
      "let f = b % b\n"
      "let f = a % 3\n"
      "let f = c / c\n"
      "let f = b / 0\n"
      "let relay1 = b\n"
      "let relay2 = c\n"
      "let relay3 = d\n"
      "let input1 = a\n"
      "let rmt_relay1 = e\n"
      "let count1 = b\n"
      "let count2 = c\n"
      "let count3 = d\n"
      "let count4 = a\n"
      "let et1 = b\n"
      "let et2 = c\n"
      "let et3 = d\n"
      "let ed1 = c\n"
      "let t0 = b\n"
      "let temp1 = c\n"
      "let extvar0 = d\n"
      "for g = b to b\n"
      "next g\n"
      "for h = c to d\n"
      "next h\n"
      "for i = a to a\n"
      "next i\n"
      "if c = c\n"
      "print \"equal\"\n"
      "endif\n"
      "if c <> c\n"
      "print b\n"
      "print d\n"
      "endif\n"
      "end\n"));
  EXPECT_EQ(run(), 2);
  // A range is used because the product is rounded to single precision and is not exactly 1e30.
  EXPECT_GT(basic::letters[0], 9e29f);
  EXPECT_LT(basic::letters[0], 2e30f);
  EXPECT_TRUE(std::isinf(basic::letters[1]) && basic::letters[1] > 0);
  EXPECT_TRUE(std::isnan(basic::letters[2]));
  EXPECT_TRUE(std::isinf(basic::letters[3]) && basic::letters[3] < 0);
  EXPECT_TRUE(std::isinf(basic::letters[4]));
  // f is assigned five times; what remains is the result of the last line, infinity divided by 0.
  EXPECT_EQ(basic::letters[5], 0.0f);  // division by zero, also of infinity
  EXPECT_EQ(std::signbit(basic::letters[5]), false);
  EXPECT_TRUE(std::isinf(basic::timers[0]));
  EXPECT_TRUE(std::isnan(basic::temps[0]));
  EXPECT_TRUE(std::isnan(basic::event_dates[0]));
  // The exact counter values are left open here; only the upper limit is required.
  for (uint32_t v : basic::counters) EXPECT_LE(v, basic::COUNTER_CLAMP);
  // c = c is false for NaN, so "equal" is missing, and c <> c is true, so b and d are printed one
  // after the other with no break.
  EXPECT_EQ(captured(), "inf-inf");
}

// Reads are more lenient than stores: a number outside its family gives a fixed value instead of a
// failure. The fields of command are set by hand, which also reaches combinations that no line of
// a program produces.
TEST_F(ExecTest, ReadTargetOfEveryKind) {
  ASSERT_TRUE(start("end\n"));
  using namespace basic;
  letters[9] = 1.5f;
  timers[4] = 3.0f;
  relays[0] = 200;
  inputs[19] = 255;
  temps[0] = -4.5f;
  analogs[19] = 12.0f;
  rmt_relays[19] = 7;
  event_times[9] = 60.0f;
  event_dates[9] = 2.0f;
  extvars[4] = 8.0f;
  // Placed in the array directly, past the clamp that LET applies, so the read has to limit it to
  // 16777216 itself.
  counters[0] = 20000000;
  counters[19] = 16777215;
  struct Case {
    int8_t var_type;
    int8_t var_id;
    float expected;
  };
  // The I/O ids run through several arrays: 1 is the first relay, 40 the last input, 41 the first
  // temperature, 80 the last analog and 110 the last remote relay. Ids that belong to no array,
  // such as 0, 81, 90 and 111, give 999, while the other kinds give 0 when out of range. For time
  // and date the id plays no part.
  const std::vector<Case> cases = {
      {VT_LETTER, 9, 1.5f},       {VT_LETTER, 10, 0.0f},      {VT_LETTER, -1, 0.0f},
      {VT_TIMER, 4, 3.0f},        {VT_TIMER, 5, 0.0f},        {VT_IO, 1, 200.0f},
      {VT_IO, 40, 255.0f},        {VT_IO, 41, -4.5f},         {VT_IO, 80, 12.0f},
      {VT_IO, 110, 7.0f},         {VT_IO, 0, 999.0f},         {VT_IO, 81, 999.0f},
      {VT_IO, 90, 999.0f},        {VT_IO, 111, 999.0f},       {VT_IO, -1, 999.0f},
      {VT_NEWLINE, 0, 0.0f},      {VT_EVENT_TIME, 9, 60.0f},  {VT_EVENT_TIME, 10, 0.0f},
      {VT_EVENT_DATE, 9, 2.0f},   {VT_EVENT_DATE, -1, 0.0f},  {VT_TIME, 1, 80148.0f},
      {VT_TIME, 99, 80148.0f},    {VT_DATE, 1, 14460.0f},     {VT_EXTVAR, 4, 8.0f},
      {VT_EXTVAR, 5, 0.0f},       {VT_COUNTER, 0, 16777216.0f}, {VT_COUNTER, 19, 16777215.0f},
      {VT_COUNTER, 20, 0.0f},     {VT_NOTHING, 0, 0.0f},      {-1, 0, 0.0f},
      {11, 0, 0.0f},
  };
  for (const Case& c : cases) {
    // The ids are int8_t, which a stream would print as characters; to_string shows them as
    // numbers.
    SCOPED_TRACE("var_type " + std::to_string(c.var_type) + " var_id " + std::to_string(c.var_id));
    command.var_type = c.var_type;
    command.var_id = c.var_id;
    EXPECT_EQ(read_target(), c.expected);
  }
  // The clock's last second: 02/06/2106 06:28:15.
  basic::clock = 4294967295u;
  // The largest 32-bit clock value is 49710 whole days, 4294944000 seconds, and 23295 seconds
  // more. Both parts fit a float exactly.
  command.var_type = VT_TIME;
  EXPECT_EQ(read_target(), 23295.0f);
  command.var_type = VT_DATE;
  EXPECT_EQ(read_target(), 49710.0f);
}

TEST_F(ExecTest, ConditionsCompareTheTargetWithTheExpression) {
  const std::string five = "let a = 5\n";
  // The language has no way to write NaN, so it is made as infinity minus infinity.
  const std::string nan =
      "let b = 1000000000000000 * 1000000000000000\nlet b = b * b\nlet a = b - b\n";
  const std::string negative_zero = "let a = -\n";
  struct Case {
    // A reference, so the preludes must be named strings that outlive the table; a temporary would
    // be gone before the loop reads it.
    const std::string& prelude;
    const char* condition;
    const char* branch;
  };
  // With NaN only <> is true, and negative zero equals 0. 5.0000001 rounds to the float 5, so the
  // equality holds. Times and dates may be written as literals: 22:15:48 is the same 80148 as the
  // number. Targets out of range, relay21 and t9, compare as 0, although a LET to them fails.
  const std::vector<Case> cases = {
      {five, "a >= 5", "T"},         {five, "a > 5", "F"},           {five, "a <> 5", "F"},
      {five, "a = 5", "T"},          {five, "a < 6", "T"},           {five, "a <= 4", "F"},
      {five, "a <= 5", "T"},         {five, "a > 4.999", "T"},       {five, "a = 2 + 3", "T"},
      {five, "a < 2 * 3", "T"},      {five, "a = 5.0000001", "T"},   // the same float
      {nan, "a = a", "F"},           {nan, "a <> a", "T"},           {nan, "a < 1", "F"},
      {nan, "a >= 0", "F"},          {nan, "a <= 0", "F"},           {nan, "a <> 0", "T"},
      {negative_zero, "a = 0", "T"}, {negative_zero, "a < 0", "F"},  {negative_zero, "a <> 0", "F"},
      {five, "time = 80148", "T"},   {five, "time = 22:15:48", "T"}, {five, "date = 08/04/2009", "T"},
      {five, "date > 14460", "F"},   {five, "relay21 = 0", "T"},     {five, "t9 = 0", "T"},
      {five, "T4 = 0", "T"},         {five, "A = 5", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prelude + "if " + c.condition);
    ASSERT_TRUE(start(c.prelude + "if " + c.condition + "\nprint \"T\"\nelse\nprint \"F\"\nendif\nend\n"));
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(captured(), c.branch);
  }
}

// ---------------------------------------------------------------------------
// IF, ELSE and ENDIF

TEST_F(ExecTest, IfElseRunsExactlyOneBranch) {
  // The final PRINT stands after ENDIF and appears in both runs, which shows that the skipping
  // ends there.
  const std::string body = "if a = 1\nprint \"1\"\nelse\nprint \"2\"\nendif\nprint \"3\"\nend\n";
  ASSERT_TRUE(start("let a = 1\n" + body));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "13");
  ASSERT_TRUE(start("let a = 2\n" + body));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "23");
}

// The inner IF is true by its values, but it stands in a skipped branch. Both its branches must
// stay silent, so its ELSE may not simply flip to active; otherwise the 4 would appear. After the
// inner ENDIF the outer branch is still skipped, hence no 5.
TEST_F(ExecTest, ATrueIfInsideASkippedElseIsForcedFalse) {
  ASSERT_TRUE(start(
      "let a = 1\n"
      "if a = 1\n"
      "print \"1\"\n"
      "else\n"
      "print \"2\"\n"
      "if a = 1\n"
      "print \"3\"\n"
      "else\n"
      "print \"4\"\n"
      "endif\n"
      "print \"5\"\n"
      "endif\n"
      "print \"6\"\n"
      "end\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "16");
  EXPECT_EQ(basic::machine.if_sp, -1);
}

// ELSE is not limited to one per IF. With a = 1 the branches run on, off, on and give 13; with a =
// 2 they run off, on, off and give 2.
TEST_F(ExecTest, ASecondElseFlipsAgain) {
  const std::string body = "if a = 1\nprint \"1\"\nelse\nprint \"2\"\nelse\nprint \"3\"\nendif\nend\n";
  ASSERT_TRUE(start("let a = 1\n" + body));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "13");
  ASSERT_TRUE(start("let a = 2\n" + body));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "2");
}

TEST_F(ExecTest, IfFailures) {
  struct Case {
    const char* what;
    std::string text;
    const char* failing_line;
    const char* output;
  };
  // The operand -1 is the mark for "absent", so "if a = -1" fails, while "0 - 1" passes because
  // its first operand is 0 and the -1 is only computed. The IF stack has five places, and skipped
  // IFs take a place as well, so the sixth fails although nothing in that branch runs.
  const std::vector<Case> cases = {
      {"ENDIF with no IF open", "print \"x\"\nendif\nend\n", "endif", "x"},
      {"ELSE with no IF open", "else\nend\n", "else", ""},
      {"a first operand of -1 is an absent operand", "let a = -1\nif a = 0 - 1\nprint \"y\"\nendif\nif a = -1\nend\n",
       "if a = -1", "y"},
      {"a target without a family prefix", "if apple = 1\nend\n", "if apple", ""},
      {"a sixth nested IF, inside a skipped branch",
       "if a = 1\nif a = 0\nif a = 0\nif a = 0\nif a = 0\nif a = 0\nend\n", "if a = 0\nend", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
    // The failing line in the last case is found by the "end" after it, since the five IF lines
    // before it read the same.
    EXPECT_EQ(basic::machine.line_pos, pos(c.failing_line));
    EXPECT_EQ(captured(), c.output);
  }
  // This checks the state the last case leaves; the pointer counts from 0, so 4 means a full stack
  // of five.
  EXPECT_EQ(basic::machine.if_sp, 4);  // the five IFs before the sixth stay open
}

// ---------------------------------------------------------------------------
// DO, DO WHILE and LOOP

TEST_F(ExecTest, DoWhileTestsAtTheTopOfEachPass) {
  // LOOP only goes back to the DO line, and the condition is tested there. The test therefore runs
  // a fourth time, with a = 0, and that step closes the loop.
  ASSERT_TRUE(start(
      "let a = 3\n"
      "do while a > 0\n"
      "print a\n"
      "let a = a - 1\n"
      "loop\n"
      "print \"|\"\n"
      "end\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), shown(3) + shown(2) + shown(1) + "|");
  // LET, three passes of DO, PRINT, LET and LOOP, the last DO, PRINT, END.
  EXPECT_EQ(steps_, 1 + 3 * 4 + 1 + 2);
  EXPECT_EQ(basic::machine.do_sp, -1);
}

TEST_F(ExecTest, AFinishedInnerLoopLeavesTheOuterOneOpen) {
  ASSERT_TRUE(start(
      "do while b = 0\n"
      "let b = 1\n"
      "let a = 2\n"
      "do while a > 0\n"
      "let a = a - 1\n"
      "loop\n"
      "print \"x\"\n"
      "loop\n"
      "end\n"));
  // Stops right after the inner loop has ended, before the PRINT runs.
  ASSERT_TRUE(run_to("print \"x\""));
  EXPECT_EQ(basic::machine.do_sp, 0);
  // The stack holds the position of the DO line itself, so that LOOP returns to it and the
  // condition is tested again. For the outer loop that is 0, the start of the text.
  EXPECT_EQ(basic::machine.do_stack[0], 0);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(basic::machine.do_sp, -1);
  EXPECT_EQ(captured(), "x");
}

// The search for the matching LOOP goes through the text without running anything, counts nested
// DO WHILE lines up and LOOP lines down, and ends on the line after the match.
TEST_F(ExecTest, AFalseDoWhileScansForwardToTheLineAfterItsLoop) {
  struct Case {
    const char* what;
    std::string text;
    int8_t result;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"the body never runs", "do while a > 0\nprint \"body\"\nloop\nprint \"after\"\nend\n", 2, "after"},
      {"nested DO WHILE blocks are counted",
       "do while a > 0\ndo while b = 0\ndo while b = 0\nprint \"x\"\nloop\nloop\nprint \"y\"\nloop\nprint \"after\"\nend\n",
       2, "after"},
      {"IF, END and SUB lines do not stop the scan",
       "do while a > 0\nif a = 0\nend\nsub s\nendif\nloop\nprint \"after\"\nend\n", 2, "after"},
      // A plain DO is not counted: its LOOP is taken as the match, and the
      // LOOP after the body then finds no DO open.
      {"a plain DO is passed over", "do while a > 0\ndo\nprint \"inner\"\nloop\nprint \"tail\"\nloop\nend\n", -1,
       "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    // The whole search belongs to the one step of the DO WHILE line, however many lines it passes,
    // and afterwards nothing of the loop is left on the stack.
    EXPECT_EQ(basic::step(), 1);
    EXPECT_EQ(basic::machine.do_sp, -1);
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(captured(), c.output);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
  }
}

// The search that finds no LOOP still counts as a successful step and leaves line_pos at or past
// the end of the text. Only the next step fails, when it looks for a line there.
TEST_F(ExecTest, AFalseDoWhileWithoutLoopEndsAtTheEndOfTheText) {
  for (const std::string text : {"do while a > 0\nprint \"x\"\nend\n", "do while a > 0\nend\nprint \"x\""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(start(text));
    EXPECT_EQ(basic::step(), 1);
    EXPECT_GE(basic::machine.line_pos, basic::machine.code_size);
    EXPECT_EQ(basic::step(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_END_OF_LINE_MISSING);
    EXPECT_EQ(captured(), "");
  }
}

TEST_F(ExecTest, APlainDoLoopRunsUntilStopped) {
  ASSERT_TRUE(start("do\nloop\nend\n"));
  // 1 means that the step limit ended the run, not the program. The count is odd, so the last step
  // was a DO and the position is at LOOP.
  EXPECT_EQ(run(1001), 1);
  EXPECT_EQ(basic::machine.line_pos, pos("loop"));  // DO ran 501 times, LOOP 500
  // After 501 runs of DO there is still only one entry, so a pass must not leave its own entry
  // behind; with five places the stack would soon be full.
  EXPECT_EQ(basic::machine.do_sp, 0);
}

TEST_F(ExecTest, DoFailures) {
  struct Case {
    const char* what;
    std::string text;
    const char* failing_line;
  };
  // DO needs a line after it, so on the last line it fails and does not move. The sixth DO fails
  // whichever mixture of DO and DO WHILE filled the five places.
  const std::vector<Case> cases = {
      {"LOOP with no DO open", "loop\nend\n", "loop"},
      {"a DO on the last line of the text", "if a = 1\nend\nendif\ndo\n", "do"},
      {"a DO WHILE on the last line of the text", "if a = 1\nend\nendif\ndo while a = 0\n", "do while"},
      {"a first operand of -1", "do while a = -1\nloop\nend\n", "do while"},
      {"a target without a family prefix", "do while timer = 0\nloop\nend\n", "do while"},
      {"a sixth DO", "do\ndo\ndo while a = 0\ndo\ndo\ndo\nloop\nend\n", "do\nloop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
    EXPECT_EQ(basic::machine.line_pos, pos(c.failing_line));
  }
}

// Nested lines met by the search are counted on the same five-place stack that holds the open
// loops. With four loops open there is room for one nested DO WHILE, although the search itself
// runs none of them.
TEST_F(ExecTest, TheForwardScanFailsWhenNestedLinesFillTheStack) {
  ASSERT_TRUE(start(
      "do while a = 0\ndo while a = 0\ndo while a = 0\ndo while a = 0\n"  // four open
      "do while a = 1\n"  // false: scan
      "do while b = 0\n"  // counted: 5
      "do while b = 0\n"  // the stack is full
      "loop\nloop\nloop\nend\n"));
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(steps_, 5);
  EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
  EXPECT_EQ(basic::machine.do_sp, 4);  // raised by the one nested line counted
  EXPECT_EQ(basic::machine.line_pos, pos("loop"));  // just after the failing line
}

// The search has to classify each line it passes, so an unknown statement stops it with that
// line's own error code, even inside a body that would not run. The syntax pass is left out
// because it would refuse the program.
TEST_F(ExecTest, TheForwardScanFailsOnALineThatDoesNotClassify) {
  ASSERT_TRUE(start("do while a = 1\ngoto 10\nloop\nend\n", false));
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(basic::machine.error_code, basic::ERR_MISSING_STATEMENT);
  EXPECT_EQ(basic::machine.line_pos, pos("goto"));
}

// ---------------------------------------------------------------------------
// FOR and NEXT

TEST_F(ExecTest, ForCountsItsLetterToTheLimitInclusive) {
  struct Case {
    const char* range;
    std::vector<double> values;
  };
  // Both ends are truncated and then reduced to 16 bits with a sign: 40000 - 65536 = -25536, and
  // 100000 - 131072 = -31072. The direction follows from the reduced values, so 100000 to 99998
  // counts down. For the operator, a single t is enough for TO.
  const std::vector<Case> cases = {
      {"1 to 3", {1, 2, 3}},
      {"3 to 1", {3, 2, 1}},
      {"2 to 2", {2}},
      {"1.9 to 3.7", {1, 2, 3}},
      {"-1.5 to 1", {-1, 0, 1}},  // -1.5 is no absent operand; it truncates to -1
      {"40000 to 40002", {-25536, -25535, -25534}},
      {"65537 to 65539", {1, 2, 3}},
      {"100000 to 99998", {-31072, -31073, -31074}},
      {"0 TO 1", {0, 1}},
      {"0 t 1", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ASSERT_TRUE(start(std::string("for c = ") + c.range + "\nprint c\nnext c\nprint \"|\"\nprint c\nend\n"));
    EXPECT_EQ(run(), 2);
    std::string expected;
    for (double v : c.values) expected += shown(v);
    // The letter is printed once more after the loop: it stays at the limit and does not go one
    // past it.
    expected += "|" + shown(c.values.back());
    EXPECT_EQ(captured(), expected);
    EXPECT_EQ(basic::machine.for_sp, -1);
  }
}

// NEXT jumps to the line after FOR, not to FOR itself. With an empty body that line is the NEXT,
// so each step raises a by one, from 1 to 2, 3 and 4, and stays in place.
TEST_F(ExecTest, AnEmptyBodyRunsTheNextLineOncePerStep) {
  ASSERT_TRUE(start("for a = 1 to 4\nnext a\nprint a\nend\n"));
  EXPECT_EQ(basic::step(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(basic::step(), 1);
    EXPECT_EQ(basic::machine.line_pos, pos("next a"));  // back to itself
    EXPECT_EQ(basic::letters[0], 2.0f + i);
  }
  // At a = 4 the limit is reached, so this NEXT stores nothing and goes on. run counts only its
  // own three steps, not the four made directly above.
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(steps_, 3);  // the last NEXT, PRINT, END
  EXPECT_EQ(captured(), shown(4));
}

// NEXT compares for equality with the limit and not for having passed it. The letter is 2.5 each
// time NEXT sees it, never 3, so the loop goes on until the step limit.
TEST_F(ExecTest, ABodyThatMovesTheLetterOffTheCountNeverEnds) {
  ASSERT_TRUE(start("for a = 1 to 3\nlet a = 2.5\nnext a\nend\n"));
  // One step for FOR and 1500 pairs of LET and NEXT make 3001, so the run stops just after a NEXT.
  EXPECT_EQ(run(3001), 1);
  EXPECT_EQ(basic::machine.for_sp, 0);
  EXPECT_EQ(basic::letters[0], 3.5f);  // the LET's 2.5, one past by NEXT
}

// The limit is kept for each letter, while the line to return to comes from the FOR stack. NEXT b
// finds the old limit 2 and counts b from 0 to 1 to 2, yet it jumps into the body of FOR a; the
// third NEXT b meets the limit and closes FOR a. So x appears three times and a stays at 1.
TEST_F(ExecTest, NextCountsItsOwnLetterButJumpsToTheInnermostFor) {
  ASSERT_TRUE(start(
      "for b = 1 to 2\n"
      "next b\n"  // leaves the limit of b at 2
      "let b = 0\n"
      "for a = 1 to 5\n"
      "print \"x\"\n"
      "next b\n"
      "print \"|\"\n"
      "end\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "xxx|");
  EXPECT_EQ(basic::letters[0], 1.0f);
  EXPECT_EQ(basic::letters[1], 2.0f);
  EXPECT_EQ(basic::machine.for_sp, -1);
}

TEST_F(ExecTest, ForAndNextFailures) {
  struct Case {
    const char* what;
    std::string text;
    const char* failing_line;
  };
  // -1 as start or limit reads as a missing operand, although -1.5 is accepted in the counting
  // test. Only TO joins the two ends, and only a letter can be counted. As with DO, the stack has
  // five places and the line needs another one after it.
  const std::vector<Case> cases = {
      {"a start value of -1", "for a = -1 to 5\nnext a\nend\n", "for"},
      {"a limit of -1", "for a = 1 to -1\nnext a\nend\n", "for"},
      {"a target that is not a letter", "for t1 = 1 to 5\nnext a\nend\n", "for"},
      {"no TO", "for a = 1 + 5\nnext a\nend\n", "for"},
      {"no operator at all", "for a = 1\nnext a\nend\n", "for"},
      {"a target without a family prefix", "for apple = 1 to 3\nnext a\nend\n", "for"},
      {"FOR on the last line of the text", "if a = 1\nend\nendif\nfor a = 1 to 2\n", "for"},
      {"a sixth FOR", "for a = 1 to 2\nfor b = 1 to 2\nfor c = 1 to 2\nfor d = 1 to 2\nfor e = 1 to 2\n"
                      "for f = 1 to 2\nend\n", "for f"},
      {"NEXT with no FOR open", "next a\nend\n", "next"},
      {"NEXT of a timer", "for a = 1 to 2\nnext t1\nend\n", "next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
    EXPECT_EQ(basic::machine.line_pos, pos(c.failing_line));
  }
  // Checks the last case: a NEXT that is refused leaves its FOR open.
  EXPECT_EQ(basic::machine.for_sp, 0);  // the one FOR before the failing NEXT
}

// ---------------------------------------------------------------------------
// CALL, SUB and END SUB

TEST_F(ExecTest, CallRunsTheSubLineAndItsBodyAndReturns) {
  ASSERT_TRUE(start(
      "print \"a\"\n"
      "call pump\n"
      "print \"c\"\n"
      "end\n"
      "sub pump\n"
      "print \"b\"\n"
      "end sub\n"));
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::step(), 1);
  // CALL goes to the SUB line and not past it, so SUB takes a step of its own. The position pushed
  // is that of the line after CALL.
  EXPECT_EQ(basic::machine.line_pos, pos("sub pump"));
  EXPECT_EQ(basic::machine.call_sp, 0);
  EXPECT_EQ(basic::machine.call_stack[0], pos("print \"c\""));
  EXPECT_EQ(run(), 2);
  // The two steps made directly before are not in this number.
  EXPECT_EQ(steps_, 5);  // SUB, PRINT, END SUB, PRINT, END
  EXPECT_EQ(captured(), "abc");
  EXPECT_EQ(basic::machine.call_sp, -1);
}

// A name has at most 20 significant characters on the SUB side; the rest is cut, so a SUB with 22
// matches a CALL with the first 20. Within that length the whole name must agree, and the first
// match in the area after END is taken.
TEST_F(ExecTest, CallFindsTheFirstSubOfTheWholeNameAfterEnd) {
  const std::string twenty = "abcdefghijklmnopqrst";
  const std::string nineteen = twenty.substr(0, 19);
  struct Case {
    const char* what;
    std::string call;
    std::string subs;  // the subroutine area
    const char* output;
  };
  const std::vector<Case> cases = {
      {"the first of two", "pump", "sub pump\nprint \"1\"\nend sub\nsub pump\nprint \"2\"\nend sub\n", "1"},
      {"a longer SUB name does not match", "pump", "sub pumpx\nprint \"1\"\nend sub\nsub pump\nprint \"2\"\nend sub\n",
       "2"},
      {"a shorter SUB name does not match", "pump", "sub pum\nprint \"1\"\nend sub\nsub pump\nprint \"2\"\nend sub\n",
       "2"},
      {"the SUB name ends at an apostrophe", "pump", "sub pump' the pump\nprint \"1\"\nend sub\n", "1"},
      {"SUB keywords in any case", "pump", "SUB pump\nprint \"1\"\nEnd Sub\n", "1"},
      {"a name of 19 characters", nineteen, "sub " + nineteen + "\nprint \"1\"\nend sub\n", "1"},
      {"a name of 20 characters", twenty, "sub " + twenty + "\nprint \"1\"\nend sub\n", "1"},
      {"a SUB name cut at 20 characters", twenty, "sub " + twenty + "uv\nprint \"1\"\nend sub\n", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bar after the CALL shows that END SUB came back to the line behind it.
    ASSERT_TRUE(start("call " + c.call + "\nprint \"|\"\nend\n" + c.subs));
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(captured(), std::string(c.output) + "|");
  }
}

// An apostrophe ends a SUB name but stays part of a CALL name, so the two can never agree in that
// case. A CALL name is not cut as a SUB name is, so 21 characters match nothing even when both
// lines are written alike.
TEST_F(ExecTest, CallOfANameWithoutItsSubFails) {
  const std::string long_name = "abcdefghijklmnopqrstu";  // 21 characters
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"names are case-sensitive", "call Pump\nend\nsub pump\nend sub\n"},
      {"a shorter CALL name", "call pum\nend\nsub pump\nend sub\n"},
      {"a CALL name with an apostrophe", "call pump'x\nend\nsub pump'x\nend sub\n"},
      {"a SUB before END is never found", "if a = 1\nsub pump\nend sub\nendif\ncall pump\nend\nsub other\nend sub\n"},
      {"a name longer than 20 characters", "call " + long_name + "\nend\nsub " + long_name + "\nend sub\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_SUBROUTINE_NOT_FOUND);
    // The return position is pushed before the search starts, and a failed search does not take it
    // back.
    EXPECT_EQ(basic::machine.call_sp, 0);  // the return position stays pushed
    EXPECT_EQ(basic::machine.call_stack[0], pos("end\n"));
    // The search has moved line_pos through the whole text, so it no longer points to the CALL
    // line.
    EXPECT_EQ(basic::machine.line_pos, basic::machine.code_size);
  }
}

// The first CALL comes from the main program and four more from inside the sub, so the body starts
// five times and a reaches 5. The next CALL finds the five places taken.
TEST_F(ExecTest, ARecursiveSubFillsTheCallStackAndTheSixthCallFails) {
  ASSERT_TRUE(start(
      "call r\n"
      "end\n"
      "sub r\n"
      "let a = a + 1\n"
      "call r\n"
      "end sub\n"));
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
  EXPECT_EQ(basic::letters[0], 5.0f);
  EXPECT_EQ(basic::machine.call_sp, 4);
  EXPECT_EQ(basic::machine.call_stack[0], pos("end\n"));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(basic::machine.call_stack[i], pos("end sub")) << i;
  // The step fails on the CALL line itself, before pushing or scanning.
  EXPECT_EQ(basic::machine.line_pos, pos("call r\nend sub"));
  EXPECT_EQ(basic::command.line_start, pos("call r\nend sub"));
  EXPECT_EQ(basic::command.code, basic::STMT_CALL);
  // Nothing beyond the call stack changed.
  EXPECT_EQ(basic::machine.if_sp, -1);
  for (int8_t flag : basic::machine.if_stack) EXPECT_EQ(flag, 0);
  EXPECT_EQ(basic::machine.for_sp, -1);
  EXPECT_EQ(basic::machine.do_sp, -1);
}

// The IF opened in the sub is true and has no ENDIF there. END SUB restores only the position and
// leaves the IF stack alone, so the ENDIF after the CALL finds something to close.
TEST_F(ExecTest, BlocksOpenedInASubStayOpenAfterEndSub) {
  ASSERT_TRUE(start("call s\nendif\nend\nsub s\nif a = 0\nend sub\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(basic::machine.if_sp, -1);  // the ENDIF of the main program closed it
}

TEST_F(ExecTest, CallAndEndSubFailures) {
  struct Case {
    const char* what;
    std::string text;
    int8_t call_sp;
  };
  // Without any subroutine area CALL fails before it pushes, so call_sp stays at -1, unlike a
  // search that finds no match. In the last case END SUB takes its entry off first and then fails
  // on the position it got.
  const std::vector<Case> cases = {
      {"no subroutine area", "call pump\nend\n", -1},
      {"END SUB with no CALL open", "if a = 1\nend\nendif\nend sub\nend\n", -1},
      // The return position of a CALL on the last line is the end of the text.
      {"END SUB returning past the text", "if a = 1\nend\nsub x\nend sub\nendif\ncall x\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start(c.text));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
    EXPECT_EQ(basic::machine.call_sp, c.call_sp);
  }
  // This belongs to the last case: the return position, the end of the text, was taken over before
  // the step failed.
  EXPECT_EQ(basic::machine.line_pos, basic::machine.code_size);
}

// The search for the SUB starts at sub_start and has to classify every line on the way, so the
// unknown statement ends it before the wanted SUB is reached.
TEST_F(ExecTest, TheCallScanFailsOnALineThatDoesNotClassify) {
  ASSERT_TRUE(start("call x\nend\ngoto 10\nsub x\nend sub\n", false));
  basic::machine.sub_start = pos("goto");  // as the syntax pass would have set it
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(basic::machine.error_code, basic::ERR_MISSING_STATEMENT);
}

// ---------------------------------------------------------------------------
// PRINT, LOG and EMAIL

TEST_F(ExecTest, PrintWritesValuesAndStringsWithoutLineBreaksOfItsOwn) {
  // A value is printed without a line break; PRINT alone, or with x, which is no variable, gives
  // only a break. A string needs no closing quote, keeps apostrophes and percent signs as they
  // are, and whatever follows its closing quote is ignored. LET et9 and PRINT et8 meet at the same
  // element, index 8, hence the 60.
  ASSERT_TRUE(start(
      "let a = 1.5\n"
      "let relay2 = 1\n"
      "let count3 = 7\n"
      "let b = -\n"
      "let et9 = 60\n"
      "print \"v=\"\n"
      "print a\n"
      "print x\n"
      "print relay2\n"
      "print count3\n"
      "print time\n"
      "print date\n"
      "print b\n"
      "print t9\n"
      "print extvar7\n"
      "print et8\n"
      "print rmt_relay20\n"
      "print\n"
      "print \"it's % %d %s \\n\t\xe9\n"
      "print \"q\" b\n"
      "end\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "v=" + shown(1.5) + "\n" + shown(1) + shown(7) + shown(80148) + shown(14460) + "-0.000000" +
                            shown(0) + shown(0) + shown(60) + shown(0) + "\n" + "it's % %d %s \\n\t\xe9" + "q");
}

// The syntax pass accepts this line, so the failure comes only when it runs, with no error code
// and without moving on.
TEST_F(ExecTest, PrintOfAnEmptyStringFails) {
  ASSERT_TRUE(start("print \"\"\nend\n"));
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(basic::machine.error_code, basic::ERR_NONE);
  EXPECT_EQ(basic::machine.line_pos, 0);
  EXPECT_EQ(captured(), "");
}

TEST_F(ExecTest, LogPrintsTheSameLineWhateverFollowsIt) {
  ASSERT_TRUE(start("log\nlog relay1 = 5 ' x\nLOG \"what\"\nend\n"));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(captured(), "Logging\nLogging\nLogging\n");
}

TEST_F(ExecTest, EmailPrintsTheMessageOfItsPoint) {
  struct Case {
    const char* item;
    std::string output;
  };
  // After temp a single digit is read, so temp10 reports 1, while input20 and relay12 show both
  // digits. Items of other families, unknown words and no item at all print nothing but do not
  // fail.
  const std::vector<Case> cases = {
      {"temp1", "Send email for sensor 1.000000\n"},
      {"TEMP8", "Send email for sensor 8.000000\n"},
      {"temp10", "Send email for sensor 1.000000\n"},
      {"temp0", "Send email for sensor 0.000000\n"},
      {"temp", "Send email for sensor -48.000000\n"},
      {"input20", "Send email for input 20.000000\n"},
      {"ana3", "Send email for analog input 3.000000\n"},
      {"relay3", "Send email for relay 3.000000\n"},
      {"relay12", "Send email for relay 12.000000\n"},
      {"rmt_relay1", ""},
      {"extvar1", ""},
      {"hello", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(start(std::string("email ") + c.item + "\nend\n"));
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(steps_, 2);
    EXPECT_EQ(captured(), c.output);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Change marks: each store marks the element it wrote, and nothing else,
// through the decoded lines and through the reparse alike.

namespace {

// All the steps named must return 1, so a case has to stop before the END line.
struct MarkCase {
  const char* text;  // a program; the last of `steps` steps is the store looked at
  int steps;
  std::vector<std::pair<int, int>> marked;  // (row, element) expected, nothing else
};

}  // namespace

// A mark is kept on two levels, one bit for the array and one for the element within it. Both ways
// of running a line must set the same marks, and a step that stores nothing must set none.
TEST(ChangeMarks, EveryStoreMarksWhatItWroteOnBothPaths) {
  // Elements count from 0, so count4 is element 3 and relay3 element 2. In the d case the second
  // step is a NEXT that stores a new value; in the e case the NEXT is already at its limit and
  // only leaves the loop.
  const MarkCase cases[] = {
      {"let a = 1\nend\n", 1, {{basic::ROW_LETTERS, 0}}},
      {"let j = j + 2\nend\n", 1, {{basic::ROW_LETTERS, 9}}},
      {"let t2 = 5\nend\n", 1, {{basic::ROW_TIMERS, 2}}},
      {"let extvar4 = 1\nend\n", 1, {{basic::ROW_EXTVARS, 4}}},
      {"let count4 = 99999999\nend\n", 1, {{basic::ROW_COUNTERS, 3}}},
      {"let et2 = 3600\nend\n", 1, {{basic::ROW_EVENT_TIMES, 1}}},
      // a roll-over past midnight moves the date too
      {"let et1 = 90000\nend\n", 1, {{basic::ROW_EVENT_TIMES, 0}, {basic::ROW_EVENT_DATES, 0}}},
      {"let ed9 = 2\nend\n", 1, {{basic::ROW_EVENT_DATES, 8}}},
      {"let relay3 = 1\nend\n", 1, {{basic::ROW_RELAYS, 2}}},
      {"let rmt_relay20 = 1\nend\n", 1, {{basic::ROW_RMT_RELAYS, 19}}},
      {"let temp5 = 20.5\nend\n", 1, {{basic::ROW_TEMPS, 4}}},
      {"let ana1 = ana1 + 1\nend\n", 1, {{basic::ROW_ANALOGS, 0}}},
      {"for c = 1 to 3\nnext c\nend\n", 1, {{basic::ROW_LETTERS, 2}}},
      {"for d = 1 to 3\nnext d\nend\n", 2, {{basic::ROW_LETTERS, 3}}},
      // the last NEXT stores nothing; neither do IF, PRINT and a skipped LET
      {"for e = 1 to 1\nnext e\nend\n", 2, {}},
      {"if a = 1\nlet b = 2\nendif\nend\n", 2, {}},
      {"print a\nend\n", 1, {}},
  };
  for (const bool decoded : {true, false}) {
    for (const MarkCase& c : cases) {
      SCOPED_TRACE(std::string(decoded ? "decoded: " : "reparsed: ") + c.text);
      testing_support::capture();
      ASSERT_EQ(testing_support::load(c.text), 1);
      basic::reset_interpreter();
      // This switch is global and no fixture puts it back, so it is set to true again after each
      // case.
      basic::use_decoded_lines = decoded;
      // Twice through the program's first steps: the second time the
      // decoded lines take their decoded form.
      for (int round = 0; round < 2; round++) {
        basic::reset_interpreter();
        for (int n = 0; n < c.steps; n++) {
          // Cleared before each step, so that only the marks of the last step remain; those of the
          // reset and of earlier steps would hide a mistake.
          basic::clear_marks();
          ASSERT_EQ(basic::step(), 1);
        }
        // Built from the list of pairs: a roll-over of et1 sets two row bits and bit 0 in both
        // element masks. Comparing the complete masks also catches a mark on an element that was
        // not written.
        basic::ChangeMarks expected{};
        for (const auto& [row, element] : c.marked) {
          expected.rows |= 1u << row;
          expected.elements[static_cast<size_t>(row)] |= 1u << element;
        }
        EXPECT_EQ(basic::change_marks.rows, expected.rows);
        EXPECT_EQ(basic::change_marks.elements, expected.elements);
      }
      basic::use_decoded_lines = true;
      testing_support::stop_capture();
    }
  }
  // The bench's stores go through store_variable, and mark too.
  basic::clear_marks();
  // This input has offset 6 from the first input id, so it must appear as bit 6 of its row.
  EXPECT_EQ(basic::store_variable(basic::VT_IO, static_cast<int8_t>(basic::IO_INPUT + 6), 1.0f), 1);
  EXPECT_EQ(basic::change_marks.rows, 1u << basic::ROW_INPUTS);
  EXPECT_EQ(basic::change_marks.elements[basic::ROW_INPUTS], 1u << 6);
  // A reset marks every element it clears.
  basic::clear_marks();
  basic::reset_interpreter();
  // The reset marks only the letters, timers and extvars; relays, counters and event times are not
  // among the rows it touches.
  EXPECT_EQ(basic::change_marks.rows, (1u << basic::ROW_LETTERS) | (1u << basic::ROW_TIMERS) | (1u << basic::ROW_EXTVARS));
  // One bit for each letter from bit 0 upwards: ten letters give 1023.
  EXPECT_EQ(basic::change_marks.elements[basic::ROW_LETTERS], (1u << basic::LETTER_COUNT) - 1u);
}
