// Diagnostics: the message table, the exact bytes of the error report,
// and the dumps of the command record and the interpreter state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "parse/line_parser.h"
#include "diag/report.h"
#include "state/state.h"
#include "support.h"

namespace {

using testing_support::captured;

// Attaches a program text held by the fixture itself, so that the code
// pointer of the dump can be checked against the text's own address.
class DiagTest : public ::testing::Test {
 protected:
  // Capturing starts before the test body, so a test reads only the console output of its own
  // calls.
  void SetUp() override { testing_support::capture(); }
  void TearDown() override {
    testing_support::stop_capture();
    basic::restore_start_state();
  }
  // The text is copied into text_ first, because the interpreter is handed a pointer to that copy
  // and not to the argument. text_ must stay unchanged while the program is attached. The start
  // state is restored in between, so stacks and variables of an earlier text do not show up in a
  // dump.
  void attach(const std::string& text) {
    text_ = text;
    basic::restore_start_state();
    // A failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(basic::attach_program(text_.c_str()), 1);
  }
  // The line at line_pos parsed as a step parses it.
  int8_t parse_at(int16_t line_pos) {
    basic::machine.line_pos = line_pos;
    // Fields the parser does not reach keep the -1 of a cleared command, which is what the dump
    // tests below read for a line that stops half way.
    basic::clear_command();
    return basic::parse_line();
  }
  // Gives the address as bare hexadecimal digits without a 0x prefix, the form the state dump
  // uses. It holds only until text_ is assigned again.
  std::string text_address() const {
    std::ostringstream hex;
    hex << std::hex << reinterpret_cast<uintptr_t>(text_.c_str());
    return hex.str();
  }
  std::string text_;
};

TEST_F(DiagTest, ReportWithoutDumpsShowsTheMessageAndTheLineOnly) {
  attach("let a = xyz\nend\n");
  // The line is 11 characters long, so its line break sits at position 11. line_end is that
  // position, one past the last printed character.
  ASSERT_EQ(parse_at(0), -1);
  ASSERT_EQ(basic::machine.error_code, basic::ERR_BAD_OPERAND);
  basic::report_error(0);
  EXPECT_EQ(captured(), "\n\nERROR: BAD OPERAND\n   let a = xyz\n");
  // The report changes nothing.
  EXPECT_EQ(basic::machine.error_code, basic::ERR_BAD_OPERAND);
  EXPECT_EQ(basic::command.line_start, 0);
  EXPECT_EQ(basic::command.line_end, 11);
}

// The failed parse leaves a half-filled record: var_id 0 and comp_assign_op 1 were read before xyz
// was refused, while op and both operands still hold -1. The dump must show exactly that mixture.
TEST_F(DiagTest, ReportWithDumpsAddsTheCommandAndStateDumpsInThisOrder) {
  attach("let a = xyz\nend\n");
  ASSERT_EQ(parse_at(0), -1);
  // The values are set directly and are exact as floats, so six decimals show them without
  // rounding. They sit mostly at the first or last element of an array, where a wrong loop bound
  // would show.
  basic::letters[2] = 2.5f;
  basic::letters[9] = -0.125f;
  basic::timers[0] = 3.0f;
  basic::timers[4] = -0.5f;
  basic::event_dates[0] = 14460.0f;
  basic::event_times[0] = 80148.0f;
  basic::event_dates[9] = 1.0f;
  basic::event_times[9] = 86400.0f;
  basic::extvars[4] = 1e10f;
  basic::counters[0] = 5;
  // 16777216 is 2 to the power of 24, up to which a float holds every whole number exactly; the
  // dump prints counters in the same decimal form as the other values.
  basic::counters[19] = 16777216;
  // Together with for_sp, left at -1, the four stack pointers all differ, so a value printed under
  // the wrong label is noticed.
  basic::machine.call_sp = 0;
  basic::machine.if_sp = 1;
  basic::machine.do_sp = 4;
  // Not part of either dump.
  basic::temps[0] = 99.5f;
  basic::relays[0] = 1;
  // 12 differs from the 11 expected as code_index, which shows that the dump prints the parser's
  // position within the line and not the start of the current line.
  basic::machine.line_pos = 12;
  basic::machine.for_limit[0] = 7;

  basic::report_error(1);
  // The text is joined at run time because the code pointer changes from run to run. The code size
  // of 16 is 12 bytes for the first line and 4 for the second, line breaks included.
  const std::string expected = std::string() +
      "\n\nERROR: BAD OPERAND\n"
      "   let a = xyz\n"
      "\nCurrent command struct:\n"
      "   statement code = 1\n"
      "   fop1 = -1.000000 fop2 = -1.000000\n"
      "   var_id = 0 var_type = 1\n"
      "   comp_assign_op = 1 op = -1\n"
      "   str_start = -1 str_end = -1\n"
      "\nCurrent state machine:\n"
      "   code pointer = " + text_address() + " code size = 16\n"
      "   code_index = 11\n"
      "   call_sp = 0 if_sp = 1 for_sp = -1 do_sp = 4\n"
      "\nMemory dump:\n"
      "a = 0.000000\n"
      "b = 0.000000\n"
      "c = 2.500000\n"
      "d = 0.000000\n"
      "e = 0.000000\n"
      "f = 0.000000\n"
      "g = 0.000000\n"
      "h = 0.000000\n"
      "i = 0.000000\n"
      "j = -0.125000\n"
      "t0 = 3.000000\n"
      "t1 = 0.000000\n"
      "t2 = 0.000000\n"
      "t3 = 0.000000\n"
      "t4 = -0.500000\n"
      "ed0 = 14460.000000, et0 = 80148.000000\n"
      "ed1 = 0.000000, et1 = 0.000000\n"
      "ed2 = 0.000000, et2 = 0.000000\n"
      "ed3 = 0.000000, et3 = 0.000000\n"
      "ed4 = 0.000000, et4 = 0.000000\n"
      "ed5 = 0.000000, et5 = 0.000000\n"
      "ed6 = 0.000000, et6 = 0.000000\n"
      "ed7 = 0.000000, et7 = 0.000000\n"
      "ed8 = 0.000000, et8 = 0.000000\n"
      "ed9 = 1.000000, et9 = 86400.000000\n"
      "extvar0 = 0.000000\n"
      "extvar1 = 0.000000\n"
      "extvar2 = 0.000000\n"
      "extvar3 = 0.000000\n"
      "extvar4 = 10000000000.000000\n"
      "count0 = 5.000000\n"
      "count1 = 0.000000\n"
      "count2 = 0.000000\n"
      "count3 = 0.000000\n"
      "count4 = 0.000000\n"
      "count5 = 0.000000\n"
      "count6 = 0.000000\n"
      "count7 = 0.000000\n"
      "count8 = 0.000000\n"
      "count9 = 0.000000\n"
      "count10 = 0.000000\n"
      "count11 = 0.000000\n"
      "count12 = 0.000000\n"
      "count13 = 0.000000\n"
      "count14 = 0.000000\n"
      "count15 = 0.000000\n"
      "count16 = 0.000000\n"
      "count17 = 0.000000\n"
      "count18 = 0.000000\n"
      "count19 = 16777216.000000\n";
  EXPECT_EQ(captured(), expected);

  // Any flag other than 0 asks for the dumps.
  testing_support::capture();
  // The same bytes a second time also show that the first report left the dumped state as it was.
  basic::report_error(255);
  EXPECT_EQ(captured(), expected);
}

TEST_F(DiagTest, TheLineIsPrintedOnlyWhenBothEndsLieInsideTheText) {
  attach("print 1\nend");  // code_size 11; the last line has no terminator
  struct Case {
    const char* what;
    int16_t line_start;
    int16_t line_end;
    const char* line_output;
  };
  // An end equal to code_size, here 11, drops the whole line part, even its three blanks and line
  // break. Equal positions inside the text, or -1 for both, still print the blanks and the break
  // around nothing.
  const std::vector<Case> cases = {
      {"a terminated line", 0, 7, "   print 1\n"},
      {"a cleared command: blanks and a line break", -1, -1, "   \n"},
      {"a last line without terminator ends at code_size", 8, 11, ""},
      {"a line from the start to code_size", 0, 11, ""},
      {"both at code_size", 11, 11, ""},
      {"an empty line", 7, 7, "   \n"},
  };
  basic::machine.error_code = basic::ERR_END_OF_LINE_MISSING;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case keeps the reports from adding up.
    testing_support::capture();
    basic::command.line_start = c.line_start;
    basic::command.line_end = c.line_end;
    basic::report_error(0);
    EXPECT_EQ(captured(), std::string("\n\nERROR: END OF LINE MISSING\n") + c.line_output);
  }
}

// The tab, the double blank and the byte 0xff come through unchanged, while the carriage return
// counts as part of the terminator and is left out.
TEST_F(DiagTest, TheLineIsPrintedByteForByteWithoutItsTerminator) {
  attach("pr\tint  \"x\xff\"\r\nend\n");
  ASSERT_EQ(parse_at(0), -1);  // "pr" is no statement
  basic::report_error(0);
  EXPECT_EQ(captured(), "\n\nERROR: MISSING STATEMENT\n   pr\tint  \"x\xff\"\n");
}

TEST_F(DiagTest, EveryCodeHasItsMessage) {
  // The index in this list is the error code, so the order matters: BAD OPERAND stands at 6, the
  // number SetErrorStoresTheCodeAndFails expects.
  const std::vector<std::string> messages = {"",
                                             "MISSING LINE NUMBER",
                                             "MISSING STATEMENT",
                                             "MISSING VARIABLE",
                                             "MISSING OPERATOR",
                                             "MISSING OPERAND",
                                             "BAD OPERAND",
                                             "BAD OPERATOR",
                                             "BAD PRINT STATEMENT",
                                             "END OF LINE MISSING",
                                             "MISSING END STATEMENT",
                                             "LINE NUMBER OUT OF ORDER",
                                             "SUBROUTINE NOT FOUND"};
  attach("end\n");
  for (size_t code = 0; code < messages.size(); ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(basic::error_message(static_cast<uint8_t>(code)), messages[code]);
    testing_support::capture();
    basic::machine.error_code = static_cast<uint8_t>(code);
    basic::report_error(0);
    // No line has been parsed since attach, so the line part is only the blanks and a break. Code
    // 0 has an empty message but still gets the ERROR heading.
    EXPECT_EQ(captured(), "\n\nERROR: " + messages[code] + "\n   \n");
  }
  // Codes beyond the table read no memory outside it.
  EXPECT_STREQ(basic::error_message(basic::ERR_COUNT), "");
  EXPECT_STREQ(basic::error_message(255), "");
}

// The -1 returned is the same failure result that parse_line gives, so a caller can pass it
// straight on.
TEST_F(DiagTest, SetErrorStoresTheCodeAndFails) {
  attach("end\n");
  EXPECT_EQ(basic::set_error(basic::ERR_BAD_OPERAND), -1);
  EXPECT_EQ(basic::machine.error_code, 6);
}

// Every field, the two float operands included, uses -1 for "absent". That is why a program's
// literal -1 as first operand is taken as missing in the execution tests.
TEST_F(DiagTest, CommandDumpAfterClearShowsEverySentinel) {
  attach("end\n");
  basic::clear_command();
  basic::dump_command();
  EXPECT_EQ(captured(),
            "\nCurrent command struct:\n"
            "   statement code = -1\n"
            "   fop1 = -1.000000 fop2 = -1.000000\n"
            "   var_id = -1 var_type = -1\n"
            "   comp_assign_op = -1 op = -1\n"
            "   str_start = -1 str_end = -1\n");
}

TEST_F(DiagTest, CommandDumpOfParsedLines) {
  struct Case {
    const char* text;
    const char* dump;
  };
  // In the FOR line, c is var_id 2 because letters count from a = 0, and TO is kept as operator 5
  // between the operands. For the string, h is at position 7 and i at 8, so str_end names the last
  // character itself, unlike line_end, which is one past it.
  const std::vector<Case> cases = {
      {"\nend\n",
       "\nCurrent command struct:\n"
       "   statement code = 100\n"
       "   fop1 = -1.000000 fop2 = -1.000000\n"
       "   var_id = -1 var_type = -1\n"
       "   comp_assign_op = -1 op = -1\n"
       "   str_start = -1 str_end = -1\n"},
      {"for c = 1.5 to 10\nend\n",
       "\nCurrent command struct:\n"
       "   statement code = 5\n"
       "   fop1 = 1.500000 fop2 = 10.000000\n"
       "   var_id = 2 var_type = 1\n"
       "   comp_assign_op = 1 op = 5\n"
       "   str_start = -1 str_end = -1\n"},
      {"print \"hi\"\nend\n",
       "\nCurrent command struct:\n"
       "   statement code = 14\n"
       "   fop1 = -1.000000 fop2 = -1.000000\n"
       "   var_id = -1 var_type = -1\n"
       "   comp_assign_op = -1 op = -1\n"
       "   str_start = 7 str_end = 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    attach(c.text);
    ASSERT_EQ(parse_at(0), 1);
    testing_support::capture();
    basic::dump_command();
    EXPECT_EQ(captured(), c.dump);
  }
}

TEST_F(DiagTest, StateDumpWithNoBlockOpen) {
  attach("let a = 1\nend\n");
  basic::dump_state();
  const std::string head = "\nCurrent state machine:\n"
                           "   code pointer = " + text_address() + " code size = 14\n"
                           "   code_index = 0\n"
                           "   call_sp = -1 if_sp = -1 for_sp = -1 do_sp = -1\n"
                           "\nMemory dump:\n"
                           "a = 0.000000\n";
  // Only the beginning is compared; the rest of the dump is checked by counting lines. The line
  // for a closes the head but is counted with the 10 letters below.
  EXPECT_EQ(captured().substr(0, head.size()), head);
  // 7 line breaks of the head, then 10 letters, 5 timers, 10 event
  // lines, 5 extvars and 20 counters.
  EXPECT_EQ(std::count(captured().begin(), captured().end(), '\n'), 7 + 10 + 5 + 10 + 5 + 20);
}

}  // namespace
