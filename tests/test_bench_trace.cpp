// The trace (--trace), in-process (bench.h): a line per step and per
// change, with the editor's line numbers and the simulated time.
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

// Traced runs.
class BenchTrace : public BenchTest {};

// ---- The trace ----

TEST_F(BenchTrace, OneLinePerStepAndOnePerChange) {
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
    if (is_step_trace(line) && line.find(": ", line.find("] ")) + 2 < line.size()) steps.push_back(line);
  }
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps.front(), "[+0.000] 1: let t0 = 10");
  EXPECT_EQ(steps[1], "[+0.000] 2: do while t0 > 0");
  EXPECT_EQ(steps[2], "[+0.000] 3: loop");
  EXPECT_EQ(steps[steps.size() - 2], "[+1.000] 4: let a = 1");
  EXPECT_EQ(steps.back(), "[+1.000] 5: end");
}

}  // namespace
