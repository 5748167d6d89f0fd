// --explore --against through the built basic, on small programs of one
// relay and two switches: programs that do the same thing at other lines
// or with other loop lengths never disagree, a planted difference is
// found at the moment it makes, the report names the line of each
// program (or the output line each printed), and the counterexample
// holds a check that passes with the explored program and fails with the
// other one.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "scratch.h"

namespace {

using testing_support::BasicRun;
using testing_support::read_file;

// relay1 follows input1 while input2 is off: read input1 first.
const char* kFirst =
    "do\n"
    "  if input1 = 1\n"
    "    if input2 = 0\n"
    "      let relay1 = 1\n"
    "    else\n"
    "      let relay1 = 0\n"
    "    endif\n"
    "  else\n"
    "    let relay1 = 0\n"
    "  endif\n"
    "loop\n"
    "end\n";

// The switches change every 20 to 300 ms, so that in most runs the two
// change within a step of each other somewhere.
const char* kScenario =
    "program first.bas\n"
    "for 10s\n"
    "explore input1, input2 every 20ms to 300ms\n";

class Against : public testing_support::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    write("first.bas", kFirst);
    write("both.scenario", kScenario);
  }
  BasicRun explore(const std::string& other, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {"--explore", "both.scenario", "--against=" + other, "-j", "2"};
    words.insert(words.end(), more.begin(), more.end());
    return run(words);
  }
};

// "HH:MM:SS.mmm" as ticks of a nanosecond.
int64_t ns_of(const std::string& hms) {
  const int h = std::stoi(hms.substr(0, 2)), m = std::stoi(hms.substr(3, 2)), s = std::stoi(hms.substr(6, 2));
  const int ms = std::stoi(hms.substr(9, 3));
  return ((h * 60LL + m) * 60 + s) * 1000000000LL + ms * 1000000LL;
}

// The times of the shrunk stimulus's lines "    at 1.25s set ..." in ns.
std::vector<int64_t> stimulus_times(const std::string& err) {
  std::vector<int64_t> times;
  const std::regex line("\n    at ([0-9.]+)s set ");
  for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
    times.push_back(static_cast<int64_t>(std::stod((*it)[1]) * 1e9 + 0.5));
  }
  return times;
}

// Programs that do what first.bas does, at other lines, with other loop
// lengths and other idle lines: from several seeds they never disagree,
// though their loops read the two switches at other moments.
TEST_F(Against, ProgramsThatDoTheSameAtOtherLinesNeverDisagree) {
  struct Case {
    const char* name;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"input2_first.bas",  // input2 read first, and idle lines in the loop
       "do\n  let a = 0\n  if input2 = 1\n    let relay1 = 0\n  else\n    let b = 0\n    if input1 = 1\n"
       "      let relay1 = 1\n    else\n      let relay1 = 0\n    endif\n  endif\n  let c = 0\nloop\nend\n"},
      {"letters.bas",  // both read into letters far apart, the relay set once at the end of a long round
       "do\n  let a = input1\n  let c = 0\n  let c = 0\n  let c = 0\n  let c = 0\n  let b = input2\n  let c = 0\n"
       "  if a = 1\n    if b = 1\n      let a = 0\n    endif\n  endif\n  let c = 0\n  let relay1 = a\nloop\nend\n"},
  };
  for (const Case& c : cases) {
    write(c.name, c.text);
    for (const std::string seed : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + seed);
      const BasicRun outcome = explore(c.name, {"--seed=" + seed});
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_NE(outcome.err.find(" lines covered, 0 failed\n"), std::string::npos) << outcome.err;
    }
  }
}

// A planted difference is found, and at its moment: a step or two after
// the stimulus change that makes it.
TEST_F(Against, APlantedDifferenceIsFoundAtTheMomentItMakes) {
  struct Case {
    const char* name;
    const char* text;
    const char* point;  // the point that differs
  };
  const std::vector<Case> cases = {
      {"no_input2.bas", "do\n  if input1 = 1\n    let relay1 = 1\n  else\n    let relay1 = 0\n  endif\nloop\nend\n",
       "relay1"},
      {"and_relay2.bas",  // relay1 as first.bas sets it, and relay2 on with input2 too
       "do\n  let relay2 = input2\n  if input1 = 1\n    if input2 = 0\n      let relay1 = 1\n    else\n"
       "      let relay1 = 0\n    endif\n  else\n    let relay1 = 0\n  endif\nloop\nend\n",
       "relay2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.text);
    std::filesystem::remove_all(path("counterexamples"));
    const BasicRun outcome = explore(c.name);
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    std::smatch moment;
    ASSERT_TRUE(std::regex_search(outcome.err, moment,
                                  std::regex("disagree: " + std::string(c.point) + " differs at ([0-9:.]+) ")))
        << outcome.err;
    const int64_t at = ns_of(moment[1]);
    bool after_a_change = false;
    for (const int64_t t : stimulus_times(outcome.err)) after_a_change = after_a_change || (at >= t && at <= t + 2000000);
    EXPECT_TRUE(after_a_change) << outcome.err;
  }
}

// The report names, for a relay, the line of each program whose step made
// the change (or that it made none within the tolerance, and its next
// one), and for the output the line each printed, quoted, with the
// program line that printed it.
TEST_F(Against, TheReportNamesTheLineOfEachProgram) {
  write("no_input2.bas", "do\n  if input1 = 1\n    let relay1 = 1\n  else\n    let relay1 = 0\n  endif\nloop\nend\n");
  write("slow.bas",  // first.bas with a longer loop: its changes come a step or two later
        "do\n  let c = 0\n  let c = 0\n  let c = 0\n  if input1 = 1\n    if input2 = 0\n      let relay1 = 1\n"
        "    else\n      let relay1 = 0\n    endif\n  else\n    let relay1 = 0\n  endif\nloop\nend\n");
  write("hello.bas", "do\n  if input1 = 1\n    print \"hello\"\n  endif\nloop\nend\n");
  write("upper.bas", "do\n  let a = 0\n  if input1 = 1\n    print \"HELLO\"\n  endif\nloop\nend\n");
  write("silent.bas", "do\nloop\nend\n");
  write("hello.scenario", "program hello.bas\nfor 3s\nexplore input1 every 500ms to 1s\n");
  struct Case {
    std::vector<std::string> words;  // the exploration
    std::vector<std::string> lines;  // patterns of the lines that follow the verdict, in order
  };
  const std::vector<Case> cases = {
      {{"both.scenario", "--against=no_input2.bas"},
       {"  first\\.bas made no change of relay1 within 0\\.1s\n",
        "  no_input2\\.bas:3: relay1 = 1 at [0-9:.]+: let relay1 = 1\n"}},
      {{"both.scenario", "--against=slow.bas", "--tolerance=0s"},
       // Whichever moved first names its line; the other made none at that tick, and names its next.
       {"  first\\.bas(:(4|6|9)|( made no change of relay1 within 0s; its next: first\\.bas:(4|6|9))): relay1 = [01] at "
        "[0-9:.]+: let relay1 = [01]\n",
        "  slow\\.bas(:(7|9|12)|( made no change of relay1 within 0s; its next: slow\\.bas:(7|9|12))): relay1 = [01] at "
        "[0-9:.]+: let relay1 = [01]\n"}},
      {{"hello.scenario", "--against=upper.bas", "--runs=50"},
       {"  hello\\.bas:3: printed \"[helo]+\" at [0-9:.]+: print \"hello\"\n",
        "  upper\\.bas:4: printed \"[HELO]+\" at [0-9:.]+: print \"HELLO\"\n"}},
      {{"hello.scenario", "--against=silent.bas", "--runs=50"},
       {"  hello\\.bas:3: printed \"[helo]+\" at [0-9:.]+: print \"hello\"\n",
        "  silent\\.bas printed nothing more \\(0 bytes in all\\)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1]);
    std::filesystem::remove_all(path("counterexamples"));
    std::vector<std::string> words = {"--explore", "-j", "1"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const BasicRun outcome = run(words);
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    std::string pattern = " differs at [0-9:.]+ \\([0-9/: ]+\\)\n";
    for (const std::string& line : c.lines) pattern += line;
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex(pattern))) << pattern << "\n" << outcome.err;
  }
}

// The saved counterexample says which program it was made against and
// holds a check taken from the explored program: a plain run of it
// passes with that program and fails with the other one; the next
// exploration replays it first and finds it fails again.
TEST_F(Against, TheCounterexampleReplaysTheDisagreement) {
  write("no_input2.bas", "do\n  if input1 = 1\n    let relay1 = 1\n  else\n    let relay1 = 0\n  endif\nloop\nend\n");
  write("hello.bas", "do\n  if input1 = 1\n    print \"hello\"\n  endif\nloop\nend\n");
  write("upper.bas", "do\n  let a = 0\n  if input1 = 1\n    print \"HELLO\"\n  endif\nloop\nend\n");
  write("silent.bas", "do\nloop\nend\n");
  write("hello.scenario", "program hello.bas\nfor 3s\nexplore input1 every 500ms to 1s\n");
  struct Case {
    std::string scenario;  // explored with its program
    std::string other;     // against this one
    std::string check;     // the pattern of the check's line
  };
  const std::vector<Case> cases = {
      {"both.scenario", "no_input2.bas", "from [0-9.]+s to [0-9.]+s always relay1 = 0"},
      {"hello.scenario", "upper.bas", "at [0-9.]+s expect output \"[hello]+\""},
      {"hello.scenario", "silent.bas", "at [0-9.]+s expect output \"[hello]+\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    std::filesystem::remove_all(path("counterexamples"));
    const std::vector<std::string> words = {"--explore", c.scenario, "--against=" + c.other, "-j", "1", "--runs=50"};
    const BasicRun found = run(words);
    ASSERT_EQ(found.status, 1) << found.err;
    const std::string name = "counterexamples/" + c.scenario.substr(0, c.scenario.find('.')) + "-1.scenario";
    const std::string saved = read_file(path(name));
    EXPECT_NE(saved.find("# Made against " + c.other + ": "), std::string::npos) << saved;
    EXPECT_NE(saved.find("(basic --fast --ci --scenario=THIS_FILE ../" + c.other + ")"), std::string::npos) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex("\n" + c.check + "\n$"))) << saved;
    const BasicRun mine = run({"--fast", "--ci", "--scenario=" + name});
    EXPECT_EQ(mine.status, 0) << mine.err;
    const BasicRun theirs = run({"--fast", "--ci", "--scenario=" + name, c.other});
    EXPECT_EQ(theirs.status, 1) << theirs.err;
    EXPECT_NE(theirs.err.find(" failed"), std::string::npos) << theirs.err;
    const BasicRun again = run(words);
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("replay " + name + ": fails again"), std::string::npos) << again.err;
  }
}

}  // namespace

namespace {

// The reports tell each program's side too: the JUnit failure holds the
// lines standard error shows after the verdict, and the report's page
// lists them under it.
TEST_F(Against, TheJunitAndTheReportTellEachProgramsSide) {
  write("no_input2.bas", "do\n  if input1 = 1\n    let relay1 = 1\n  else\n    let relay1 = 0\n  endif\nloop\nend\n");
  const BasicRun outcome = explore("no_input2.bas", {"--junit=out.xml", "--report=out.html"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  const std::string junit = read_file(path("out.xml"));
  const std::string page = read_file(path("out.html"));
  for (const std::string& side : {std::string("first.bas made no change of relay1 within 0.1s"), std::string("no_input2.bas:3: relay1 = 1 at ")}) {
    EXPECT_NE(outcome.err.find("  " + side), std::string::npos) << outcome.err;
    EXPECT_NE(junit.find(side), std::string::npos) << side << "\n" << junit;
    EXPECT_NE(page.find(side), std::string::npos) << side;
  }
}

}  // namespace
