// The test bench's runs, in-process (bench.h): virtual time (--fast) that
// gives the same run every time and prints what a real-time run prints,
// the reparse run, ESC, and the time limits (--for, --until).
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

// Whole runs and their time limits.
class BenchRun : public BenchTest {};

// ---- Deterministic runs ----

TEST_F(BenchRun, SameRunTwiceGivesIdenticalOutputAndTracingChangesNone) {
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
    traced_words.insert(traced_words.begin(), "--trace");
    const Outcome traced = run(traced_words);
    const Outcome traced_again = run(traced_words);
    EXPECT_EQ(traced.status, first.status);
    EXPECT_EQ(traced.out, first.out);
    EXPECT_EQ(without_trace(traced.err), first.err);
    EXPECT_NE(traced.err, first.err);  // the trace is there
    EXPECT_EQ(traced_again.err, traced.err);
  }
}

TEST_F(BenchRun, FastRunStepsOnEveryPassAfterTheFirst) {
  // One second of simulated time is 6250 passes that step.
  const Outcome o = run({"--fast", "--ci", "--trace", "--for=1s", fixture("spin.bas")});
  EXPECT_EQ(o.status, 0);
  int steps = 0;
  std::string last;
  for (const std::string& line : lines_of(o.err)) {
    if (!is_step_trace(line)) continue;
    steps++;
    last = line;
  }
  EXPECT_EQ(steps, 6250);
  EXPECT_EQ(last.substr(0, 9), "[+0.999] ");  // 6249 step periods after the first step
}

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
    const float rounds = std::stof(program_output(o.out));
    EXPECT_GE(rounds, 417.0f);
    EXPECT_LE(rounds, 625.0f);
    EXPECT_EQ(rounds, static_cast<float>(c.rounds));
  }
}

TEST_F(BenchRun, BlinkerTogglesEverySecondForAnHour) {
  const Outcome o = run(
      {"--fast", "--ci", "--for=1h0.5s", scenario_option(fixture("blinker.scenario")), fixture("blinker.bas")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "12 expectations, 12 passed, 0 failed\n");
  EXPECT_EQ(program_output(o.out), "");
}

TEST_F(BenchRun, FastRunPrintsWhatARealTimeRunPrints) {
  // The scripted real-time host steps on every pass too, so both runs
  // follow the same schedule.
  const Outcome real = run({"--no-pause", "--for=4s", fixture("printer.bas")});
  const Outcome fast = run({"--no-pause", "--for=4s", "--fast", fixture("printer.bas")});
  EXPECT_EQ(program_output(real.out), "ticktock");
  EXPECT_EQ(fast.out, real.out);
  EXPECT_EQ(fast.err, real.err);
}

// The dump's line of the text's address, with the address left out.
std::string without_address(std::string out) {
  const std::string label = "code pointer = ";
  const size_t at = out.find(label);
  if (at == std::string::npos) return out;
  const size_t end = out.find(' ', at + label.size());
  return out.erase(at + label.size(), end - at - label.size());
}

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
    EXPECT_EQ(reparsed.err, decoded.err);
  }
  const Outcome help = run({"--help"});
  EXPECT_NE(help.out.find("--no-cache"), std::string::npos);
}

TEST_F(BenchRun, EscStillEndsAFastRun) {
  // The keyboard is polled less often than every pass, but it is polled:
  // the ESC waiting at the start ends the run long before its limit.
  const std::string scenario = write_file("esc.scenario", "at end expect a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--for=60s", scenario_option(scenario), fixture("spin.bas")}, {{0, 27}});
  EXPECT_EQ(program_output(o.out), "\x1b");
  EXPECT_EQ(o.err.rfind(scenario + ":1: expectation failed: a = 1 (was 0) at 00:00:00.", 0), 0u) << o.err;
  EXPECT_EQ(o.status, 1);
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

}  // namespace
