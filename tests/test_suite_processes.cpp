// The suite runner's processes (basic --test), through the built basic:
// its tests all run under a low open-file limit, and they end with the
// runner, whether a signal ends it or it is killed outright, leaving none
// of their parts behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "scratch.h"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using Outcome = testing_support::BasicRun;

namespace fs = std::filesystem;

// The test's folder, and runs of basic in it.
class SuiteProcesses : public testing_support::ScratchFolder {};

const char* const kHello = "print \"hello\"\nprint newline\nend\n";

// The pids whose parent is parent, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z') {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

bool alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat[close + 2] != 'Z';
}

// Waits up to seconds for pid to end; its wait status, or -1.
int wait_at_most(pid_t pid, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 100); i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  return -1;
}

// A suite of two tests that run for a long time (a simulated month of an
// endless loop each), with the runner's temporary parts in tmp/.
class SuiteSignals : public SuiteProcesses {
 protected:
  void SetUp() override {
    SuiteProcesses::SetUp();
    write("spin.bas", "do\nlet a = a + 1\nloop\nend\n");
    write("spin_one.scenario", "for 720h\nat end expect a > 0\n");
    write("spin_two.scenario", "for 720h\nat end expect a > 0\n");
    fs::create_directories(path("tmp"));
    setenv("TMPDIR", path("tmp").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    for (pid_t pid : stray_) {
      if (alive(pid)) kill(pid, SIGKILL);
    }
    SuiteProcesses::TearDown();
  }

  // Starts the runner and waits until both tests run; their pids.
  pid_t start_suite(std::vector<pid_t>& tests) {
    const pid_t runner = testing_support::start_basic(folder_.string(), {"--test", "-j", "2", "--junit=report.xml", "--coverage=c.info", "."},
                                     path(".out"), path(".err"));
    for (int i = 0; i < 1000 && tests.size() < 2; i++) {
      usleep(10000);
      tests = children_of(runner);
    }
    stray_.insert(stray_.end(), tests.begin(), tests.end());
    return runner;
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path("tmp"))) names.push_back(entry.path().filename());
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename().string().find(".test-") != std::string::npos) names.push_back(entry.path().filename());
    }
    return names;
  }

  std::vector<pid_t> stray_;
};

TEST_F(SuiteSignals, ASignalToTheRunnerEndsItsTestsAndRemovesTheirParts) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    std::vector<pid_t> tests;
    const pid_t runner = start_suite(tests);
    ASSERT_EQ(tests.size(), 2u);
    usleep(100000);
    kill(runner, signal_number);
    const int status = wait_at_most(runner, 20);
    ASSERT_NE(status, -1) << "the runner did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    for (pid_t test : tests) EXPECT_FALSE(alive(test)) << "test " << test << " outlived the runner";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(SuiteSignals, TestsDieWithARunnerKilledOutright) {
  std::vector<pid_t> tests;
  const pid_t runner = start_suite(tests);
  ASSERT_EQ(tests.size(), 2u);
  kill(runner, SIGKILL);
  ASSERT_NE(wait_at_most(runner, 5), -1);
  for (pid_t test : tests) {
    bool ended = false;
    for (int i = 0; i < 500 && !ended; i++) {
      ended = !alive(test);
      if (!ended) usleep(10000);
    }
    EXPECT_TRUE(ended) << "test " << test << " outlived the runner";
  }
}

void low_file_limit() {
  rlimit limit{48, 48};
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(SuiteProcesses, ManyJobsUnderALowOpenFileLimitRunEveryTest) {
  write("quick.bas", kHello);
  for (int i = 0; i < 40; i++) write("quick_" + std::to_string(i) + ".scenario", "at end expect output \"hello\"\n");
  const Outcome o = run({"--test", "-j", "40", "."}, low_file_limit);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("40 passed, 0 failed"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("40 tests at once lowered to "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("the open-file limit is 48"), std::string::npos) << o.err;
}

}  // namespace
