// The test bench: virtual time (--fast), time limits (--for, --until),
// scenarios of timed stimulus and expectations (--scenario, --set), the
// unattended mode and its exit statuses (--ci, --no-pause), the checker
// (--check) and the trace (--trace). Whole runs go through run_testbench
// in-process with the scripted host, standard output and standard error
// captured; the programs and scenarios live under tests/testbench/, and the
// variants that a test needs are written to temporary files.
//
// Virtual time in numbers: the counter runs at 10^9 ticks per second, a
// step period is 160000 ticks (0.16 ms), and pass p of the run loop runs
// step p (the first pass, p = 0, measures nothing and never steps). So
// 6250 steps make a second and 625 steps a tenth; after pass p the run has
// lasted p step periods, and the clock and the timers change right after
// steps 6250k and 625k.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "testbench/testbench.h"
#include "testbench/clock_words.h"
#include "calendar/calendar.h"
#include "state/console.h"
#include "driver/driver.h"
#include "host/host.h"
#include "state/state.h"
#include "support.h"

namespace {

using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::script;

// ---- Fixtures ----

// A file under tests/testbench/.
std::string fixture(const std::string& name) {
  // The directory is cut out of __FILE__ up to and including its last slash, so
  // "tests/test_testbench.cpp" gives "tests/". Without a slash find_last_of returns npos, npos + 1
  // wraps to 0, and the path simply begins with "testbench/".
  const std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "testbench/" + name;
}

// The scripted host of every run: 10 MHz, 800 ticks per reading and two
// readings a pass, so that a real-time run (without --fast) measures one
// step period per pass and steps on every pass after the first, exactly
// like a --fast run.
constexpr int64_t kFrequency = 10000000;
// Two readings of 800 ticks make 1600 ticks a pass, and 1600 / 10000000 s is 0.16 ms, one step
// period. Change one constant without the other and runs without --fast no longer step once a
// pass, so the moments they are expected to end at shift.
constexpr int64_t kAdvance = 800;

// What a run left behind.
// Whether a line of standard error is the trace of a step:
// "[+SECONDS.mmm] LINE: text" (a change shows a name, not a number).
bool is_step_trace(const std::string& line) {
  // rfind with position 0 can match only at the very start, so it is a prefix test that does not
  // search the rest of the line.
  if (line.rfind("[+", 0) != 0) return false;
  const size_t close = line.find("] ");
  // The size is tested before the index, so a line that ends right after "] " is rejected and not
  // read past its end. In "[+0.000] 1: end" the bracket is at 7 and the character at 9 is '1', a
  // step; in "[+0.000] a: 0.000000 -> 5.000000" it is 'a', a change.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] >= '0' && line[close + 2] <= '9';
}

// Standard error without the lines of the trace.
std::string without_trace(const std::string& err) {
  // The text is rebuilt line by line with a line feed after each, so the result can be compared
  // byte for byte with the standard error of an untraced run.
  std::string kept;
  for (const std::string& line : lines_of(err)) {
    // Step lines and change lines both begin with "[+", so this one prefix drops the whole trace
    // and keeps reports and summaries.
    if (line.rfind("[+", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// What the program itself printed: the output between the start message
// and the two line breaks of the common exit.
std::string program_output(const std::string& out) {
  // The four line feeds belong to the start message; matching all of them keeps them out of the
  // program's output.
  const std::string start = "Press ESC to quit.\n\n\n\n";
  const size_t at = out.find(start);
  // The marker keeps a run that was refused before it started from looking like a program that
  // printed nothing, for which the result is "".
  if (at == std::string::npos) return "<no run>";
  std::string rest = out.substr(at + start.size());
  // Only one pair of line breaks is taken off, the one the exit adds. A program that ends its own
  // output with a line feed keeps it: "abababac\n" followed by the exit's two comes back as
  // "abababac\n".
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\n\n") == 0) rest.resize(rest.size() - 2);
  return rest;
}

// The fixture ties every run to the same scripted clock. Tests give only the words and, where
// needed, the keys, so two runs with the same words follow the same schedule and their outputs can
// be compared directly.
class BenchTest : public testing_support::RunFixture {
 protected:
  BenchTest() : RunFixture("bench_") {}

  // Runs basic with the words (word 0 is added) from the start state, on
  // the scripted host with the given keys, and captures both streams.
  Outcome run(const std::vector<std::string>& words, const std::vector<std::pair<int64_t, int>>& keys = {}) {
    // A key is a pair of a counter value in ticks and a key code: {kFrequency, 27} is ESC,
    // available once the counter has moved one second.
    return testing_support::run_words(words, kFrequency, kAdvance, keys);
  }
};

// The suites, one per part of the bench.
class BenchRun : public BenchTest {};
class BenchScenario : public BenchTest {};
class BenchOptions : public BenchTest {};
class BenchStatus : public BenchTest {};
class BenchCheck : public BenchTest {};
class BenchTrace : public BenchTest {};

// Name and value are joined into one word, since an option's value is taken only after "=" and not
// from the word that follows.
std::string scenario_option(const std::string& path) { return "--scenario=" + path; }

// ---- Deterministic runs ----

TEST_F(BenchRun, SameRunTwiceGivesIdenticalOutputAndTracingChangesNone) {
  // Each case is run four times: twice plain, to compare the runs with each other, and twice with
  // --trace, to compare with the plain run. The expected output is not spelled out here; only the
  // agreement between the runs is checked.
  struct Case {
    const char* name;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"a passing scenario",
       {"--fast", "--ci", "--for=7s", scenario_option(fixture("switch.scenario")), fixture("switch.bas")}},
      {"a failing scenario",
       {"--fast", "--ci", "--for=7s", scenario_option(fixture("switch.scenario")), fixture("switch_broken.bas")}},
      {"a printing program", {"--fast", "--ci", "--for=4s", fixture("printer.bas")}},
      {"a blinker", {"--fast", "--ci", "--for=5s", "--set=count2=9", fixture("blinker.bas")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome first = run(c.words);
    const Outcome second = run(c.words);
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, first.err);

    std::vector<std::string> traced_words = c.words;
    // The words are copied first, so c.words stays without --trace and the plain runs remain the
    // reference.
    traced_words.insert(traced_words.begin(), "--trace");
    const Outcome traced = run(traced_words);
    const Outcome traced_again = run(traced_words);
    EXPECT_EQ(traced.status, first.status);
    EXPECT_EQ(traced.out, first.out);
    EXPECT_EQ(without_trace(traced.err), first.err);
    // Without this line the comparison above would also hold if --trace printed nothing at all,
    // since there would be no lines to filter out.
    EXPECT_NE(traced.err, first.err);  // the trace is there
    EXPECT_EQ(traced_again.err, traced.err);
  }
}

// Steps are counted through the trace, which writes one line for each of them. A pass that failed
// to step, or one that stepped twice, would move the count away from 6250.
TEST_F(BenchRun, FastRunStepsOnEveryPassAfterTheFirst) {
  // One second of simulated time is 6250 passes that step.
  const Outcome o = run({"--fast", "--ci", "--trace", "--for=1s", fixture("spin.bas")});
  EXPECT_EQ(o.status, 0);
  int steps = 0;
  std::string last;
  for (const std::string& line : lines_of(o.err)) {
    // Lines that report a changed variable carry the same time prefix, but must not count as
    // steps.
    if (!is_step_trace(line)) continue;
    steps++;
    last = line;
  }
  EXPECT_EQ(steps, 6250);
  // The 6250th step comes 6249 * 0.16 ms = 999.84 ms after the first. The trace cuts the time to
  // whole milliseconds, which gives 0.999; rounding would show 1.000.
  EXPECT_EQ(last.substr(0, 9), "[+0.999] ");  // 6249 step periods after the first step
}

// The delays place the setting of the timer at different points of a tenth, because that point
// decides how long the first of the three drops takes. For K = 206, s = 622 and the drops follow
// steps 625, 1250 and 1875, so N = 1875 - 622 = 1253 and a = 1252 / 3 + 1 = 418.
TEST_F(BenchRun, TimerSetToThreeReachesZeroWithin1875StepsAndNotBefore1250) {
  // timer.bas waits K rounds (given with --set=b=K), so that it sets t0 to
  // 3 with step s = 3K + 4, at any place between two tenths. The timers
  // drop after steps 625k, three times to reach 0: N = 1250 to 1874 steps
  // after s. Each round of the counting loop takes three steps and begins
  // with the test of t0, so the program counts a = (N - 1) / 3 + 1 rounds
  // (integer division): at least 417 (N >= 1249) and at most 625
  // (N <= 1875).
  struct Case {
    int delay;    // K
    int steps;    // N: steps from the setting to 0
    int rounds;   // a
  };
  const Case cases[] = {
      {0, 1871, 624},    // s = 4
      {206, 1253, 418},  // s = 622: three steps before a tenth
      {207, 1250, 417},  // s = 625: a tenth right after the setting
      {208, 1872, 624},  // s = 628
      {415, 1251, 417},  // s = 1249: one step before a tenth
      {416, 1873, 625},  // s = 1252
      {624, 1874, 625},  // s = 1876: one step after a tenth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("delay " + std::to_string(c.delay) + ", steps " + std::to_string(c.steps));
    const Outcome o = run({"--fast", "--ci", "--set=b=" + std::to_string(c.delay), fixture("timer.bas")});
    EXPECT_EQ(o.status, 0);
    // The program prints its count as a decimal number. If the run did not start, program_output
    // gives "<no run>" and stof throws, so the test cannot pass on a missing count.
    const float rounds = std::stof(program_output(o.out));
    EXPECT_GE(rounds, 417.0f);
    EXPECT_LE(rounds, 625.0f);
    // The two bounds above state the general promise; this one pins the exact count for the delay.
    // Comparing floats for equality is sound here, since small whole numbers are exact in single
    // precision.
    EXPECT_EQ(rounds, static_cast<float>(c.rounds));
  }
}

// The run lasts 3600.5 s of virtual time, which is 22503125 steps. The half second past the hour
// leaves room for an event at the full hour, and an error of even one step per toggle would have
// thousands of toggles to add up over.
TEST_F(BenchRun, BlinkerTogglesEverySecondForAnHour) {
  const Outcome o = run(
      {"--fast", "--ci", "--for=1h0.5s", scenario_option(fixture("blinker.scenario")), fixture("blinker.bas")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "12 expectations, 12 passed, 0 failed\n");
  EXPECT_EQ(program_output(o.out), "");
}

// Both runs cover 4 s, or 25000 steps. The real-time one gets its steps from the scripted counter
// and the other from virtual time, so equal output shows that --fast changes the pace and not the
// order of what happens.
TEST_F(BenchRun, FastRunPrintsWhatARealTimeRunPrints) {
  // The scripted real-time host steps on every pass too, so both runs
  // follow the same schedule.
  const Outcome real = run({"--no-pause", "--for=4s", fixture("printer.bas")});
  const Outcome fast = run({"--no-pause", "--for=4s", "--fast", fixture("printer.bas")});
  EXPECT_EQ(program_output(real.out), "ticktock");
  // The whole of standard output is compared, start message and exit included, and not just the
  // program's part.
  EXPECT_EQ(fast.out, real.out);
  EXPECT_EQ(fast.err, real.err);
}

// The dump's line of the text's address, with the address left out.
std::string without_address(std::string out) {
  // Only the first address is masked, and a text without the label comes back as it was, so the
  // helper can be applied to runs that print no dump.
  const std::string label = "code pointer = ";
  const size_t at = out.find(label);
  if (at == std::string::npos) return out;
  const size_t end = out.find(' ', at + label.size());
  // The address runs up to the next blank. If there were none, end would be npos, the count would
  // exceed what is left, and erase would stop at the end of the text.
  return out.erase(at + label.size(), end - at - label.size());
}

// Each set of words is run once as it stands and once with --no-cache in front, and status, output
// and standard error must agree. The list mixes passing and failing scenarios, a run-time error, a
// traced run and one without --fast, so that both ways of reading lines meet the same situations.
TEST_F(BenchRun, TheReparseRunPrintsWhatTheDecodedRunPrints) {
  // --no-cache parses every line afresh: the reference of the decoded lines.
  const std::vector<std::vector<std::string>> runs = {
      {"--fast", "--ci", "--for=7s", scenario_option(fixture("switch.scenario")), fixture("switch.bas")},
      {"--fast", "--ci", "--for=7s", scenario_option(fixture("switch.scenario")), fixture("switch_broken.bas")},
      {"--fast", "--ci", "--for=10m", scenario_option(fixture("blinker.scenario")), fixture("blinker.bas")},
      {"--no-pause", "--for=4s", fixture("printer.bas")},
      {"--fast", "--ci", "--trace", "--for=1s", fixture("spin.bas")},
      {"--fast", "--ci", "--for=3s", fixture("failing.bas")},
      {"--fast", "--ci", "--for=30s", scenario_option(fixture("clock.scenario")), fixture("clock.bas")},
  };
  for (const std::vector<std::string>& words : runs) {
    SCOPED_TRACE(words.back());
    std::vector<std::string> reference = words;
    reference.insert(reference.begin(), "--no-cache");
    const Outcome decoded = run(words);
    const Outcome reparsed = run(reference);
    EXPECT_EQ(reparsed.status, decoded.status);
    // Each run loads the text anew: only its address may differ.
    EXPECT_EQ(without_address(reparsed.out), without_address(decoded.out));
    // Standard error is compared without any masking. For the spin.bas case it holds the whole
    // trace, so the two runs must agree on each step, its line number and its time.
    EXPECT_EQ(reparsed.err, decoded.err);
  }
  const Outcome help = run({"--help"});
  EXPECT_NE(help.out.find("--no-cache"), std::string::npos);
}

// The run is given 60 s, but the key is there from tick 0. The test needs an expectation that
// fails, since its report is what shows the moment the run ended.
TEST_F(BenchRun, EscStillEndsAFastRun) {
  // The keyboard is polled less often than every pass, but it is polled:
  // the ESC waiting at the start ends the run long before its limit.
  const std::string scenario = write_file("esc.scenario", "at end expect a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--for=60s", scenario_option(scenario), fixture("spin.bas")}, {{0, 27}});
  // ESC is echoed to the output, so the character 27 is all that appears between the start message
  // and the exit.
  EXPECT_EQ(program_output(o.out), "\x1b");
  // The expected text stops after "00:00:00.", so the milliseconds are left open: the test asks
  // only that the key is noticed within the first second, not at which pass.
  EXPECT_EQ(o.err.rfind(scenario + ":1: expectation failed: a = 1 (was 0) at 00:00:00.", 0), 0u) << o.err;
  // The status comes from the expectation and not from the key: ESC by itself ends a run with 0.
  EXPECT_EQ(o.status, 1);
}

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

// Two expectations on the same variable, one that holds and one that fails, show for each way of
// ending that both were checked and that the values were read after the program had run.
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
  // The status is 1 where the failed expectation is the worst that happened, and 3 where the
  // program itself failed: a run-time error outranks a failed expectation.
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
      // Three lines are the least that is needed: the error, the failed expectation and the
      // summary. The assertion also keeps size() - 3 below from wrapping around, as size() is
      // unsigned.
      ASSERT_GE(lines.size(), 3u) << o.err;
      EXPECT_EQ(lines[lines.size() - 3],
                fixture("failing.bas") + ":3:1: error: the statement failed; the device shows an empty message (run time " +
                    c.ended + ")");
      // Whatever came before the report is dropped, so the checks below apply to this case as they
      // do to the others.
      lines.erase(lines.begin(), lines.end() - 2);
    }
    ASSERT_EQ(lines.size(), 2u) << o.err;
    // Only the start of the line is compared, up to the run's time; the clock in brackets after it
    // is left out.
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

// The program tests its variable in its first statement, so a value that arrived one step late
// would come too late to be printed. The run with 4 is the counterpart: it shows that "five"
// depends on the value.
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

// The events come from two files, and the second lists them out of order. They must run as 4 s, 5
// s, 6 s: checked before the stimulus at 5 s, relay1 is 0 as expected, and only afterwards is it
// 1.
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

// The message carries no line number, since there is no line to point to, and the program is not
// started.
TEST_F(BenchScenario, MissingScenarioFileStopsTheRun) {
  const std::string missing = ::testing::TempDir() + "bench_no_such.scenario";
  const Outcome o = run({"--fast", "--ci", scenario_option(missing), fixture("hello.bas")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
  EXPECT_EQ(o.err.rfind(missing + ": error: ", 0), 0u) << o.err;
  EXPECT_EQ(o.out.find("Running program"), std::string::npos);
}

// ---- Time limits ----

TEST_F(BenchRun, ForAndUntilEndTheRunAtTheirMoment) {
  // spin.bas never ends; the failing end expectation shows when it stopped.
  const std::string scenario = write_file("end.scenario", "at end expect a = 2\n");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* ended;
  };
  const Case cases[] = {
      {"250ms", {"--fast", "--for=250ms"}, "00:00:00.250 (08/04/2009 22:15:48)"},
      {"1m0.5s", {"--fast", "--for=1m0.5s"}, "00:01:00.500 (08/04/2009 22:16:48)"},
      {"in real time", {"--for=2s"}, "00:00:02.000 (08/04/2009 22:15:50)"},
      {"until", {"--fast", "--until=08/04/2009 22:16:18"}, "00:00:30.000 (08/04/2009 22:16:18)"},
      {"until in real time", {"--until=08/04/2009 22:15:50"}, "00:00:02.000 (08/04/2009 22:15:50)"},
      {"until after the start words", {"--fast", "--until=06/01/2009 10:00:02", "06/01/2009", "10:00:00"},
       "00:00:02.000 (06/01/2009 10:00:02)"},
      {"until before for", {"--fast", "--for=10s", "--until=08/04/2009 22:15:53"}, "00:00:05.000 (08/04/2009 22:15:53)"},
      {"for before until", {"--fast", "--until=08/04/2009 22:15:53", "--for=3s"}, "00:00:03.000 (08/04/2009 22:15:51)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"--ci", scenario_option(scenario), fixture("spin.bas")};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, scenario + ":1: expectation failed: a = 2 (was 1) at " + c.ended + "\n" +
                         "1 expectation, 0 passed, 1 failed\n");
    // It ends like ESC, without the echo: nothing after the start message
    // but the two line breaks of the exit.
    EXPECT_EQ(program_output(o.out), "");
    EXPECT_EQ(o.out.substr(o.out.size() - 6), "\n\n\n\n\n\n");
  }
}

// The first word names exactly the start, 22:15:48, and is refused like an earlier one: a limit
// must lie after the start, as a run that ends at its beginning would do nothing.
TEST_F(BenchRun, UntilBeforeTheStartIsAUsageError) {
  for (const char* until : {"--until=08/04/2009 22:15:48", "--until=08/04/2009 22:00:00"}) {
    SCOPED_TRACE(until);
    const Outcome o = run({"--fast", "--ci", until, fixture("spin.bas")});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
    EXPECT_NE(o.err.find("--until"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("Running program"), std::string::npos);
  }
}

// ---- Options ----

TEST_F(BenchOptions, BadOptionsGiveOneLineNamingTheOption) {
  struct Case {
    const char* word;
    const char* named;
    bool last = false;  // the word ends the command line
  };
  const Case cases[] = {
      {"--bogus", "--bogus"},
      {"-x", "-x"},  // a word that begins with "-" is an option, never a file
      {"-j", "-j"},  // without --test
      {"--for", "--for", true},  // a value comes after "=" or as the next word: none is there
      {"--until", "--until", true},
      {"--scenario", "--scenario", true},
      {"--set", "--set", true},
      {"--for=", "--for"},
      {"--for=10x", "--for"},
      {"--for=1.5", "--for"},
      {"--for=s", "--for"},
      {"--until=yesterday", "--until"},
      {"--until=08/04/2009", "--until"},
      {"--until=8/4/2009 22:15:50", "--until"},
      {"--scenario=", "--scenario"},
      {"--set=a", "--set"},
      {"--fast=1", "--fast"},
      {"--ci=yes", "--ci"},
      {"--no-pause=1", "--no-pause"},
      {"--check=1", "--check"},
      {"--trace=on", "--trace"},
      {"--help=1", "--help"},
      {"--version=2", "--version"},
      // The panel's options.
      {"--panel=1", "--panel"},
      {"--break", "--break", true},
      {"--break=0", "--break"},
      {"--break=2x", "--break"},
      {"--break=3", "--break"},  // without --panel
      {"--break-when", "--break-when", true},
      {"--break-when=a", "--break-when"},
      {"--break-when=zz>1", "--break-when"},
      {"--break-when=a=>1", "--break-when"},
      {"--break-when=a>1", "--break-when"},  // without --panel
  };
  struct Mode {
    std::vector<std::string> before;
    std::vector<std::string> after;
    int status;
  };
  const Mode modes[] = {
      {{"--ci"}, {}, 2},
      {{}, {"--ci"}, 2},  // the flag counts after the bad option too
      {{"--check"}, {}, 2},
      {{}, {"--check"}, 2},
      {{}, {}, 2},  // a bad command line is a usage error without --ci too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(mode.before.empty() ? (mode.after.empty() ? "alone" : mode.after[0] + " after")
                                       : mode.before[0] + " before");
      std::vector<std::string> words = mode.before;
      if (!c.last) words.push_back(c.word);
      if (c.last) words.push_back(fixture("hello.bas"));
      words.insert(words.end(), mode.after.begin(), mode.after.end());
      words.push_back(c.last ? std::string(c.word) : fixture("hello.bas"));
      const Outcome o = run(words);
      EXPECT_EQ(o.status, mode.status);
      const std::vector<std::string> lines = lines_of(o.err);
      ASSERT_EQ(lines.size(), 1u) << o.err;
      EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
      EXPECT_EQ(o.out.find("hello"), std::string::npos);
      EXPECT_EQ(o.pauses, 0);
    }
  }
}

// The option has the right shape in most of these, so it is the name or the value that must be
// refused. Notations a C number parser would take, such as 0x10, inf, nan and 5f, are refused as
// well.
TEST_F(BenchOptions, BadSetWordsGiveOneLineNamingTheOption) {
  for (const char* word : {"--set=zz=1", "--set=a=x", "--set=a<=1", "--set=relay21=1",
                           // beyond single precision, and what is not a decimal number
                           "--set=a=1e40", "--set=a=-1e39", "--set=a=0x10", "--set=a=inf", "--set=a=nan",
                           "--set=a=1e", "--set=a=.", "--set=a=1.5.2", "--set=a=5f"}) {
    SCOPED_TRACE(word);
    for (const char* mode : {"--ci", "--no-pause"}) {
      SCOPED_TRACE(mode);
      const Outcome o = run({mode, word, fixture("hello.bas")});
      EXPECT_EQ(o.status, 2);  // a bad value on the command line is a usage error with or without --ci
      EXPECT_EQ(o.pauses, 0);
      const std::vector<std::string> lines = lines_of(o.err);
      ASSERT_EQ(lines.size(), 1u) << o.err;
      EXPECT_NE(lines[0].find("--set"), std::string::npos) << lines[0];
      EXPECT_EQ(o.out.find("Running program"), std::string::npos);
    }
  }
}

// Answers that were asked for go to standard output and count as success, so standard error stays
// empty and nothing waits for a key. The banner of a normal run is not printed either.
TEST_F(BenchOptions, HelpAndVersionAnswerOnStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.pauses, 0);
  EXPECT_EQ(help.out.find("Velk Basic Interpreter"), std::string::npos);
  for (const char* option :
       {"--fast", "--for=", "--until=", "--scenario=", "--set=", "--ci", "--no-pause", "--check", "--trace",
        "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Where the clock starts without a date, and every status of --ci.
  EXPECT_NE(help.out.find("08/04/2009 22:15:48"), std::string::npos) << help.out;
  for (const char* status : {"0 passed", "1 expectation failed", "2 syntax", "3 run-time error", "5 a write"}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  // --help answers without running, wherever it stands.
  const Outcome help_later = run({fixture("hello.bas"), "--ci", "--help"});
  // The file and --ci before --help make no difference: the text is the same to the byte, so
  // hello.bas was neither loaded nor run.
  EXPECT_EQ(help_later.status, 0);
  EXPECT_EQ(help_later.out, help.out);

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.pauses, 0);
  EXPECT_EQ(lines_of(version.out).size(), 1u) << version.out;
  EXPECT_NE(version.out.find("1.3"), std::string::npos) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

TEST_F(BenchOptions, UsageWithoutAFileIsUnchanged) {
  const std::string usage =
      "\n\nVelk Basic Interpreter V1.3\n"
      "\nUsage: basic <filename> <mm/dd/yyyy> <hh:mm:ss>\n"
      "\nSpecifying the date and time is optional, but useful for some testing.\n"
      "If the date and time is not specified, then the date and time of the\n"
      "computer will be used.\n\n";
  const Outcome plain = run({});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.pauses, 1);
  EXPECT_EQ(plain.out.substr(0, usage.size()), usage);
  const Outcome ci = run({"--ci"});
  EXPECT_EQ(ci.status, 2);
  EXPECT_EQ(ci.pauses, 0);
  EXPECT_EQ(ci.out, usage);
  // Standard error says why the bench exits 2.
  EXPECT_NE(ci.err.find("no program to run"), std::string::npos) << ci.err;
}

TEST_F(BenchOptions, AValueComesAfterEqualsOrAsTheNextWord) {
  const std::string file = fixture("clock.bas");
  const std::string scenario = fixture("clock.scenario");
  const Outcome joined = run({"--fast", "--ci", "--scenario=" + scenario, "--for=5s", file, "06/01/2009", "10:00:00"});
  ASSERT_EQ(joined.status, 0) << joined.err;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--fast", "--ci", "--scenario", scenario, "--for", "5s", file, "06/01/2009", "10:00:00"},
        std::vector<std::string>{file, "--for", "5s", "06/01/2009", "--fast", "--scenario", scenario, "--ci", "10:00:00"},
        std::vector<std::string>{"--fast", "--ci", "--scen", scenario, "--for=5s", file, "06/01/2009", "10:00:00"}}) {  // an abbreviation too
    std::string shown;
    for (const std::string& word : words) shown += word + " ";
    SCOPED_TRACE(shown);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, joined.status);
    EXPECT_EQ(o.out, joined.out);
    EXPECT_EQ(o.err, joined.err);
  }
  // A next word that begins with "--" is an option, not a value; an
  // optional value (--trace) comes only after "=".
  const Outcome before_option = run({"--scenario", "--ci", file});
  EXPECT_EQ(before_option.status, 2);
  EXPECT_NE(before_option.err.find("'--scenario' needs a value"), std::string::npos) << before_option.err;
  EXPECT_EQ(before_option.pauses, 0);  // --ci still counts
  const Outcome trace = run({"--fast", "--ci", "--for=1s", "--trace", file});
  EXPECT_EQ(trace.status, 0) << trace.err;
  EXPECT_NE(trace.out.find("\nLoading file " + file + "\n"), std::string::npos);
}

TEST(BenchWords, AWordThatBeginsWithADashTakesTheBench) {
  struct Case {
    std::vector<const char*> words;
    bool bench;
  };
  const Case cases[] = {
      {{"prog.bas"}, false},
      {{"prog.bas", "06/01/2009", "10:00:00"}, false},
      {{"-"}, false},  // a lone dash is a word of its own
      {{"-j", "3", "prog.bas"}, true},
      {{"prog.bas", "-x"}, true},
      {{"--ci", "prog.bas"}, true},
      {{"./-j"}, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("basic")};
    for (const char* word : c.words) argv.push_back(const_cast<char*>(word));
    SCOPED_TRACE(c.words[0]);
    EXPECT_EQ(basic::has_options(static_cast<int>(argv.size()), argv.data()), c.bench);
  }
}

TEST_F(BenchOptions, AMissingScenarioIsAFileNotFound) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--fast", "--ci", "--scenario=" + fixture("absent.scenario")},
        std::vector<std::string>{"--fast", "--ci", "--scenario=" + fixture("absent.scenario"), fixture("hello.bas")},
        std::vector<std::string>{"--explore", fixture("absent.scenario")},
        std::vector<std::string>{"--explore", fixture("absent.scenario"), fixture("hello.bas")}}) {
    SCOPED_TRACE(words[1]);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("absent.scenario: error: file not found"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("no program"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("needs its length"), std::string::npos) << o.err;
  }
}

// Options are picked out wherever they stand, and the words left over keep their order: file,
// date, time. The word "--" in the last arrangement is not itself taken for the file.
TEST_F(BenchOptions, OptionsStandAnywhereAmongThePositionalWords) {
  const std::string file = fixture("clock.bas");
  const std::string scenario = scenario_option(fixture("clock.scenario"));
  const std::vector<std::vector<std::string>> arrangements = {
      {"--fast", "--ci", scenario, file, "06/01/2009", "10:00:00"},
      {file, "06/01/2009", "10:00:00", "--fast", "--ci", scenario},
      {file, "--fast", "06/01/2009", "--ci", "10:00:00", scenario},
      {"--ci", file, "06/01/2009", scenario, "10:00:00", "--fast"},
      {"--fast", "--ci", scenario, "--", file, "06/01/2009", "10:00:00"},
  };
  for (const std::vector<std::string>& words : arrangements) {
    std::string shown;
    for (const std::string& word : words) shown += word + " ";
    SCOPED_TRACE(shown);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 0);
    // The expectations of this scenario hold only if the date and time reached the clock, so the
    // count confirms the positional words beyond the file name.
    EXPECT_EQ(o.err, "2 expectations, 2 passed, 0 failed\n");
    EXPECT_NE(o.out.find("\nLoading file " + file + "\n"), std::string::npos);
  }
}

// The full text of a plain run is fixed here, and the options below must leave it untouched. What
// they have to say goes to standard error or into the status.
TEST_F(BenchOptions, WithoutOptionsTheOutputIsUnchanged) {
  const std::string file = fixture("hello.bas");
  const std::string expected =
      "\n\nVelk Basic Interpreter V1.3\n"
      "\nLoading file " + file + "\n"
      "Init Basic Interpreter.\n"
      "Checking syntax...\n"
      "Syntax check passed. Running program:\n"
      "Press ESC to quit.\n\n\n\n"
      "hello 1.000000\n"
      "\n\n";
  // No options: the same, then the pause's prompt on a line of its own.
  const Outcome plain = run({file});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.pauses, 1);
  EXPECT_EQ(plain.err, "");
  // Asserted first, so that substr below has something to return and prompt.size() - 1 does not
  // wrap around for an empty prompt.
  ASSERT_GT(plain.out.size(), expected.size());
  EXPECT_EQ(plain.out.substr(0, expected.size()), expected);
  const std::string prompt = plain.out.substr(expected.size());
  // The first line feed of the prompt is also its last character, so it is a single line that is
  // properly ended.
  EXPECT_EQ(prompt.find('\n'), prompt.size() - 1) << prompt;

  const std::string scenario = scenario_option(fixture("switch.scenario"));
  const std::vector<std::vector<std::string>> option_sets = {
      {"--no-pause"},
      {"--ci"},
      {"--fast", "--no-pause"},
      {"--fast", "--ci", "--for=1h"},
      {"--trace", "--ci"},
      {"--ci", "--set=b=2"},
      {"--fast", "--ci", scenario},
  };
  for (const std::vector<std::string>& options : option_sets) {
    std::string shown;
    for (const std::string& word : options) shown += word + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> words = options;
    words.push_back(file);
    const Outcome o = run(words);
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(o.pauses, 0);
    // The set with a scenario is found by the name of its file. hello.bas ends at once, long
    // before the expectation at 6 s, and that gives status 1 while the output stays the same.
    EXPECT_EQ(o.status, shown.find("switch") == std::string::npos ? 0 : 1);  // the scenario is not reached
  }
}

// ---- Exit statuses ----

TEST_F(BenchStatus, StatusTellsTheOutcomeWithCiAndIsZeroWithout) {
  // The four scenarios stand for the four fates an expectation can have: it holds, it fails, its
  // moment at 1 h is not reached, or its line cannot be read, here because ? is no operator.
  const std::string holds = write_file("holds.scenario", "at end expect a = 1\n");
  const std::string fails = write_file("fails.scenario", "at end expect a = 2\n");
  const std::string late = write_file("late.scenario", "at 1h expect a = 1\n");
  const std::string bad = write_file("bad.scenario", "at 1s expect a ? 1\n");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::pair<int64_t, int>> keys;
    int status;  // with --ci
  };
  // The status ranks the causes: 2 means the program was not run, 3 that it failed while running,
  // even if the expectations held, and 1 that only an expectation went wrong. A time limit and ESC
  // count as a normal end.
  const Case cases[] = {
      {"END", {fixture("hello.bas")}, {}, 0},
      {"END, expectations held", {scenario_option(holds), fixture("hello.bas")}, {}, 0},
      {"a time limit", {"--fast", "--for=1s", fixture("spin.bas")}, {}, 0},
      {"ESC", {fixture("spin.bas")}, {{kFrequency, 27}}, 0},
      {"an expectation failed", {scenario_option(fails), fixture("hello.bas")}, {}, 1},
      {"an expectation not reached", {"--fast", "--for=1s", scenario_option(late), fixture("spin.bas")}, {}, 1},
      {"the syntax check failed", {fixture("bad_syntax.bas")}, {}, 2},
      {"no such file", {fixture("no_such_file.bas")}, {}, 2},
      {"no file", {}, {}, 2},
      {"a bad scenario", {scenario_option(bad), fixture("hello.bas")}, {}, 2},
      {"a bad option", {"--for=forever", fixture("hello.bas")}, {}, 2},
      {"a run-time error", {fixture("failing.bas")}, {}, 3},
      {"a run-time error, expectations held", {scenario_option(holds), fixture("failing.bas")}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* mode : {"--ci", "--no-pause"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> words = c.words;
      words.insert(words.begin(), mode);
      const Outcome o = run(words, c.keys);
      // A bad command line exits 2 with or without --ci.
      const bool usage = std::string(c.name) == "a bad option";
      // Without --ci the status is 0 whatever happened. The one exception is a command line that
      // cannot be understood; a missing file or a bad scenario is not part of that exception.
      EXPECT_EQ(o.status, std::string(mode) == "--ci" || usage ? c.status : 0);
      EXPECT_EQ(o.pauses, 0);
    }
  }
}

// ---- The checker ----

TEST_F(BenchCheck, ReportsFileLineColumnAndExitsOneOrZero) {
  // The errors are listed without the path, which is added when the expected text is built,
  // because the file's place is known only at run time.
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::vector<std::string> errors;  // after "FILE"
  };
  // Columns count from 1. In "let b = xyz" the operand starts at 9; in the line with two leading
  // blanks the same place is 11. A missing END belongs to no line, so its message has neither line
  // nor column.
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
    // The checker must give the same answer with --check before the file, after it, and together
    // with --ci. Its findings go to standard error, so standard output stays empty.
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

// A file that cannot be read and a missing file name give 2, which sets them apart from 1, the
// status for a program that was read and found wrong.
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

// One call checks several files, reports them in the order given and returns a single status: 2
// for an unreadable file, else 1 for an error, else 0. A warning counts only under --werror.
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
  // Reading goes on after a file with errors: in the case with a missing file both the error and
  // the unreadable file are reported, and the 2 prevails over the 1.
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
  // An unknown warning name or format is refused with one line, even though the file itself has
  // nothing to report.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--check", "--warn=nonsense", clean},
                                                std::vector<std::string>{"--check", "--format=xml", clean}}) {
    SCOPED_TRACE(words[1]);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
  }
}

// Each case is run with --ci and again with --no-pause. The first puts warnings and causes on
// standard error; the second leaves standard error empty, and standard output must be the same in
// both.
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
  // Check and run point at different places of the same line: for "call Pump" the warning names
  // column 6, the subroutine's name, and the run-time error column 1, the statement. For the
  // indented LET these are columns 7 and 3.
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
    // Word 0 is the --ci put in front above; replacing it leaves all other words as they were, so
    // the two runs differ in the mode alone.
    const Outcome plain = run(words);
    auto masked = [](std::string out) {
      const std::string label = "code pointer = ";
      const size_t at = out.find(label);
      // Both runs load the text anew, so the address in a dump may differ. It is cut out up to the
      // next blank; without this the comparison would depend on where memory was allocated.
      if (at != std::string::npos) out.erase(at + label.size(), out.find(' ', at + label.size()) - at - label.size());
      return out;
    };
    EXPECT_EQ(masked(ci.out), masked(plain.out));
    EXPECT_EQ(plain.err, "");
  }
}

// ---- The trace ----

TEST_F(BenchTrace, OneLinePerStepAndOnePerChange) {
  // The program writes one variable of each of several kinds, so that the trace has to notice
  // changes in all of them. The values 258 and 90000 show that it reports what was stored and not
  // what was written in the program.
  const std::string program = write_file("traced.bas",
                                         "let a = 5\n"
                                         "let relay1 = 258\n"
                                         "let et9 = 90000\n"
                                         "let count20 = 7\n"
                                         "let rmt_relay20 = 1\n"
                                         "let extvar4 = 1.5\n"
                                         "let a = 5\n"
                                         "end\n");
  const Outcome traced = run({"--fast", "--ci", "--trace", program});
  const Outcome plain = run({"--fast", "--ci", program});
  EXPECT_EQ(traced.status, 0);
  EXPECT_EQ(traced.out, plain.out);
  // A change is printed under its step with the same time. One assignment can give two lines, as
  // for et9, where ed9 changes with it. The times follow from 0.16 ms a step: the seventh starts
  // at 0.96 ms, shown as 0.000, and the eighth at 1.12 ms, shown as 0.001.
  EXPECT_EQ(traced.err,
            "[+0.000] 1: let a = 5\n"
            "[+0.000] a: 0.000000 -> 5.000000\n"
            "[+0.000] 2: let relay1 = 258\n"
            "[+0.000] relay1: 0.000000 -> 2.000000\n"
            "[+0.000] 3: let et9 = 90000\n"
            "[+0.000] et9: 0.000000 -> 3600.000000\n"
            "[+0.000] ed9: 0.000000 -> 1.000000\n"
            "[+0.000] 4: let count20 = 7\n"
            "[+0.000] count20: 0.000000 -> 7.000000\n"
            "[+0.000] 5: let rmt_relay20 = 1\n"
            "[+0.000] rmt_relay20: 0.000000 -> 1.000000\n"
            "[+0.000] 6: let extvar4 = 1.5\n"
            "[+0.000] extvar4: 0.000000 -> 1.500000\n"
            "[+0.000] 7: let a = 5\n"  // no change, no line
            "[+0.001] 8: end\n");
}

// The waiting loop keeps the program busy for a second, so that the last two lines show a time
// other than zero, while the mixed line ends test the line numbers.
TEST_F(BenchTrace, StepsShowTheEditorsLineNumbersAndTheSimulatedTime) {
  // CR LF, CR and LF each end one line. Ten tenths end after step 6250;
  // the loop's next test of t0 (step 6252) lets the program go on.
  const std::string program = write_file("lines.bas",
                                         "let t0 = 10\r\n"
                                         "do while t0 > 0\r\n"
                                         "loop\r"
                                         "let a = 1\n"
                                         "end\r\n");
  const Outcome o = run({"--fast", "--ci", "--trace", program});
  EXPECT_EQ(o.status, 0);
  std::vector<std::string> steps;
  for (const std::string& line : lines_of(o.err)) {
    // Keeps the steps that have text after their number: for "[+0.000] 2: " the position after ":
    // " equals the size, and the line is dropped. The second find starts at "] ", so it sees the
    // colon after the line number.
    if (is_step_trace(line) && line.find(": ", line.find("] ")) + 2 < line.size()) steps.push_back(line);
  }
  // The checks below index from both ends, so five steps are needed for them to be in range and
  // not overlap.
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps.front(), "[+0.000] 1: let t0 = 10");
  EXPECT_EQ(steps[1], "[+0.000] 2: do while t0 > 0");
  EXPECT_EQ(steps[2], "[+0.000] 3: loop");
  EXPECT_EQ(steps[steps.size() - 2], "[+1.000] 4: let a = 1");
  EXPECT_EQ(steps.back(), "[+1.000] 5: end");
}

// ---- Durations and moments ----

TEST(BenchParse, DurationsInTheirForms) {
  // A duration is a row of numbers, each with its unit, and the parts add up: 1h30m is 3600 + 1800
  // = 5400 s. A number without a unit, a unit without a number, a sign and a blank are all
  // refused.
  struct Case {
    const char* text;
    bool good;
    double seconds;
  };
  const Case cases[] = {
      {"250ms", true, 0.25}, {"90s", true, 90},     {"15m", true, 900},     {"36h", true, 129600},
      {"1h30m", true, 5400}, {"1.5s", true, 1.5},   {"0s", true, 0},        {"2m30s", true, 150},
      {"1h0.5s", true, 3600.5},
      {"", false, 0},        {"10", false, 0},      {"s", false, 0},        {"1x", false, 0},
      {"1.5", false, 0},     {"-1s", false, 0},     {"1 s", false, 0},      {"ms", false, 0},
      {"1sm", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double seconds = -1;
    EXPECT_EQ(basic::parse_duration(c.text, seconds), c.good);
    // The value is compared only for good texts; what a refused text leaves in seconds is not laid
    // down here.
    if (c.good) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds);
    }
  }
}

// A moment is the number of seconds since 01/01/1970 in 32 bits. The result is one of three
// answers, so that a text of the wrong shape can be told from a well-formed moment that the clock
// cannot hold.
TEST(BenchParse, MomentsOfTheClock) {
  struct Case {
    const char* text;
    int good;
    uint32_t moment;
  };
  // The first row can be checked by hand: 14460 days * 86400 + 80148 s for 22:15:48 = 1249424148.
  // The last second in range is 4294967295, which is 2^32 - 1. Fields need their full width, but a
  // value too large for its field is carried over rather than refused.
  const Case cases[] = {
      {"08/04/2009 22:15:48", basic::MOMENT_OK, 1249424148u},
      {"01/01/1970 00:00:01", basic::MOMENT_OK, 1u},
      {"01/01/2040 00:00:00", basic::MOMENT_OK, 2208988800u},
      {"06/01/2009 10:00:00", basic::MOMENT_OK, 1243850400u},
      {"08/04/2009", basic::MOMENT_NO_SHAPE, 0},
      {"8/4/2009 22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"08/04/2009  22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"08-04-2009 22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"08/04/2009 22:15", basic::MOMENT_NO_SHAPE, 0},
      {"08/04/2009T22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"aa/bb/cccc dd:ee:ff", basic::MOMENT_NO_SHAPE, 0},
      // The ends of the clock's range, in its calendar (2100 a leap year),
      // and past them: computed in 64 bits, never wrapped.
      {"01/01/1970 00:00:00", basic::MOMENT_OK, 0u},
      {"02/06/2106 06:28:15", basic::MOMENT_OK, 4294967295u},
      {"02/06/2106 06:28:16", basic::MOMENT_OUT_OF_RANGE, 0},
      {"09/10/2145 04:44:06", basic::MOMENT_OUT_OF_RANGE, 0},
      {"12/31/1969 23:59:59", basic::MOMENT_OUT_OF_RANGE, 0},
      {"13/01/1969 00:00:00", basic::MOMENT_OK, 0u},  // the month carries to 01/01/1970
      {"00/01/1970 00:00:00", basic::MOMENT_OUT_OF_RANGE, 0},
      {"02/06/2106 99:99:99", basic::MOMENT_OUT_OF_RANGE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t moment = 0;
    EXPECT_EQ(basic::parse_moment(c.text, moment), c.good);
    if (c.good == basic::MOMENT_OK) {
      EXPECT_EQ(moment, c.moment);
    }
  }
  // Within the range the moment is what the calendar's own parsers give.
  for (const char* text : {"02/29/2012 12:34:56", "03/01/2100 00:00:00", "13/01/2009 01:02:03", "00/15/2009 99:99:99",
                           "01/32/2009 00:00:00", "12/31/2099 23:59:59", "99/01/2009 00:00:00"}) {
    SCOPED_TRACE(text);
    const std::string word(text);
    uint32_t moment = 0;
    ASSERT_EQ(basic::parse_moment(word, moment), basic::MOMENT_OK);
    // The date takes the first ten characters, the blank is at index 10 and the time begins at 11.
    // Both parsers give seconds, so their sum must be the moment, also for fields beyond their
    // usual limits such as month 13 or 99:99:99.
    EXPECT_EQ(moment, static_cast<uint32_t>(basic::parse_date_argument(word.substr(0, 10).c_str())) +
                          static_cast<uint32_t>(basic::parse_time_literal(word.substr(11).c_str())));
  }
}

// Cut to 32 bits, this moment would become 1249424150, that is 08/04/2009 22:15:50, two seconds
// after the default start. It would pass for a sensible limit, so the refusal has to come from the
// full value.
TEST_F(BenchOptions, UntilBeyondTheClocksRangeIsRefused) {
  const Outcome o = run({"--ci", "--until=09/10/2145 04:44:06", fixture("hello.bas")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "basic: --until: '09/10/2145 04:44:06' is outside the clock's range (01/01/1970 00:00:00 to 02/06/2106 "
            "06:28:15)\n");
  // A scenario line goes through the same range check, but its message is tied to the file and
  // line and not to an option.
  const std::string scenario = write_file("far.scenario", "at 09/10/2145 04:44:06 expect a = 1\n");
  const Outcome far = run({"--ci", scenario_option(scenario), fixture("hello.bas")});
  EXPECT_EQ(far.status, 2);
  EXPECT_NE(far.err.find(":1: error: the moment 09/10/2145 04:44:06 is outside the clock's range"), std::string::npos)
      << far.err;
}

}  // namespace

namespace {

// The conversions have to stay exact for the longest run that --for can ask for. The duration
// parsed first, 277777 h 46 min 39.999 s, is 999999999.999 s, just below the limit of 10^9.
TEST(BenchParse, TickConversionsHoldToTheEndOfTheForRange) {
  // --for takes up to 10^9 seconds less a little: 10^18 ticks of the
  // nanosecond counter, where ticks * 1000 overflows 64 bits (from about
  // 106 days on).
  double seconds = 0;
  ASSERT_TRUE(basic::parse_duration("277777h46m39.999s", seconds));
  const int64_t frequency = 1000000000;
  // One tick short of 10^9 s must give 999999999999 ms and ".999": the part below a millisecond is
  // cut off and not rounded up.
  const int64_t last = 999999999999999999;  // one tick before 10^9 s
  EXPECT_EQ(basic::ticks_to_ms(last, frequency), 999999999999);
  EXPECT_EQ(basic::format_ticks(last, frequency), "277777:46:39.999");
  // 200 days lie beyond the 106 at which a plain multiplication by 1000 overflows. They are 4800
  // hours, and hours are not folded into days, so the formatted time below starts with 4800.
  EXPECT_EQ(basic::ticks_to_ms(200LL * 86400 * frequency, frequency), 200LL * 86400 * 1000);  // 200 days
  EXPECT_EQ(basic::format_ticks(200LL * 86400 * frequency + 1234567890, frequency), "4800:00:01.234");
  EXPECT_EQ(basic::ticks_to_ms(std::numeric_limits<int64_t>::max(), frequency), 9223372036854);
  // A frequency that is no multiple of 1000.
  EXPECT_EQ(basic::ticks_to_ms(3579545LL * 1000000000 + 3579544, 3579545), 1000000000999);
  EXPECT_EQ(basic::ticks_to_ms(0, frequency), 0);
}

}  // namespace
