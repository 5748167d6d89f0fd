// The statement classifier, the line parser and the syntax pass: keywords
// and their order, the statement forms, the reports of bad lines on the
// console, the END rules, and the pass over hostile texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "parse/classify.h"
#include "parse/decode.h"
#include "parse/line_parser.h"
#include "diag/report.h"
#include "parse/scanner.h"
#include "state/state.h"
#include "support.h"

namespace {

using basic::command;
using basic::machine;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Attaches text and makes the line at pos current, with a cleared command
// and the scan at the line's first character.
void at_line(const std::string& text, int pos = 0) {
  testing_support::load(text);
  machine.line_pos = static_cast<int16_t>(pos);
  basic::clear_command();
  basic::find_line_end();
  machine.code_index = command.line_start;
  machine.error_code = basic::ERR_NONE;
}

std::string next_word_text() {
  basic::Token token;
  basic::next_word(token);
  return std::string(token.data());
}

// Runs the syntax pass over text with the console captured.
struct Pass {
  int result;
  std::string output;
};
Pass run_pass(const std::string& text) {
  testing_support::load(text);
  testing_support::capture();
  const int result = basic::check_syntax();
  Pass pass{result, testing_support::captured()};
  testing_support::stop_capture();
  return pass;
}

// The bytes of one report of a bad line without dumps.
std::string report(const std::string& message, const std::string& line) {
  return "\n\nERROR: " + message + "\n   " + line + "\n";
}

// What one more report_error without dumps prints now.
std::string report_now() {
  testing_support::capture();
  basic::report_error(0);
  std::string out = testing_support::captured();
  testing_support::stop_capture();
  return out;
}

// ---------------------------------------------------------------------------
// classify_statement

struct ClassifyCase {
  std::string line;
  int code;
  std::string rest;  // the next word a caller reads after the call
};

TEST(SyntaxTest, ClassifierKeywordsOrderAndBeginsWith) {
  using namespace basic;
  const std::string nineteen = "print" + std::string(14, 'x');
  const std::string twenty = "print" + std::string(15, 'x');
  const std::vector<ClassifyCase> cases = {
      {"let a = 1", STMT_LET, "a"},
      {"LET a = 1", STMT_LET, "a"},
      {"Let a = 1", STMT_LET, "a"},
      {"if a = 1", STMT_IF, "a"},
      {"else x", STMT_ELSE, "x"},
      {"for c = 1 to 10", STMT_FOR, "c"},
      {"next c", STMT_NEXT, "c"},
      {"loop x", STMT_LOOP, "x"},
      {"call blink", STMT_CALL, "blink"},
      {"sub blink", STMT_SUB, "blink"},
      {"rem ' = <> x", STMT_REM, ""},
      {"log x", STMT_LOG, "x"},
      {"email temp1", STMT_EMAIL, "temp1"},
      {"print a", STMT_PRINT, "a"},
      // do: a second word decides, and is consumed either way.
      {"do", STMT_DO, ""},
      {"do while a < 3", STMT_DO_WHILE, "a"},
      {"DO WHILE a < 3", STMT_DO_WHILE, "a"},
      {"Do\tWhile a", STMT_DO_WHILE, "a"},
      {"do until x", STMT_DO, "x"},
      {"do whilex a", STMT_DO_WHILE, "a"},
      {"do wh a", STMT_DO, "a"},
      {"do ' loop forever", STMT_DO, ""},
      // end: if, then sub, else a bare END.
      {"end", STMT_END, ""},
      {"end if", STMT_ENDIF, ""},
      {"end sub", STMT_END_SUB, ""},
      {"END IF", STMT_ENDIF, ""},
      {"end  IF", STMT_ENDIF, ""},
      {"end now x", STMT_END, "x"},
      {"end iffy", STMT_ENDIF, ""},
      {"end subroutine x", STMT_END_SUB, "x"},
      {"end 'x", STMT_END, ""},
      {"endsub", STMT_END, ""},
      {"ending if", STMT_ENDIF, ""},
      // "endif" is tried before "end": its next word is not read.
      {"endif", STMT_ENDIF, ""},
      {"endifx sub", STMT_ENDIF, "sub"},
      {"endif sub", STMT_ENDIF, "sub"},
      // A word that begins with a keyword is that keyword.
      {"letter", STMT_LET, ""},
      {"done x", STMT_DO, ""},
      {"remark", STMT_REM, ""},
      {"format x", STMT_FOR, "x"},
      {"printer x", STMT_PRINT, "x"},
      {"iffy x", STMT_IF, "x"},
      {"caller x", STMT_CALL, "x"},
      {"elseif a", STMT_ELSE, "a"},
      {"loopy", STMT_LOOP, ""},
      {"subway", STMT_SUB, ""},
      {"nextc", STMT_NEXT, ""},
      {"logger", STMT_LOG, ""},
      {"emails", STMT_EMAIL, ""},
      {"Let\xff", STMT_LET, ""},
      {"print'note x", STMT_PRINT, ""},
      // No keyword: -1, and only the first word is consumed.
      {"goto 10", -1, "10"},
      {"10 let a = 1", -1, "let"},
      {"e x", -1, "x"},
      {"en", -1, ""},
      {"pri", -1, ""},
      {"\xc5nd", -1, ""},
      {"=", -1, ""},
      // Lines without a word.
      {"   ' note", STMT_BLANK, ""},
      {" \t ", STMT_BLANK, ""},
      // 19 characters are classified; 20, or a longer run cut at 20, are not.
      {nineteen + " a", STMT_PRINT, "a"},
      {twenty + " a", -1, "a"},
      {twenty + "y a", -1, "y"},
      {"end" + std::string(17, 'x') + " if", -1, "if"},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    at_line(c.line + "\n");
    EXPECT_EQ(basic::classify_statement(), c.code);
    EXPECT_EQ(machine.error_code, c.code == -1 ? ERR_MISSING_STATEMENT : ERR_NONE);
    EXPECT_EQ(command.code, -1);  // the classifier writes no command field
    EXPECT_EQ(next_word_text(), c.rest);
  }
}

TEST(SyntaxTest, ClassifierLeavesTheScanBehindTheKeyword) {
  at_line("let a = 1\n");
  ASSERT_EQ(basic::classify_statement(), basic::STMT_LET);
  EXPECT_EQ(machine.code_index, 3);  // on the blank after the keyword

  const std::string twenty(20, 'p');
  at_line(twenty + "q r\n");
  ASSERT_EQ(basic::classify_statement(), -1);
  EXPECT_EQ(machine.code_index, 20);

  at_line("do until\n");
  ASSERT_EQ(basic::classify_statement(), basic::STMT_DO);
  EXPECT_EQ(machine.code_index, command.line_end);
}

// ---------------------------------------------------------------------------
// parse_line: the statement forms

struct LineCase {
  std::string line;
  int result;
  uint8_t error;
  int code;
  int var_type;
  int var_id;
  int cmp;
  int op;
  float fop1;
  float fop2;
};

TEST(SyntaxTest, ParseLineReadsEachFormInOrder) {
  using namespace basic;
  const uint8_t OK = ERR_NONE;
  const int L = VT_LETTER;
  const std::vector<LineCase> cases = {
      {"let a = 1", 1, OK, STMT_LET, L, 0, CMP_EQ, -1, 1, -1},
      {"let b = a + 2", 1, OK, STMT_LET, L, 1, CMP_EQ, OP_ADD, 0, 2},
      {"let a = 5 ' note", 1, OK, STMT_LET, L, 0, CMP_EQ, -1, 5, -1},
      {"let a = 5 more", 1, OK, STMT_LET, L, 0, CMP_EQ, -1, 5, -1},
      {"let a = 5 more 7", 1, OK, STMT_LET, L, 0, CMP_EQ, -1, 5, -1},
      {"let a = 5 x", -1, ERR_BAD_OPERATOR, STMT_LET, L, 0, CMP_EQ, -1, 5, -1},
      {"let a = 5 ab 1", -1, ERR_BAD_OPERATOR, STMT_LET, L, 0, CMP_EQ, -1, 5, -1},
      {"let a = 5 = 1", -1, ERR_BAD_OPERATOR, STMT_LET, L, 0, CMP_EQ, -1, 5, -1},
      {"let a = 5 +", -1, ERR_MISSING_OPERAND, STMT_LET, L, 0, CMP_EQ, OP_ADD, 5, -1},
      {"let a = 5 + 'x", -1, ERR_MISSING_OPERAND, STMT_LET, L, 0, CMP_EQ, OP_ADD, 5, -1},
      {"let a = 5 + q", -1, ERR_BAD_OPERAND, STMT_LET, L, 0, CMP_EQ, OP_ADD, 5, -1},
      {"let a =", -1, ERR_MISSING_OPERAND, STMT_LET, L, 0, CMP_EQ, -1, -1, -1},
      {"let a = zz", -1, ERR_BAD_OPERAND, STMT_LET, L, 0, CMP_EQ, -1, -1, -1},
      {"let a=5", 1, OK, STMT_LET, -1, 0, -1, -1, -1, -1},  // one word "a=5": no family prefix
      {"let", -1, ERR_MISSING_VARIABLE, STMT_LET, -1, 0, -1, -1, -1, -1},
      {"let k = 1", -1, ERR_MISSING_VARIABLE, STMT_LET, -1, 0, -1, -1, -1, -1},
      // A 21-digit number: the 21st character is the next word, a bad operator.
      {"let a = 123456789012345678901", -1, ERR_BAD_OPERATOR, STMT_LET, L, 0, CMP_EQ, -1, 1234567890123456.0f, -1},
      // The arithmetic operators, by their first character.
      {"let a = 6 - 2", 1, OK, STMT_LET, L, 0, CMP_EQ, OP_SUB, 6, 2},
      {"let a = 6 * 2", 1, OK, STMT_LET, L, 0, CMP_EQ, OP_MUL, 6, 2},
      {"let a = 6 / 2", 1, OK, STMT_LET, L, 0, CMP_EQ, OP_DIV, 6, 2},
      {"let a = 6 % 2", 1, OK, STMT_LET, L, 0, CMP_EQ, OP_MOD, 6, 2},
      {"let a = 6 += 2", 1, OK, STMT_LET, L, 0, CMP_EQ, OP_ADD, 6, 2},
      {"let a = 6 -x 2", 1, OK, STMT_LET, L, 0, CMP_EQ, OP_SUB, 6, 2},
      {"for a = 1 to 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, OP_TO, 1, 10},
      {"for a = 1 TO 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, OP_TO, 1, 10},
      {"for a = 1 To 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, OP_TO, 1, 10},
      {"for a = 1 t 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, OP_TO, 1, 10},
      {"for a = 1 tx 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, OP_TO, 1, 10},
      {"for a = 1 + 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, OP_ADD, 1, 10},
      {"for a = 1 too 10", 1, OK, STMT_FOR, L, 0, CMP_EQ, -1, 1, -1},
      // The comparison operators.
      {"if a < 1", 1, OK, STMT_IF, L, 0, CMP_LT, -1, 1, -1},
      {"if a > 1", 1, OK, STMT_IF, L, 0, CMP_GT, -1, 1, -1},
      {"if a <= 1", 1, OK, STMT_IF, L, 0, CMP_LE, -1, 1, -1},
      {"if a >= 1", 1, OK, STMT_IF, L, 0, CMP_GE, -1, 1, -1},
      {"if a <> 1", 1, OK, STMT_IF, L, 0, CMP_NE, -1, 1, -1},
      {"let a < 5", 1, OK, STMT_LET, L, 0, CMP_LT, -1, 5, -1},
      {"if a", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a == 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a =< 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a => 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a >< 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a <<> 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a + 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"if a ' = 1", -1, ERR_MISSING_OPERATOR, STMT_IF, L, 0, -1, -1, -1, -1},
      {"do while t0 > 0", 1, OK, STMT_DO_WHILE, VT_TIMER, 0, CMP_GT, -1, 0, -1},
      {"do while", -1, ERR_MISSING_VARIABLE, STMT_DO_WHILE, -1, 0, -1, -1, -1, -1},
      // NEXT reads its target only.
      {"next a = 1", 1, OK, STMT_NEXT, L, 0, -1, -1, -1, -1},
      {"next c now", 1, OK, STMT_NEXT, L, 2, -1, -1, -1, -1},
      {"next", -1, ERR_MISSING_VARIABLE, STMT_NEXT, -1, 0, -1, -1, -1, -1},
      // A target with a family letter but no prefix ends the parse there.
      {"let apple = 5", 1, OK, STMT_LET, -1, 0, -1, -1, -1, -1},
      {"if timer == junk", 1, OK, STMT_IF, -1, 0, -1, -1, -1, -1},
      // A target that names nothing goes on to the operator and operands.
      {"let relay21 = 1", 1, OK, STMT_LET, VT_NOTHING, 0, CMP_EQ, -1, 1, -1},
      {"let relay21 == 1", -1, ERR_MISSING_OPERATOR, STMT_LET, VT_NOTHING, 0, -1, -1, -1, -1},
      // The forms that read nothing.
      {"else junk junk", 1, OK, STMT_ELSE, -1, -1, -1, -1, -1, -1},
      {"endif x", 1, OK, STMT_ENDIF, -1, -1, -1, -1, -1, -1},
      {"do until x", 1, OK, STMT_DO, -1, -1, -1, -1, -1, -1},
      {"loop = =", 1, OK, STMT_LOOP, -1, -1, -1, -1, -1, -1},
      {"sub blink", 1, OK, STMT_SUB, -1, -1, -1, -1, -1, -1},
      {"end sub", 1, OK, STMT_END_SUB, -1, -1, -1, -1, -1, -1},
      {"rem let a == zz", 1, OK, STMT_REM, -1, -1, -1, -1, -1, -1},
      {"end", 1, OK, STMT_END, -1, -1, -1, -1, -1, -1},
      {"log temp99", 1, OK, STMT_LOG, -1, -1, -1, -1, -1, -1},
      // PRINT and EMAIL items.
      {"print a", 1, OK, STMT_PRINT, L, 0, -1, -1, -1, -1},
      {"print tx", -1, ERR_BAD_PRINT_STATEMENT, STMT_PRINT, -1, -1, -1, -1, -1, -1},
      {"email temp2", 1, OK, STMT_EMAIL, -1, -1, -1, -1, 0, 1},
      {"email temp9", -1, ERR_MISSING_OPERAND, STMT_EMAIL, -1, -1, -1, -1, -1, -1},
      // Blank lines and unknown statements.
      {"", 1, OK, STMT_BLANK, -1, -1, -1, -1, -1, -1},
      {"   \t", 1, OK, STMT_BLANK, -1, -1, -1, -1, -1, -1},
      {"' comment", 1, OK, STMT_BLANK, -1, -1, -1, -1, -1, -1},
      {"goto 10", -1, ERR_MISSING_STATEMENT, -1, -1, -1, -1, -1, -1, -1},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    testing_support::load("rem first\n" + c.line + "\nlet b = 7\n");
    machine.line_pos = 10;
    basic::clear_command();
    EXPECT_EQ(basic::parse_line(), c.result);
    EXPECT_EQ(machine.error_code, c.error);
    EXPECT_EQ(command.code, c.code);
    EXPECT_EQ(command.var_type, c.var_type);
    EXPECT_EQ(command.var_id, c.var_id);
    EXPECT_EQ(command.comp_assign_op, c.cmp);
    EXPECT_EQ(command.op, c.op);
    EXPECT_EQ(bits(command.fop1), bits(c.fop1)) << command.fop1;
    EXPECT_EQ(bits(command.fop2), bits(c.fop2)) << command.fop2;
    EXPECT_EQ(command.line_start, 10);
    EXPECT_EQ(command.line_end, 10 + static_cast<int>(c.line.size()));
    EXPECT_EQ(machine.line_pos, 10);
    if (c.code != basic::STMT_PRINT) {
      EXPECT_EQ(command.str_start, -1);
      EXPECT_EQ(command.str_end, -1);
    }
  }
}

TEST(SyntaxTest, ParseLineOnTextAfterTheLastTerminatorIsBlank) {
  testing_support::load("let a = 1\nlet k");
  machine.line_pos = 10;
  basic::clear_command();
  EXPECT_EQ(basic::parse_line(), 1);
  EXPECT_EQ(command.code, basic::STMT_BLANK);
  EXPECT_EQ(command.line_end, 15);
}

// Operands are read when the line is parsed.
TEST(SyntaxTest, ParseLineReadsTheCurrentValues) {
  testing_support::load("if relay3 <> count2 - et4\n");
  basic::counters[1] = 9;
  basic::event_times[3] = 4.5f;
  basic::clear_command();
  ASSERT_EQ(basic::parse_line(), 1);
  EXPECT_EQ(command.var_type, basic::VT_IO);
  EXPECT_EQ(command.var_id, 3);
  EXPECT_EQ(command.comp_assign_op, basic::CMP_NE);
  EXPECT_EQ(command.fop1, 9.0f);
  EXPECT_EQ(command.op, basic::OP_SUB);
  EXPECT_EQ(command.fop2, 4.5f);
}

// ---------------------------------------------------------------------------
// parse_call_name

struct CallCase {
  std::string line;
  int result;
  std::string name;  // the text between str_start and str_end
};

TEST(SyntaxTest, CallNameIsEverythingUpToABlankOrTheLineEnd) {
  const std::vector<CallCase> cases = {
      {"call blink", 1, "blink"},
      {"call blink ' note", 1, "blink"},
      {"call ' note", 1, "'"},
      {"call a'b c", 1, "a'b"},
      {"call\tBlink_2\tx", 1, "Blink_2"},     // not lowered
      {"call    x", 1, "x"},
      {"call " + std::string(40, 'n'), 1, std::string(40, 'n')},  // no length limit
      {"call \xff\x80", 1, "\xff\x80"},
      {"call", -1, ""},
      {"call   ", -1, ""},
      {"call \t ", -1, ""},
      {"call'x", -1, ""},                      // the keyword word ate the comment
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    testing_support::load(c.line + "\nsub blink\n");
    basic::clear_command();
    EXPECT_EQ(basic::parse_line(), c.result);
    EXPECT_EQ(command.code, basic::STMT_CALL);
    if (c.result == 1) {
      EXPECT_EQ(machine.error_code, basic::ERR_NONE);
      ASSERT_GE(command.str_start, 0);
      ASSERT_GE(command.str_end, command.str_start);
      EXPECT_EQ(std::string(machine.code + command.str_start, machine.code + command.str_end + 1), c.name);
    } else {
      EXPECT_EQ(machine.error_code, basic::ERR_SUBROUTINE_NOT_FOUND);
      EXPECT_EQ(command.str_start, -1);
      EXPECT_EQ(command.str_end, -1);
    }
  }
}

TEST(SyntaxTest, CallNameDoesNotMoveTheScan) {
  at_line("call blink\n");
  machine.code_index = 4;
  ASSERT_EQ(basic::parse_call_name(), 1);
  EXPECT_EQ(machine.code_index, 4);
  EXPECT_EQ(command.str_start, 5);
  EXPECT_EQ(command.str_end, 9);
}

// ---------------------------------------------------------------------------
// check_syntax on small programs

TEST(SyntaxTest, PassingProgramSetsSubStart) {
  Pass pass = run_pass("let a = 1\nend\n");
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(pass.output, "");
  EXPECT_EQ(machine.sub_start, machine.code_size);
  EXPECT_EQ(machine.line_pos, 10);  // the start of the last line

  pass = run_pass("let a = 1\nend\nsub blink\nlet a = 2\nend sub\n");
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(pass.output, "");
  EXPECT_EQ(machine.sub_start, 14);  // the start of "sub blink"
  EXPECT_EQ(machine.line_pos, 34);

  // CR LF lines: the END line ends at its CR; what follows is the LF line.
  pass = run_pass("let a = 1\r\nend\r\nsub x\r\nend sub\r\n");
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(machine.sub_start, 15);
  EXPECT_EQ(machine.code[machine.sub_start], '\n');

  // Lone CRs end lines too.
  pass = run_pass("let a = 1\rend\r");
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(machine.sub_start, machine.code_size);

  // Every bare END sets it; the last one decides. "endsub" is a bare END.
  pass = run_pass("end\nsub a\nendsub\nsub b\n");
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(machine.sub_start, 17);
}

TEST(SyntaxTest, BadLinesAreReportedInOrderAndThePassGoesOn) {
  const std::string text =
      "let a = xyz\n"
      "goto 10\n"
      "let a = 5 x\n"
      "print a\n"
      "end\n"
      "sub s\n"
      "print tx\r"
      "call\n"
      "end sub\n";
  const Pass pass = run_pass(text);
  EXPECT_EQ(pass.result, -1);
  EXPECT_EQ(pass.output, report("BAD OPERAND", "let a = xyz") + report("MISSING STATEMENT", "goto 10") +
                             report("BAD OPERATOR", "let a = 5 x") +
                             report("BAD PRINT STATEMENT", "print tx") +
                             report("SUBROUTINE NOT FOUND", "call"));
  EXPECT_EQ(machine.sub_start, 44);  // after "end", whatever failed

  // The pass leaves the last failing line's code and text, so that one
  // more report repeats that line's report.
  EXPECT_EQ(machine.error_code, basic::ERR_SUBROUTINE_NOT_FOUND);
  EXPECT_EQ(command.line_start, 59);
  EXPECT_EQ(command.line_end, 63);
  EXPECT_EQ(report_now(), report("SUBROUTINE NOT FOUND", "call"));
}

// Each line starts from a cleared command: the last line's parse does not
// carry the failing line's fields.
TEST(SyntaxTest, EachLineIsParsedFromACleanCommand) {
  const Pass pass = run_pass("let b = 5 x\nend\n");
  EXPECT_EQ(pass.result, -1);
  EXPECT_EQ(pass.output, report("BAD OPERATOR", "let b = 5 x"));
  EXPECT_EQ(command.code, basic::STMT_END);
  EXPECT_EQ(command.var_type, -1);
  EXPECT_EQ(command.var_id, -1);
  EXPECT_EQ(bits(command.fop1), bits(-1.0f));
  EXPECT_EQ(report_now(), report("BAD OPERATOR", "let b = 5 x"));
}

TEST(SyntaxTest, TheReportShowsTheLineAsWritten) {
  const std::string odd = "\x80\xff\tLet  x";
  const Pass pass = run_pass(odd + "\r\n   \tgoto\nend\n");
  EXPECT_EQ(pass.output, report("MISSING STATEMENT", odd) + report("MISSING STATEMENT", "   \tgoto"));
}

struct MissingEndCase {
  std::string text;
  std::string output;
};

TEST(SyntaxTest, WithoutABareEndThePassFails) {
  const std::vector<MissingEndCase> cases = {
      {"let a = 1\n", ""},
      {"", ""},
      {"\n\n", ""},
      {"let a = 1\nend", ""},                    // never classified: no terminator
      {"end", ""},
      {"end if\nend sub\nendif\n", ""},          // END IF and END SUB do not count
      {"rem end\nprint end\n", ""},
      {"goto\nend", report("MISSING STATEMENT", "goto")},
  };
  for (const MissingEndCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const Pass pass = run_pass(c.text);
    EXPECT_EQ(pass.result, -1);
    EXPECT_EQ(pass.output, c.output);
    EXPECT_EQ(machine.error_code, basic::ERR_MISSING_END_STATEMENT);
    EXPECT_EQ(machine.sub_start, 0);
  }
  // The command holds the last line.
  run_pass("let a = 1\nend");
  EXPECT_EQ(machine.line_pos, 10);
  EXPECT_EQ(command.line_start, 10);
  EXPECT_EQ(command.line_end, 13);
}

// ---------------------------------------------------------------------------
// Hostile texts: the pass and every decoder terminate and stay inside the
// text whatever it holds; the sanitizer build checks each access.

// A small deterministic generator (xorshift32).
struct Random {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

const std::vector<std::string>& dialect_words() {
  static const std::vector<std::string> words = {
      "let", "LET", "if", "for", "next", "do", "while", "loop", "call", "sub", "end", "END",
      "endif", "else", "rem", "print", "email", "log", "a", "j", "k", "t0", "t9", "T4", "time",
      "Time", "date", "Date", "et0", "et9", "ed5", "extvar4", "extVar9", "relay1", "relay20",
      "relay21", "relay123", "rmt_relay20", "rmt_relay", "input5", "input", "temp9", "temp",
      "ana20", "count20", "count", "=", "<", "<=", ">=", "<>", "==", "+", "-", "*", "/", "%",
      "to", "TO", "x", "5", "-5", "1.2.3", "--", ".", "16777217", "08/04/2009", "12/25/09",
      "22:15:48", "12:00:00:00", "\"Hello", "\"\"", "\"", "'", "'x", "relayI8",
      std::string(19, 'p'), std::string(20, 'e'), std::string(21, 't'), "print" + std::string(14, 'x'),
      "end" + std::string(17, 'd'), "relay" + std::string(15, '9'), "12345678901234567890",
  };
  return words;
}

// A text of statement-like lines mixed with runs of words, junk bytes (NUL
// now and then, which ends the program there) and long runs, ended by LF,
// CR, CR LF or nothing.
std::string hostile_text(Random& random) {
  static const std::vector<std::string> keywords = {
      "let", "if", "for", "next", "do while", "DO", "call", "print", "email", "end", "END",
      "sub", "end sub", "end if", "rem", "log", "else", "endif", "loop", "Let", "printer", "goto"};
  static const std::vector<std::string> blanks = {" ", " ", " ", "\t", "  ", " \t "};
  static const std::vector<std::string> terminators = {"\n", "\n", "\n", "\n", "\r", "\r\n", ""};
  const std::vector<std::string>& words = dialect_words();
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[static_cast<size_t>(random.below(static_cast<int>(from.size())))];
  };
  auto junk = [&random](int n) {
    std::string bytes;
    for (int k = 0; k < n; k++) {
      const int b = random.below(256);
      bytes += static_cast<char>(b == 0 && random.below(8) != 0 ? 'z' : b);  // NUL rarely
    }
    return bytes;
  };
  static const std::vector<std::string> good_lines = {
      "let a = 1", "let b = a + 2", "if temp3 > 25.5", "for c = 1 to 10", "next c", "do while t0 > 0",
      "loop", "else", "endif", "call blink", "sub blink", "end sub", "print \"Hello\"", "print a",
      "print time", "email relay12", "log", "rem anything ' at all", "let et1 = 22:15:48", "", "  ' note",
      "let relay5 = input3 * 2", "let count20 = count20 + 1", "if date >= 08/04/2009", "end"};
  std::string text;
  const int lines = random.below(25);
  const int good_share = random.below(4) == 0 ? 95 : 20;  // some texts are nearly programs
  for (int i = 0; i < lines; i++) {
    const int shape = random.below(100);
    if (random.below(100) < good_share) {
      text += pick(good_lines);
    } else if (shape < 65) {
      text += pick(keywords);
      const int items = random.below(6);
      for (int k = 0; k < items; k++) {
        text += pick(blanks);
        const int item = random.below(100);
        if (item < 85) {
          text += pick(words);
        } else if (item < 95) {
          text += junk(1 + random.below(4));
        } else {
          text += "'" + pick(words);
        }
      }
    } else if (shape < 80) {
      const int n = random.below(8);
      for (int k = 0; k < n; k++) text += pick(words) + (random.below(3) == 0 ? "" : pick(blanks));
    } else if (shape < 92) {
      text += junk(1 + random.below(12));
    } else {
      text += std::string(static_cast<size_t>(50 + random.below(400)), static_cast<char>(1 + random.below(255)));
    }
    text += pick(terminators);
  }
  switch (random.below(3)) {
    case 0: text += "\nend\n"; break;
    case 1: text += "end"; break;      // a last line without terminator
    default: break;
  }
  return text;
}

// The program the pass sees: the text up to its first NUL.
std::string program_of(const std::string& text) { return text.substr(0, text.find('\0')); }

// The terminated lines of a program, in order.
std::vector<std::string> terminated_lines(const std::string& program) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < program.size(); i++) {
    if (program[i] == '\n' || program[i] == '\r') {
      lines.push_back(program.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

bool known_message(const std::string& message) {
  for (uint8_t code = 1; code < basic::ERR_COUNT; code++) {
    if (message == basic::error_message(code)) return true;
  }
  return false;
}

// The pass terminates, keeps every position inside the text, and prints
// only reports of its own lines, in text order, each with a message of the
// table; after a failing pass with END, one more report repeats the last.
void check_pass_over(const std::string& text) {
  const std::string program = program_of(text);
  const Pass pass = run_pass(text);
  const int size = machine.code_size;
  ASSERT_EQ(size, static_cast<int>(program.size()));
  ASSERT_TRUE(pass.result == 1 || pass.result == -1);
  EXPECT_GE(machine.line_pos, 0);
  EXPECT_LE(machine.line_pos, size);
  EXPECT_GE(machine.sub_start, 0);
  EXPECT_LE(machine.sub_start, size);
  EXPECT_GE(machine.code_index, 0);
  EXPECT_LE(machine.code_index, size);
  EXPECT_GE(command.line_start, -1);
  EXPECT_LE(command.line_start, size);
  EXPECT_GE(command.line_end, -1);
  EXPECT_LE(command.line_end, size);
  EXPECT_LT(machine.error_code, basic::ERR_COUNT);

  // Cut the output into reports; a line holds no line break, so "\n\n"
  // starts each report and nothing else.
  const std::vector<std::string> lines = terminated_lines(program);
  size_t next_line = 0;
  size_t at = 0;
  std::string last_report;
  while (at < pass.output.size()) {
    ASSERT_EQ(pass.output.compare(at, 9, "\n\nERROR: "), 0) << "output: " << pass.output.substr(at, 60);
    const size_t message_end = pass.output.find('\n', at + 9);
    ASSERT_NE(message_end, std::string::npos);
    const std::string message = pass.output.substr(at + 9, message_end - at - 9);
    EXPECT_TRUE(known_message(message)) << message;
    ASSERT_EQ(pass.output.compare(message_end + 1, 3, "   "), 0);
    const size_t line_end = pass.output.find('\n', message_end + 4);
    ASSERT_NE(line_end, std::string::npos);
    const std::string line = pass.output.substr(message_end + 4, line_end - message_end - 4);
    while (next_line < lines.size() && lines[next_line] != line) next_line++;
    ASSERT_LT(next_line, lines.size()) << "a report of a line that is not next in the text: " << line;
    next_line++;
    last_report = pass.output.substr(at, line_end + 1 - at);
    at = line_end + 1;
  }
  if (pass.result == 1) {
    EXPECT_EQ(pass.output, "");
  } else if (machine.error_code != basic::ERR_MISSING_END_STATEMENT) {
    EXPECT_FALSE(last_report.empty());
    EXPECT_EQ(report_now(), last_report);
  }
}

// Every decoder from every position of every line of the text: each one
// ends, keeps the scan inside its line and sets only values in range.
void check_decoders_over(const std::string& text) {
  testing_support::load(text);
  const int size = machine.code_size;
  for (int line = 0; line <= size;) {
    machine.line_pos = static_cast<int16_t>(line);
    basic::clear_command();
    basic::find_line_end();
    const int start = command.line_start;
    const int end = command.line_end;
    ASSERT_GE(end, start);
    ASSERT_LE(end, size);
    for (int from = start; from <= end; from++) {
      auto from_here = [&] {
        const int16_t s = command.line_start;
        const int16_t e = command.line_end;
        basic::clear_command();
        command.line_start = s;
        command.line_end = e;
        machine.code_index = static_cast<int16_t>(from);
      };
      from_here();
      const int8_t kind = basic::classify_statement();
      EXPECT_TRUE(kind == -1 || (kind >= 1 && kind <= 17) || kind == basic::STMT_BLANK);
      EXPECT_LE(machine.code_index, end);

      from_here();
      if (basic::parse_target() == 1 && command.var_type == basic::VT_IO) {
        const int id = command.var_id;
        EXPECT_TRUE((id >= 1 && id <= 80) || (id >= 91 && id <= 110)) << id;
      }
      EXPECT_LE(machine.code_index, end);

      from_here();
      float value = 0.0f;
      if (basic::parse_operand(value) == 1) {
        EXPECT_TRUE(std::isfinite(value));
      }
      EXPECT_LE(machine.code_index, end);

      from_here();
      if (basic::parse_print_item() == 1 && command.str_start != -1) {
        EXPECT_GE(command.str_start, from + 1);
        EXPECT_GE(command.str_end, command.str_start - 1);
        EXPECT_LT(command.str_end, end);
      }
      EXPECT_EQ(machine.code_index, from);

      from_here();
      if (basic::parse_email_item() == 1) {
        EXPECT_GE(command.fop1, 0.0f);
        EXPECT_LE(command.fop1, 4.0f);
      }

      from_here();
      if (basic::parse_call_name() == 1) {
        EXPECT_GE(command.str_start, from);
        EXPECT_LE(command.str_end, end - 1);
      }
      from_here();
      basic::parse_compare_op();
      from_here();
      basic::parse_arith_op();
      EXPECT_LE(machine.code_index, end);
    }
    line = end + 1;
  }
}

TEST(SyntaxTest, HostileGeneratedTexts) {
  Random random{0x2545F491u};
  for (int i = 0; i < 400; i++) {
    const std::string text = hostile_text(random);
    SCOPED_TRACE("generated text " + std::to_string(i));
    check_pass_over(text);
    if (program_of(text).size() < 400) check_decoders_over(text);
    if (HasFatalFailure()) return;
  }
}

TEST(SyntaxTest, HostileShapes) {
  std::string every_byte;
  for (int b = 1; b < 256; b++) every_byte += static_cast<char>(b);
  std::string high_bytes;
  for (int b = 0x80; b < 0x100; b++) high_bytes += static_cast<char>(b);

  std::vector<std::string> texts = {
      "",
      "\n",
      "\r",
      "\r\r\r\n\n\r",
      "e",
      "end",
      "'",
      "\"",
      "print",
      "print \"",
      "print \"\n",
      "call",
      "call \xff",
      every_byte,
      every_byte + "\nend\n",
      high_bytes + "\n" + high_bytes + "\r" + "end\r",
      "let\xa0" "a = 1\nend\n",
      "print t1\nend",
      "print rmt_relay2\n0end\n",
      "let a = 1.2.3.4.5.6.7.8.9.0.1\nend\n",
      "let a = 12345678901234567890\nend\n",
      "let " + std::string(19, 'r') + " = 1\n" + "let " + std::string(20, 'r') + " = 1\n" +
          "let " + std::string(21, 'r') + " = 1\nend\n",
      "if a = " + std::string(19, '9') + "\nif a = " + std::string(20, '-') + "\nif a = " +
          std::string(21, '.') + "\nend\n",
      "print " + std::string(19, 'i') + "\nemail " + std::string(20, 'r') + "\ncall " +
          std::string(21, 'c') + "\nend\n",
      std::string(19, 'e') + "\n" + std::string(20, 'e') + "\n" + std::string(21, 'e') + "\nend\n",
      "let a = 1\r\nlet b = 2\r\nend\r\n",
      "rem\rlet a = 1\r\r\rend\r",
      "end\n" + std::string(10, '\0') + "let a = zz\n",  // a NUL ends the program
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text \"" + text.substr(0, 60) + "\"");
    check_pass_over(text);
    check_decoders_over(text);
    if (HasFatalFailure()) return;
  }
}

TEST(SyntaxTest, LongLinesAndTheLargestText) {
  // A line of 5000 characters: a string, a bad line reported whole, and a
  // last line without terminator.
  const std::string long_string = "print \"" + std::string(4990, 's') + "\"";
  Pass pass = run_pass(long_string + "\nend\n");
  EXPECT_EQ(pass.result, 1);

  const std::string long_junk(5000, '\xe9');
  pass = run_pass("end\n" + long_junk + "\n");
  EXPECT_EQ(pass.result, -1);
  EXPECT_EQ(pass.output, report("MISSING STATEMENT", long_junk));

  pass = run_pass("end\n" + long_junk);
  EXPECT_EQ(pass.result, 1);
  check_pass_over("let a = 1 " + std::string(4990, '+') + "\nend\n");
  check_decoders_over("print " + std::string(4994, 't') + "\n");

  // 32767 characters, the largest text a position can address; the END
  // line is the last line, so sub_start is 32767.
  std::string largest;
  while (largest.size() + 10 <= 32763) largest += "let a = 1\n";
  largest += std::string(32763 - largest.size(), '\n') + "end\n";
  ASSERT_EQ(largest.size(), 32767u);
  pass = run_pass(largest);
  EXPECT_EQ(machine.code_size, 32767);
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(pass.output, "");
  EXPECT_EQ(machine.sub_start, 32767);

  // The largest text as one line without terminator, as one terminated
  // line, and as random bytes.
  pass = run_pass("end" + std::string(32764, ' '));
  EXPECT_EQ(pass.result, -1);
  EXPECT_EQ(machine.error_code, basic::ERR_MISSING_END_STATEMENT);
  pass = run_pass("end" + std::string(32763, '\t') + "\n");
  EXPECT_EQ(pass.result, 1);
  EXPECT_EQ(machine.sub_start, 32767);
  pass = run_pass(std::string(32766, 'x') + "\n");
  EXPECT_EQ(pass.output, report("MISSING STATEMENT", std::string(32766, 'x')));

  Random random{12345u};
  for (int i = 0; i < 4; i++) {
    std::string text;
    while (text.size() < 32767) {
      const std::string piece = random.below(3) == 0 ? hostile_text(random)
                                                     : std::string(1, static_cast<char>(1 + random.below(255)));
      text += program_of(piece);
    }
    text.resize(32767);
    SCOPED_TRACE("large random text " + std::to_string(i));
    check_pass_over(text);
  }
}

}  // namespace
