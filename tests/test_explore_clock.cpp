// The explorer's clock and dwells through the built basic: a schedule
// that misses midnight found under explore clock (and not without it), a
// leap day missed found under explore date, the clock's jumps, a short
// press found with a dwell per level; each counterexample replaying with
// --fast --ci --scenario to the same failure; and the bad lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "helpers.h"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::run_basic;
using Outcome = testing_support::BasicRun;
namespace fs = std::filesystem;

// The night pump runs for two minutes from 23:59:00; its schedule, in
// seconds of the day, stops it at midnight.
const char* const kPump =
    "do\n"
    "  let a = 0\n"
    "  if time >= 86340\n"
    "    if time < 86460\n"
    "      let a = 1\n"
    "    endif\n"
    "  endif\n"
    "  let relay1 = a\n"
    "loop\n"
    "end\n";
const char* const kPumpProperty = "whenever time = 00:00:30 expect relay1 = 1 within 1s\n";

// The yearly test runs on the last day of February, written as the 28th.
const char* const kFebruary =
    "do\n"
    "  let a = 0\n"
    "  if date = 02/28/2028\n"
    "    let a = 1\n"
    "  endif\n"
    "  let relay2 = a\n"
    "loop\n"
    "end\n";
const char* const kFebruaryProperty = "whenever date = 02/29/2028 expect relay2 = 1 within 1s\n";

// The call button latches the lamp; it is read once every three tenths
// of a second (t0 counts tenths), so a shorter press may be missed.
const char* const kPress =
    "do\n"
    "  if input2 = 1\n"
    "    let relay2 = 1\n"
    "  endif\n"
    "  let t0 = 3\n"
    "  do while t0 > 0\n"
    "  loop\n"
    "loop\n"
    "end\n";

class ExploreClock : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("explore_clock_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write("pump.bas", kPump);
    write("february.bas", kFebruary);
    write("press.bas", kPress);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    FILE* file = fopen((dir_ / name).c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
  }
  Outcome basic(const std::vector<std::string>& words) { return run_basic(dir_.string(), words); }
  std::string folder() const { return dir_.string(); }
  void forget_counterexamples() { fs::remove_all(dir_ / "counterexamples"); }
  std::string explored_;  // the standard error of the last exploration

  // Explores NAME.scenario (written from text) with the seed; on a find,
  // checks that the counterexample replays under --fast --ci --scenario
  // to the same failure at the same moment (offset and clock) and returns
  // its text; empty when nothing was found.
  std::string explore_and_replay(const std::string& name, const std::string& text, const std::string& seed,
                                 const std::string& runs = "200") {
    write(name + ".scenario", text);
    const Outcome outcome = basic({"--explore", name + ".scenario", "--seed=" + seed, "--runs=" + runs, "-j", "2"});
    explored_ = outcome.err;
    if (outcome.status == 0) return "";
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    std::smatch told;
    EXPECT_TRUE(std::regex_search(outcome.err, told, std::regex("property failed: (.*) at ([0-9:.]+ \\([0-9/: ]+\\));")))
        << outcome.err;
    const std::string path = "counterexamples/" + name + "-" + seed + ".scenario";
    const std::string saved = read_file(folder() + "/" + path);
    const Outcome replay = basic({"--fast", "--ci", "--scenario=" + path});
    EXPECT_EQ(replay.status, 1) << saved << replay.err;
    if (told.size() > 2) {
      EXPECT_NE(replay.err.find("property failed: " + told[1].str() + " at " + told[2].str() + ";"), std::string::npos)
          << outcome.err << "\n" << saved << "\n" << replay.err;
    }
    return saved.empty() ? "(no counterexample)" : saved;
  }

 private:
  fs::path dir_;
};

// The counterexample's start line, "mm/dd/yyyy hh:mm:ss".
std::string start_of(const std::string& counterexample) {
  for (const std::string& line : lines_of(counterexample)) {
    if (line.rfind("start ", 0) == 0) return line.substr(6);
  }
  return "";
}

TEST_F(ExploreClock, AScheduleThatMissesMidnightIsFoundOnlyWhenTheClockIsExplored) {
  for (const std::string seed : {"1", "2", "3"}) {
    SCOPED_TRACE("seed " + seed);
    const std::string found = explore_and_replay(
        "pump", std::string("program pump.bas\nfor 5m\nexplore clock from 23:55:00 to 00:05:00\n") + kPumpProperty, seed);
    ASSERT_FALSE(found.empty()) << "not found";
    // Drawn in the window that opens on the scenario's day, then shrunk to
    // the roundest start there that still fails.
    EXPECT_EQ(start_of(found), "08/05/2009 00:00:00") << found;
    EXPECT_EQ(found.find("explore "), std::string::npos) << found;
    // The trace names the clock's time as the property does.
    EXPECT_NE(explored_.find("as it begins: time = "), std::string::npos) << explored_;
    // The next exploration replays it first, from its start.
    const Outcome again = basic({"--explore", "pump.scenario", "--seed=" + seed});
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("replay counterexamples/pump-" + seed + ".scenario: fails again"), std::string::npos)
        << again.err;
    forget_counterexamples();
    const std::string missed = explore_and_replay(
        "plain", std::string("program pump.bas\nfor 5m\nexplore input1 every 1s to 2s\n") + kPumpProperty, seed);
    EXPECT_EQ(missed, "") << "found from the scenario's start alone";
  }
}

TEST_F(ExploreClock, ALeapDayMissedIsFoundUnderExploreDate) {
  struct Case {
    std::string lines;                 // the explore lines
    std::vector<std::string> starts;   // the counterexample may start at one of these
  };
  const std::vector<Case> cases = {
      {"explore date from 02/27/2028 to 03/01/2028\n", {"02/29/2028 10:00:00"}},
      // With the clock: the window of times opens on each drawn day.
      {"explore date from 02/27/2028 to 03/01/2028\nexplore clock from 23:59:00 to 00:01:00\n",
       {"02/29/2028 00:00:00", "02/29/2028 23:59:00"}},
      // Moments: the start is drawn between them, across the day.
      {"explore clock from 02/28/2028 23:59:00 to 02/29/2028 00:01:00\n", {"02/29/2028 00:00:00"}},
  };
  for (const Case& c : cases) {
    for (const std::string seed : {"1", "2"}) {
      SCOPED_TRACE(c.lines + "seed " + seed);
      const std::string found = explore_and_replay(
          "february", "program february.bas\nstart 02/27/2028 10:00:00\nfor 2m\n" + c.lines + kFebruaryProperty, seed);
      ASSERT_FALSE(found.empty()) << "not found";
      EXPECT_NE(std::find(c.starts.begin(), c.starts.end(), start_of(found)), c.starts.end()) << found;
      forget_counterexamples();
    }
  }
  const std::string missed = explore_and_replay(
      "never", std::string("program february.bas\nstart 02/27/2028 10:00:00\nfor 2m\nexplore input1 every 1s to 2s\n") +
                   kFebruaryProperty, "1");
  EXPECT_EQ(missed, "") << "found from the scenario's start alone";
}

TEST_F(ExploreClock, JumpsOfTheClockAreSetLinesThatReplay) {
  struct Case {
    std::string lines;  // the scenario's header and explore line
    std::string set;    // the kind of line the jump becomes
  };
  const std::vector<Case> cases = {
      {"for 2m\nexplore clock jumps from 23:58:00 to 00:00:20 every 10s to 30s\n", " set time = "},
      {"start 02/28/2028 12:00:00\nfor 2m\nexplore clock jumps from 02/28/2028 23:59:00 to 02/29/2028 00:00:20 every 10s to 30s\n",
       " set clock = "},
  };
  for (const Case& c : cases) {
    for (const std::string seed : {"1", "2"}) {
      SCOPED_TRACE(c.lines + "seed " + seed);
      const std::string found = explore_and_replay("jumps", "program pump.bas\n" + c.lines + kPumpProperty, seed);
      ASSERT_FALSE(found.empty()) << "not found";
      EXPECT_NE(found.find(c.set), std::string::npos) << found;
      // Each jump shrunk to a whole ten seconds of the window that still fails.
      for (const std::string& line : lines_of(found)) {
        if (line.find(c.set) != std::string::npos) {
          EXPECT_EQ(line.back(), '0') << found;
        }
      }
      forget_counterexamples();
    }
  }
}

TEST_F(ExploreClock, EachLevelOfADigitalPointHoldsForItsOwnDwell) {
  struct Case {
    std::string dwell;     // the explore line's dwell
    std::string property;  // what must hold
    std::string runs;      // runs of each exploration
    bool found;            // the explorer breaks it
  };
  const std::vector<Case> cases = {
      // A short press, missed by the slow poll.
      {"high 50ms to 200ms low 5s to 20s", "whenever input2 = 1 expect relay2 = 1 within 1s", "200", true},
      {"low 5s to 20s high 50ms to 200ms", "whenever input2 = 1 expect relay2 = 1 within 1s", "200", true},
      {"every 1s to 5s", "whenever input2 = 1 expect relay2 = 1 within 1s", "200", false},
      // Each level by its own range in a run drawn afresh (the first of a
      // block; the runs varied from it move, add and drop changes):
      // pressed at most 200 ms, released at least 5 s.
      {"high 50ms to 200ms low 5s to 20s", "whenever input2 = 1 for 250ms expect input2 = 0 within 1ms", "1", false},
      {"high 5s to 20s low 50ms to 200ms", "whenever input2 = 1 for 250ms expect input2 = 0 within 1ms", "1", true},
      {"high 50ms to 200ms low 5s to 20s", "input2 changes at most 2 times in every 4s", "1", false},
      {"high 50ms to 200ms low 50ms to 200ms", "input2 changes at most 2 times in every 4s", "1", true},
  };
  for (const Case& c : cases) {
    for (const std::string seed : {"1", "2", "3"}) {
      SCOPED_TRACE(c.dwell + " / " + c.property + " / seed " + seed);
      const std::string found = explore_and_replay(
          "press", "program press.bas\nfor 1m\nexplore input2 " + c.dwell + "\n" + c.property + "\n", seed, c.runs);
      EXPECT_EQ(!found.empty(), c.found) << found;
      forget_counterexamples();
    }
  }
}

TEST_F(ExploreClock, BadLinesAreRefusedWithWhatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"explore time every 1s to 2s", ":3: error: 'time' is the clock: explore it with 'explore clock from hh:mm:ss to hh:mm:ss'"},
      {"explore input1, date every 1s to 2s", ":3: error: 'date' is the clock: explore it with"},
      {"explore input1, time every 1s to 2s", ":3: error: 'time' is the clock"},
      {"explore clock every 1s to 2s", ":3: error: expected 'explore clock from hh:mm:ss to hh:mm:ss'"},
      {"explore clock from 25:00:00 to 01:00:00", ":3: error: 'explore clock from T to T2' takes two times hh:mm:ss"},
      {"explore clock from 23:00:00 to 02/28/2028 01:00:00", ":3: error: 'explore clock from T to T2' takes two times hh:mm:ss or two moments mm/dd/yyyy hh:mm:ss, not one of each"},
      {"explore clock from 02/28/2028 01:00:00 to 02/27/2028 01:00:00", ":3: error: 'explore clock from T to T2': the moment T2 is before T"},
      {"explore clock from 23:00:00 to 01:00:00 daily", ":3: error: expected 'explore clock from"},
      {"explore date from 02/30/2028 to 03/01/2028", ":3: error: 'explore date' takes 'from mm/dd/yyyy to mm/dd/yyyy', two days of the calendar"},
      {"explore date from 03/01/2028 to 02/27/2028", ":3: error: 'explore date from D to D2': the day D2 is before D"},
      {"explore clock jumps every 0s to 1s", ":3: error: 'every D to D2' takes two durations"},
      {"explore clock jumps from 23:00:00 to 1h", ":3: error: 'explore clock jumps from T to T2' takes two times"},
      {"explore clock jumps sometimes", ":3: error: expected 'explore clock from"},
      {"explore input2 high 50ms to 200ms", ":3: error: 'high D to D2' and 'low D to D2' go together"},
      {"explore input2 high 50ms to 200ms low 5s to 1s", ":3: error: 'low D to D2' takes two durations, D above 0 and not above D2"},
      {"explore input2 high 1s to 2s high 1s to 2s", ":3: error: 'high' is given twice"},
      {"explore input2 every 1s to 2s high 1s to 2s", ":3: error: unexpected 'high'"},
      {"explore temp1 from 0 to 10 high 1s to 2s low 1s to 2s", ":3: error: 'high' and 'low' are for points of 0 and 1"},
      {"explore clock from 23:00:00 to 01:00:00\nexplore clock from 22:00:00 to 23:00:00", ":4: error: the start's time is explored by an explore clock line already"},
      {"explore date from 02/27/2028 to 03/01/2028\nexplore clock from 02/28/2028 23:59:00 to 02/29/2028 00:01:00", ":4: error: 'explore clock from' two moments says the start's day already"},
      {"explore clock from 23:00:00 to 01:00:00\nat 08/04/2009 23:30:00 set input1 = 1",
       ":4: error: the start of each run is explored: write this line's times from the start (at 5s), not as moments"},
      {"explore date from 02/27/2028 to 03/01/2028\nfrom 5s to 08/04/2009 23:30:00 always relay1 = 0",
       ":4: error: the start of each run is explored"},
  };
  for (const auto& [lines, message] : cases) {
    write("bad.scenario", "program pump.bas\nfor 1m\n" + lines + "\n" + kPumpProperty);
    const Outcome outcome = basic({"--explore", "bad.scenario"});
    EXPECT_EQ(outcome.status, 2) << lines << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find("bad.scenario" + message), std::string::npos) << lines << "\n" << outcome.err;
  }
}

// A log whose times are clock times is counted from the scenario's start,
// which each run moves: refused while the start is explored, as a line
// written as a moment is; a log counted from the start is taken.
TEST_F(ExploreClock, ALogOfClockTimesIsRefusedWhileTheStartIsExplored) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"time,input2\n23:58:00,1\n23:58:01,0\n", true},
      {"time,input2\n08/04/2009 23:58:00,1\n", true},
      {"time,input2\n5,1\n6s,0\n", false},
  };
  for (const auto& [rows, refused] : cases) {
    SCOPED_TRACE(rows);
    write("field.csv", rows);
    write("logged.scenario", std::string("program pump.bas\nstart 08/04/2009 23:50:00\nfor 1m\n"
                             "explore clock from 23:55:00 to 00:05:00\nreplay field.csv\n") + kPumpProperty);
    const Outcome outcome = basic({"--explore", "logged.scenario", "--runs=5"});
    if (refused) {
      EXPECT_EQ(outcome.status, 2) << outcome.err;
      EXPECT_NE(outcome.err.find("field.csv: error: the start of each run is explored: write the log's times from the start"),
                std::string::npos)
          << outcome.err;
    } else {
      EXPECT_NE(outcome.status, 2) << outcome.err;
    }
  }
}

TEST_F(ExploreClock, TheCheckerTakesEveryNewFormAndWarnsOfAClockNoOneReads) {
  const std::string lines =
      "for 1m\n"
      "explore input2 high 50ms to 200ms low 5s to 20s\n"
      "explore clock from 23:55:00 to 00:05:00\n"
      "explore date from 02/27/2028 to 03/01/2028\n"
      "explore clock jumps from 23:00:00 to 01:00:00 every 10s to 20s\n"
      "explore input3 every 1s to 2s\n"
      "whenever input2 = 1 expect relay2 = 1 within 1s\n";
  const std::string clock_unread = "the program never reads 'time' or 'date': exploring the clock changes nothing [explore-point]";
  struct Case {
    std::string program;                // reads input2; pump.bas reads time too
    std::vector<std::string> warnings;  // the lines warned of, in order
  };
  const std::vector<Case> cases = {
      {"press.bas",
       {":4:1: warning: " + clock_unread, ":5:1: warning: " + clock_unread, ":6:1: warning: " + clock_unread,
        ":7:1: warning: the program never reads 'input3'"}},
      {"pump.bas", {":3:1: warning: the program never reads 'input2'", ":7:1: warning: the program never reads 'input3'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    write("forms.scenario", "program " + c.program + "\n" + lines);
    const Outcome outcome = basic({"--check", "forms.scenario"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("error"), std::string::npos) << outcome.err;
    size_t at = 0;
    for (const std::string& warning : c.warnings) {
      at = outcome.err.find("forms.scenario" + warning, at);
      EXPECT_NE(at, std::string::npos) << warning << "\n" << outcome.err;
    }
    EXPECT_EQ(lines_of(outcome.err).size(), c.warnings.size()) << outcome.err;
  }
}

}  // namespace
