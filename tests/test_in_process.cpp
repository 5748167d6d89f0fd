// Mutants run inside the interpreter: the exit status of each run is the
// one a child process gives for the same text and test, whatever ran in
// the process before it (the globals and the scenario are put back), and
// an endless run stops at its real-time limit. The campaign's reports of
// both ways are compared through the built basic (mutate_in_process.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "state/console.h"
#include "driver/driver.h"
#include "testbench/entry.h"
#include "mutate/in_process.h"
#include "state/state.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with the first `from` replaced by `to` (unchanged when from is
// empty); the case fails when from is not there.
std::string changed(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_file = basic::console.file;
    basic::console.file = nullptr;  // the runs' output is not the test's
    ::testing::internal::CaptureStderr();
    basic::restore_start_state();
    char name[] = "/tmp/in-process-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch = name;
    // A scenario with no timed line: the run goes on until the program ends.
    std::ofstream(scratch + "/at_end.scenario") << "at end expect output \"done\"\n";
    scenarios = {std::string(BASIC_SOURCE_DIR) + "/examples/tank_strong/limits.scenario",
                 std::string(BASIC_SOURCE_DIR) + "/examples/tank_weak/fills.scenario", scratch + "/at_end.scenario",
                 scratch + "/missing.scenario"};
    loaded = basic::load_in_process_tests(scenarios, {});
    tank = read_file(std::string(BASIC_SOURCE_DIR) + "/examples/tank.bas");
  }
  void TearDown() override {
    basic::forget_in_process_tests();
    ::testing::internal::GetCapturedStderr();
    basic::console.file = saved_file;
    std::remove((scratch + "/at_end.scenario").c_str());
    std::remove(scratch.c_str());
  }
  FILE* saved_file = nullptr;
  std::string scratch;
  std::vector<std::string> scenarios;
  std::vector<bool> loaded;
  std::string tank;
};

TEST_F(InProcess, LoadsEachScenarioOnceAndRefusesAMissingOne) {
  EXPECT_EQ(loaded, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(basic::run_in_process(3, tank.c_str(), 5.0), basic::EXIT_USAGE);
}

struct StatusCase {
  const char* what;
  size_t test;       // index into the fixture's scenarios
  const char* from;  // the change made to the tank program
  const char* to;
  int status;        // what "basic --fast --ci --scenario=TEST -- TEXT" exits with
};

TEST_F(InProcess, EachRunExitsAsAChildProcessWould) {
  const StatusCase cases[] = {
      {"the program as it is", 0, "", "", basic::EXIT_OK},
      {"the upper limit moved", 0, "ana1 > 80", "ana1 >= 80", basic::EXIT_EXPECTATION},
      {"the lower limit moved", 0, "ana1 < 20", "ana1 <= 20", basic::EXIT_EXPECTATION},
      {"the weak suite misses the upper limit", 1, "ana1 > 80", "ana1 >= 80", basic::EXIT_OK},
      {"the pump never starts", 1, "let relay1 = 1", "rem relay1 = 1", basic::EXIT_EXPECTATION},
      {"a LET without its value: the syntax pass refuses it", 0, "let t0 = 3000", "let t0 = (", basic::EXIT_USAGE},
      {"an ENDIF gone: the sixth pass fails", 0, "    endif\n  else", "  else", basic::EXIT_RUN_ERROR},
      {"a CALL with no subroutines fails when it runs", 1, "print \"filling\"", "call nosuch", basic::EXIT_RUN_ERROR},
      {"the program as it is, once more", 0, "", "", basic::EXIT_OK},
  };
  for (const StatusCase& c : cases) {
    const std::string text = changed(tank, c.from, c.to);
    EXPECT_EQ(basic::run_in_process(c.test, text.c_str(), 5.0), c.status) << c.what;
  }
}

TEST_F(InProcess, ARunAfterAKilledOneIsTheSameAsTheFirst) {
  int64_t first = -1;
  ASSERT_EQ(basic::run_in_process(0, tank.c_str(), 5.0, &first), basic::EXIT_OK);
  EXPECT_GT(first, 0);
  // A mutant that leaves relays on and the timer loaded, failing midway.
  const std::string mutant = changed(tank, "let relay1 = 0\n    endif\n  else", "let relay2 = 1\n    endif\n  else");
  ASSERT_EQ(basic::run_in_process(0, mutant.c_str(), 5.0), basic::EXIT_EXPECTATION);
  int64_t again = -1;
  EXPECT_EQ(basic::run_in_process(0, tank.c_str(), 5.0, &again), basic::EXIT_OK);
  EXPECT_EQ(again, first);
}

TEST_F(InProcess, AnEndlessRunStopsAtItsLimit) {
  const std::string endless = "do\n  let a = a + 1\nloop\nprint \"done\"\nend\n";
  EXPECT_EQ(basic::run_in_process(2, endless.c_str(), 0.2), basic::EXIT_TIMEOUT);
  const std::string ends = "let a = 1\nprint \"done\"\nend\n";
  EXPECT_EQ(basic::run_in_process(2, ends.c_str(), 0.2), basic::EXIT_OK);
}

}  // namespace
