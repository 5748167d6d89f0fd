// The command line as a new user meets it, through the built basic: usage
// errors (status 2, one line naming the option, no pause without --ci),
// the list of warnings a bad --warn gives, --werror, the cause every
// status 2 tells on standard error, and a record that cannot be written
// refused before the run.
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
class Usage : public testing_support::ScratchFolder {};

const char* const kHello = "print \"hello\"\nprint newline\nend\n";

// ---- Usage errors ----

TEST_F(Usage, UsageErrorsExitTwoWithOneLineAndNoPauseWithoutCi) {
  write("p.bas", kHello);
  struct Case {
    std::vector<std::string> words;
    const char* named;
  };
  const Case cases[] = {
      {{"--bogus", "p.bas"}, "--bogus"},
      {{"--fast", "-j", "3", "p.bas"}, "-j"},
      {{"--fast", "-j3", "p.bas"}, "-j"},
      {{"--fast", "--jobs=3", "p.bas"}, "--jobs"},
      {{"--fast", "--shard=1/2", "p.bas"}, "--shard"},
      {{"--test", "-j", "0"}, "-j"},
      {{"--test", "-j", "abc"}, "-j"},
      {{"--fast", "--for=forever", "p.bas"}, "--for"},
      {{"--fast", "--set=zz=1", "p.bas"}, "--set"},
      {{"--fast", "--set=a=x", "p.bas"}, "--set"},
      {{"--fast", "--warn=bogus", "p.bas"}, "--warn"},
      {{"--no-pause", "--format=xml", "p.bas"}, "--format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const Outcome o = run(c.words);
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    // Nothing ran and nothing waited for a key.
    EXPECT_EQ(o.out.find("Press any key"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("hello"), std::string::npos) << o.out;
  }
}

TEST_F(Usage, ABadWarnListNamesEveryWarning) {
  write("p.bas", kHello);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--check", "--warn=bogus", "p.bas"}, {"--ci", "--warn=all,-nope", "p.bas"}}) {
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
    for (const char* name : {"keyword-prefix", "stack-depth", "too-large", "no-way-out", "start-word"}) {
      EXPECT_NE(o.err.find(name), std::string::npos) << name << " in " << o.err;
    }
  }
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* name : {"keyword-prefix", "call-target", "lone-cr", "start-word"}) {
    EXPECT_NE(help.out.find(" " + std::string(name)), std::string::npos) << name;
  }
}

TEST_F(Usage, WerrorStopsARunOrATestBeforeItStarts) {
  write("warned.bas", "let a = 1\nlet relay21 = 1\nend\n");  // unknown-name
  write("warned.scenario", "at end expect a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--werror", "warned.bas"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("[unknown-name]"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--werror"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("Running program"), std::string::npos) << o.out;
  // Without --werror the same run goes on (and fails at run time).
  const Outcome plain = run({"--fast", "--ci", "warned.bas"});
  EXPECT_NE(plain.out.find("Running program"), std::string::npos);
  const Outcome suite = run({"--test", "--werror", "warned.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL warned.scenario: "), std::string::npos) << suite.out;
  EXPECT_NE(suite.out.find("--werror"), std::string::npos) << suite.out;
  const Outcome suite_plain = run({"--test", "warned.scenario"});
  EXPECT_EQ(suite_plain.out.find("--werror"), std::string::npos) << suite_plain.out;
}

// ---- Causes on standard error ----

TEST_F(Usage, EveryStatusTwoUnderCiSaysWhyAndAByteOrderMarkIsSkipped) {
  write("p.bas", kHello);
  write("bom.scenario", "\xEF\xBB\xBFprogram p.bas\nat end expect output \"hello\"\n");
  const Outcome bom = run({"--fast", "--ci", "--scenario=bom.scenario"});
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_EQ(bom.err, "1 expectation, 1 passed, 0 failed\n");
  // A header's program that is not there: which file, and where.
  write("sub/far.scenario", "program nothere.bas\nat end expect a = 0\n");
  const Outcome far = run({"--fast", "--ci", "--scenario=sub/far.scenario"});
  EXPECT_EQ(far.status, 2);
  EXPECT_NE(far.err.find("sub/far.scenario: error: "), std::string::npos) << far.err;
  EXPECT_NE(far.err.find("sub/nothere.bas"), std::string::npos) << far.err;
  EXPECT_NE(far.err.find("the folder sub/"), std::string::npos) << far.err;
  // No program line and no program word.
  write("lonely.scenario", "at end expect a = 0\n");
  const Outcome lonely = run({"--fast", "--ci", "--scenario=lonely.scenario"});
  EXPECT_EQ(lonely.status, 2);
  EXPECT_NE(lonely.err.find("lonely.scenario: error: no program"), std::string::npos) << lonely.err;
  const Outcome suite = run({"--test", "lonely.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL lonely.scenario: lonely.scenario: error: no program"), std::string::npos) << suite.out;
  EXPECT_NE(suite.out.find("'lonely'"), std::string::npos) << suite.out;
  // Devices and folders as the program.
  for (const char* device : {"/dev/zero", "/dev/null", "."}) {
    SCOPED_TRACE(device);
    const Outcome o = run({"--fast", "--ci", "--for=1s", device});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("error: "), std::string::npos) << o.err;
  }
}

TEST_F(Usage, AnUnwritableRecordIsRefusedBeforeTheRun) {
  write("p.bas", kHello);
  fs::create_directories(path("folder"));
  for (const char* option : {"--junit=nowhere/r.xml", "--vcd=nowhere/r.vcd", "--coverage=folder", "--events=nowhere/e"}) {
    SCOPED_TRACE(option);
    const Outcome o = run({"--fast", "--ci", option, "p.bas"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out.find("Running program"), std::string::npos) << o.out;
    ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
    EXPECT_NE(o.err.find(std::string(option).substr(0, std::string(option).find('='))), std::string::npos) << o.err;
  }
  const Outcome suite = run({"--test", "--junit=nowhere/r.xml", "."});
  EXPECT_EQ(suite.status, 2);
  EXPECT_EQ(suite.out, "");
}

}  // namespace
