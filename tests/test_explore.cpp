// The explorer through the built basic, on the reversing conveyor of
// examples/explore: the planted interlock fault found and shrunk from
// several seeds, nothing in the mended program, the counterexample that
// replays (by --scenario, and first in the next exploration), the same
// counterexample from the same seed whatever the jobs, the shards that
// together make one run, --against, and bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "helpers.h"

namespace {

using testing_support::lines_of;
using testing_support::read_file;
namespace fs = std::filesystem;

// The shipped examples are only read from here; the fixture copies them to a scratch folder, so
// saved counterexamples and reports never land in the source tree.
const std::string kExamples = std::string(SOURCE_DIR) + "/examples/explore";

using Outcome = testing_support::BasicRun;
using testing_support::run_basic;

// A scratch folder with copies of the example programs and scenarios.
class Explore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("explore_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"interlock.bas", "interlock_mended.bas", "interlock_renamed.bas", "interlock.scenario",
                             "interlock_mended.scenario", "boiler.bas", "boiler.scenario", "outside.csv"}) {
      fs::copy_file(fs::path(kExamples) / name, dir_ / name);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  Outcome explore(const std::vector<std::string>& words, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = {"--explore"};
    all.insert(all.end(), words.begin(), words.end());
    return run_basic(dir_.string(), all, testing_support::with_environment(environment));
  }
  std::string folder() const { return dir_.string(); }
  void write(const std::string& name, const std::string& text) {
    FILE* file = fopen((dir_ / name).c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
  }

 private:
  fs::path dir_;
};

// The stimulus lines of a counterexample.
int stimulus_lines(const std::string& text) {
  int n = 0;
  // Only settings of the inputs count; a line such as "set temp1 = 35" does not.
  for (const std::string& line : lines_of(text)) n += line.find(" set input") != std::string::npos ? 1 : 0;
  return n;
}

// "explore: N runs, ..., F failed: runs A B C": N, F and the runs listed.
struct Summary {
  int runs = -1;
  int failed = -1;
  std::vector<int> listed;
};
Summary summary_of(const std::string& err) {
  Summary s;
  std::smatch match;
  // The list of runs is optional. From "explore: 300 runs, 900 runs/s, 12 of 14 lines covered, 2
  // failed: runs 4 51" come runs 300, failed 2 and the text "4 51"; without a list, group 4 is
  // unmatched and reads as an empty string, so the loop below adds nothing.
  const std::regex line("explore: ([0-9]+) runs, [0-9]+ runs/s, [0-9]+ of [0-9]+ lines covered, ([0-9]+) failed(: runs ([0-9 ]+))?");
  if (!std::regex_search(err, match, line)) return s;
  s.runs = std::stoi(match[1]);
  s.failed = std::stoi(match[2]);
  std::string runs = match[4];
  size_t pos = 0;
  while (pos < runs.size()) {
    size_t end = runs.find(' ', pos);
    if (end == std::string::npos) end = runs.size();
    // Empty pieces, from a doubled or trailing space, are skipped because stoi throws on them. For
    // "4 51" the pieces are 0 to 1 and 2 to 4; pos then becomes 5 and the loop ends.
    if (end > pos) s.listed.push_back(std::stoi(runs.substr(pos, end - pos)));
    pos = end + 1;
  }
  return s;
}

TEST_F(Explore, FindsThePlantedFaultFromSeveralSeedsAndShrinksIt) {
  for (const std::string seed : {"1", "2", "3", "4", "5"}) {
    const Outcome outcome = explore({"interlock.scenario", "--seed=" + seed, "-j", "2"});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("seed " + seed + ", 1000 runs of 10s"), std::string::npos) << outcome.err;
    // The 7 is the property's line in interlock.scenario, so lines added above it there change
    // this text, and the testcase name in the JUnit test too.
    EXPECT_NE(outcome.err.find("interlock.scenario:7: property failed: never relay1 = 1 and relay2 = 1 at "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("  made false by interlock.bas:"), std::string::npos) << outcome.err;
    const std::string path = "counterexamples/interlock-" + seed + ".scenario";
    EXPECT_NE(outcome.err.find("counterexample: " + path + "\n"), std::string::npos) << outcome.err;
    const std::string saved = read_file(folder() + "/" + path);
    // At least one input must change for the fault to show, and no more than five changes may be
    // left after shrinking.
    EXPECT_GE(stimulus_lines(saved), 1) << saved;
    EXPECT_LE(stimulus_lines(saved), 5) << saved;
    // The saved scenario holds fixed stimuli in place of the explore line, which is what lets it
    // run as a plain one.
    EXPECT_EQ(saved.find("explore "), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nnever relay1 = 1 and relay2 = 1\n"), std::string::npos) << saved;
    // It replays as a plain scenario, step for step: the same property
    // fails at the same moment (the explorer passes over idle rounds of
    // the program's loop; the plain run steps through them).
    std::smatch moment;
    // Captures the time together with the bracketed date and clock, to be looked for word for word
    // in the replay. The match refers into outcome.err, so outcome must outlive it.
    ASSERT_TRUE(std::regex_search(outcome.err, moment, std::regex("relay2 = 1 at ([0-9:.]+ \\([0-9/: ]+\\))")));
    const Outcome replay = run_basic(folder(), {"--fast", "--ci", "--scenario=" + path});
    EXPECT_EQ(replay.status, 1) << replay.err;
    EXPECT_NE(replay.err.find(path + ":"), std::string::npos);
    EXPECT_NE(replay.err.find(": property failed: never relay1 = 1 and relay2 = 1 at " + moment[1].str() + "; read relay1 = 1, relay2 = 1"),
              std::string::npos)
        << moment[1] << "\n" << replay.err;
    // A saved counterexample that still fails ends the next exploration before its runs start, so
    // without this the next seed would never be explored.
    fs::remove_all(folder() + "/counterexamples");
  }
}

// A closed loop: the heater of examples/explore/boiler.bas in a room
// (a model), with noise on its sensor and the outside temperature of a
// log. Every run starts from the world as loaded (the model not begun,
// the noise's generator at its seed, the log at its first row), so the
// counterexample replays as a plain scenario to the same failure at the
// same moment with the same value read.
TEST_F(Explore, ExploresAClosedLoopAndItsCounterexampleReplaysTheSame) {
  for (const std::string seed : {"1", "2", "3"}) {
    SCOPED_TRACE("seed " + seed);
    const Outcome outcome = explore({"boiler.scenario", "--seed=" + seed, "--runs=100", "-j", "2"});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    std::smatch told;
    ASSERT_TRUE(std::regex_search(outcome.err, told,
                                  std::regex("boiler.scenario:13: property failed: (always temp1 < 23 at [0-9:.]+ "
                                             "\\([0-9/: ]+\\); read temp1 = [0-9.]+)\n")))
        << outcome.err;
    const std::string path = "counterexamples/boiler-" + seed + ".scenario";
    const std::string saved = read_file(folder() + "/" + path);
    for (const char* line : {"\nmodel temp1 follows temp2 + 20 * relay1 with lag 20s\n", "\nnoise temp1 0.05\n",
                             "\nreplay ../outside.csv\n", "\nalways temp1 < 23\n"}) {
      EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    }
    const Outcome replay = run_basic(folder(), {"--fast", "--ci", "--scenario=" + path});
    EXPECT_EQ(replay.status, 1) << replay.err;
    EXPECT_NE(replay.err.find(path + ":"), std::string::npos) << replay.err;
    EXPECT_NE(replay.err.find(": property failed: " + told[1].str() + ";"), std::string::npos)
        << told[1] << "\n" << replay.err;
    // The room's model made it false, between steps: no line of the
    // program, in the exploration and in its replay alike.
    EXPECT_NE(outcome.err.find("  made false outside the program"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("  made false by "), std::string::npos) << outcome.err;
    EXPECT_NE(replay.err.find("; made false outside the program"), std::string::npos) << replay.err;
    // The saved counterexample replays first, in its own world, and the
    // runs after it are made in the scenario's.
    const Outcome again = explore({"boiler.scenario", "--seed=" + seed, "--runs=100"});
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("replay " + path + ": fails again\n"), std::string::npos) << again.err;
    fs::remove_all(folder() + "/counterexamples");
  }
  // Without its model the room stays at 20 degrees: nothing is found.
  std::string open_loop = read_file(folder() + "/boiler.scenario");
  open_loop.replace(open_loop.find("model temp1"), 5, "# model");
  write("open.scenario", open_loop);
  const Outcome open = explore({"open.scenario", "--runs=100"});
  EXPECT_EQ(open.status, 0) << open.err;
}

TEST_F(Explore, FindsNothingInTheMendedProgram) {
  const Outcome outcome = explore({"interlock_mended.scenario"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const Summary s = summary_of(outcome.err);
  // 1000 is the number of runs when --runs is not given.
  EXPECT_EQ(s.runs, 1000);
  EXPECT_EQ(s.failed, 0);
  EXPECT_FALSE(fs::exists(folder() + "/counterexamples"));
}

TEST_F(Explore, TheSameSeedGivesTheSameCounterexampleWhateverTheJobs) {
  std::string first;
  for (const std::string jobs : {"1", "3"}) {
    // Each number of jobs saves to its own folder, so the second result cannot overwrite the
    // first.
    const Outcome outcome = explore({"interlock.scenario", "--seed=7", "-j", jobs, "--save=saved" + jobs});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    const std::string saved = read_file(folder() + "/saved" + jobs + "/interlock-7.scenario");
    // An empty text would leave first empty, and the second pass would then store its result
    // instead of comparing it.
    ASSERT_FALSE(saved.empty());
    if (first.empty()) {
      first = saved;
    } else {
      EXPECT_EQ(saved, first);
    }
  }
  // Another seed finds it in other runs.
  const Outcome other = explore({"interlock.scenario", "--seed=8", "--save=saved8"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(read_file(folder() + "/saved8/interlock-8.scenario"), first);
}

TEST_F(Explore, SavedCounterexamplesReplayFirst) {
  // Without --seed the seed is 1, hence the name interlock-1.scenario below.
  ASSERT_EQ(explore({"interlock.scenario"}).status, 1);
  // Not mended: the saved one fails again and nothing more is explored.
  Outcome again = explore({"interlock.scenario"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("property failed: never relay1 = 1 and relay2 = 1"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("replay counterexamples/interlock-1.scenario: fails again\n"), std::string::npos) << again.err;
  // -1 means that no summary line was printed, so the exploration stopped after the replay.
  EXPECT_EQ(summary_of(again.err).runs, -1) << again.err;
  // Mended: it passes, and then the runs find nothing.
  const Outcome mended = explore({"interlock.scenario", "interlock_mended.bas"});
  EXPECT_EQ(mended.status, 0) << mended.err;
  const size_t replayed = mended.err.find("replay counterexamples/interlock-1.scenario: passes\n");
  EXPECT_NE(replayed, std::string::npos) << mended.err;
  EXPECT_LT(replayed, mended.err.find("explore: 1000 runs")) << mended.err;
  // --test runs it with the others, as a regression test.
  const Outcome suite = run_basic(folder(), {"--test", "counterexamples"});
  EXPECT_EQ(suite.status, 1) << suite.err;
}

TEST_F(Explore, ShardsTogetherMakeTheOneRun) {
  const Outcome whole = explore({"interlock.scenario", "--runs=300", "--save=whole"});
  // --shard counts from 1 and TEST_SHARD_INDEX from 0, so 1/2 here and index 1 below are the two
  // different halves. The test thereby covers both ways of choosing a shard.
  const Outcome one = explore({"interlock.scenario", "--runs=300", "--shard=1/2", "--save=one"});
  const Outcome two = explore({"interlock.scenario", "--runs=300", "--save=two"},
                              {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=1"});
  const Summary w = summary_of(whole.err), a = summary_of(one.err), b = summary_of(two.err);
  // Stops here when nothing failed, because w.listed[0] is read further down.
  ASSERT_GT(w.failed, 0) << whole.err;
  EXPECT_EQ(a.runs + b.runs, w.runs);
  EXPECT_EQ(a.failed + b.failed, w.failed);
  EXPECT_GT(a.runs, 0);
  EXPECT_GT(b.runs, 0);
  // The first failing runs of the two shards, merged, are the whole run's.
  std::vector<int> merged = a.listed;
  merged.insert(merged.end(), b.listed.begin(), b.listed.end());
  std::sort(merged.begin(), merged.end());
  // Each list may be cut short, so the two merged can be longer than the whole run's. Only the
  // lowest numbers, as many as the whole run lists, are compared.
  merged.resize(std::min(merged.size(), w.listed.size()));
  EXPECT_EQ(merged, w.listed);
  // The shard that holds the lowest failing run saves the same counterexample.
  const std::string saved = read_file(folder() + "/whole/interlock-1.scenario");
  // Runs are dealt to the shards in blocks of 50, taking turns. Run 120 is in block 2, which is
  // even and belongs to the first shard; run 75 is in block 1 and belongs to the second.
  const std::string from_shard = read_file(folder() + (w.listed[0] / 50 % 2 == 0 ? "/one" : "/two") + "/interlock-1.scenario");
  EXPECT_EQ(from_shard, saved);
}

TEST_F(Explore, AgainstFindsTheOnePathThatDiffersAndNothingInRenamedLetters) {
  const Outcome differs = explore({"interlock_mended.scenario", "--against=interlock.bas"});
  EXPECT_EQ(differs.status, 1) << differs.err;
  EXPECT_NE(differs.err.find("interlock_mended.bas and interlock.bas disagree: relay2 differs at "), std::string::npos)
      << differs.err;
  EXPECT_NE(differs.err.find("  trace of interlock_mended.bas"), std::string::npos);
  EXPECT_NE(differs.err.find("  trace of interlock.bas"), std::string::npos);
  EXPECT_LE(stimulus_lines(read_file(folder() + "/counterexamples/interlock_mended-1.scenario")), 5);
  // Clears the saved difference so that the next exploration starts without a replay.
  fs::remove_all(folder() + "/counterexamples");
  const Outcome same = explore({"interlock_mended.scenario", "--against=interlock_renamed.bas"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(summary_of(same.err).failed, 0) << same.err;
  // A tolerance wider than the run lets every difference of time pass,
  // not one of value: the difference stays.
  const Outcome wide = explore({"interlock_mended.scenario", "--against=interlock.bas", "--tolerance=1s"});
  EXPECT_EQ(wide.status, 1) << wide.err;
}

// --against compares the bytes the programs print as they print them,
// with a line break or without: each case against the first program.
TEST_F(Explore, AgainstComparesTheOutputAsWritten) {
  auto printing = [](const std::string& text) {
    return "do\n  if input1 = 1\n    print " + text + "\n  endif\nloop\nend\n";
  };
  write("hello.bas", printing("\"hello\";"));
  write("again.scenario", "program hello.bas\nfor 3s\nexplore input1 every 500ms to 1s\n");
  struct Case {
    std::string name;    // the other program
    std::string prints;  // its PRINT's argument
    bool differs;        // the exploration finds them disagree
  };
  const std::vector<Case> cases = {
      {"upper.bas", "\"HELLO\";", true},   // other bytes, no line break
      {"same.bas", "\"hello\";", false},   // the same bytes
      {"longer.bas", "\"hello!\";", true}, // one more byte in each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, printing(c.prints));
    fs::remove_all(folder() + "/counterexamples");
    const Outcome outcome = explore({"again.scenario", "--against=" + c.name, "-j", "1", "--runs=50"});
    EXPECT_EQ(outcome.status, c.differs ? 1 : 0) << outcome.err;
    if (c.differs) {
      EXPECT_NE(outcome.err.find("hello.bas and " + c.name + " disagree: their output differs at "), std::string::npos)
          << outcome.err;
    }
  }
  // A program that prints nothing disagrees with one that prints.
  write("silent.bas", "do\nloop\nend\n");
  fs::remove_all(folder() + "/counterexamples");
  const Outcome silent = explore({"again.scenario", "--against=silent.bas", "-j", "1", "--runs=50"});
  EXPECT_EQ(silent.status, 1) << silent.err;
  EXPECT_NE(silent.err.find("disagree: their output differs at "), std::string::npos) << silent.err;
}

// The explorer passes over the idle rounds of a program's loop; a replay
// steps through them. A timer, the clock, a deadline and a window's end
// each end an idle stretch: the failure comes at the same moment both ways.
TEST_F(Explore, IdleRoundsEndWhereTimersClocksAndDeadlinesSay) {
  // The variable b marks that the timer t0 has been started. Without it every round with input1 on
  // would set t0 back to 5 and relay1 would never come on. As t0 counts tenths of a second, relay1
  // follows after about 500ms, too late for the 450ms deadline below.
  write("delay.bas",
        "do\n  if input1 = 1\n    if b = 0\n      let t0 = 5\n      let b = 1\n    endif\n  else\n"
        "    let b = 0\n    let relay1 = 0\n  endif\n  if b = 1\n    if t0 <= 0\n      let relay1 = 1\n    endif\n"
        "  endif\n  if time >= 22:15:51\n    let relay2 = 1\n  endif\nloop\nend\n");
  const std::vector<std::string> properties = {
      "whenever input1 = 1 expect relay1 = 1 within 450ms",  // a deadline before the timer runs out
      "never relay1 = 1",                                    // the timer's tenths
      "never relay2 = 1",                                    // the clock's seconds
      "relay1 = 1 for at least 100ms in every 700ms",        // a window's end
  };
  for (size_t i = 0; i < properties.size(); i++) {
    const std::string name = "delay" + std::to_string(i);
    // The gaps of 300ms to 2s lie on both sides of the timer's 500ms, so input1 may change before
    // it runs out or well after. The index in the name gives each property its own counterexample
    // file.
    write(name + ".scenario", "program delay.bas\nfor 4s\nexplore input1 every 300ms to 2s\n" + properties[i] + "\n");
    const Outcome outcome = explore({name + ".scenario", "--runs=50", "-j", "1"});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    std::smatch moment;
    ASSERT_TRUE(std::regex_search(outcome.err, moment, std::regex("property failed: .* at ([0-9:.]+ \\([0-9/: ]+\\))")))
        << outcome.err;
    const Outcome replay = run_basic(folder(), {"--fast", "--ci", "--scenario=counterexamples/" + name + "-1.scenario"});
    EXPECT_EQ(replay.status, 1) << replay.err;
    // The semicolon closes the moment, so a replay time with further digits or text does not pass
    // as equal.
    EXPECT_NE(replay.err.find(properties[i] + " at " + moment[1].str() + ";"), std::string::npos)
        << properties[i] << " at " << moment[1] << "\n" << replay.err;
  }
}

// A relay that chatters in a loop that waits on nothing comes back to
// the same state at every jump back, but each round changes it twice: the
// rounds are stepped, and the explorer fails the property where the plain
// run of the scenario and the replay of the saved counterexample fail it,
// at the same moment and by the same line.
TEST_F(Explore, AChatteringRelayFailsWhereItsReplayFails) {
  write("chatter.bas", "do\n  let relay1 = 1\n  let relay1 = 0\nloop\nend\n");
  write("chatter.scenario", "program chatter.bas\nfor 3s\nexplore input1 every 200ms to 1s\n"
                            "relay1 changes at most 10 times in every 1s\n");
  const Outcome outcome = explore({"chatter.scenario", "--runs=50", "-j", "1"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(outcome.err, found,
                                std::regex("chatter.scenario:4: property failed: (relay1 changes .*) at ([0-9:.]+ "
                                           "\\([0-9/: ]+\\)); .*\n  made false by chatter.bas:([0-9]+):")))
      << outcome.err;
  const std::string told = found[1].str() + " at " + found[2].str() + ";";
  const std::string by = "made false by line " + found[3].str();
  for (const std::string& scenario : {std::string("chatter.scenario"), std::string("counterexamples/chatter-1.scenario")}) {
    const Outcome replay = run_basic(folder(), {"--fast", "--ci", "--scenario=" + scenario, "chatter.bas"});
    EXPECT_EQ(replay.status, 1) << replay.err;
    EXPECT_NE(replay.err.find(": property failed: " + told), std::string::npos)
        << scenario << ": " << told << "\n" << replay.err;
    EXPECT_NE(replay.err.find(by), std::string::npos) << scenario << ": " << by << "\n" << replay.err;
  }
}

// Shrinking drops a change that sets a point to the value it holds at
// that moment by the start values and the stimulus before it: the
// counterexamples of a hysteresis that chatters once both level switches
// are on keep no "set inputN = V" while inputN is already V.
TEST_F(Explore, ACounterexampleKeepsNoChangeThatChangesNothing) {
  write("level.bas", "do\n  if input1 = 1\n    let relay1 = 1\n  endif\n  if input2 = 1\n    let relay1 = 0\n  endif\nloop\nend\n");
  write("level.scenario", "program level.bas\nfor 10s\nexplore input1, input2 every 200ms to 2s\n"
                          "relay1 changes at most 10 times in every 1s\n");
  const std::regex change("at ([0-9.]+s) set (input[12]) = ([01])");
  for (int seed = 1; seed <= 20; seed++) {
    const std::string dir = "seed" + std::to_string(seed);
    const Outcome outcome = explore({"level.scenario", "--seed=" + std::to_string(seed), "--runs=300", "-j", "1",
                                     "--save=" + dir});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    const std::string text = read_file(folder() + "/" + dir + "/level-" + std::to_string(seed) + ".scenario");
    std::map<std::string, std::string> held = {{"input1", "0"}, {"input2", "0"}};
    for (const std::string& line : lines_of(text)) {
      std::smatch match;
      if (!std::regex_search(line, match, change)) continue;
      EXPECT_NE(held[match[2].str()], match[3].str()) << "seed " << seed << ": " << line << " changes nothing\n" << text;
      held[match[2].str()] = match[3].str();
    }
  }
}

// The trace shows the two seconds up to the failure: the values as they
// begin of the stimulus, of the property's points and of the points the
// program's lines in them read, then their changes, at most 40.
TEST_F(Explore, TheTraceShowsTheValuesItBeginsWithAndWhatTheProgramRead) {
  // relay1 follows input1 only while input2 (never driven) is on.
  write("follow.bas", "do\n  if input1 = 1\n    if input2 = 1\n      let relay1 = 1\n    endif\n  else\n"
                      "    let relay1 = 0\n  endif\nloop\nend\n");
  write("follow.scenario", "program follow.bas\nfor 10s\nexplore input1 every 5s to 6s\n"
                           "whenever input1 = 1 expect relay1 = 1 within 3s\n");
  const Outcome outcome = explore({"follow.scenario", "-j", "1", "--runs=50"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  // Nothing changed in the window: the values it begins with tell the story.
  std::smatch trace;
  ASSERT_TRUE(std::regex_search(outcome.err, trace, std::regex("  trace \\(from [0-9.]+s to the failure\\):\n"
                                                               "    [0-9:.]+  as it begins: (.*)\n")))
      << outcome.err;
  EXPECT_EQ(trace[1].str(), "input1 = 1, relay1 = 0, input2 = 0") << outcome.err;
  // A noisy model changes its value at every step: the last 40 changes.
  const Outcome noisy = explore({"boiler.scenario", "-j", "1", "--runs=50"});
  ASSERT_EQ(noisy.status, 1) << noisy.err;
  const size_t begins = noisy.err.find("  trace (");
  const size_t ends = noisy.err.find("counterexample: ");
  ASSERT_LT(begins, ends) << noisy.err;
  const std::vector<std::string> shown = lines_of(noisy.err.substr(begins, ends - begins));
  EXPECT_EQ(shown.size(), 43u) << noisy.err.substr(begins, ends - begins);
  EXPECT_NE(noisy.err.find("earlier changes not shown)\n"), std::string::npos);
  EXPECT_NE(noisy.err.find("as it begins: input1 = 1, input2 = 0, temp1 = "), std::string::npos) << noisy.err;
}

TEST_F(Explore, AValuePointTakesValuesOfItsRangeOnItsGrid) {
  write("hot.bas", "do\n  if temp1 > 32\n    let relay1 = 1\n  else\n    let relay1 = 0\n  endif\nloop\nend\n");
  write("hot.scenario",
        "program hot.bas\nfor 20s\nexplore temp1 from -10 to 40 step 2.5 every 1s to 3s\n"
        "always temp1 >= -10 and temp1 <= 40\nnever relay1 = 1\n");
  const Outcome outcome = explore({"hot.scenario", "-j", "1", "--for=5s"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("runs of 5s"), std::string::npos) << "--for sets each run's length\n" << outcome.err;
  EXPECT_NE(outcome.err.find("hot.scenario:5: property failed: never relay1 = 1"), std::string::npos) << outcome.err;
  const std::string saved = read_file(folder() + "/counterexamples/hot-1.scenario");
  std::smatch value;
  ASSERT_TRUE(std::regex_search(saved, value, std::regex("set temp1 = ([-0-9.]+)\n"))) << saved;
  const double v = std::stod(value[1]);
  EXPECT_GT(v, 32) << saved;
  EXPECT_LE(v, 40) << saved;
  // The range starts at -10, itself a multiple of 2.5, so every grid value divides evenly: 32.5
  // gives 13, while 33 would give 13.2 against 13.
  EXPECT_DOUBLE_EQ(v / 2.5, static_cast<int>(v / 2.5)) << "on the grid: " << saved;
}

TEST_F(Explore, ARunTimeErrorIsAFailure) {
  // Six nested calls overflow the device's stack once all the inputs hold.
  write("deep.bas",
        "do\n  if input1 = 1\n    if input2 = 1\n      call one\n    endif\n  endif\nloop\nend\n"
        "sub one\n  call two\nend sub\nsub two\n  call three\nend sub\nsub three\n  call four\nend sub\n"
        "sub four\n  call five\nend sub\nsub five\n  call six\nend sub\nsub six\n  let relay1 = 1\nend sub\n");
  write("deep.scenario", "program deep.bas\nfor 5s\nexplore input1, input2 every 100ms to 1s\nnever relay2 = 1\n");
  const Outcome outcome = explore({"deep.scenario", "-j", "1"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("deep.scenario: the run ended in a run-time error at "), std::string::npos) << outcome.err;
  const std::string saved = read_file(folder() + "/counterexamples/deep-1.scenario");
  EXPECT_LE(stimulus_lines(saved), 2) << saved;
  EXPECT_EQ(run_basic(folder(), {"--fast", "--ci", "--scenario=counterexamples/deep-1.scenario"}).status, 3);
  EXPECT_NE(outcome.err.find("run-time error at 00:00:01.002 (08/04/2009 22:15:49): the statement failed; the device "
                             "shows an empty message\n  failed at deep.bas:22:   call six\n"),
            std::string::npos)
      << "the cause and the line\n" << outcome.err;
}

// A run-time error is told with its cause and at the moment the replay
// tells: the step that failed, whose pass ends 0.16 ms later (here in the
// next millisecond).
TEST_F(Explore, ARunTimeErrorIsToldAsItsReplayTellsIt) {
  std::string program = "do\n  if input1 = 1\n";
  for (int i = 0; i < 29; i++) program += "    let a = 1\n";
  program += "    call nowhere\n  endif\nloop\nend\n";
  write("late.bas", program);
  write("late.scenario", "program late.bas\nfor 5s\nexplore input1 every 100ms to 1s\nnever relay2 = 1\n");
  const Outcome outcome = explore({"late.scenario", "-j", "1"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  std::smatch told;
  ASSERT_TRUE(std::regex_search(outcome.err, told, std::regex("run-time error at ([0-9:.]+) \\([0-9/: ]+\\): (.*)\n")))
      << outcome.err;
  const Outcome replay = run_basic(folder(), {"--fast", "--ci", "--scenario=counterexamples/late-1.scenario"});
  EXPECT_EQ(replay.status, 3) << replay.err;
  EXPECT_NE(replay.err.find(": error: " + told[2].str() + " (run time " + told[1].str() + ")"), std::string::npos)
      << told[0] << "\n" << replay.err;
  EXPECT_EQ(told[2].str(), "the statement failed; the device shows an empty message");
}

TEST_F(Explore, TheJUnitReportHasATestcasePerProperty) {
  const Outcome outcome = explore({"interlock.scenario", "--junit=report.xml"});
  ASSERT_EQ(outcome.status, 1);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file((folder() + "/report.xml").c_str()));
  const pugi::xml_node suite = document.child("testsuites").child("testsuite");
  // Both counts depend on interlock.scenario: adding or removing a property there changes the
  // number of testcases.
  EXPECT_EQ(suite.attribute("tests").as_int(), 4);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  const pugi::xml_node failed = suite.find_child_by_attribute("testcase", "name", "interlock.scenario:7: never relay1 = 1 and relay2 = 1");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed.child("failure"));
}

using testing_support::files_under;

TEST_F(Explore, ARecordOverAFileTheExplorationReadsIsRefusedBeforeAnyRun) {
  write("none.scenario", "program interlock.bas\nfor 1s\nnever relay1 = 1\n");  // refused: no explore line
  fs::create_directories(folder() + "/counterexamples");
  write("counterexamples/interlock-1.scenario", "# kept by hand\nfor 1s\n");
  const std::vector<std::vector<std::string>> cases = {
      {"interlock.scenario", "--junit=interlock.bas"},  // the program of the program line
      {"interlock.scenario", "--report=interlock.bas"},
      {"interlock.scenario", "--summary=interlock.bas"},
      {"interlock.scenario", "--wavedrom=interlock.bas"},
      {"none.scenario", "--junit=interlock.bas"},  // even when the scenario would be refused
      {"none.scenario", "--report=interlock.bas"},
      {"interlock.scenario", "interlock_mended.bas", "--junit=interlock_mended.bas"},
      {"interlock_mended.scenario", "--against=interlock.bas", "--report=interlock.bas"},
      {"interlock.scenario", "--junit=counterexamples/interlock-1.scenario"},  // a saved one, replayed first
      {"interlock.scenario", "--report=interlock.scenario"},
  };
  const std::map<std::string, std::string> before = files_under(folder());
  for (const std::vector<std::string>& words : cases) {
    SCOPED_TRACE(words.back());
    const Outcome outcome = explore(words);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    const std::vector<std::string> lines = lines_of(outcome.err);
    ASSERT_EQ(lines.size(), 1u) << outcome.err;
    const std::string& record = words.back();  // --NAME=PATH
    const std::string named = record.substr(0, record.find('=')) + ": " + record.substr(record.find('=') + 1) + " is the ";
    EXPECT_EQ(lines[0].rfind("basic: " + named, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("the record would overwrite it"), std::string::npos) << lines[0];
    EXPECT_EQ(files_under(folder()), before);
  }
}

TEST_F(Explore, ACounterexampleNeverReplacesAFileTheExplorerDidNotWrite) {
  // What is already at the new counterexample's name: a scenario written
  // (or annotated) by hand, in the default folder and in --save=.; a
  // symbolic link. Each replays first, and passes.
  const std::string hand = "# Kept by hand: the stop button, checked.\nfor 1s\n";
  struct Case {
    std::vector<std::string> words;
    std::string taken;  // the name the explorer would write
    bool link;          // taken is a symbolic link to notes.scenario
  };
  const Case cases[] = {
      {{"interlock.scenario"}, "counterexamples/interlock-1.scenario", false},
      {{"interlock.scenario", "--save=."}, "./interlock-1.scenario", false},
      {{"interlock.scenario", "--save=linked"}, "linked/interlock-1.scenario", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    fs::create_directories(fs::path(folder() + "/" + c.taken).parent_path());
    if (c.link) {
      write("notes.scenario", hand);
      ASSERT_EQ(symlink("../notes.scenario", (folder() + "/" + c.taken).c_str()), 0);
    } else {
      write(c.taken, hand);
    }
    const Outcome outcome = explore(c.words);
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    const std::string beside = c.taken.substr(0, c.taken.size() - 9) + "-2.scenario";
    EXPECT_NE(outcome.err.find("counterexample: " + beside + "\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.taken + " holds another file, left as it is"), std::string::npos) << outcome.err;
    EXPECT_NE(read_file(folder() + "/" + beside).find("\nnever relay1 = 1 and relay2 = 1\n"), std::string::npos);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(folder() + "/" + c.taken));
      EXPECT_EQ(read_file(folder() + "/notes.scenario"), hand);
    } else {
      EXPECT_FALSE(fs::is_symlink(folder() + "/" + c.taken));
      EXPECT_EQ(read_file(folder() + "/" + c.taken), hand);
    }
  }
}

// A --save folder, or a record's, that cannot be made: status 2 before the first run.
TEST_F(Explore, ASaveFolderThatCannotBeMadeIsStatusTwoBeforeTheFirstRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--save=missing/deeper", "cannot save counterexamples in missing/deeper: its parent folder missing does not exist"},
      {"--save=interlock.bas", "cannot save counterexamples in interlock.bas: it is not a folder"},
      {"--save=interlock.bas/under", "cannot save counterexamples in interlock.bas/under: interlock.bas is not a folder"},
      // A record in a folder that is not there is found as early.
      {"--junit=missing/r.xml", "--junit: cannot write missing/r.xml"},
  };
  for (const auto& [save, message] : cases) {
    const Outcome outcome = explore({"interlock.scenario", save});
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    EXPECT_EQ(summary_of(outcome.err).runs, -1) << outcome.err;  // no run was made
  }
  EXPECT_FALSE(fs::exists(folder() + "/missing"));
}

TEST_F(Explore, BadInputIsStatusTwo) {
  write("none.scenario", "program interlock.bas\nfor 1s\nnever relay1 = 1\n");
  write("wait.scenario", "program interlock.bas\nfor 1s\nexplore input1 every 1s to 2s\nwait until relay1 = 1 within 1s\n");
  write("badline.scenario", "program interlock.bas\nfor 1s\nexplore input1 every 2s to 1s\n");
  write("nolength.scenario", "program interlock.bas\nexplore input1 every 1s to 2s\n");
  write("model.scenario", "program interlock.bas\nfor 1s\nexplore input1 every 1s to 2s\n"
                          "model temp1 follows 10 + 20 * relay1 with lag\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"none.scenario"}, "none.scenario has no explore line"},
      {{"wait.scenario"}, "wait.scenario:4: error: an explored scenario holds no 'wait' lines"},
      {{"badline.scenario"}, "badline.scenario:3: error: 'every D to D2' takes two durations"},
      {{"nolength.scenario"}, "each run needs its length"},
      {{"model.scenario"}, "model.scenario:4: error: '' is not a duration above 0 after 'with lag'"},
      {{"interlock.scenario", "missing.bas"}, "cannot read the program missing.bas"},
      {{}, "name the scenario"},
      {{"interlock.scenario", "--runs=0"}, "--runs: '0' is not a number of runs"},
  };
  for (const auto& [words, message] : cases) {
    const Outcome outcome = explore(words);
    EXPECT_EQ(outcome.status, 2) << message << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
  }
}

// Drawing at the limits. The level of a tank (ana1, in percent) must open
// the drain (relay1) from 95 on; the program writes > for >=, so only a
// level of exactly 95.00 shows the fault. Drawn uniformly over hundredths
// of 0 to 100 it takes some ten thousand changes; drawn at the limits
// (95 read from the program and the property), a few runs.
const char* const kTank =
    "do\n  if ana1 > 95\n    let relay1 = 1\n  else\n    let relay1 = 0\n  endif\nloop\nend\n";
const char* const kTankScenario =
    "program tank.bas\nfor 10s\nexplore ana1 from 0 to 100 every 200ms to 2s\n"
    "whenever ana1 >= 95 expect relay1 = 1 within 100ms\n";

// The strategy the summary tells ("...; run N found by S"), empty when none.
std::string found_by(const std::string& err, int& run) {
  std::smatch match;
  if (!std::regex_search(err, match, std::regex("\nexplore: [^\n]*; run ([0-9]+) found by ([a-z ]+)\n"))) return "";
  run = std::stoi(match[1]);
  return match[2];
}

TEST_F(Explore, AValueAtTheLimitFindsAGreaterWrittenForGreaterOrEqual) {
  write("tank.bas", kTank);
  write("tank.scenario", kTankScenario);
  // The same fault with its limit where the reader does not see it (in
  // ana2, set by the scenario): values drawn uniformly, as without limits.
  std::string hidden = kTank;
  hidden.replace(hidden.find("> 95"), 4, "> ana2");
  write("hidden.bas", hidden);
  write("hidden.scenario",
        "program hidden.bas\nfor 10s\nset ana2 = 95\nexplore ana1 from 0 to 100 every 200ms to 2s\n"
        "whenever ana1 >= ana2 expect relay1 = 1 within 100ms\n");
  for (const std::string seed : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE("seed " + seed);
    const Outcome outcome = explore({"tank.scenario", "--seed=" + seed, "--runs=100", "--save=limits" + seed});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("set ana1 = 95\n"), std::string::npos) << outcome.err;
    int run = -1;
    EXPECT_NE(found_by(outcome.err, run), "uniform") << outcome.err;  // at the limits, or varied from such a run
    const Outcome uniform = explore({"hidden.scenario", "--seed=" + seed, "--runs=100", "--save=uniform" + seed});
    printf("seed %s: with the limit read, found in run %d (%d of 100 runs failed); drawn uniformly, %d of 100 runs failed\n",
           seed.c_str(), run, summary_of(outcome.err).failed, summary_of(uniform.err).failed);
  }
}

// Dwells at the timers' boundaries. A press of the pump's button held for
// 3 s (t1) starts the pump when let go; the lamp that says it may be let
// go has a timer of its own (t2) a tenth longer, so a press let go
// between the two starts the pump with the lamp's timer still running.
TEST_F(Explore, APressJustLongerThanATimerFindsItsRace) {
  write("press.bas",
        "let a = 0\ndo\n  if input1 = 1\n    if a = 0\n      let relay1 = 0\n      let a = 1\n      let t1 = 30\n"
        "      let t2 = 31\n    endif\n    if t2 = 0\n      let relay2 = 1\n    endif\n  else\n    if a = 1\n"
        "      if t1 = 0\n        let relay1 = 1\n      endif\n      let a = 0\n    endif\n    let relay2 = 0\n"
        "  endif\nloop\nend\n");
  write("press.scenario", "program press.bas\nfor 60s\nexplore input1 every 200ms to 30s\nnever relay1 = 1 and t2 > 0\n");
  for (const std::string seed : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE("seed " + seed);
    const Outcome outcome = explore({"press.scenario", "--seed=" + seed, "--runs=100", "--save=s" + seed});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    // The shrunk press lasts just over t1's three seconds.
    std::smatch press;
    ASSERT_TRUE(std::regex_search(outcome.err, press,
                                  std::regex("at ([0-9.]+)s set input1 = 1\n    at ([0-9.]+)s set input1 = 0\n")))
        << outcome.err;
    const double held = std::stod(press[2]) - std::stod(press[1]);
    EXPECT_GE(held, 2.9) << outcome.err;
    EXPECT_LE(held, 3.1) << outcome.err;
  }
}

// Which strategy made the failing run's stimulus: told by the summary,
// the line of the run found and the counterexample's comment, alike.
TEST_F(Explore, TheStrategyThatFoundTheFailureIsTold) {
  write("tank.bas", kTank);
  write("tank.scenario", kTankScenario);
  std::set<std::string> told;
  std::vector<std::pair<std::string, std::string>> explorations;  // (scenario, seed)
  for (const char* seed : {"1", "2", "3", "4", "5", "6", "7", "8", "32"}) explorations.emplace_back("interlock.scenario", seed);
  explorations.emplace_back("tank.scenario", "1");
  for (const auto& [scenario, seed] : explorations) {
    SCOPED_TRACE(scenario + " seed " + seed);
    const std::string dir = "saved-" + scenario + "-" + seed;
    const Outcome outcome = explore({scenario, "--seed=" + seed, "--runs=200", "--save=" + dir});
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    int run = -1;
    const std::string strategy = found_by(outcome.err, run);
    ASSERT_FALSE(strategy.empty()) << outcome.err;
    told.insert(strategy);
    EXPECT_NE(outcome.err.find("  found in run " + std::to_string(run) + " (" + strategy + "); shrunk"), std::string::npos)
        << outcome.err;
    const std::string name = scenario.substr(0, scenario.find('.'));
    const std::string saved = read_file(folder() + "/" + dir + "/" + name + "-" + seed + ".scenario");
    EXPECT_NE(saved.find(", run " + std::to_string(run) + " (" + strategy + "), shrunk"), std::string::npos) << saved;
  }
  EXPECT_EQ(told, std::set<std::string>({"uniform", "limit values", "guided"}));
}

// A round of the program's loop over which the clock's second came is
// not passed over as idle: the next round sees the new time. The only
// change comes at 3.2 s; the program sees 22:15:51 at 3 s.
TEST_F(Explore, ARoundOverWhichTheClockTicksIsNotIdle) {
  write("clock.bas", "do\n  if input1 = 1\n    let a = 1\n  endif\n  if time >= 22:15:51\n    let relay2 = 1\n  endif\nloop\nend\n");
  write("clock.scenario", "program clock.bas\nfor 4s\nexplore input1 every 3200ms to 3200ms\nnever relay2 = 1\n");
  const Outcome outcome = explore({"clock.scenario", "--runs=1", "-j", "1"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("never relay2 = 1 at 00:00:03.0"), std::string::npos) << outcome.err;
  const Outcome replay = run_basic(folder(), {"--fast", "--ci", "--scenario=counterexamples/clock-1.scenario"});
  EXPECT_NE(replay.err.find("never relay2 = 1 at 00:00:03.0"), std::string::npos) << replay.err;
}

}  // namespace
