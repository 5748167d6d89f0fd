// The checker's reach (--check), through the built basic: the blocks open
// through calls, a program the device cannot hold, and a scenario checked
// with its program.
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
class Checker : public testing_support::ScratchFolder {};

// Four IFs open where the subroutine is called, two more inside it: the
// device's IF stack holds five, so the second IF of the subroutine fails.
const char* const kDeepThroughCall =
    "let a = 1\nif a = 1\nif a = 1\nif a = 1\nif a = 1\ncall deep\nendif\nendif\nendif\nendif\nend\n"
    "sub deep\nif a = 1\nif a = 1\nprint \"in\"\nendif\nendif\nend sub\n";

TEST_F(Checker, CheckCountsOpenBlocksThroughCalls) {
  write("deep.bas", kDeepThroughCall);
  const Outcome o = run({"--check", "deep.bas"});
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
  EXPECT_EQ(o.err.rfind("deep.bas:14:1: warning: a sixth open IF", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("[stack-depth]"), std::string::npos) << o.err;
  // The run fails at that very line.
  const Outcome ran = run({"--fast", "--ci", "deep.bas"});
  EXPECT_EQ(ran.status, 3);
  EXPECT_NE(ran.err.find("deep.bas:14:1: error: "), std::string::npos) << ran.err;
  // Three open where it is called leave room for the two: no warning.
  std::string fits = kDeepThroughCall;
  fits.replace(fits.find("if a = 1\ncall"), 9, "");
  fits.replace(fits.find("endif\nend\n"), 6, "");
  write("fits.bas", fits);
  const Outcome fine = run({"--check", "fits.bas"});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
}

TEST_F(Checker, AProgramTheDeviceCannotHoldIsAnErrorOfTheCheckButStillRuns) {
  std::string text;
  int lines = 0;
  for (; text.size() < 2100; lines++) text += "let a = a + 1\n";
  text += "print a\nprint newline\nend\n";
  write("big.bas", text);
  const Outcome o = run({"--check", "big.bas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("big.bas: error: the program has"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("at most 2048"), std::string::npos) << o.err;
  const Outcome ran = run({"--fast", "--ci", "big.bas"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find(std::to_string(lines) + ".000000"), std::string::npos) << ran.out;
}

TEST_F(Checker, CheckOfAScenarioChecksItsLanguageAndItsProgram) {
  write("pump.bas", kDeepThroughCall);
  write("pump_night.scenario", "at 1s expect a = 1\n");  // runs pump.bas, the program beside it
  const Outcome o = run({"--check", "pump_night.scenario"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("pump.bas:14:1: warning: "), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("MISSING"), std::string::npos) << o.err;  // not read as BASIC
  write("bad.scenario", "program pump.bas\nat 1s expect a ? 1\nat 2x set a = 1\n");
  const Outcome bad = run({"--check", "bad.scenario"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.scenario:2: error: "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("bad.scenario:3: error: "), std::string::npos) << bad.err;
  write("gone.scenario", "program gone.bas\nat 1s expect a = 1\n");
  const Outcome gone = run({"--check", "gone.scenario"});
  EXPECT_EQ(gone.status, 2);
  EXPECT_NE(gone.err.find("gone.bas"), std::string::npos) << gone.err;
}

}  // namespace
