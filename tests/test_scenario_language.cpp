// The scenario language: expectations within a window and over an
// interval, waits and +D times, ramps, pulses and set-for, clock jumps,
// the end of a run a scenario decides, header lines, the report of a
// failed output expectation (in-process), and through the built basic the
// dates a scenario may name and output expected by count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "bench.h"
#include "helpers.h"
#include "scratch.h"
#include "state/console.h"
#include "host/host.h"
#include "state/state.h"
#include "support.h"
#include "testbench/testbench.h"

// In-process runs (bench.h).
namespace in_process {
namespace {

using namespace bench_testing;

class ScenarioLanguage : public ScenarioRunTest {
 protected:
  ScenarioLanguage() : ScenarioRunTest("scenario_language_") {}
};

// ---- Windows, intervals, waits ----

TEST_F(ScenarioLanguage, WithinPassesAtTheLastAllowedStepAndFailsOneStepLater) {
  // spin.bas never touches relay1: the scenario sets it at a chosen step.
  struct Case {
    const char* set_at;
    int status;
    const char* failed_at;  // the report's moment; "" when it passes
  };
  const Case cases[] = {
      {"4s", 0, ""},        // already held when the window opens
      {"5s", 0, ""},        // the first step of the window
      {"7s", 0, ""},        // the last allowed step
      {"7.00016s", 1, "00:00:07.000"},  // one step later
      {"9s", 1, "00:00:07.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_at);
    const Outcome o = run_scenario(std::string("at ") + c.set_at + " set relay1 = 1\nat 5s expect relay1 = 1 within 2s\n",
                                   "spin.bas", {"--for=10s"});
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 0) {
      EXPECT_EQ(o.err, "1 expectation, 1 passed, 0 failed\n");
    } else {
      EXPECT_EQ(o.err, last_scenario_ + ":2: expectation failed: relay1 = 1 within 2s (was 0) at " + c.failed_at +
                           " (08/04/2009 22:15:55)\n1 expectation, 0 passed, 1 failed\n");
    }
  }
}

TEST_F(ScenarioLanguage, IntervalFailsAtAOneStepGlitchAndNamesItsMomentAndValue) {
  // relay1 is 1 for exactly one step from the glitch's moment.
  struct Case {
    const char* glitch;
    const char* back;  // one step later
    int status;
    const char* failed_at;
  };
  const Case cases[] = {
      {"0.99984s", "1s", 0, ""},  // over when the interval begins
      {"1s", "1.00016s", 1, "00:00:01.000 (08/04/2009 22:15:49)"},
      {"1.5s", "1.50016s", 1, "00:00:01.500 (08/04/2009 22:15:49)"},
      {"2s", "2.00016s", 1, "00:00:02.000 (08/04/2009 22:15:50)"},  // its last step
      {"2.00016s", "2.00032s", 0, ""},  // just after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glitch);
    const Outcome o = run_scenario(std::string("at ") + c.glitch + " set relay1 = 1\nat " + c.back +
                                       " set relay1 = 0\nfrom 1s to 2s expect relay1 = 0\n",
                                   "spin.bas", {"--for=3s"});
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 0) {
      EXPECT_EQ(o.err, "1 expectation, 1 passed, 0 failed\n");
    } else {
      EXPECT_EQ(o.err, last_scenario_ + ":3: expectation failed: relay1 = 0 from 1s to 2s (was 1) at " + c.failed_at +
                           "\n1 expectation, 0 passed, 1 failed\n");
    }
  }
}

TEST_F(ScenarioLanguage, WaitsLetLaterLinesCountFromTheMomentTheyHeld) {
  struct Case {
    const char* name;
    std::string lines;
    int status;
    std::vector<std::string> reports;  // the lines of standard error before the summary
    const char* summary;
  };
  const Case cases[] = {
      {"met: +D counts from the moment it held",
       "at 3s set relay1 = 1\nat 0s wait until relay1 = 1 within 10s\n+2s expect a = 1\n+0s expect relay1 = 1\n"
       "at end expect relay2 = 1\n",
       1,
       {":5: expectation failed: relay2 = 1 (was 0) at 00:00:05.000 (08/04/2009 22:15:53)"},
       "4 expectations, 3 passed, 1 failed"},
      {"a line at a moment after a wait begins when the wait held, not before",
       "at 3s set relay1 = 1\nwait until relay1 = 1 within 10s\nat 1s expect relay2 = 1\n", 1,
       {":3: expectation failed: relay2 = 1 (was 0) at 00:00:03.000 (08/04/2009 22:15:51)"},
       "2 expectations, 1 passed, 1 failed"},
      {"timed out: the later lines are not reached",
       "wait until relay1 = 1 within 4s\n+1s set relay2 = 1\n+1s expect relay2 = 1\nat end expect a = 1\n", 1,
       {":1: wait timed out: wait until relay1 = 1 within 4s (was 0) at 00:00:04.000 (08/04/2009 22:15:52)",
        ":2: note: not reached: set relay2 = 1 (after the wait at ", ":3: expectation not reached: relay2 = 1 (after the wait at "},
       "3 expectations, 1 passed, 2 failed"},
      {"two waits in a row",
       "at 1s set relay1 = 1\nat 2s set relay2 = 1\nwait until relay1 = 1 within 5s\nwait until relay2 = 1 within 5s\n"
       "+0s expect a = 1\nat end expect relay3 = 1\n",
       1, {":6: expectation failed: relay3 = 1 (was 0) at 00:00:02.000 (08/04/2009 22:15:50)"},
       "4 expectations, 3 passed, 1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No limit: the run ends once every timed line is settled.
    const Outcome o = run_scenario(c.lines, "spin.bas");
    EXPECT_EQ(o.status, c.status);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), c.reports.size() + 1) << o.err;
    for (size_t i = 0; i < c.reports.size(); i++) {
      EXPECT_EQ(lines[i].rfind(last_scenario_ + c.reports[i], 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines.back(), c.summary);
  }
}

// ---- Stimulus that moves ----

TEST_F(ScenarioLanguage, RampsPulsesAndSetForGiveTheHandComputedValues) {
  // Every expectation holds; the values are worked out by hand:
  // temp1 18 -> 25 over 10 minutes is 18 + 0.7 per minute; relay1 0 -> 10
  // over 10 s is stored as LET stores it (truncated); count1 is pulsed
  // every 100 ms for 30 s from 10 s (pulses at 10.0 s, 10.1 s, ... 39.9 s);
  // count2 is clamped at 2^24 as the counter is. Every moment is a whole
  // number of steps.
  const std::string lines =
      "at 0s ramp temp1 from 18 to 25 over 10m\n"
      "at 0s expect temp1 = 18\n"
      "at 1m expect temp1 = 18.7\n"
      "at 5m expect temp1 = 21.5\n"
      "at 10m expect temp1 = 25\n"
      "at 11m expect temp1 = 25\n"
      "at 0s ramp relay1 from 0 to 10 over 10s\n"
      "at 2.5s expect relay1 = 2\n"
      "at 2.49984s expect relay1 = 2\n"
      "at 9.99984s expect relay1 = 9\n"
      "at 10s expect relay1 = 10\n"
      "at 1s ramp ana1 from 100 to 0 over 2s\n"
      "at 1.5s expect ana1 = 75\n"
      "at 10s pulse count1 every 100ms for 30s\n"
      "at 9.99984s expect count1 = 0\n"
      "at 10s expect count1 = 1\n"
      "at 10.09984s expect count1 = 1\n"
      "at 10.1s expect count1 = 2\n"
      "at 39.9s expect count1 = 300\n"
      "at 45s expect count1 = 300\n"
      "at 0s set count2 = 16777214\n"
      "at 1s pulse count2 every 1s for 3s\n"
      "at 2s expect count2 = 16777216\n"
      "at 5s expect count2 = 16777216\n"
      "at 0s set input2 = 7\n"
      "at 1m set input2 = 1 for 500ms\n"
      "at 59.99984s expect input2 = 7\n"
      "at 1m expect input2 = 1\n"
      "at 1m0.49984s expect input2 = 1\n"
      "at 1m0.5s expect input2 = 7\n";
  const Outcome o = run_scenario(lines, "spin.bas", {"--for=12m"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "22 expectations, 22 passed, 0 failed\n");
}

// ---- The clock ----

TEST_F(ScenarioLanguage, ClockJumpsAreSeenByTimeAndDate) {
  // clock_reader.bas copies time into a and date into b on every round;
  // the clock goes on from where it was set, one second per second of the
  // run (the run's own second, whose phase the jump keeps).
  const std::string lines =
      "start 06/01/2024 05:59:50\n"
      "at 0.5s expect a = 05:59:50\n"
      "at 1s set clock = 06/03/2024 07:00:00\n"
      "at 1.1s expect a = 07:00:00\n"
      "at 1.1s expect b = 06/03/2024\n"
      "at 1.1s expect time = 07:00:00\n"
      "at 2.5s expect a = 07:00:01\n"
      "at 3s set time = 23:59:59\n"
      "+0.5s expect a = 23:59:59\n"
      "+0.5s expect b = 06/03/2024\n"
      "+0.5s expect b = 06/04/2024\n"  // 4.5 s: a second later it is midnight of the next day
      "+0s expect a = 00:00:00\n"
      "at 5s set date = 12/25/2024\n"
      "+0.1s expect b = 12/25/2024\n"
      "+0s expect date = 12/25/2024\n"
      "+0s expect a = 00:00:01\n";
  const Outcome o = run_scenario(lines, "clock_reader.bas");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "12 expectations, 12 passed, 0 failed\n");
}

TEST_F(ScenarioLanguage, ASixOClockScheduleIsReachedByAJumpInsteadOfHours) {
  struct Case {
    const char* name;
    std::string lines;
    int status;
  };
  const Case cases[] = {
      {"jump to ten seconds before six",
       "at 1s set time = 05:59:50\nfrom 1s to 10.9s expect relay1 = 0\nat 11s expect relay1 = 1 within 10ms\n"
       "from 12s to 10m10.9s expect relay1 = 1\nat 10m11s expect relay1 = 0 within 10ms\n",
       0},
      {"jump to the next day's six",
       "at 1s set clock = 06/02/2024 05:59:59\nat 2s expect relay1 = 1 within 10ms\n", 0},
      {"jump past the ten minutes", "at 1s set time = 06:10:00\nfrom 1.01s to 5s expect relay1 = 0\n", 0},
      {"no jump: six is hours away", "at 10s expect relay1 = 1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_scenario("start 06/01/2024 00:00:01\n" + c.lines, "schedule.bas");
    EXPECT_EQ(o.status, c.status) << o.err;
  }
}

// ---- Ends that CI can trust ----

TEST_F(ScenarioLanguage, ScenarioEndsAnEndlessProgramOnceItsLastTimedLineIsSettled) {
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::string> more;
    const char* ended;  // when the run ended, as the failing end line shows it
  };
  // Each scenario ends with "at end expect a = 2", which fails (spin.bas
  // sets a to 1) and shows the end; every other line holds.
  const Case cases[] = {
      {"the moment of the last line", "at 2s expect a = 1\n", {}, "00:00:02.000"},
      {"a window closes when it holds", "at 1s set relay1 = 1\nat 0s expect relay1 = 1 within 5s\n", {},
       "00:00:01.000"},
      {"an interval closes at its end", "from 1s to 3s expect relay1 = 0\n", {}, "00:00:03.000"},
      {"a ramp that lasts longer", "at 0s ramp temp1 from 0 to 10 over 5s\nat 1s expect a = 1\n", {}, "00:00:05.000"},
      {"--for says longer", "at 1s expect a = 1\n", {"--for=4s"}, "00:00:04.000"},
      {"the header says longer", "for 3s\nat 1s expect a = 1\n", {}, "00:00:03.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_scenario(c.lines + "at end expect a = 2\n", "spin.bas", c.more);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_GE(lines.size(), 2u) << o.err;
    const std::string end_line = lines[lines.size() - 2];
    EXPECT_NE(end_line.find("expectation failed: a = 2 (was 1) at " + std::string(c.ended)), std::string::npos)
        << end_line;
    EXPECT_EQ(o.status, 1);
  }
  // Without the failing end line the same run passes with status 0.
  const Outcome passing = run_scenario("at 2s expect a = 1\nat end expect a = 1\n", "spin.bas");
  EXPECT_EQ(passing.status, 0);
  EXPECT_EQ(passing.err, "2 expectations, 2 passed, 0 failed\n");
}

// ---- A test file says everything about itself ----

TEST_F(ScenarioLanguage, HeaderLinesNameTheProgramStartLengthAndValues) {
  // standalone.scenario names schedule.bas beside it, starts at 05:59:50
  // and runs 11 minutes: nothing else is needed.
  const Outcome alone = run({"--fast", "--ci", "--scenario=" + fixture("standalone.scenario")});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err, "5 expectations, 5 passed, 0 failed\n");
  EXPECT_NE(alone.out.find("Loading file " + fixture("schedule.bas")), std::string::npos);

  // Words on the command line override the header: another start.
  const Outcome moved = run({"--fast", "--ci", "--scenario=" + fixture("standalone.scenario"), fixture("schedule.bas"),
                             "06/01/2024", "05:00:00"});
  EXPECT_EQ(moved.status, 1);

  // Each scenario names spin.bas (which sets a to 1 and loops) and ends
  // with its checks.
  struct Case {
    const char* name;
    std::string header;
    std::vector<std::string> more;  // command-line words
    std::string checks;
    int status;
  };
  const Case cases[] = {
      {"set at the start", "set relay2 = 3\n", {}, "at 0s expect relay2 = 3\n", 0},
      {"--set overrides the header's set", "set relay2 = 9\n", {"--set=relay2=3"}, "at 0s expect relay2 = 3\n", 0},
      {"for: the end expectations are checked at its end", "for 2s\n", {}, "at end expect a = 1\n", 0},
      {"--for overrides for", "for 2s\n", {"--for=1s"}, "at 2s expect a = 1\n", 1},
      {"until", "start 06/01/2024 00:00:00\nuntil 06/01/2024 00:00:02\n", {},
       "at 1s expect a = 1\nat end expect time = 00:00:02\n", 0},
      {"start: date and time", "start 06/01/2024 10:00:00\n", {}, "at 1s expect time = 10:00:01\nat 1s expect date = 06/01/2024\n", 0},
      {"start: a date alone is midnight", "start 06/01/2024\n", {}, "at 1s expect time = 00:00:01\n", 0},
      {"the date words override start", "start 06/01/2024\n", {fixture("spin.bas"), "07/01/2024"},
       "at 1s expect date = 07/01/2024\n", 0},
      {"the default start is in 2009", "", {}, "at 1s expect date >= 06/01/2024\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scenario =
        write_file("header.scenario", "program " + fixture("spin.bas") + "\n" + c.header + c.checks);
    std::vector<std::string> words = {"--fast", "--ci", "--scenario=" + scenario};
    words.insert(words.end(), c.more.begin(), c.more.end());
    const Outcome o = run(words);
    EXPECT_EQ(o.status, c.status) << o.err;
  }
}

TEST_F(ScenarioLanguage, BadHeaderLinesAreReportedWhereTheyStand) {
  struct Case {
    const char* lines;
    int line;
    const char* mentions;
  };
  const Case cases[] = {
      {"start 6/1/2024\n", 1, "start"},
      {"start 06/01/2024 6:00\n", 1, "start"},
      {"for ever\n", 1, "for"},
      {"until tomorrow\n", 1, "until"},
      {"set zz = 1\n", 1, "zz"},
      {"description no quotes\n", 1, "description"},
      {"program\n", 1, "program"},
      {"at 1s expect a = 1\nfor 2s\n", 2, "before the first timed line"},
      {"from 2s to 1s expect a = 1\n", 1, "before it begins"},
      {"from +1s to 3s expect a = 1\n", 1, "+D"},
      {"from 1s to 2s set a = 1\n", 1, "expect"},
      {"at 1s expect a = 1 within ever\n", 1, "OP"},
      {"at end expect a = 1 within 1s\n", 1, "within"},
      {"wait until a = 1\n", 1, "within"},
      {"at 1s ramp temp1 from 1 to 2\n", 1, "over"},
      {"at 1s pulse count1 every 0s for 1s\n", 1, "every"},
      {"at 1s set input1 = 1 for ever\n", 1, "for"},
      {"at 1s set clock = 06/01/2024\n", 1, "clock"},
      {"at 1s set date = 06/01/24\n", 1, "date"},
      {"at 1s set time = 24:00:00\n", 1, "time"},
      {"+x expect a = 1\n", 1, "+x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const Outcome o = run_scenario(c.lines, "hello.bas");
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    const std::string where = last_scenario_ + ":" + std::to_string(c.line) + ": error: ";
    EXPECT_EQ(lines[0].rfind(where, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.mentions, where.size()), std::string::npos) << lines[0];
  }
}

// ---- Reports ----

TEST_F(ScenarioLanguage, FailedOutputExpectationShowsTheNearestLineAndTheLastTen) {
  // lines.bas prints "line 1.000000" to "line 12.000000".
  const Outcome o = run_scenario("at end expect output \"line 7.5\"\n", "lines.bas", {"--for=1s"});
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> lines = lines_of(o.err);
  ASSERT_EQ(lines.size(), 14u) << o.err;
  EXPECT_EQ(lines[0].rfind(last_scenario_ + ":1: expectation failed: output \"line 7.5\" at 00:00:01.000", 0), 0u);
  EXPECT_EQ(lines[1], "  nearest line: \"line 7.000000\"");
  EXPECT_EQ(lines[2], "  last lines of the output:");
  EXPECT_EQ(lines[3], "  | line 3.000000");
  EXPECT_EQ(lines[12], "  | line 12.000000");
  EXPECT_EQ(lines[13], "1 expectation, 0 passed, 1 failed");

  // The tail holds at most 1 KiB: of long lines only the last ones show.
  const std::string program = write_file("long.bas", "for a = 1 to 20\nprint \"" + std::string(150, 'x') +
                                                         "\"\nprint a\nprint newline\nnext a\nend\n");
  const std::string scenario = write_file("long.scenario", "at end expect output \"y\"\n");
  const Outcome long_lines = run({"--fast", "--ci", "--scenario=" + scenario, program});
  size_t shown = 0;
  size_t bytes = 0;
  for (const std::string& line : lines_of(long_lines.err)) {
    if (line.rfind("  | ", 0) != 0) continue;
    shown++;
    bytes += line.size() - 4 + 1;
    EXPECT_EQ(line.size(), 4u + 150u + 9u) << line;  // whole lines only
  }
  EXPECT_GE(shown, 5u);
  EXPECT_LE(bytes, 1024u);
  EXPECT_NE(long_lines.err.find(std::string(150, 'x') + "20.000000"), std::string::npos);
}

}  // namespace
}  // namespace in_process

// Runs of the built basic in a folder of the test's own.
namespace through_basic {
namespace {

using testing_support::lines_of;
using testing_support::read_file;
using Outcome = testing_support::BasicRun;

namespace fs = std::filesystem;

class ScenarioFiles : public testing_support::ScratchFolder {};

const char* const kHello = "print \"hello\"\nprint newline\nend\n";

TEST_F(ScenarioFiles, ImpossibleDatesInScenariosAreErrorsNamingTheLine) {
  write("p.bas", kHello);
  struct Case {
    const char* line;
    bool good;
  };
  const Case cases[] = {
      {"at 02/30/2026 00:00:00 expect a = 0", false},
      {"at 13/45/2026 00:00:00 expect a = 0", false},
      {"at 02/29/2027 00:00:00 expect a = 0", false},
      {"at 04/31/2026 00:00:00 expect a = 0", false},
      {"at 06/01/2026 24:00:00 expect a = 0", false},
      {"at 06/01/2026 12:60:00 expect a = 0", false},
      {"at 00/10/2026 00:00:00 expect a = 0", false},
      {"at 0s set clock = 02/30/2026 10:00:00", false},
      {"at 0s set date = 11/31/2026", false},
      {"at 0s set time = 23:59:60", false},
      {"at end expect date = 02/30/2026", false},
      {"at end expect time = 25:00:00", false},
      {"at 02/29/2028 00:00:00 expect a = 0", true},  // a leap year
      {"at 12/31/2026 23:59:59 expect a = 0", true},
      {"at 0s set clock = 02/28/2026 10:00:00", true},
      {"at end expect date = 02/29/2100", true},  // every fourth year, 2100 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("d.scenario", std::string("start 01/01/2026 00:00:00\nprogram p.bas\n") + c.line + "\n");
    const Outcome o = run({"--check", "d.scenario"});
    if (c.good) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.status, 1);
      ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
      EXPECT_EQ(o.err.rfind("d.scenario:3: error: ", 0), 0u) << o.err;
    }
  }
  write("s.scenario", "start 02/30/2026 10:00:00\nat end expect a = 0\n");
  const Outcome start = run({"--fast", "--ci", "--scenario=s.scenario", "p.bas"});
  EXPECT_EQ(start.status, 2);
  EXPECT_NE(start.err.find("s.scenario:1: error: "), std::string::npos) << start.err;
}

TEST_F(ScenarioFiles, OutputExpectedByCount) {
  // Three beeps in the first pass, then a loop that prints nothing.
  write("beep.bas",
        "let a = 0\ndo\nif a < 3\nlet a = a + 1\nprint \"beep\"\nprint newline\nendif\nloop\nend\n");
  struct Case {
    const char* line;
    bool holds;
  };
  const Case cases[] = {
      {"at end expect output \"beep\" 3 times", true},
      {"at end expect output \"beep\" 2 times", false},
      {"at end expect output \"beep\" 4 times", false},
      {"at end expect output \"ee\" 3 times", true},
      {"at end expect output \"beep\" 0 times", false},
      {"at end expect output \"boop\" 0 times", true},
      {"at 1s expect output \"beep\" 3 times", true},
      {"at 0s expect output \"beep\" 3 times within 1s", true},
      {"at 0s expect output \"beep\" 2 times within 1s", false},
      {"at 1s expect output \"beep\" 0 times within 1s", true},  // none come after the first pass
      {"at 1s expect output \"beep\" 1 time within 1s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("beep.scenario", std::string("program beep.bas\nfor 3s\n") + c.line + "\n");
    const Outcome o = run({"--fast", "--ci", "--scenario=beep.scenario"});
    EXPECT_EQ(o.status, c.holds ? 0 : 1) << o.err;
    if (!c.holds) {
      EXPECT_NE(o.err.find("beep.scenario:3: expectation failed: output "), std::string::npos) << o.err;
    }
  }
  write("two.scenario", "program beep.bas\nfor 3s\nat end expect output \"beep\" 2 times\n");
  const Outcome two = run({"--fast", "--ci", "--scenario=two.scenario"});
  EXPECT_NE(two.err.find("output \"beep\" 2 times (seen 3 times) at "), std::string::npos) << two.err;
  for (const char* bad : {"at end expect output \"beep\" three times", "at end expect output \"beep\" 3",
                          "at end expect no output \"beep\" 3 times", "from 0s to 1s expect output \"beep\" 1 times"}) {
    SCOPED_TRACE(bad);
    write("bad.scenario", std::string("program beep.bas\n") + bad + "\n");
    const Outcome o = run({"--fast", "--ci", "--scenario=bad.scenario"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("bad.scenario:2: error: "), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace through_basic
