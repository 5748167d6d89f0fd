// The test bench's exit statuses, in-process (bench.h): what --ci and
// --no-pause tell by the status, and --timeout's status 4.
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

// The status of a run.
class BenchStatus : public BenchTest {};

// ---- Exit statuses ----

TEST_F(BenchStatus, StatusTellsTheOutcomeWithCiAndIsZeroWithout) {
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
      EXPECT_EQ(o.status, std::string(mode) == "--ci" || usage ? c.status : 0);
      EXPECT_EQ(o.pauses, 0);
    }
  }
}

// Runs that --timeout stops, with the scripted host of the scenario tests.
class BenchTimeout : public ScenarioRunTest {
 protected:
  BenchTimeout() : ScenarioRunTest("bench_timeout_") {}
};

TEST_F(BenchTimeout, TimeoutStopsARunThatNeverEndsWithStatusFour) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--fast", "--ci", "--timeout=200ms", fixture("spin.bas")},
           {"--ci", "--timeout=100ms", fixture("spin.bas")},  // real time, the scripted counter
       }) {
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find("basic: timed out: the run was stopped after 00:00:00."), std::string::npos) << o.err;
  }
  // A run that ends in time is not touched.
  const Outcome o = run({"--fast", "--ci", "--timeout=10m", fixture("hello.bas")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

}  // namespace
