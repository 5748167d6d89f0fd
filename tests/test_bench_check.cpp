// The checker (--check), in-process (bench.h): file, line and column, the
// warnings of a scenario, file errors, every file checked, and --ci's
// causes on standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "testbench/testbench.h"
#include "testbench/clock_words.h"
#include "calendar/calendar.h"
#include "state/console.h"
#include "driver/driver.h"
#include "host/host.h"
#include "state/state.h"
#include "support.h"

namespace {

using namespace bench_testing;
using testing_support::script;

// Checks of programs and scenarios.
class BenchCheck : public BenchTest {};

// ---- The checker ----

TEST_F(BenchCheck, ReportsFileLineColumnAndExitsOneOrZero) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::vector<std::string> errors;  // after "FILE"
  };
  const Case cases[] = {
      {"LF lines that pass", "let a = 1\nprint \"x\"\nend\n", 0, {}},
      {"CRLF lines that pass", "let a = 1\r\nprint \"x\"\r\nend\r\n", 0, {}},
      {"CRLF lines, CR and LF alone",
       "let a = 1\r\n"         // 1
       "let b = xyz\r\n"       // 2: the operand
       "\r\n"                  // 3
       "print \"x\"\r"         // 4
       "let c == 2\n"          // 5: the operator
       "foo\r\n"               // 6: no statement
       "  let d = q\r\n"       // 7
       "\n\r"                  // 8, 9
       "let e = 1 + zz\r\n"    // 10: the second operand
       "end\r\n",
       1,
       {":2:9: error: BAD OPERAND",
        ":4:10: warning: a carriage return without a line feed: the device ends the line here [lone-cr]",
        ":5:7: error: MISSING OPERATOR", ":6:1: error: MISSING STATEMENT", ":7:11: error: BAD OPERAND",
        ":9:1: warning: a carriage return without a line feed: the device ends the line here [lone-cr]",
        ":10:13: error: BAD OPERAND"}},
      {"a failing line after END", "end\r\nsub x\r\nlet a = q\r\nend sub\r\n", 1, {":3:9: error: BAD OPERAND"}},
      {"no END", "let a = 1\r\nlet b = 2\r\n", 1, {": error: MISSING END STATEMENT"}},
      {"END without its line end", "let a = 1\nend", 1,
       {":2:1: warning: END STANDS ON THE LAST LINE WITHOUT A LINE BREAK: the device never sees it, and the program "
        "has no END (end the file with a line break) [last-line]",
        ": error: MISSING END STATEMENT"}},
      {"an empty file", "", 1, {": error: MISSING END STATEMENT"}},
      {"a failing line and no END", "let b = xyz\r\nlet a = 1\r\n", 1,
       {":1:9: error: BAD OPERAND", ": error: MISSING END STATEMENT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file("checked.bas", c.text);
    std::string expected;
    for (const std::string& error : c.errors) expected += path + error + "\n";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--check", path}, std::vector<std::string>{path, "--check"},
          std::vector<std::string>{"--ci", "--check", path}}) {
      SCOPED_TRACE(words[0]);
      const Outcome o = run(words);
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.err, expected);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.pauses, 0);
    }
  }
}

TEST_F(BenchCheck, AScenarioIsWarnedOfShortWindowsAndExploreLinesThatDriveNothing) {
  // A main loop of 70 lines: 70 steps of 0.16 ms make a pass of 11.2 ms.
  std::string loop = "do\n";
  for (int i = 0; i < 67; i++) loop += "  let a = a + 1\n";
  loop += "  let relay1 = input1\nloop\nend\n";
  const std::string program = write_file("window.bas", loop);
  const std::string name = program.substr(program.find_last_of('/') + 1);
  const std::string scenario = write_file("window.scenario",
                                          "program " + name + "\n"
                                          "for 2s\n"
                                          "at 1s expect relay1 = 1 within 10ms\n"
                                          "at 1s expect relay1 = 1 within 12ms\n"
                                          "whenever input1 = 1 expect relay1 = 1 within 5ms\n"
                                          "explore input1, input3 every 1s to 2s\n"
                                          "explore relay1 every 1s to 2s\n"
                                          "explore input1 every 1s to 2s\n");
  const Outcome o = run({"--check", scenario});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string pass = "is shorter than one pass of the program's main loop (lines 1 to 70, 70 steps of 0.16 ms: 11.20 ms)";
  const std::vector<std::string> expected = {
      scenario + ":3:1: warning: the window of 'relay1 = 1 within 10ms' (10.00 ms) " + pass +
          ": whether it holds depends on where in the pass it opens [short-window]",
      scenario + ":5:1: warning: the window of 'whenever input1 = 1 expect relay1 = 1 within 5ms' (5.00 ms) " + pass +
          ": whether it holds depends on where in the pass it opens [short-window]",
      scenario + ":6:1: warning: the program never reads 'input3': exploring it changes nothing [explore-point]",
      scenario + ":7:1: warning: 'relay1' is an output that the program sets: exploring it drives nothing the program reads "
                 "[explore-point]",
      scenario + ":8:1: warning: 'input1' is explored on line 6 already: the explorer drives it from both lines [explore-point]",
  };
  EXPECT_EQ(lines_of(o.err), expected) << o.err;
  // --werror fails the check on them; --warn turns each off.
  EXPECT_EQ(run({"--check", "--werror", scenario}).status, 1);
  const Outcome quiet = run({"--check", "--warn=-short-window,-explore-point", scenario});
  EXPECT_EQ(quiet.err, "") << quiet.err;
}

TEST_F(BenchCheck, FileErrorsAreUsageErrors) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--check", fixture("no_such_file.bas")}, std::vector<std::string>{"--check"}}) {
    SCOPED_TRACE(words.size() == 1 ? "no file" : "no such file");
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.pauses, 0);
  }
}

TEST_F(BenchCheck, EveryFileIsCheckedAndTheWorstDecidesTheStatus) {
  const std::string clean = write_file("clean.bas", "let a = 1\nend\n");
  const std::string warned = write_file("warned.bas", "let relay21 = 1\nend\n");
  const std::string failing = write_file("failing.bas", "let a = q\nend\n");
  const std::string missing = fixture("no_such_file.bas");
  const std::string warning =
      warned + ":1:5: warning: 'relay21' names no point (relay1 to relay20): LET fails when it runs [unknown-name]\n";
  const std::string error = failing + ":1:9: error: BAD OPERAND\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"clean", {"--check", clean}, 0, ""},
      // Dates and times are file names here: the second word is checked too.
      {"two files", {"--check", clean, warned}, 0, warning},
      {"a warning under --werror", {"--check", "--werror", clean, warned}, 1, warning},
      {"a warning chosen away", {"--check", "--werror", "--warn=-unknown-name", warned}, 0, ""},
      {"an error among them", {"--check", failing, warned, clean}, 1, error + warning},
      {"an unreadable file among them", {"--check", failing, missing}, 2,
       error + missing + ": error: cannot read the file\n"},
      {"github", {"--check", "--format=github", failing},
       1, "::error file=" + failing + ",line=1,col=9,title=syntax::BAD OPERAND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.words);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--check", "--warn=nonsense", clean},
                                                std::vector<std::string>{"--check", "--format=xml", clean}}) {
    SCOPED_TRACE(words[1]);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
  }
}

TEST_F(BenchCheck, CiTellsEveryCauseOnStandardErrorAndLeavesStandardOutputAlone) {
  const std::string not_found = write_file("not_found.bas", "let a = 1\ncall Pump\nend\nsub pump\nend sub\n");
  const std::string empty_message = write_file("empty_message.bas", "let a = 1\n  let relay21 = 1\nend\n");
  const std::string bad = write_file("bad.bas", "let a = q\nend\n");
  const std::string clean = write_file("clean.bas", "let a = 1\nend\n");
  const std::string missing = fixture("no_such_file.bas");
  const std::string case_warning = not_found +
                                   ":2:6: warning: CALL Pump finds no subroutine: 'sub pump' on line 4 differs in case, "
                                   "and names are compared with their case (SUBROUTINE NOT FOUND when it runs) [call-target]\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"SUBROUTINE NOT FOUND names the CALL line", {"--fast", not_found}, 3,
       case_warning + not_found + ":2:1: error: SUBROUTINE NOT FOUND (run time 00:00:00.000)\n"},
      {"an empty message names the failing line", {"--fast", empty_message}, 3,
       empty_message + ":2:7: warning: 'relay21' names no point (relay1 to relay20): LET fails when it runs [unknown-name]\n" +
           empty_message + ":2:3: error: the statement failed; the device shows an empty message (run time 00:00:00.000)\n"},
      {"github", {"--fast", "--format=github", "--warn=none", not_found}, 3,
       "::error file=" + not_found + ",line=2,col=1,title=run-time::SUBROUTINE NOT FOUND (run time 00:00:00.000)\n"},
      {"a failed syntax pass", {bad}, 2, bad + ":1:9: error: BAD OPERAND\n"},
      {"a file that cannot be read", {missing}, 2, missing + ": error: cannot read the file\n"},
      {"start words that are ignored", {clean, "6/1/2024", "5:58:00"}, 0,
       "basic: warning: the start date '6/1/2024' is ignored: a date is written mm/dd/yyyy, after 01/01/1970 "
       "[start-word]\nbasic: warning: the start time '5:58:00' is ignored: a time is written hh:mm:ss [start-word]\n"},
      {"start words that are taken", {clean, "06/01/2024", "05:58:00"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "--ci");
    const Outcome ci = run(words);
    EXPECT_EQ(ci.status, c.status);
    EXPECT_EQ(ci.err, c.err);
    // Standard output is the same as without --ci (but for the address of
    // the program text in a dump).
    words[0] = "--no-pause";
    const Outcome plain = run(words);
    auto masked = [](std::string out) {
      const std::string label = "code pointer = ";
      const size_t at = out.find(label);
      if (at != std::string::npos) out.erase(at + label.size(), out.find(' ', at + label.size()) - at - label.size());
      return out;
    };
    EXPECT_EQ(masked(ci.out), masked(plain.out));
    EXPECT_EQ(plain.err, "");
  }
}

}  // namespace
