// The outcome file a test of a suite hands back to the runner, and the
// reason its FAIL line gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testbench/outcome.h"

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
  written.failures = {{"expectation failed", "relay1 = 0 (was 1) at 00:00:12.000 (06/01/2024 06:00:02)"},
                      {"expectation not reached", "output \"a: b\"; the run ended at 00:01:00.000"}};
  ASSERT_TRUE(basic::write_outcome(path, written));
  basic::TestOutcome read;
  ASSERT_TRUE(basic::read_outcome(path, read));
  EXPECT_EQ(read.status, 1);
  ASSERT_EQ(read.failures.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(read.failures[i].what, written.failures[i].what);
    EXPECT_EQ(read.failures[i].message, written.failures[i].message);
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
  // Two of these texts open with a good status line and break on the next, yet the status must
  // still read -1 with no failures: a text is taken whole or not at all.
  for (const char* text : {"", "status x\n", "status 1\nfailure no tab here\n", "status 1\nnote a\tb\n"}) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // read; opening it truncates what the last pass wrote.
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_FALSE(basic::read_outcome(path, read)) << text;
    EXPECT_EQ(read.status, -1) << text;
    EXPECT_TRUE(read.failures.empty()) << text;
  }
  std::remove(path.c_str());
}

TEST(Outcome, ReasonTakesAFailedExpectationFirstThenAWaitThenAnUnreached) {
  struct Case {
    std::vector<basic::OutcomeFailure> failures;
    const char* reason;
  };
  // The kind decides before the position: the failed expectation wins though it stands third.
  // Within a kind the first entry wins.
  const Case cases[] = {
      {{{"expectation not reached", "n"}, {"wait timed out", "w"}, {"expectation failed", "f"}}, "f"},
      {{{"expectation not reached", "n"}, {"wait timed out", "w"}}, "wait timed out: w"},
      {{{"expectation not reached", "n1"}, {"expectation not reached", "n2"}}, "not reached: n1"},
      {{{"expectation failed", "first"}, {"expectation failed", "second"}}, "first"},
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
