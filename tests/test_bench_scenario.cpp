// The test bench's scenarios, in-process (bench.h): timed stimulus and
// expectations (--scenario, --set), what they store and compare, their
// times and moments, merged files, and every bad line reported.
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

// Runs under scenarios.
class BenchScenario : public BenchTest {};

// ---- Scenarios ----

TEST_F(BenchScenario, SwitchScenarioPassesForACorrectProgramAndFailsForABrokenOne) {
  const std::string scenario = fixture("switch.scenario");
  struct Case {
    const char* name;
    const char* program;
    const char* mode;
    const char* limit;
    int status;
    std::string err;
  };
  const std::string failure =
      scenario + ":3: expectation failed: relay1 = 1 (was 0) at 00:00:06.000 (08/04/2009 22:15:54)\n";
  const Case cases[] = {
      {"correct", "switch.bas", "--ci", "--for=7s", 0, "1 expectation, 1 passed, 0 failed\n"},
      {"correct, ending at the expectation", "switch.bas", "--ci", "--for=6s", 0,
       "1 expectation, 1 passed, 0 failed\n"},
      {"broken", "switch_broken.bas", "--ci", "--for=7s", 1, failure + "1 expectation, 0 passed, 1 failed\n"},
      {"broken, without --ci", "switch_broken.bas", "--no-pause", "--for=7s", 0,
       failure + "1 expectation, 0 passed, 1 failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run({"--fast", c.mode, c.limit, scenario_option(scenario), fixture(c.program)});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(program_output(o.out), "");
    EXPECT_EQ(o.pauses, 0);
  }
}

TEST_F(BenchScenario, EventsAfterTheEndAreReportedAsNotReached) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string scenario;
    int status;
    std::vector<int> unreached_lines;  // lines reported as not reached
    const char* summary;
  };
  const Case cases[] = {
      {"the limit comes first", {"--for=5s", fixture("switch.bas")},
       "at 5s set input1 = 1\nat 6s expect relay1 = 1\n", 1, {2}, "1 expectation, 0 passed, 1 failed"},
      {"END comes first", {fixture("hello.bas")}, "at 5s set input1 = 1\nat 6s expect relay1 = 1\n", 1, {1, 2},
       "1 expectation, 0 passed, 1 failed"},
      {"only a stimulus is left", {"--for=2s", fixture("switch.bas")},
       "at 1s expect relay1 = 0\nat 1h set input1 = 1\n", 0, {2}, "1 expectation, 1 passed, 0 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scenario = write_file("late.scenario", c.scenario);
    std::vector<std::string> words = {"--fast", "--ci", scenario_option(scenario)};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome o = run(words);
    EXPECT_EQ(o.status, c.status);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), c.unreached_lines.size() + 1) << o.err;
    for (size_t i = 0; i < c.unreached_lines.size(); i++) {
      const std::string where = scenario + ":" + std::to_string(c.unreached_lines[i]) + ": ";
      EXPECT_EQ(lines[i].rfind(where, 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find("not reached"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines.back(), c.summary);
  }
}

TEST_F(BenchScenario, EndExpectationsAreCheckedHoweverTheRunEnds) {
  // Every program sets a to 1 first; the second expectation fails at the
  // moment the run ended.
  const std::string scenario = write_file("end.scenario", "at end expect a = 1\nat end expect a = 2\n");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::pair<int64_t, int>> keys;
    int status;
    std::string ended;  // the start of the moment in the failure
  };
  const Case cases[] = {
      {"END", {fixture("hello.bas")}, {}, 1, "00:00:00.000"},
      {"a time limit", {"--fast", "--for=2s", fixture("spin.bas")}, {}, 1, "00:00:02.000"},
      // ESC is read once the counter has moved one second: the run measured
      // all of it.
      {"ESC", {fixture("spin.bas")}, {{kFrequency, 27}}, 1, "00:00:01.000"},
      {"a run-time error", {fixture("failing.bas")}, {}, 3, "00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"--ci", scenario_option(scenario)};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome o = run(words, c.keys);
    EXPECT_EQ(o.status, c.status);
    std::vector<std::string> lines = lines_of(o.err);
    // Under --ci a run-time error is told first, with the failing line.
    if (c.status == 3) {
      ASSERT_GE(lines.size(), 3u) << o.err;
      EXPECT_EQ(lines[lines.size() - 3],
                fixture("failing.bas") + ":3:1: error: the statement failed; the device shows an empty message (run time " +
                    c.ended + ")");
      lines.erase(lines.begin(), lines.end() - 2);
    }
    ASSERT_EQ(lines.size(), 2u) << o.err;
    EXPECT_EQ(lines[0].rfind(scenario + ":2: expectation failed: a = 2 (was 1) at " + c.ended, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "2 expectations, 1 passed, 1 failed");
  }
}

TEST_F(BenchScenario, OutputExpectationsWatchWhatTheRunPrints) {
  // printer.bas prints "tick" and then "tock" at about 3 s, and nothing
  // else; the run lasts 4 s.
  struct Case {
    const char* line;
    bool holds;
    const char* when;  // the moment of a failure
  };
  const Case cases[] = {
      {"at 2s expect no output \"tick\"", true, ""},
      {"at 2s expect output \"tick\"", false, "00:00:02.000"},
      {"at 3.5s expect output \"tick\"", true, ""},
      {"at 3.5s expect output \"ticktock\"", true, ""},  // two PRINT statements
      {"at 3.5s expect output \"kto\"", true, ""},
      {"at end expect output \"tock\"", true, ""},
      {"at end expect no output \"tock\"", false, "00:00:04.000"},
      {"at end expect output \"tick tock\"", false, "00:00:04.000"},
      {"at end expect output \"TICK\"", false, "00:00:04.000"},
      {"at end expect output \"tock\"   # a comment", true, ""},
      {"at end expect no output \"#tick\"", true, ""},  // no comment inside the quotes
      {"at end expect no output \"Loading file\"", true, ""},  // only the run's own output counts
      {"at end expect no output \"printer.bas\"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string scenario = write_file("output.scenario", std::string(c.line) + "\n");
    const Outcome o = run({"--fast", "--ci", "--for=4s", scenario_option(scenario), fixture("printer.bas")});
    EXPECT_EQ(program_output(o.out), "ticktock");
    if (c.holds) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, "1 expectation, 1 passed, 0 failed\n");
    } else {
      EXPECT_EQ(o.status, 1);
      // The report's own lines, without the output's tail under them.
      std::vector<std::string> lines;
      for (const std::string& line : lines_of(o.err)) {
        if (line.rfind("  ", 0) != 0) lines.push_back(line);
      }
      ASSERT_EQ(lines.size(), 2u) << o.err;
      EXPECT_EQ(lines[0].rfind(scenario + ":1: expectation failed: ", 0), 0u) << lines[0];
      const std::string at = std::string(" at ") + c.when + " (08/04/2009 22:15:";
      EXPECT_NE(lines[0].find(at), std::string::npos) << lines[0];
      EXPECT_EQ(lines[1], "1 expectation, 0 passed, 1 failed");
    }
  }
}

TEST_F(BenchScenario, OutputTextIsFoundAcrossStatementsAndAfterFalseStarts) {
  // The output is "abababac\n", in four statements: "ababac" begins at its
  // third character, after a start at the first that fails at the sixth.
  const std::string program =
      write_file("pieces.bas", "print \"ab\"\nprint \"ab\"\nprint \"abac\"\nprint newline\nend\n");
  struct Case {
    const char* line;
    bool holds;
  };
  const Case cases[] = {
      {"at end expect output \"ababac\"", true},
      {"at end expect output \"bac\\n\"", true},  // \n is a line feed
      {"at end expect output \"abacab\"", false},
      {"at end expect no output \"babab\"", false},
      {"at end expect no output \"abac\\t\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string scenario = write_file("pieces.scenario", std::string(c.line) + "\n");
    const Outcome o = run({"--ci", scenario_option(scenario), program});
    EXPECT_EQ(program_output(o.out), "abababac\n");
    EXPECT_EQ(o.status, c.holds ? 0 : 1);
    EXPECT_EQ(lines_of(o.err).back(),
              c.holds ? "1 expectation, 1 passed, 0 failed" : "1 expectation, 0 passed, 1 failed");
  }
}

TEST_F(BenchScenario, OutputExpectationsLeaveTheConsoleCaptureInPlace) {
  const std::string scenario = write_file("output.scenario", "at end expect output \"tock\"\n");
  std::string words[] = {"basic", "--fast", "--ci", "--for=4s", scenario_option(scenario), fixture("printer.bas")};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(),
                  words[5].data(), nullptr};
  testing_support::install_scripted_host(kFrequency, kAdvance);
  basic::restore_start_state();
  testing_support::capture();
  ::testing::internal::CaptureStderr();
  const int status = basic::run_testbench(6, argv);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "1 expectation, 1 passed, 0 failed\n");
  EXPECT_EQ(program_output(testing_support::captured()), "ticktock");
  basic::out_printf("after");
  EXPECT_EQ(testing_support::captured().substr(testing_support::captured().size() - 5), "after");
}

TEST_F(BenchScenario, SetStoresAsLetStores) {
  // Each value is set at the start (with --set, and again with a set line
  // at 0s) and read back before the first step.
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::pair<const char*, const char*>> stored;  // name, value read back
  };
  const Case cases[] = {
      {"a", "-2.5", {{"a", "-2.5"}}},
      {"b", "06:30:00", {{"b", "23400"}}},    // a time: seconds since midnight
      {"c", "08/04/2009", {{"c", "14460"}}},  // a date: days since 1970
      {"relay1", "258", {{"relay1", "2"}}},   // the low 8 bits
      {"input20", "511", {{"input20", "255"}}},
      {"rmt_relay3", "256", {{"rmt_relay3", "0"}}},
      {"relay2", "3.9", {{"relay2", "3"}}},
      {"count1", "7.9", {{"count1", "7"}}},
      {"count2", "20000000", {{"count2", "16777216"}}},  // counters clamp
      {"et1", "90000", {{"et1", "3600"}, {"ed1", "1"}}},  // event times roll over
      {"et2", "0", {{"et2", "86400"}, {"ed2", "-1"}}},
      {"temp1", "-3.5", {{"temp1", "-3.5"}}},
      {"t0", "2.5", {{"t0", "2.5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    std::string expectations;
    for (const auto& [name, value] : c.stored) expectations += std::string("at 0s expect ") + name + " = " + value + "\n";
    const std::string summary =
        std::to_string(c.stored.size()) + (c.stored.size() == 1 ? " expectation, " : " expectations, ") + std::to_string(c.stored.size()) + " passed, 0 failed\n";

    const std::string expect_only = write_file("expect.scenario", expectations);
    const Outcome by_option = run(
        {"--fast", "--ci", std::string("--set=") + c.name + "=" + c.value, scenario_option(expect_only),
         fixture("hello.bas")});
    EXPECT_EQ(by_option.err, summary);
    EXPECT_EQ(by_option.status, 0);

    const std::string with_set =
        write_file("set.scenario", std::string("at 0s set ") + c.name + " = " + c.value + "\n" + expectations);
    const Outcome by_line = run({"--fast", "--ci", scenario_option(with_set), fixture("hello.bas")});
    EXPECT_EQ(by_line.err, summary);
    EXPECT_EQ(by_line.status, 0);
  }
}

TEST_F(BenchScenario, NamesReachTheVariablesThatLetReaches) {
  // Each name is assigned by the program and checked by the scenario, then
  // set by the scenario and tested by the program's IF.
  const char* names[] = {"a",       "j",        "t0",     "t4",      "et1",    "et9",
                         "ed1",     "ed9",      "extvar0", "extvar4", "count1", "count20",
                         "relay1",  "relay20",  "input1", "input20", "temp1",  "temp20",
                         "ana1",    "ana20",    "rmt_relay1", "rmt_relay20"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string n = name;
    const std::string assigning = write_file("assign.bas", "let " + n + " = 7\nend\n");
    const std::string checking = write_file("check.scenario", "at end expect " + n + " = 7\n");
    const Outcome assigned = run({"--ci", scenario_option(checking), assigning});
    EXPECT_EQ(assigned.err, "1 expectation, 1 passed, 0 failed\n");

    const std::string testing = write_file("test.bas", "if " + n + " = 9\nprint \"seen\"\nendif\nend\n");
    const Outcome set = run({"--ci", "--set=" + n + "=9", testing});
    EXPECT_EQ(program_output(set.out), "seen");
    EXPECT_EQ(set.status, 0);
  }
}

TEST_F(BenchScenario, ExpectationsCompareAsIfCompares) {
  struct Case {
    const char* expectation;
    bool holds;
  };
  const Case cases[] = {
      {"temp1 = 20.5", true},  {"temp1 = 20.4", false}, {"temp1 < 21", true},   {"temp1 < 20.5", false},
      {"temp1 > 20", true},    {"temp1 > 20.5", false}, {"temp1 <= 20.5", true}, {"temp1 <= 20.4", false},
      {"temp1 >= 20.5", true}, {"temp1 >= 20.6", false}, {"temp1 <> 20", true},  {"temp1 <> 20.5", false},
      {"temp1=20.5", true},    {"temp1<>20.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectation);
    const std::string scenario = write_file("compare.scenario", std::string("at 1s expect ") + c.expectation + "\n");
    const Outcome o = run({"--fast", "--ci", "--for=2s", "--set=temp1=20.5", scenario_option(scenario),
                           fixture("spin.bas")});
    if (c.holds) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.err, "1 expectation, 1 passed, 0 failed\n");
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(lines_of(o.err).size(), 2u) << o.err;
      EXPECT_NE(o.err.find(" (was 20.5) at 00:00:01.000 (08/04/2009 22:15:49)\n"), std::string::npos) << o.err;
    }
  }
}

TEST_F(BenchScenario, ManyWindowsOnOneCountingPointAreEachJudgedByTheirOwnComparison) {
  // a counts up by one a pass (three steps); the windows on it differ by
  // operator and constant, so that each is decided by the value where its
  // own comparison turns.
  const std::string program = write_file("count.bas", "do\n  let a = a + 1\nloop\nend\n");
  struct Case {
    const char* line;
    bool holds;
  };
  const Case cases[] = {
      {"at 0s expect a = 100 within 1s", true},      {"at 0s expect a < 0 within 1s", false},
      {"at 0s expect a > 5000 within 1s", false},    {"at 0s expect a >= 1000 within 1s", true},
      {"at 0s expect a <> 0 within 1s", true},       {"at 0s expect a = 0.5 within 1s", false},
      {"at 0s expect a <= -1 within 1s", false},     {"at 0s expect a > 1500 within 1s", true},
      {"from 10ms to +1s expect a >= 1", true},      {"from 10ms to +1s expect a < 100", false},
      {"from 10ms to +1s expect a <> 500", false},   {"from 10ms to +1s expect a = 0", false},
      {"from 10ms to +1s expect a <= 5000", true},   {"from 10ms to +1s expect a > -1", true},
      {"from 10ms to +1s expect a > 5", true},       {"from 10ms to +1s expect a < 3000", true},
      {"at 0s wait until a >= 300 within 1s", true}, {"+0s expect a >= 300", true},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  const std::string scenario = write_file("windows.scenario", text);
  const Outcome o = run({"--fast", "--ci", "--for=2s", scenario_option(scenario), program});
  int failures = 0;
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].line);
    const bool failed = o.err.find(scenario + ":" + std::to_string(i + 1) + ": expectation failed") != std::string::npos;
    EXPECT_EQ(failed, !cases[i].holds) << o.err;
    failures += failed ? 1 : 0;
  }
  EXPECT_NE(o.err.find("18 expectations, " + std::to_string(18 - failures) + " passed"), std::string::npos) << o.err;
  // A from-to fails at the step its comparison turns: a < 100 at the pass that makes a 100.
  EXPECT_NE(o.err.find(scenario + ":10: expectation failed: a < 100 from 10ms to +1s (was 100)"), std::string::npos)
      << o.err;
}

TEST_F(BenchScenario, SetValuesAreSeenByTheFirstStep) {
  const std::string program = write_file("first.bas", "if a = 5\nprint \"five\"\nendif\nend\n");
  EXPECT_EQ(program_output(run({"--ci", "--set=a=5", program}).out), "five");
  EXPECT_EQ(program_output(run({"--ci", "--set=a=4", program}).out), "");
  // Decimal forms within single precision are taken; with no expectation
  // there is no summary.
  for (const char* word : {"--set=a=5", "--set=a=+5", "--set=a=5.", "--set=a=5.0", "--set=a=0.5e1", "--set=a=500E-2",
                           "--set=a=5e0"}) {
    SCOPED_TRACE(word);
    const Outcome o = run({"--ci", word, program});
    EXPECT_EQ(program_output(o.out), "five");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

TEST_F(BenchScenario, ValuesAtTheEndsOfSinglePrecision) {
  const std::string program = write_file("big.bas", "end\n");
  const std::string scenario =
      write_file("big.scenario", "at 0s set a = 3.4e38\nat end expect a > 3.3e38\nat 0s set b = 1e39\n");
  const Outcome o = run({"--ci", scenario_option(scenario), program});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, scenario + ":3: error: '1e39' is not a value\n") << o.err;
}

TEST_F(BenchScenario, TimesAreOffsetsOrMomentsOfTheClock) {
  // Every expectation fails: its report shows when it was checked.
  struct Case {
    const char* time;
    std::vector<std::string> start;  // the date and time words
    const char* limit;
    const char* shown;  // the offset and the clock
  };
  const Case cases[] = {
      {"0s", {}, "--for=1s", "00:00:00.000 (08/04/2009 22:15:48)"},
      {"250ms", {}, "--for=1s", "00:00:00.250 (08/04/2009 22:15:48)"},
      {"1.5s", {}, "--for=2s", "00:00:01.500 (08/04/2009 22:15:49)"},
      {"2m", {}, "--for=2m1s", "00:02:00.000 (08/04/2009 22:17:48)"},
      {"1m0.5s", {}, "--for=2m", "00:01:00.500 (08/04/2009 22:16:48)"},
      {"08/04/2009 22:16:18", {}, "--for=31s", "00:00:30.000 (08/04/2009 22:16:18)"},  // 30 s after the default start
      {"06/01/2009 10:00:05", {"06/01/2009", "10:00:00"}, "--for=6s", "00:00:05.000 (06/01/2009 10:00:05)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::string scenario = write_file("times.scenario", std::string("at ") + c.time + " expect a = 2\n");
    std::vector<std::string> words = {"--fast", "--ci", c.limit, scenario_option(scenario), fixture("spin.bas")};
    words.insert(words.end(), c.start.begin(), c.start.end());
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 1);
    const std::string expected = scenario + ":1: expectation failed: a = 2 (was " +
                                 (std::string(c.time) == "0s" ? "0" : "1") + ") at " + c.shown + "\n" +
                                 "1 expectation, 0 passed, 1 failed\n";
    EXPECT_EQ(o.err, expected);
  }
}

TEST_F(BenchScenario, ScenariosGivenMoreThanOnceAreMergedByTime) {
  const std::string stimulus = write_file("stimulus.scenario", "# the switch\nat 5s set input1 = 1\n");
  const std::string checks = write_file("checks.scenario", "at 6s expect relay1 = 1\nat 4s expect relay1 = 0\n");
  const std::vector<std::string> words = {"--fast", "--ci", "--for=7s", scenario_option(stimulus),
                                          scenario_option(checks)};

  std::vector<std::string> correct = words;
  correct.push_back(fixture("switch.bas"));
  const Outcome passing = run(correct);
  EXPECT_EQ(passing.status, 0);
  EXPECT_EQ(passing.err, "2 expectations, 2 passed, 0 failed\n");

  std::vector<std::string> broken = words;
  broken.push_back(fixture("switch_broken.bas"));
  const Outcome failing = run(broken);
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err, checks + ":1: expectation failed: relay1 = 1 (was 0) at 00:00:06.000 (08/04/2009 22:15:54)\n" +
                             "2 expectations, 1 passed, 1 failed\n");
}

TEST_F(BenchScenario, MomentsFollowTheStartWords) {
  const std::string scenario =
      write_file("moments.scenario", "at 06/01/2009 10:00:05 set input1 = 1\nat 06/01/2009 10:00:06 expect relay1 = 1\n");
  const Outcome o = run({"--fast", "--ci", "--for=7s", scenario_option(scenario), fixture("switch.bas"), "06/01/2009",
                         "10:00:00"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "1 expectation, 1 passed, 0 failed\n");
}

TEST_F(BenchScenario, ScenarioFilesWithCrLfLinesAndCommentsAreRead) {
  const std::string scenario = write_file(
      "crlf.scenario", "# the switch\r\n\r\n   \r\nat 5s set input1 = 1   # on\r\nat 6s expect relay1 = 1\r\n");
  const Outcome o = run({"--fast", "--ci", "--for=7s", scenario_option(scenario), fixture("switch_broken.bas")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, scenario + ":5: expectation failed: relay1 = 1 (was 0) at 00:00:06.000 (08/04/2009 22:15:54)\n" +
                       "1 expectation, 0 passed, 1 failed\n");
}

TEST_F(BenchScenario, EveryBadLineIsReportedAndTheRunDoesNotStart) {
  struct Case {
    const char* line;
    const char* mentions;  // a word of the message
  };
  const Case cases[] = {
      {"relay1 = 1", "at"},  // no time (a line "set ..." before the timed lines is a header)
      {"frobnicate 3", "always"},  // the unknown line's message lists the lines of their own too
      {"frobnicate 3", "explore"},
      {"frobnicate 3", "compare"},
      {"at", "time"},
      {"at soon set a = 1", "soon"},
      {"at 1.5 set a = 1", "1.5"},  // a time needs its unit
      {"at -1s set a = 1", "-1s"},
      {"at 08/04/2009 noon set a = 1", "noon"},
      {"at 01/01/2000 00:00:00 set a = 1", "before"},  // before the start
      {"at end set a = 1", "end"},
      {"at 1s set a", "NAME = VALUE"},
      {"at 1s set a < 1", "NAME = VALUE"},
      {"at 1s set zz = 1", "zz"},
      {"at 1s set time = 1", "time"},  // the clock is no name of a scenario
      {"at 1s set relay21 = 1", "relay21"},
      {"at 1s set t5 = 1", "t5"},
      {"at 1s set et0 = 1", "et0"},
      {"at 1s set extvar5 = 1", "extvar5"},
      {"at 1s set count0 = 1", "count0"},
      {"at 1s set a = x", "'x'"},
      {"at 1s set a = 1 2", "NAME = VALUE"},  // one word each
      {"at 1s set a b = 1", "NAME = VALUE"},
      {"at 1s poke a = 1", "set"},
      {"at 1s", "set"},
      {"at 1s expect no relay1 = 1", "output"},
      {"at 1s expect output tick", "quotes"},
      {"at 1s expect output \"tick", "quotes"},
      {"at 1s expect output \"tick\" now", "after"},
      {"at 1s expect output \"\"", "empty"},
      {"at 1s expect relay1", "OP"},
      {"at 1s expect zz = 1", "zz"},
      {"at 1s expect a == 1", "=="},
      {"at 1s expect a => 1", "=>"},
      {"at 1s expect a >< 1", "><"},
      {"at 1s expect a = x", "'x'"},
      {"at 1s expect a = 1 0", "OP"},
      {"at 1s expect a < = 1", "OP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string scenario =
        write_file("bad.scenario", std::string("# the line after a blank one\n\n") + c.line + "\nat 1s expect a = 1\n");
    for (const char* mode : {"--ci", "--no-pause"}) {
      SCOPED_TRACE(mode);
      const Outcome o = run({"--fast", mode, scenario_option(scenario), fixture("hello.bas")});
      EXPECT_EQ(o.status, std::string(mode) == "--ci" ? 2 : 0);
      const std::vector<std::string> lines = lines_of(o.err);
      ASSERT_EQ(lines.size(), 1u) << o.err;
      const std::string where = scenario + ":3: error: ";
      EXPECT_EQ(lines[0].rfind(where, 0), 0u) << lines[0];
      EXPECT_GT(lines[0].size(), where.size());
      EXPECT_NE(lines[0].find(c.mentions, where.size()), std::string::npos) << lines[0];
      EXPECT_EQ(o.out.find("Running program"), std::string::npos);
      EXPECT_EQ(o.out.find("hello"), std::string::npos);
    }
  }
}

TEST_F(BenchScenario, EveryBadLineOfEveryFileIsReported) {
  const std::string first = write_file("first.scenario", "at 1s set zz = 1\nat 1s expect a = 1\nat 2s poke a\n");
  const std::string second = write_file("second.scenario", "\n\nat x set a = 1\n");
  const Outcome o = run({"--fast", "--ci", scenario_option(first), scenario_option(second), fixture("hello.bas")});
  EXPECT_EQ(o.status, 2);
  const std::vector<std::string> lines = lines_of(o.err);
  ASSERT_EQ(lines.size(), 3u) << o.err;
  EXPECT_EQ(lines[0].rfind(first + ":1: error: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(first + ":3: error: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind(second + ":3: error: ", 0), 0u) << lines[2];
  EXPECT_EQ(o.out.find("Running program"), std::string::npos);
}

TEST_F(BenchScenario, MissingScenarioFileStopsTheRun) {
  const std::string missing = ::testing::TempDir() + "bench_no_such.scenario";
  const Outcome o = run({"--fast", "--ci", scenario_option(missing), fixture("hello.bas")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
  EXPECT_EQ(o.err.rfind(missing + ": error: ", 0), 0u) << o.err;
  EXPECT_EQ(o.out.find("Running program"), std::string::npos);
}

}  // namespace
