// The test bench's options, in-process (bench.h): bad options and --set
// words, --help and --version, the usage without a file, where values and
// options may stand, and a run without options unchanged.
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

// The words of the command line.
class BenchOptions : public BenchTest {};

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
    EXPECT_EQ(o.err, "2 expectations, 2 passed, 0 failed\n");
    EXPECT_NE(o.out.find("\nLoading file " + file + "\n"), std::string::npos);
  }
}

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
  ASSERT_GT(plain.out.size(), expected.size());
  EXPECT_EQ(plain.out.substr(0, expected.size()), expected);
  const std::string prompt = plain.out.substr(expected.size());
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
    EXPECT_EQ(o.status, shown.find("switch") == std::string::npos ? 0 : 1);  // the scenario is not reached
  }
}

TEST_F(BenchOptions, UntilBeyondTheClocksRangeIsRefused) {
  const Outcome o = run({"--ci", "--until=09/10/2145 04:44:06", fixture("hello.bas")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "basic: --until: '09/10/2145 04:44:06' is outside the clock's range (01/01/1970 00:00:00 to 02/06/2106 "
            "06:28:15)\n");
  const std::string scenario = write_file("far.scenario", "at 09/10/2145 04:44:06 expect a = 1\n");
  const Outcome far = run({"--ci", scenario_option(scenario), fixture("hello.bas")});
  EXPECT_EQ(far.status, 2);
  EXPECT_NE(far.err.find(":1: error: the moment 09/10/2145 04:44:06 is outside the clock's range"), std::string::npos)
      << far.err;
}

}  // namespace
