// The checker's warnings: a table of small programs, one or two per trap,
// each with the exact diagnostics that --check prints, and the same
// program without the trap, which prints nothing; the example programs
// pass without a word, and a broken copy of each gives its warnings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testbench/lint/lint.h"
#include "state/points.h"
#include "state/state.h"

namespace {

// The diagnostics of a text as --check prints them, for the file name
// p.bas, with the given settings.
std::string diagnostics(const std::string& text, const basic::LintSettings& settings) {
  // open_memstream owns the buffer's growth: it allocates with malloc and updates buffer and size
  // only when the stream is flushed or closed, so neither may be read while printing is still
  // going on.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  // The text goes in as pointer and length, so a NUL inside it does not hide the bytes after it
  // from the checker. The order of the returned list is the order of the printed lines, and the
  // tests compare that order too.
  for (const basic::Diagnostic& d : basic::lint_text(text.data(), text.size(), settings)) {
    basic::print_diagnostic(out, "p.bas", d, settings.format);
  }
  // Closing flushes the last characters and sets the final buffer and size. It has to come before
  // the copy below, or the result could miss its tail.
  fclose(out);
  // Built with the length, so a NUL byte in a message would be kept and show up in the comparison.
  // The copy must be made before the buffer is released.
  std::string result(buffer, size);
  free(buffer);
  return result;
}

// The short form checks with the default warnings and the default output format. Tests that change
// either one pass their own settings to the form above.
std::string diagnostics(const std::string& text) { return diagnostics(text, basic::default_lint_settings()); }

// The directory of this source file as the compiler was given it, with its final slash, so that
// the example and expected files can be found next to it. A relative __FILE__ gives a relative
// directory, which then counts from the working directory of the test run.
std::string source_dir() {
  const std::string here = __FILE__;
  // For "tests/test_lint.cpp" the last slash is at 5, so the first 6 characters, "tests/", are
  // kept. With no slash, npos + 1 wraps to 0 and the result is empty, which still works as a
  // prefix for a file in the working directory.
  return here.substr(0, here.find_last_of('/') + 1);
}

// Reads a whole file with its bytes as stored, line ends included, because the checker's
// diagnostics depend on them. A file that cannot be opened gives an empty string and no failure
// here, so a caller that needs the file has to test for that.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row of the table: a program with a trap, the nearest program without it, and the full output
// for the first. The two programs should differ by little more than the trap, so that a failing
// row points at one rule.
struct TrapCase {
  const char* name;
  // A std::string because one row holds a NUL in the middle. Rows that give a length must have it
  // changed together with the text: "let a = 1\nendfi\nend\n" is 10 + 6 + 4 = 20. A smaller number
  // cuts off the last line break, which brings a last-line warning of its own; a larger one reads
  // beyond the literal.
  std::string trap;                   // the program with the trap
  // Must give no output at all, so it has to avoid every warning that is on by default, not just
  // the one its row is about. Some rows have a plain DO with no way out here, which stays quiet
  // only because no-way-out is off by default.
  const char* clean;                  // the same without it
  // An entry starts with ":line:column:", both counted from 1, or with ": error:" when the
  // diagnostic belongs to no line, as for a missing END. The entries must stand in the order in
  // which the checker reports them.
  std::vector<std::string> expected;  // the diagnostics, after "p.bas"
};

// Each row is checked twice: the trap catches a warning that is lost or reworded, the clean
// variant one that is given too freely. A new warning that is on by default can therefore change
// the expected output of rows written for other traps.
TEST(Lint, EachTrapIsToldAndItsCleanVariantIsNot) {
  // Several rows expect more than one diagnostic because one trap leads to the next. In "long
  // word" the number has 23 characters and starts at column 9; the cut after 20 leaves "123" at
  // column 9 + 20 = 29, which is then reported as ignored words. In "number big", 16777217 is 2^24
  // + 1, the first whole number that single precision cannot hold, so it rounds to 16777216, and
  // that value is the clean variant.
  const TrapCase cases[] = {
      {"keyword END",
       std::string("let a = 1\nendfi\nend\n", 20),
       "let a = 1\nend\n",
       {":2:1: warning: 'endfi' is read as END: the program stops here [keyword-prefix]"}},
      {"keyword LET",
       std::string("letter a = 1\nend\n", 17),
       "let a = 1\nend\n",
       {":1:1: warning: 'letter' is read as LET [keyword-prefix]"}},
      {"keyword IF",
       std::string("iffy a = 1\nendif\nend\n", 21),
       "if a = 1\nendif\nend\n",
       {":1:1: warning: 'iffy' is read as IF [keyword-prefix]"}},
      {"endsub",
       std::string("end\nsub x\nendsub\n", 17),
       "end\nsub x\nend sub\n",
       {":2:1: warning: this SUB stands before the last END, on line 3, where CALL begins to look: CALL never finds it (an END inside a subroutine moves that place) [sub-before-end]",
       ":3:1: warning: 'endsub' is read as END: the program stops here [keyword-prefix]"}},
      {"do wh",
       std::string("do wh a < 3\nloop\nend\n", 21),
       "do while a < 3\nloop\nend\n",
       {":1:1: warning: 'do wh' is read as a plain DO: it loops for ever [keyword-prefix]",
       ":1:7: warning: 'a < 3' is ignored: DO reads nothing after it [ignored-words]"}},
      {"end iffy",
       std::string("if a = 1\nend iffy\nend\n", 22),
       "if a = 1\nend if\nend\n",
       {":2:1: warning: 'end iffy' is read as ENDIF [keyword-prefix]"}},
      {"ignored expression",
       std::string("let c = a + b + 1\nend\n", 22),
       "let c = a + b\nend\n",
       {":1:15: warning: '+ 1' is ignored: an expression has one operator [ignored-words]"}},
      {"ignored condition",
       std::string("if input1 = 1 and input2 = 0\nendif\nend\n", 39),
       "if input1 = 1\nendif\nend\n",
       {":1:15: warning: 'and input2 = 0' is ignored: a condition is one comparison [ignored-words]"}},
      {"ignored print",
       std::string("print \"a = \"; a\nend\n", 20),
       "print \"a = \"\nprint a\nend\n",
       {":1:13: warning: '; a' is ignored: PRINT prints one item [ignored-words]"}},
      {"ignored next",
       std::string("for a = 1 to 2\nnext a b\nend\n", 28),
       "for a = 1 to 2\nnext a\nend\n",
       {":2:8: warning: 'b' is ignored: NEXT reads only its letter [ignored-words]"}},
      {"ignored step",
       std::string("for a = 1 to 9 step 2\nnext a\nend\n", 33),
       "for a = 1 to 9\nnext a\nend\n",
       {":1:16: warning: 'step 2' is ignored: FOR counts by 1 [ignored-words]"}},
      {"ignored log",
       std::string("log pump on\nend\n", 16),
       "log ' pump on\nend\n",
       {":1:5: warning: 'pump on' is ignored: LOG writes no text of its own [ignored-words]"}},
      {"ignored plain do",
       std::string("do until a > 3\nloop\nend\n", 24),
       "do\nloop\nend\n",
       {":1:4: warning: 'until a > 3' is ignored: a plain DO loops for ever; DO WHILE tests a condition [ignored-words]"}},
      {"long word",
       std::string("let a = 12345678901234567890123\nend\n", 36),
       "let a = 5\nend\n",
       {":1:9: warning: '12345678901234567890'... is cut after 20 characters: the rest is read as another word [long-word]",
       ":1:9: warning: '12345678901234567890' is read as 1234567948140544: only the first 16 characters of a number count [number-literal]",
       ":1:29: warning: '123' is ignored: the expression ends before it [ignored-words]"}},
      {"relay21",
       std::string("let relay21 = 1\nend\n", 20),
       "let relay20 = 1\nend\n",
       {":1:5: warning: 'relay21' names no point (relay1 to relay20): LET fails when it runs [unknown-name]"}},
      {"relay21 test",
       std::string("if relay21 = 1\nendif\nend\n", 25),
       "if relay1 = 1\nendif\nend\n",
       {":1:4: warning: 'relay21' names no point (relay1 to relay20): it reads as 0 [unknown-name]"}},
      {"t5",
       std::string("let t5 = 1\nend\n", 15),
       "let t4 = 1\nend\n",
       {":1:5: warning: 't5' names nothing (t0 to t4): LET fails when it runs [unknown-name]"}},
      {"temp0",
       std::string("if temp0 > 5\nendif\nend\n", 23),
       "if temp1 > 5\nendif\nend\n",
       {":1:4: warning: 'temp0' names no point (temp1 to temp20): it reads as 0 [unknown-name]"}},
      {"count21",
       std::string("let count21 = 1\nend\n", 20),
       "let count20 = 1\nend\n",
       {":1:5: warning: 'count21' names no point (count1 to count20): LET fails when it runs [unknown-name]"}},
      {"apple",
       std::string("let apple = 5\nend\n", 18),
       "let a = 5\nend\n",
       {":1:5: warning: 'apple' names nothing: '= 5' is not read, and LET fails when it runs [unknown-name]"}},
      {"no blanks",
       std::string("let a=5\nend\n", 12),
       "let a = 5\nend\n",
       {":1:5: warning: 'a=5' names nothing (operators need blanks around them): LET fails when it runs [unknown-name]"}},
      {"tree",
       std::string("if tree > 0\nendif\nend\n", 22),
       "if time > 0\nendif\nend\n",
       {":1:4: warning: 'tree' is read as time [name-spelling]"}},
      {"timer operand",
       std::string("let a = timer\nend\n", 18),
       "let a = time\nend\n",
       {":1:9: warning: 'timer' is read as time [name-spelling]"}},
      {"relay5ab",
       std::string("let relay5ab = 1\nend\n", 21),
       "let relay05 = 1\nend\n",
       {":1:5: warning: 'relay5ab' is read as relay5 [name-spelling]"}},
      {"print apple",
       std::string("print apple\nend\n", 16),
       "print a\nend\n",
       {":1:7: warning: 'apple' prints a [name-spelling]"}},
      {"print et1",
       std::string("print et1\nend\n", 14),
       "print newline\nend\n",
       {":1:7: warning: 'et1' prints the element that LET and IF call et2: PRINT counts from et0 [name-spelling]"}},
      {"print Relay1",
       std::string("print Relay1\nend\n", 17),
       "print relay1\nend\n",
       {":1:7: warning: 'Relay1' prints a line break: PRINT reads names in lower case [case]"}},
      {"print 5",
       std::string("print 5\nend\n", 12),
       "print\nend\n",
       {":1:7: warning: '5' prints a line break: PRINT prints no numbers [print-item]"}},
      {"print tab",
       std::string("print\ta\nend\n", 12),
       "print a\nend\n",
       {":1:6: warning: a tab before the argument: PRINT prints a line break, and 'a' is not read (use a blank) [print-item]"}},
      {"print empty",
       std::string("print \"\"\nend\n", 13),
       "print \" \"\nend\n",
       {":1:7: warning: an empty string: PRINT fails when it runs [print-item]"}},
      {"print open",
       std::string("print \"open\nend\n", 16),
       "print \"open\"\nend\n",
       {":1:7: warning: the string has no closing quote: it runs to the end of the line [print-item]"}},
      {"read-only",
       std::string("let time = 0\nend\n", 17),
       "let a = time\nend\n",
       {":1:5: warning: 'time' is the clock's time of day, which cannot be assigned: LET fails when it runs [read-only]"}},
      {"number 1-2",
       std::string("let a = 1-2\nend\n", 16),
       "let a = -12\nend\n",
       {":1:9: warning: '1-2' is read as -12 [number-literal]"}},
      {"number big",
       std::string("let a = 16777217\nend\n", 21),
       "let a = 16777216\nend\n",
       {":1:9: warning: '16777217' is read as 16777216: numbers have single precision [number-literal]"}},
      {"date short",
       std::string("let a = 12/25/09\nend\n", 21),
       "let a = 12/25/2009\nend\n",
       {":1:9: warning: '12/25/09' is read as 0: a date is written mm/dd/yyyy [number-literal]"}},
      {"minus one",
       std::string("if a = -1\nendif\nend\n", 20),
       "if a = 0 - 1\nendif\nend\n",
       {":1:8: warning: '-1' is -1, which the device takes for no operand: IF fails when it runs (write 0 - 1) [minus-one]"}},
      {"let <",
       std::string("let a < 5\nend\n", 14),
       "let a = 5\nend\n",
       {":1:7: warning: LET assigns only with '=': '<' fails when it runs [operator]"}},
      {"+=",
       std::string("let a = b += 1\nend\n", 19),
       "let a = b + 1\nend\n",
       {":1:11: warning: '+=' is read as '+' [operator]"}},
      {"let to",
       std::string("let a = 1 to 5\nend\n", 19),
       "let a = 1\nend\n",
       {":1:11: warning: 'to' is read as TO: the expression is 0 [operator]"}},
      {"email rmt",
       std::string("email rmt_relay1\nend\n", 21),
       "email relay1\nend\n",
       {":1:7: warning: 'rmt_relay1' sends nothing: EMAIL knows temp1 to temp8, input1 to input20, ana1 to ana20 and relay1 to relay20 [email-item]"}},
      {"email temp10",
       std::string("email temp10\nend\n", 17),
       "email temp1\nend\n",
       {":1:7: warning: 'temp10' is read as temp1 [name-spelling]"}},
      {"for timer",
       std::string("for t1 = 1 to 5\nnext t1\nend\n", 28),
       "for a = 1 to 5\nnext a\nend\n",
       {":1:5: warning: FOR counts only the letters a to j: it fails when it runs [for-next]",
       ":2:6: warning: NEXT counts only the letters a to j: it fails when it runs [for-next]"}},
      {"for no to",
       std::string("for a = 1 + 10\nnext a\nend\n", 26),
       "for a = 1 to 10\nnext a\nend\n",
       {":1:11: warning: FOR needs TO: '+' makes it fail when it runs [for-next]"}},
      {"if in do",
       std::string("do\nif a = 1\nloop\nend\n", 21),
       "do\nif a = 1\nendif\nloop\nend\n",
       {":2:1: warning: IF has no ENDIF before the LOOP on line 3: each pass of the loop leaves one more IF open, and the sixth pass fails [block-pairing]"}},
      {"endif alone",
       std::string("endif\nend\n", 10),
       "if a = 1\nendif\nend\n",
       {":1:1: warning: ENDIF without IF: it fails when it runs [block-pairing]"}},
      {"two else",
       std::string("if a = 1\nelse\nelse\nendif\nend\n", 29),
       "if a = 1\nelse\nendif\nend\n",
       {":3:1: warning: a second ELSE in one IF: it flips the branch again, so the lines after it run when the condition holds [block-pairing]"}},
      {"do no loop",
       std::string("do\nlet a = 1\nend\n", 17),
       "do\nlet a = 1\nloop\nend\n",
       {":1:1: warning: DO has no LOOP before the subroutines: its body runs once [block-pairing]"}},
      {"next b",
       std::string("for a = 1 to 3\nnext b\nend\n", 26),
       "for a = 1 to 3\nnext a\nend\n",
       {":2:1: warning: NEXT b closes the FOR of a on line 1: it jumps back into that loop and counts b toward its own limit [next-letter]"}},
      {"six ifs",
       std::string("if a = 0\nif a = 0\nif a = 0\nif a = 0\nif a = 0\nif a = 0\nendif\nendif\nendif\nendif\nendif\nendif\nend\n", 94),
       "if a = 0\nif a = 0\nif a = 0\nif a = 0\nif a = 0\nendif\nendif\nendif\nendif\nendif\nend\n",
       {":6:1: warning: a sixth nested IF: the device holds five, and it fails when it runs [stack-depth]"}},
      {"do while scan",
       std::string("do while a < 3\ndo\nloop\nloop\nend\n", 32),
       "do while a < 3\ndo while b < 1\nloop\nloop\nend\n",
       {":1:1: warning: when the condition is false the device looks for its LOOP counting DO WHILE lines only, and goes on after the LOOP on line 3, not after the LOOP on line 4 [do-while-scan]"}},
      {"call case",
       std::string("call Alarm\nend\nsub alarm\nend sub\n", 33),
       "call alarm\nend\nsub alarm\nend sub\n",
       {":1:6: warning: CALL Alarm finds no subroutine: 'sub alarm' on line 3 differs in case, and names are compared with their case (SUBROUTINE NOT FOUND when it runs) [call-target]"}},
      {"call none",
       std::string("call pump\nend\nsub pimp\nend sub\n", 31),
       "call pump\nend\nsub pump\nend sub\n",
       {":1:6: warning: CALL pump finds no subroutine: there is no 'sub pump' after the last END (SUBROUTINE NOT FOUND when it runs) [call-target]"}},
      {"call no area",
       std::string("call pump\nend\n", 14),
       "end\n",
       {":1:6: warning: CALL pump fails when it runs: nothing follows the last END, so there are no subroutines [call-target]"}},
      {"sub before end",
       std::string("sub pump\nend sub\nend\n", 21),
       "end\nsub pump\nend sub\n",
       {":1:1: warning: this SUB stands before the END on line 3: the program runs into it, and CALL never finds it (subroutines go after the last END) [sub-before-end]",
       ":2:1: warning: END SUB before the last END: reached without a CALL, it fails when it runs [block-pairing]"}},
      {"dead code",
       std::string("end\nlet a = 1\n", 14),
       "end\nrem a note\n",
       {":2:1: warning: this line stands after END and outside every SUB: it never runs [dead-code]"}},
      {"end sub alone",
       std::string("end\nend sub\n", 12),
       "end\nsub x\nend sub\n",
       {":2:1: warning: END SUB without SUB [block-pairing]"}},
      {"sub open",
       std::string("end\nsub x\nlet a = 1\n", 20),
       "end\nsub x\nlet a = 1\nend sub\n",
       {":2:1: warning: SUB has no END SUB: its body runs on into the lines after it [block-pairing]"}},
      {"last line end",
       std::string("let a = 1\nend", 13),
       "let a = 1\nend\n",
       {":2:1: warning: END STANDS ON THE LAST LINE WITHOUT A LINE BREAK: the device never sees it, and the program has no END (end the file with a line break) [last-line]",
       ": error: MISSING END STATEMENT"}},
      {"last line",
       std::string("end\nrem x", 9),
       "end\nrem x\n",
       {":2:1: warning: the last line has no line break: the device never runs it [last-line]"}},
      {"bom",
       std::string("\xef""\xbb""\xbf""let a = 1\nend\n", 17),
       "let a = 1\nend\n",
       {":1:1: warning: the file begins with a byte order mark: the device reads it as part of the first word (save without BOM) [bom]",
       ":1:1: error: MISSING STATEMENT"}},
      {"nul",
       std::string("let a = 1\nend\n\0junk\n", 20),
       "let a = 1\nend\n",
       {":3:1: warning: a NUL character: the device's text ends here, and the 5 bytes after it are never read [nul]"}},
      {"nbsp",
       std::string("let a\xc2""\xa0""= 1\nend\n", 15),
       "let a = 1\nend\n",
       {":1:5: warning: 'a\xc2""\xa0""=' names nothing: '1' is not read, and LET fails when it runs [unknown-name]",
       ":1:6: warning: a no-break space: the device takes it for a letter, so the words on both sides are one word [non-ascii]"}},
      {"lone cr",
       std::string("let a = 1\rlet b = 2\nend\n", 24),
       "let a = 1\nlet b = 2\nend\n",
       {":1:10: warning: a carriage return without a line feed: the device ends the line here [lone-cr]"}},
      {"recursion",
       std::string("call a\nend\nsub a\ncall a\nend sub\n"),
       "call a\nend\nsub a\ncall b\nend sub\nsub b\nend sub\n",
       {":4:1: warning: this CALL can find five CALLs open (subroutines that call each other that deep, or one that "
        "calls itself): the device holds five, and it fails when it runs [stack-depth]"}},
      {"END inside a subroutine",
       std::string("call a\nend\nsub a\nend\nend sub\nsub b\nend sub\n"),
       "call a\nend\nsub a\nend sub\nsub b\nend sub\n",
       {":1:6: warning: CALL a finds no subroutine: 'sub a' on line 3 stands before the last END, where CALL does not "
        "look (SUBROUTINE NOT FOUND when it runs) [call-target]",
        ":3:1: warning: this SUB stands before the last END, on line 4, where CALL begins to look: CALL never finds it "
        "(an END inside a subroutine moves that place) [sub-before-end]",
        ":5:1: warning: END SUB without SUB [block-pairing]"}},
      {"CALL name with an apostrophe",
       std::string("call blink'x\nend\nsub blink\nend sub\n"),
       "call blink 'x\nend\nsub blink\nend sub\n",
       {":1:6: warning: CALL blink'x finds no subroutine: a CALL name with an apostrophe never matches, since a SUB's "
        "name ends at one (SUBROUTINE NOT FOUND when it runs) [call-target]"}},
      {"a second SUB of a name",
       std::string("call a\nend\nsub a\nend sub\nsub a\nend sub\n"),
       "call a\nend\nsub a\nend sub\nsub b\nend sub\n",
       {":5:1: warning: a second 'sub a': CALL always finds the one on line 3 [call-target]"}},
      {"print extvar7", std::string("print extvar7\nend\n"), "print extvar4\nend\n",
       {":1:7: warning: 'extvar7' names nothing (extvar0 to extvar4): it prints 0 [unknown-name]"}},
      {"end now", std::string("end now\n"), "end ' now\n",
       {":1:5: warning: 'now' is ignored: END stops the program here [ignored-words]"}},
      {"elseif", std::string("if a = 1\nelseif a = 2\nendif\nend\n"), "if a = 1\nelse\nendif\nend\n",
       {":2:1: warning: 'elseif' is read as ELSE [keyword-prefix]",
        ":2:8: warning: 'a = 2' is ignored: ELSE reads nothing after it [ignored-words]"}},
      {"a failing line keeps its block", std::string("if a = q\nendif\nend\n"), "if a = 1\nendif\nend\n",
       {":1:8: error: BAD OPERAND"}},
  };
  for (const TrapCase& c : cases) {
    // Puts the row's name into the message of a failure below, which would otherwise show only two
    // blocks of text without saying which row they came from.
    SCOPED_TRACE(c.name);
    std::string expected;
    // Puts the file name before each entry and a line break after it: ":2:1: warning: ..." becomes
    // "p.bas:2:1: warning: ...", and ": error: ..." becomes "p.bas: error: ...". The name must
    // match the one that diagnostics() prints.
    for (const std::string& line : c.expected) expected += "p.bas" + line + "\n";
    // The whole output is compared as one string, so an extra, missing or reordered diagnostic
    // fails the row. EXPECT lets the loop go on, and one run shows all the rows that a change has
    // touched.
    EXPECT_EQ(diagnostics(c.trap), expected);
    EXPECT_EQ(diagnostics(c.clean), "");
  }
}

// The checker runs in the same process as the interpreter and its global state. This test gives
// that state marked values, checks a program, and expects the values back, which catches a checker
// that resets the state as well as one that writes into it.
TEST(Lint, LeavesTheInterpreterAsItFoundIt) {
  // Starts from a known state, whatever the tests before this one left in the globals.
  basic::restore_start_state();
  basic::letters[3] = 4.5f;
  basic::relays[2] = 1;
  basic::clock = 12345;
  basic::machine.sub_start = 77;
  basic::PointSnapshot before;
  // Taken after the marks are set and before the check, so that the snapshot contains them. Taken
  // any earlier, it would differ from the second one even if the checker touched nothing.
  basic::take_point_snapshot(before);
  // Only the side effects matter here, so the returned text is dropped. The program has
  // assignments, a CALL and a subroutine after END, so that the check goes through the parts that
  // deal with values and with the place of subroutines.
  diagnostics("let a = 1\ncall x\nend\nsub x\nlet relay3 = 0\nend sub\n");
  basic::PointSnapshot after;
  basic::take_point_snapshot(after);
  EXPECT_EQ(before, after);
  // The clock and the start of the subroutines are compared by themselves with the numbers set
  // above, so a change in either one is named directly in the failure.
  EXPECT_EQ(basic::clock, 12345u);
  EXPECT_EQ(basic::machine.sub_start, 77);
  // Takes the marks away again for the tests that follow in the same process. The checks above are
  // all EXPECTs, which do not leave the test, so this line is reached even when one of them fails.
  basic::restore_start_state();
}

// A warning list changes the settings it is given, item by item: a name switches a warning on, a
// leading minus switches it off, "all" and "none" set every one, and an empty item between commas
// is skipped.
TEST(Lint, WarningsAreChosenByName) {
  const std::string program = "let relay21 = 1\ndo\nloop\nend\n";
  const std::string unknown =
      "p.bas:1:5: warning: 'relay21' names no point (relay1 to relay20): LET fails when it runs [unknown-name]\n";
  const std::string way_out =
      "p.bas:2:1: warning: this DO loops for ever and nothing inside it reaches END: the lines after its LOOP on line 3 "
      "never run [no-way-out]\n";
  struct Case {
    const char* list;
    std::string expected;
  };
  // The empty list shows the defaults. "no-way-out" alone still gives both warnings, since a name
  // adds to the defaults instead of replacing them; "none,unknown-name" clears first and so gives
  // one. The last row removes the default warning, passes over the empty item and adds the other.
  const Case cases[] = {
      {"", unknown},
      {"none", ""},
      {"all", unknown + way_out},
      {"no-way-out", unknown + way_out},
      {"all,-unknown-name", way_out},
      {"none,unknown-name", unknown},
      {"-unknown-name,,no-way-out", way_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Fresh settings for each row, because apply_warn_list changes them in place. With shared
    // ones, the "none" row would still be in force for the rows after it.
    basic::LintSettings settings = basic::default_lint_settings();
    std::string bad;
    // An ASSERT, since the comparison below means nothing for a list that was refused. It leaves
    // the whole test, so the rows after a refused list are not tried.
    ASSERT_TRUE(basic::apply_warn_list(c.list, settings, bad));
    EXPECT_EQ(diagnostics(program, settings), c.expected);
  }
  basic::LintSettings settings = basic::default_lint_settings();
  std::string bad;
  // The first item is a good name and the second is not: the call must fail, and bad must hold
  // just the item that is unknown, not the whole list.
  EXPECT_FALSE(basic::apply_warn_list("unknown-name,nonsense", settings, bad));
  EXPECT_EQ(bad, "nonsense");
  // A minus with no name after it is refused, although a wholly empty item is accepted in the
  // table above.
  EXPECT_FALSE(basic::apply_warn_list("-", settings, bad));
}

// In this format an error has the title "syntax" and a warning its own name, where the other
// format puts the name in brackets at the end of the line.
TEST(Lint, GithubAnnotations) {
  basic::LintSettings settings = basic::default_lint_settings();
  settings.format = basic::FORMAT_GITHUB;
  EXPECT_EQ(diagnostics("let a = 1\nlet b = q\nlet c = 1 + 2 + 3\n", settings),
            "::error file=p.bas,line=2,col=9,title=syntax::BAD OPERAND\n"
            "::warning file=p.bas,line=3,col=15,title=ignored-words::'+ 3' is ignored: an expression has one operator\n"
            "::error file=p.bas,title=syntax::MISSING END STATEMENT\n");
  // diagnostics() always prints the name p.bas, so the odd names and hand-made diagnostics below
  // need a stream of their own.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  // A comma or colon in the file name would be taken for the end of the property, and a line break
  // in the message for the end of the annotation, so they are written as %2C, %3A and %0A. The
  // percent sign is the escape character itself and becomes %25. The message needs no escape for
  // its blank.
  basic::print_diagnostic(out, "a,b:c%.bas", basic::Diagnostic{1, 2, false, basic::W_NUL, "", "50% done\nnext"},
                          basic::FORMAT_GITHUB);
  basic::print_diagnostic(out, "", basic::Diagnostic{0, 0, false, basic::W_START_WORD, "", "x"}, basic::FORMAT_GITHUB);
  // The same diagnostic in the other format: "basic" stands in the place of the missing file name,
  // and no position is printed.
  basic::print_diagnostic(out, "", basic::Diagnostic{0, 0, false, basic::W_START_WORD, "", "x"}, basic::FORMAT_GCC);
  // Has to come before the comparison, because buffer and size are final only once the stream is
  // closed.
  fclose(out);
  EXPECT_EQ(std::string(buffer, size),
            "::warning file=a%2Cb%3Ac%25.bas,line=1,col=2,title=nul::50%25 done%0Anext\n"
            "::warning title=start-word::x\n"
            "basic: warning: x [start-word]\n");
  // The comparison above is an EXPECT, which goes on after a failure, so the buffer is released in
  // either case.
  free(buffer);
}

// Checks whole programs where the table checks single traps: the examples must stay free of false
// warnings, and the broken copies must give exactly the recorded output. A change to the wording
// of a warning may need the .expected files changed as well as the table.
TEST(Lint, ExamplesPassWithoutAWordAndTheirBrokenCopiesDoNot) {
  // The names are listed by hand; a new example is checked only once it is added here.
  for (const char* name : {"greenhouse", "pumps", "filler", "blinker", "counting", "heater", "pump_sub", "thermostat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(diagnostics(read(source_dir() + "../examples/" + name + ".bas")), "");
  }
  for (const char* name : {"greenhouse", "pumps", "filler"}) {
    SCOPED_TRACE(name);
    const std::string broken = read(source_dir() + "lint/" + name + "_broken.bas");
    std::string expected = read(source_dir() + "lint/" + name + "_broken.expected");
    // The expected files name the broken copy; the table names p.bas.
    const std::string file = std::string(name) + "_broken.bas";
    // The search goes on from the place of the replacement, which is shorter than the name
    // searched for and cannot match it again, so the loop ends. For "pumps_broken.bas", 16
    // characters become 5 and the rest of the text moves 11 to the left; at still points at the
    // new name, so nothing after it is passed over.
    for (size_t at = expected.find(file); at != std::string::npos; at = expected.find(file, at)) {
      expected.replace(at, file.size(), "p.bas");
    }
    // An expected file that is missing or was not found reads as an empty string. Stopping here
    // tells that apart from a checker that gives the wrong warnings.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(diagnostics(broken), expected);
  }
}

}  // namespace

namespace {

// The examples of the warnings' table, split at ", " and without their
// notes in parentheses.
std::vector<std::string> examples_of(const std::string& cell) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= cell.size()) {
    size_t comma = cell.find(", ", start);
    if (comma == std::string::npos) comma = cell.size();
    std::string example = cell.substr(start, comma - start);
    const size_t note = example.find(" (");
    if (note != std::string::npos && example.back() == ')') example.erase(note);
    out.push_back(example);
    start = comma + 2;
  }
  return out;
}

}  // namespace

// Every example of the warnings' table, as doc/checker.md and --help show it,
// is given the checker and gets the warning of its row: a line is checked
// as the first line of a program that ends with END; an example that
// describes a program is the program written here.
TEST(Lint, EveryExampleOfTheTableGivesItsWarning) {
  std::string big = "rem ";
  while (big.size() < 2100) big += "x";
  big += "\nend\n";
  std::string six_ifs;
  for (int i = 0; i < 6; i++) six_ifs += "if a = 0\n";
  for (int i = 0; i < 6; i++) six_ifs += "endif\n";
  six_ifs += "end\n";
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"letter", "letter a = 1\nend\n"},
      {"four around a CALL and two in the SUB",
       "if a = 0\nif a = 0\nif a = 0\nif a = 0\ncall p\nendif\nendif\nendif\nendif\nend\n"
       "sub p\nif a = 0\nif a = 0\nendif\nendif\nend sub\n"},
      {"1-2", "let a = 1-2\nend\n"},
      {"16777217", "let a = 16777217\nend\n"},
      {"12/25/09", "if date = 12/25/09\nendif\nend\n"},
      {"an IF without ENDIF inside a DO loop", "do\nif a = 1\nloop\nend\n"},
      {"for a = 1 to 3 ... next b", "for a = 1 to 3\nnext b\nend\n"},
      {"six nested IF blocks", six_ifs},
      {"a plain DO ... LOOP inside a DO WHILE body", "do while a = 1\ndo\nloop\nloop\nend\n"},
      {"call Alarm with sub alarm", "call Alarm\nend\nsub alarm\nend sub\n"},
      {"sub pump before end", "sub pump\nend sub\nend\n"},
      {"let a = 1 after end", "end\nlet a = 1\n"},
      {"end without a line break at the end of the file", "let a = 1\nend"},
      {"a file saved as UTF-8 with BOM", "\xef\xbb\xbflet a = 1\nend\n"},
      {"a NUL byte in the file", std::string("let a = 1\nend\n\0let b = 2\n", 25)},
      {"let a\xc2\xa0= 1", "let a\xc2\xa0= 1\nend\n"},
      {"let a = 1 CR let b = 2 LF", "let a = 1\rlet b = 2\nend\n"},
      {"a program of 2100 characters", big},
      {"do ... loop followed by end", "do\nlet a = 1\nloop\nend\n"},
  };
  const std::string readme = read(source_dir() + "../doc/checker.md");
  basic::LintSettings settings = basic::default_lint_settings();
  settings.enabled.fill(true);
  for (const basic::WarningInfo& row : basic::warning_table) {
    SCOPED_TRACE(row.name);
    // doc/checker.md's row names the same examples.
    const std::string readme_row = std::string("| `") + row.name + "` | " + (row.on_by_default ? "yes" : "no") + " | ";
    const size_t at = readme.find(readme_row);
    ASSERT_NE(at, std::string::npos) << "doc/checker.md has no row for the warning";
    const std::string line = readme.substr(at, readme.find('\n', at) - at);
    EXPECT_NE(line.find(std::string("| `") + row.example + "` |"), std::string::npos) << line;
    // A command line and the warnings of a scenario, not of a program: the
    // bench's tests give their examples (BenchCheck.AScenarioIsWarnedOf...).
    const std::string name = row.name;
    if (name == "start-word" || name == "explore-point" || name == "short-window") continue;
    for (const std::string& example : examples_of(row.example)) {
      SCOPED_TRACE(example);
      std::string program = example + "\nend\n";
      for (const auto& [shown, text] : programs) {
        if (shown == example) program = text;
      }
      const std::string told = diagnostics(program, settings);
      // A program too large is an error of its own, without a name.
      const std::string mark = std::string(row.name) == "too-large" ? "the device holds at most 2048"
                                                                    : std::string("[") + row.name + "]";
      EXPECT_NE(told.find(mark), std::string::npos) << told;
    }
  }
}
