// The outcome file a test of a suite hands back to the runner, and the
// reason its FAIL line gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testbench/scenario/outcome.h"

namespace {

// Sends a failed outcome through a file and back, gives the reader texts it must refuse, and
// checks which one of several failures becomes the reason. The two file tests share nothing but
// the temporary directory, each under its own file name; the reason test builds its outcomes in
// memory.
std::string temporary_path(const char* name) { return ::testing::TempDir() + "/outcome-" + name; }

TEST(Outcome, WrittenAndReadBackWhole) {
  const std::string path = temporary_path("whole");
  basic::TestOutcome written;
  written.status = 1;
  // Each field whole, whatever it holds: tabs, line ends and backslashes
  // in a place or a message, and every kind of failure.
  written.failures = {
      {"pumps/fault.scenario:4", "expectation failed", "relay1 = 0 (was 1) at 00:00:12.000 (06/01/2024 06:00:02)"},
      {"p.scenario:2", "expectation not reached", "output \"a: b\"; the run ended at 00:01:00.000"},
      {"odd\tname.scenario:3", "property failed", "always a = 0\tat 1s\nread \\ a = 1\r"},
      {"", "wait timed out", ""},
  };
  ASSERT_TRUE(basic::write_outcome(path, written));
  basic::TestOutcome read;
  ASSERT_TRUE(basic::read_outcome(path, read));
  EXPECT_EQ(read.status, 1);
  ASSERT_EQ(read.failures.size(), written.failures.size());
  for (size_t i = 0; i < written.failures.size(); i++) {
    EXPECT_EQ(read.failures[i].place, written.failures[i].place) << i;
    EXPECT_EQ(read.failures[i].what, written.failures[i].what) << i;
    EXPECT_EQ(read.failures[i].message, written.failures[i].message) << i;
  }
  // Written through a temporary file, which is gone.
  EXPECT_EQ(std::fopen((path + ".partial").c_str(), "rb"), nullptr);
  std::remove(path.c_str());
}

TEST(Outcome, NoFileOrAnotherTextIsNoOutcome) {
  basic::TestOutcome read;
  EXPECT_FALSE(basic::read_outcome(temporary_path("missing"), read));
  EXPECT_EQ(read.status, -1);
  const std::string path = temporary_path("bad");
  for (const char* text : {"", "status x\n", "status 1\nfailure no tab here\n", "status 1\nnote a\tb\tc\n",
                           "status 1\nfailure a\tb\n", "status 1\nfailure a\tb\tc\td\n", "status 1\nfailure a\\x\tb\tc\n",
                           "status 1\nfailure a\tb\tc\\\n"}) {
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_FALSE(basic::read_outcome(path, read)) << text;
    EXPECT_EQ(read.status, -1) << text;
    EXPECT_TRUE(read.failures.empty()) << text;
  }
  std::remove(path.c_str());
}

TEST(Outcome, ReasonTakesAFailedExpectationOrPropertyFirstThenAWaitThenAnUnreached) {
  struct Case {
    std::vector<basic::OutcomeFailure> failures;
    const char* reason;  // as a single run reports the failure, FILE:LINE: WHAT: MESSAGE
  };
  const Case cases[] = {
      {{{"s:1", "expectation not reached", "n"}, {"s:2", "wait timed out", "w"}, {"s:3", "expectation failed", "f"}},
       "s:3: expectation failed: f"},
      {{{"s:1", "expectation not reached", "n"}, {"s:2", "wait timed out", "w"}}, "s:2: wait timed out: w"},
      {{{"s:1", "expectation not reached", "n1"}, {"s:2", "expectation not reached", "n2"}},
       "s:1: expectation not reached: n1"},
      {{{"s:1", "expectation failed", "first"}, {"s:2", "expectation failed", "second"}}, "s:1: expectation failed: first"},
      // A failed property, and a field log's comparison, count as failed expectations.
      {{{"s:1", "wait timed out", "w"}, {"s:5", "property failed", "always a = 0 at 00:00:01.000; read a = 1"}},
       "s:5: property failed: always a = 0 at 00:00:01.000; read a = 1"},
      {{{"s:1", "expectation not reached", "n"}, {"log.csv:3", "compare failed", "c"}}, "log.csv:3: compare failed: c"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    basic::TestOutcome outcome;
    outcome.status = 1;
    outcome.failures = c.failures;
    EXPECT_EQ(basic::expectation_reason(outcome), c.reason);
  }
}

}  // namespace
