// The records of a run (--vcd, --coverage, --events) and the trace's
// filters (--trace=changes, --trace=NAME,NAME, --trace-time=clock). Runs go
// through run_testbench in-process on the scripted host, as in the test
// bench's tests; the records are read back by the tools that users open
// them with (GTKWave's vcd2fst and fst2vcd, lcov and genhtml, when the
// build found them) and by nlohmann-json, and matched against the trace.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "state/console.h"
#include "exec/exec.h"
#include "testbench/records/observe.h"
#include "driver/run_loop.h"
#include "host/host.h"
#include "testbench/records/records.h"
#include "state/state.h"
#include "support.h"
#include "testbench/testbench.h"

namespace {

using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::script;
using Json = nlohmann::json;

std::string source_path(const std::string& relative) {
  const std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + relative;
}

std::string fixture(const std::string& name) { return source_path("testbench/" + name); }

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs a command through the shell; its standard output, and its status.
int shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Records : public ::testing::Test {
 protected:
  void TearDown() override {
    testing_support::stop_capture();
    testing_support::restore_host();
    basic::restore_start_state();
    for (const std::string& path : made_) std::system(("rm -rf '" + path + "'").c_str());
  }

  // A fresh path for this test (removed afterwards).
  std::string temp(const std::string& name) {
    const std::string path = ::testing::TempDir() + "records_" + std::to_string(getpid()) + "_" + name;
    std::system(("rm -rf '" + path + "'").c_str());
    made_.push_back(path);
    return path;
  }

  std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = temp(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Runs basic with the words (word 0 is added) on the scripted host,
  // with the keys at their counter readings, and captures both streams.
  Outcome run(const std::vector<std::string>& words, const std::vector<std::pair<int64_t, int>>& keys = {}) {
    return testing_support::run_words(words, 10000000, 1600, keys);
  }

 private:
  std::vector<std::string> made_;
};

// ---- A reader of value change dumps ----

// Every signal's changes, by "scope.scope.name": (time, value), values
// normalised (an integer in decimal, a real through %.9g, a bit as its
// character), so that two writers' spellings of one dump compare equal.
struct Wave {
  std::string timescale;
  std::map<std::string, std::vector<std::pair<int64_t, std::string>>> changes;
};

std::string normalised(char kind, const std::string& value) {
  if (kind == 'b') {
    unsigned long long n = 0;
    for (char c : value) n = n * 2 + (c == '1' ? 1 : 0);
    if (value.find_first_of("xXzZ") != std::string::npos) return "b" + value;
    return std::to_string(n);
  }
  if (kind == 'r') {
    char text[40];
    snprintf(text, sizeof text, "%.9g", strtod(value.c_str(), nullptr));
    return text;
  }
  return value;
}

Wave read_vcd(const std::string& text) {
  Wave wave;
  std::stringstream in(text);
  std::vector<std::string> scopes;
  std::map<std::string, std::string> names;  // identifier -> full name
  std::string word;
  int64_t now = -1;
  bool body = false;
  while (in >> word) {
    if (!body) {
      if (word == "$scope") {
        std::string kind, name, end;
        in >> kind >> name >> end;
        scopes.push_back(name);
      } else if (word == "$upscope") {
        in >> word;
        scopes.pop_back();
      } else if (word == "$var") {
        std::string type, size, id, name, end;
        in >> type >> size >> id >> name >> end;
        std::string full;
        for (const std::string& scope : scopes) full += scope + ".";
        names[id] = full + name;
      } else if (word == "$timescale") {
        while (in >> word && word != "$end") wave.timescale += word;
      } else if (word == "$enddefinitions") {
        in >> word;
        body = true;
      } else if (word[0] == '$') {
        while (in >> word && word != "$end") {
        }
      }
      continue;
    }
    if (word[0] == '#') {
      now = std::stoll(word.substr(1));
    } else if (word == "$dumpvars" || word == "$end" || word == "$dumpall") {
    } else if (word[0] == 'b' || word[0] == 'B' || word[0] == 'r' || word[0] == 'R') {
      std::string id;
      in >> id;
      wave.changes[names[id]].emplace_back(now, normalised(static_cast<char>(tolower(word[0])), word.substr(1)));
    } else {
      wave.changes[names[word.substr(1)]].emplace_back(now, word.substr(0, 1));
    }
  }
  return wave;
}

// ---- The value change dump ----

TEST_F(Records, VcdOfTheBlinkerHoldsItsTogglesEverySecondAsTheTraceShowsThem) {
  const std::string vcd = temp("blinker.vcd");
  const Outcome o = run({"--fast", "--ci", "--for=5s", "--vcd=" + vcd, "--trace=relay1", fixture("blinker.bas")});
  ASSERT_EQ(o.status, 0) << o.err;
  const Wave wave = read_vcd(read_all(vcd));
  EXPECT_EQ(wave.timescale, "1ns");
  const auto& relay1 = wave.changes.at("device.relays.relay1");
  ASSERT_EQ(relay1.size(), 5u);  // the value at 0, then four toggles
  EXPECT_EQ(relay1[0], std::make_pair(int64_t{0}, std::string("0")));
  // Each toggle follows a tick of the clock within a few steps, and is
  // the one the trace shows, at the same millisecond.
  std::vector<std::string> traced;
  for (const std::string& line : lines_of(o.err)) {
    if (line.find("relay1:") != std::string::npos) traced.push_back(line);
  }
  ASSERT_EQ(traced.size(), 4u) << o.err;
  const auto& clock = wave.changes.at("device.clock.clock");
  ASSERT_EQ(clock.size(), 6u);  // the start and five seconds
  EXPECT_EQ(clock[0].second, std::to_string(basic::CLOCK_START));
  for (int k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    const int64_t t = relay1[static_cast<size_t>(k)].first;
    EXPECT_EQ(relay1[static_cast<size_t>(k)].second, k % 2 == 1 ? "1" : "0");
    EXPECT_EQ(clock[static_cast<size_t>(k)].first, k * int64_t{1000000000});
    EXPECT_GT(t, k * int64_t{1000000000});
    EXPECT_LT(t, k * int64_t{1000000000} + 5000000);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "[+%d.%03d] relay1: %s", static_cast<int>(t / 1000000000),
             static_cast<int>(t / 1000000 % 1000), k % 2 == 1 ? "0.000000 -> 1.000000" : "1.000000 -> 0.000000");
    EXPECT_EQ(traced[static_cast<size_t>(k - 1)].rfind(stamp, 0), 0u) << traced[static_cast<size_t>(k - 1)];
  }
  const auto& count1 = wave.changes.at("device.counters.count1");
  ASSERT_EQ(count1.size(), 5u);
  EXPECT_EQ(count1.back().second, "4");
  EXPECT_EQ(wave.changes.count("device.inputs.input20"), 1u);  // every point is declared
}

TEST_F(Records, VcdWritesEachKindInItsForm) {
  // A relay holding 2 is neither on nor off: x. The timer drops a tenth
  // at a time, as a real.
  const std::string program = write_file("kinds.bas",
                                         "let relay1 = 2\n"
                                         "let input3 = 1\n"
                                         "let count3 = 5\n"
                                         "let temp1 = 21.5\n"
                                         "let extvar0 = 0.1\n"
                                         "let t0 = 2\n"
                                         "do while t0 > 0\n"
                                         "loop\n"
                                         "let relay1 = 0\n"
                                         "end\n");
  const std::string vcd = temp("kinds.vcd");
  const Outcome o = run({"--fast", "--ci", "--vcd=" + vcd, program});
  ASSERT_EQ(o.status, 0) << o.err;
  const Wave wave = read_vcd(read_all(vcd));
  using Changes = std::vector<std::pair<int64_t, std::string>>;
  // The first step runs at 0, after the values at the start; the last
  // relay1 line runs after the two tenths and the loop's last test.
  EXPECT_EQ(wave.changes.at("device.relays.relay1"), (Changes{{0, "0"}, {0, "x"}, {200160000, "0"}}));
  EXPECT_EQ(wave.changes.at("device.inputs.input3").back().second, "1");
  EXPECT_EQ(wave.changes.at("device.counters.count3").back().second, "5");
  EXPECT_EQ(wave.changes.at("device.temps.temp1").back().second, "21.5");
  EXPECT_EQ(wave.changes.at("device.extvars.extvar0").back().second, "0.100000001");  // the float stored
  const Changes& t0 = wave.changes.at("device.timers.t0");
  ASSERT_EQ(t0.size(), 4u);
  EXPECT_EQ(t0[1].second, "2");
  EXPECT_EQ(t0[2], std::make_pair(int64_t{100000000}, std::string("1")));  // the first tenth
  EXPECT_EQ(t0[3], std::make_pair(int64_t{200000000}, std::string("0")));
}

#if defined(BASIC_VCD2FST) && defined(BASIC_FST2VCD)
TEST_F(Records, GtkwaveReadsTheDumpAndGivesBackTheSameChanges) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    size_t relay1_changes;  // the value at the start and the toggles
  };
  const Case cases[] = {
      {"the blinker of the tests, five seconds",
       {"--for=5s", "--set=count2=9", "--set=temp4=-3.25", fixture("blinker.bas")},
       5},
      {"the example blinker, three blinks of 200 ms", {source_path("../examples/blinker.bas")}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vcd = temp("round.vcd");
    const std::string fst = temp("round.fst");
    const std::string back = temp("back.vcd");
    std::vector<std::string> words = {"--fast", "--ci", "--vcd=" + vcd};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome o = run(words);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string said;
    ASSERT_EQ(shell(std::string(BASIC_VCD2FST) + " '" + vcd + "' '" + fst + "' 2>&1", &said), 0) << said;
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    ASSERT_EQ(shell(std::string(BASIC_FST2VCD) + " '" + fst + "' > '" + back + "'"), 0);
    const Wave ours = read_vcd(read_all(vcd));
    const Wave theirs = read_vcd(read_all(back));
    EXPECT_EQ(theirs.timescale, ours.timescale);
    EXPECT_EQ(theirs.changes.size(), ours.changes.size());
    for (const auto& [name, changes] : ours.changes) {
      SCOPED_TRACE(name);
      ASSERT_EQ(theirs.changes.count(name), 1u);
      EXPECT_EQ(theirs.changes.at(name), changes);
    }
    EXPECT_EQ(ours.changes.at("device.relays.relay1").size(), c.relay1_changes);
  }
}
#endif

// ---- The coverage ----

// IF a = 1 runs its branch; its ELSE branch, a nested IF in it, and a DO
// WHILE body that the scan passes over never run; the SUB runs twice.
const char* kCoverageProgram =
    "let a = 1\n"            // 1
    "if a = 1\n"             // 2: taken once
    "call twice\n"           // 3
    "call twice\n"           // 4
    "else\n"                 // 5: runs (the flip), around its IF
    "if b = 0\n"             // 6: inside the branch not taken: never runs
    "print \"never\"\n"      // 7
    "endif\n"                // 8
    "endif\n"                // 9
    "do while a = 2\n"       // 10: false once
    "let c = 1\n"            // 11: passed over by the scan
    "loop\n"                 // 12
    "rem the end\n"          // 13: a comment, no code
    "\n"                     // 14: blank
    "end\n"                  // 15
    "sub twice\n"            // 16
    "let b = b + 1\n"        // 17
    "end sub\n";             // 18

TEST_F(Records, CoverageCountsTheLinesThatRanAndBothWaysOfEachIf) {
  // The same program with each of the three line ends: the lines are the
  // editor's.
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end[1] == '\n' ? "CR LF" : end[0] == '\r' ? "CR" : "LF");
    std::string text = kCoverageProgram;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + strlen(end))) {
      text.replace(at, 1, end);
    }
    const std::string program = write_file("covered.bas", text);
    const std::string info = temp("covered.info");
    const Outcome o = run({"--fast", "--ci", "--coverage=" + info, program});
    ASSERT_EQ(o.status, 0) << o.err;
    char* absolute = realpath(program.c_str(), nullptr);
    const std::string source = absolute;
    free(absolute);
    EXPECT_EQ(read_all(info),
              "TN:\n"
              "SF:" + source + "\n"
              "FN:16,twice\n"
              "FNDA:2,twice\n"
              "FNF:1\n"
              "FNH:1\n"
              "BRDA:2,0,0,1\n"
              "BRDA:2,0,1,0\n"
              "BRDA:6,0,0,-\n"
              "BRDA:6,0,1,-\n"
              "BRF:4\n"
              "BRH:1\n"
              "DA:1,1\nDA:2,1\nDA:3,1\nDA:4,1\nDA:5,1\nDA:6,0\nDA:7,0\nDA:8,0\nDA:9,1\nDA:10,1\nDA:11,0\nDA:12,0\n"
              "DA:15,1\nDA:16,2\nDA:17,2\nDA:18,2\n"
              "LF:16\n"
              "LH:11\n"
              "end_of_record\n");
  }
}

#if defined(BASIC_LCOV) && defined(BASIC_GENHTML)
TEST_F(Records, LcovSummarisesTheTracefileAndGenhtmlNamesTheLinesThatNeverRan) {
  const std::string program = write_file("branch.bas",
                                         "let a = 1\n"
                                         "if a = 1\n"
                                         "print \"yes\"\n"
                                         "else\n"
                                         "print \"no\"\n"
                                         "let b = 2\n"
                                         "endif\n"
                                         "end\n");
  const std::string info = temp("branch.info");
  ASSERT_EQ(run({"--fast", "--ci", "--coverage=" + info, program}).status, 0);
  std::string summary;
  ASSERT_EQ(shell(std::string(BASIC_LCOV) + " --rc lcov_branch_coverage=1 --summary '" + info + "' 2>&1", &summary), 0)
      << summary;
  EXPECT_NE(summary.find("lines......: 75.0% (6 of 8 lines)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("branches...: 50.0% (1 of 2 branches)"), std::string::npos) << summary;

  const std::string html = temp("html");
  std::string said;
  ASSERT_EQ(shell(std::string(BASIC_GENHTML) + " --branch-coverage -q -o '" + html + "' '" + info + "' 2>&1", &said), 0)
      << said;
  std::string page_path;
  ASSERT_EQ(shell("find '" + html + "' -name '*branch.bas.gcov.html'", &page_path), 0);
  ASSERT_FALSE(page_path.empty()) << "no page for the program";
  page_path.pop_back();
  const std::string page = read_all(page_path);
  // The two lines of the ELSE branch are the ones marked as never run.
  std::vector<std::string> never;
  for (const std::string& line : lines_of(page)) {
    if (line.find("lineNoCov") != std::string::npos) never.push_back(line);
  }
  ASSERT_EQ(never.size(), 2u) << page;
  EXPECT_NE(never[0].find("print &quot;no&quot;"), std::string::npos) << never[0];
  EXPECT_NE(never[1].find("let b = 2"), std::string::npos) << never[1];
}
#endif

TEST_F(Records, CoverageMergedOverRunsAddsTheirCountsAndRefusesAnotherProgram) {
  const std::string program = write_file("merged.bas",
                                         "if a = 1\n"
                                         "let b = 1\n"
                                         "else\n"
                                         "let b = 2\n"
                                         "endif\n"
                                         "end\n");
  const std::string info = temp("merged.info");
  ASSERT_EQ(run({"--fast", "--ci", "--set=a=1", "--coverage=" + info, "--coverage-merge", program}).status, 0);
  ASSERT_EQ(run({"--fast", "--ci", "--set=a=2", "--coverage=" + info, "--coverage-merge", program}).status, 0);
  const std::string merged = read_all(info);
  EXPECT_NE(merged.find("BRDA:1,0,0,1\nBRDA:1,0,1,1\nBRF:2\nBRH:2\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("DA:1,2\nDA:2,1\nDA:3,2\nDA:4,1\nDA:5,2\nDA:6,2\nLF:6\nLH:6\n"), std::string::npos) << merged;
  EXPECT_EQ(merged.find("end_of_record"), merged.rfind("end_of_record"));  // one record

  // Without --coverage-merge the file holds the last run alone.
  ASSERT_EQ(run({"--fast", "--ci", "--set=a=1", "--coverage=" + info, program}).status, 0);
  EXPECT_NE(read_all(info).find("DA:1,1\nDA:2,1\nDA:3,1\nDA:4,0\n"), std::string::npos);

  // The program changed between the runs: the file is left as it was.
  const std::string before = read_all(info);
  write_file("merged.bas", "let b = 1\nend\n");
  const Outcome changed = run({"--fast", "--ci", "--coverage=" + info, "--coverage-merge", program});
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("basic: --coverage: cannot write " + info + ": it holds"), std::string::npos)
      << changed.err;
  EXPECT_EQ(read_all(info), before);

  // A file that is not a tracefile is not overwritten.
  const std::string other = write_file("other.txt", "hello\n");
  EXPECT_EQ(run({"--fast", "--ci", "--coverage=" + other, "--coverage-merge", program}).status, 2);
  EXPECT_EQ(read_all(other), "hello\n");
}

TEST_F(Records, MergesFromProcessesInParallelLoseNoCount) {
  // What the runs of a suite in parallel do: each adds its record under
  // the lock. Without it, one merge reads before another writes and a
  // count is lost.
  const std::string info = temp("parallel.info");
  const std::string record = "TN:\nSF:/x.bas\nDA:1,1\nDA:2,0\nLF:2\nLH:1\nend_of_record\n";
  constexpr int kProcesses = 8;
  constexpr int kMerges = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; p++) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int m = 0; m < kMerges; m++) {
        std::string why;
        if (!basic::merge_tracefile(info, record, why)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(read_all(info), "TN:\nSF:/x.bas\nFNF:0\nFNH:0\nBRF:0\nBRH:0\nDA:1," +
                                std::to_string(kProcesses * kMerges) + "\nDA:2,0\nLF:2\nLH:1\nend_of_record\n");
}

// ---- The events ----

std::vector<Json> read_events(const std::string& path) {
  std::vector<Json> events;
  for (const std::string& line : lines_of(read_all(path))) {
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line;
    EXPECT_TRUE(j.is_object()) << line;
    EXPECT_TRUE(j.contains("offset") && j.contains("clock") && j.contains("event")) << line;
    events.push_back(j);
  }
  return events;
}

// A value as the trace prints it.
std::string dumped(const Json& value) {
  char text[64];
  snprintf(text, sizeof text, "%f", value.get<double>());
  return text;
}

TEST_F(Records, EventsOfAScenarioRunMatchTheTraceChangeForChange) {
  const std::string events_path = temp("heater.jsonl");
  const std::string examples = source_path("../examples/");
  const Outcome o = run({"--fast", "--ci", "--for=40s", "--trace", "--events=" + events_path,
                         "--scenario=" + examples + "heater.scenario", examples + "heater.bas"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<Json> events = read_events(events_path);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events.back()["event"], "end");
  EXPECT_EQ(events.back()["reason"], "limit");

  // The trace's change lines, each with the line of the step before it
  // (or none for the scenario's), against the change events that are
  // not the run loop's.
  std::vector<std::string> traced;
  std::string step_line;
  for (const std::string& line : lines_of(o.err)) {
    if (line.rfind("[+", 0) != 0) continue;
    const std::string rest = line.substr(line.find("] ") + 2);
    if (rest[0] >= '0' && rest[0] <= '9') {
      step_line = rest.substr(0, rest.find(':'));
      continue;
    }
    traced.push_back(line.substr(0, line.find("] ") + 2) + rest);
  }
  std::vector<std::string> recorded;
  int expectations = 0;
  std::vector<std::string> printed;
  double last_offset = 0;
  for (const Json& e : events) {
    EXPECT_GE(e["offset"].get<double>(), last_offset);
    last_offset = e["offset"].get<double>();
    if (e["event"] == "expect") {
      expectations++;
      EXPECT_TRUE(e["passed"].get<bool>()) << e.dump();
      EXPECT_TRUE(e["reached"].get<bool>()) << e.dump();
    }
    if (e["event"] == "print") {
      printed.push_back(e["text"].get<std::string>() + "@" + std::to_string(e["line"].get<int>()));
    }
    if (e["event"] != "change" || e["cause"] == "time") continue;
    EXPECT_TRUE(e["cause"] == "step" || e["cause"] == "scenario") << e.dump();
    EXPECT_EQ(e.contains("line"), e["cause"] == "step") << e.dump();
    const int64_t ms = static_cast<int64_t>(std::floor(e["offset"].get<double>() * 1000 + 1e-9));
    char stamp[40];
    snprintf(stamp, sizeof stamp, "[+%lld.%03lld] ", static_cast<long long>(ms / 1000),
             static_cast<long long>(ms % 1000));
    recorded.push_back(stamp + e["name"].get<std::string>() + ": " + dumped(e["old"]) + " -> " + dumped(e["new"]));
  }
  EXPECT_EQ(recorded, traced);
  EXPECT_GE(recorded.size(), 8u);  // four sets, four switchings of the heater
  EXPECT_EQ(expectations, 8);
  EXPECT_EQ(printed, (std::vector<std::string>{"heater on@9", "\n@10", "heater off@16", "\n@17", "heater on@9", "\n@10",
                                               "heater off: switch@23", "\n@24"}));
  // The clock is on every event, and its changes are the run loop's.
  EXPECT_EQ(events.front()["clock"], "08/04/2009 22:15:48");
  EXPECT_EQ(events.back()["clock"], "08/04/2009 22:16:28");
}

TEST_F(Records, EventsTellTheErrorTheEndAndTheExpectationsThatFailed) {
  const std::string scenario = write_file("fails.scenario",
                                          "at 0s set b = 2\n"
                                          "at end expect a = 2\n"
                                          "at end expect output \"hello\"\n");
  const std::string events_path = temp("failing.jsonl");
  const Outcome o =
      run({"--fast", "--ci", "--events=" + events_path, "--scenario=" + scenario, fixture("failing.bas")});
  EXPECT_EQ(o.status, 3);
  const std::vector<Json> events = read_events(events_path);
  std::vector<std::string> kinds;
  for (const Json& e : events) kinds.push_back(e["event"].get<std::string>());
  EXPECT_EQ(kinds, (std::vector<std::string>{"start", "change", "change", "error", "expect", "expect", "end"}));
  EXPECT_EQ(events[1]["name"], "b");
  EXPECT_EQ(events[1]["cause"], "scenario");
  EXPECT_EQ(events[2]["name"], "a");
  EXPECT_EQ(events[2]["new"], 1);
  EXPECT_EQ(events[2]["line"], 2);
  EXPECT_EQ(events[3]["line"], 3);
  EXPECT_EQ(events[3]["text"], "let t9 = 1");
  EXPECT_EQ(events[3]["message"], "");  // a handler's failure stores no code
  EXPECT_EQ(events[4]["expectation"], "a = 2");
  EXPECT_EQ(events[4]["passed"], false);
  EXPECT_EQ(events[4]["actual"], 1);
  EXPECT_EQ(events[5]["passed"], false);
  EXPECT_FALSE(events[5].contains("actual"));
  EXPECT_EQ(events[6]["reason"], "error");

  // An error with a message: a DO WHILE without its LOOP runs off the text.
  const std::string off_end = write_file("off_end.bas", "let a = 0\ndo while a = 1\nprint \"x\"\nend\n");
  ASSERT_EQ(run({"--fast", "--ci", "--events=" + events_path, off_end}).status, 3);
  const std::vector<Json> again = read_events(events_path);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1]["event"], "error");
  EXPECT_EQ(again[1]["message"], "END OF LINE MISSING");
  EXPECT_EQ(again[1]["code"], 9);

  // ESC ends the run; the record says so.
  ASSERT_EQ(run({"--ci", "--events=" + events_path, fixture("spin.bas")}, {{10000000, 27}}).status, 0);
  const std::vector<Json> stopped = read_events(events_path);
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(stopped.back()["event"], "end");
  EXPECT_EQ(stopped.back()["reason"], "esc");
}

TEST_F(Records, EventsKeepTextThatIsNotUtf8AndLogAndEmail) {
  const std::string program = write_file("bytes.bas",
                                         "print \"caf\xe9\"\n"
                                         "log\n"
                                         "email relay2\n"
                                         "end\n");
  const std::string events_path = temp("bytes.jsonl");
  const Outcome o = run({"--fast", "--ci", "--events=" + events_path, program});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<Json> events = read_events(events_path);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1]["event"], "print");
  EXPECT_EQ(events[1]["text"], "caf\xef\xbf\xbd");  // U+FFFD for the byte that is not UTF-8
  EXPECT_EQ(events[2]["event"], "log");
  EXPECT_EQ(events[2]["text"], "Logging\n");
  EXPECT_EQ(events[3]["event"], "email");
  EXPECT_EQ(events[3]["text"], "Send email for relay 2.000000\n");
  EXPECT_EQ(events[3]["line"], 3);
}

// ---- The observation layer ----

std::vector<basic::Change> changes_seen;
std::vector<std::string> output_seen;

TEST_F(Records, ObservationTellsEachChangeItsCauseAndPutsTheHooksBack) {
  ASSERT_EQ(testing_support::load("let a = 1\nprint \"x\"\nend\n"), 1);
  changes_seen.clear();
  output_seen.clear();
  basic::console.file = nullptr;
  void (*tap_before)(const char*, size_t) = basic::console.tap;
  EXPECT_EQ(basic::run_step, basic::step);
  basic::start_observing(basic::machine.code);  // no observer: nothing is wrapped
  EXPECT_EQ(basic::run_step, basic::step);
  basic::reset_observing();

  basic::Observer observer;
  observer.change = [](const basic::Change& c) { changes_seen.push_back(c); };
  observer.output = [](basic::OutputKind, const char* bytes, size_t n, int32_t) {
    output_seen.emplace_back(bytes, n);
  };
  ASSERT_TRUE(basic::add_observer(observer));
  basic::start_observing(basic::machine.code);
  EXPECT_NE(basic::run_step, basic::step);
  EXPECT_NE(basic::console.tap, tap_before);
  // The run loop's change, then a panel's stores between steps, as a
  // panel reports them.
  basic::timers[1] = 3.0f;
  basic::note_changes(basic::CAUSE_TIME);
  basic::inputs[4] = 1;
  basic::temps[0] = 21.5f;
  basic::note_changes(basic::CAUSE_PANEL);
  basic::note_changes(basic::CAUSE_PANEL);  // nothing new
  EXPECT_EQ(basic::run_step(), 1);
  EXPECT_EQ(basic::run_step(), 1);
  basic::reset_observing();
  EXPECT_EQ(basic::run_step, basic::step);
  EXPECT_EQ(basic::console.tap, tap_before);
  basic::console.file = stdout;

  ASSERT_EQ(changes_seen.size(), 4u);
  const struct {
    const char* family;
    int index;
    double old_value, new_value;
    basic::ChangeCause cause;
    int32_t line;
  } expected[] = {
      {"timers", 1, 0, 3, basic::CAUSE_TIME, 0},
      {"inputs", 4, 0, 1, basic::CAUSE_PANEL, 0},
      {"temps", 0, 0, 21.5, basic::CAUSE_PANEL, 0},
      {"letters", 0, 0, 1, basic::CAUSE_STEP, 1},
  };
  for (size_t k = 0; k < changes_seen.size(); k++) {
    SCOPED_TRACE(k);
    const basic::Change& c = changes_seen[k];
    ASSERT_NE(c.array, nullptr);
    EXPECT_STREQ(c.array->family, expected[k].family);
    EXPECT_EQ(c.index, expected[k].index);
    EXPECT_EQ(c.old_value, expected[k].old_value);
    EXPECT_EQ(c.new_value, expected[k].new_value);
    EXPECT_EQ(c.cause, expected[k].cause);
    EXPECT_EQ(c.line, expected[k].line);
  }
  EXPECT_EQ(output_seen, std::vector<std::string>{"x"});
  EXPECT_STREQ(basic::cause_word(basic::CAUSE_PANEL), "panel");
}

// ---- The trace's filters ----

TEST_F(Records, TraceFiltersKeepWhatTheyName) {
  const std::string program = write_file("filtered.bas",
                                         "let a = 1\n"
                                         "let relay1 = 1\n"
                                         "let b = 2\n"
                                         "end\n");
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {{"--trace=changes"},
       "[+0.000] b: 0.000000 -> 5.000000 (scenario)\n"
       "[+0.000] a: 0.000000 -> 1.000000 (line 1)\n"
       "[+0.000] relay1: 0.000000 -> 1.000000 (line 2)\n"
       "[+0.000] b: 5.000000 -> 2.000000 (line 3)\n"},
      {{"--trace=relay1,b"},
       "[+0.000] b: 0.000000 -> 5.000000 (scenario)\n"
       "[+0.000] relay1: 0.000000 -> 1.000000 (line 2)\n"
       "[+0.000] b: 5.000000 -> 2.000000 (line 3)\n"},
      {{"--trace=changes,relay1"}, "[+0.000] relay1: 0.000000 -> 1.000000 (line 2)\n"},
      {{"--trace=relay1", "--trace-time=clock"}, "[08/04/2009 22:15:48] relay1: 0.000000 -> 1.000000 (line 2)\n"},
      {{"--trace", "--trace-time=clock"},
       "[08/04/2009 22:15:48] b: 0.000000 -> 5.000000\n"
       "[08/04/2009 22:15:48] 1: let a = 1\n"
       "[08/04/2009 22:15:48] a: 0.000000 -> 1.000000\n"
       "[08/04/2009 22:15:48] 2: let relay1 = 1\n"
       "[08/04/2009 22:15:48] relay1: 0.000000 -> 1.000000\n"
       "[08/04/2009 22:15:48] 3: let b = 2\n"
       "[08/04/2009 22:15:48] b: 5.000000 -> 2.000000\n"
       "[08/04/2009 22:15:48] 4: end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::vector<std::string> words = {"--fast", "--ci", "--set=b=5"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back(program);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(Records, BadRecordAndFilterWordsGiveOneLineNamingTheOption) {
  const std::string unwritable = temp("no_such_dir") + "/x";
  struct Case {
    std::string word;
    const char* named;
  };
  const Case cases[] = {
      {"--trace=relay21", "--trace"}, {"--trace=", "--trace"},           {"--trace=changes,", "--trace"},
      {"--trace-time=now", "--trace-time"}, {"--trace-time", "--trace-time"}, {"--vcd=", "--vcd"},
      {"--vcd", "--vcd"},             {"--events=", "--events"},         {"--coverage=", "--coverage"},
      {"--coverage-merge", "--coverage-merge"}, {"--coverage-merge=1", "--coverage-merge"},
      {"--vcd=" + unwritable, "--vcd"}, {"--events=" + unwritable, "--events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // An option that lacks its value ends the line: a next word would be
    // taken as its value.
    const bool valueless = c.word == "--vcd" || c.word == "--trace-time";
    const Outcome o = valueless ? run({"--ci", fixture("hello.bas"), c.word}) : run({"--ci", c.word, fixture("hello.bas")});
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    EXPECT_EQ(o.out.find("hello"), std::string::npos);
  }
  // A run that never begins leaves the files as it found them: one that
  // was there keeps what it held, one that was not is not made.
  const std::string kept = write_file("kept.vcd", "an older dump\n");
  const std::string made = temp("made.jsonl");
  const std::string info = temp("never.info");
  const Outcome never = run({"--ci", "--vcd=" + kept, "--events=" + made, "--coverage=" + info,
                             fixture("bad_syntax.bas")});
  EXPECT_EQ(never.status, 2);
  EXPECT_EQ(read_all(kept), "an older dump\n");
  EXPECT_FALSE(exists(made));
  EXPECT_FALSE(exists(info));

  // A tracefile that cannot be written is refused before the run.
  const Outcome late = run({"--ci", "--coverage=" + unwritable, fixture("hello.bas")});
  EXPECT_EQ(late.status, 2);
  EXPECT_EQ(late.out.find("hello"), std::string::npos);
  EXPECT_EQ(late.err.rfind("basic: --coverage: cannot write " + unwritable + ": ", 0), 0u) << late.err;
}

TEST_F(Records, HelpNamesTheRecordsAndTheFilters) {
  const Outcome help = run({"--help"});
  for (const char* option : {"--vcd=FILE", "--coverage=FILE", "--coverage-merge", "--events=FILE", "--trace=changes",
                             "--trace=NAME,NAME", "--trace-time=clock"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// ---- Off by default, and the run unchanged ----

// The output with the address of the program text in the state dump
// blanked: it is wherever the allocator put the text this time.
std::string without_address(const std::string& out) {
  const std::string label = "code pointer = ";
  const size_t at = out.find(label);
  if (at == std::string::npos) return out;
  const size_t end = out.find(' ', at + label.size());
  return out.substr(0, at + label.size()) + "ADDRESS" + out.substr(end);
}

TEST_F(Records, EachRecordLeavesTheRunsOutputAndStatusAsTheyAre) {
  const std::string vcd = temp("same.vcd");
  const std::string info = temp("same.info");
  const std::string events = temp("same.jsonl");
  const std::string scenario = "--scenario=" + fixture("switch.scenario");
  struct Case {
    const char* name;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"a passing scenario", {"--fast", "--ci", "--for=7s", scenario, fixture("switch.bas")}},
      {"a failing scenario", {"--fast", "--ci", "--for=7s", scenario, fixture("switch_broken.bas")}},
      {"a printing program", {"--fast", "--ci", "--for=2s", fixture("printer.bas")}},
      {"a run-time error", {"--fast", "--ci", fixture("failing.bas")}},
      {"real time", {"--ci", fixture("hello.bas")}},
  };
  const std::vector<std::vector<std::string>> records = {
      {"--vcd=" + vcd}, {"--coverage=" + info}, {"--coverage=" + info, "--coverage-merge"}, {"--events=" + events},
      {"--vcd=" + vcd, "--coverage=" + info, "--events=" + events}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome plain = run(c.words);
    // Off by default: a run without the options writes none of the files.
    EXPECT_FALSE(exists(vcd) || exists(info) || exists(events));
    for (const std::vector<std::string>& record : records) {
      SCOPED_TRACE(record[0]);
      std::vector<std::string> words = record;
      words.insert(words.end(), c.words.begin(), c.words.end());
      const Outcome o = run(words);
      EXPECT_EQ(o.status, plain.status);
      EXPECT_EQ(without_address(o.out), without_address(plain.out));
      EXPECT_EQ(o.err, plain.err);
      for (const std::string& word : record) {
        const std::string path = word.substr(word.find('=') + 1);
        if (word.find('=') != std::string::npos) {
          EXPECT_GT(read_all(path).size(), 0u) << path;
        }
      }
    }
    std::remove(vcd.c_str());
    std::remove(info.c_str());
    std::remove(events.c_str());
  }
}

}  // namespace

// The console's listeners: each hears every write after the tap that was
// there before and after those added before it; one removed leaves the
// others in order; the last removed (or a reset) puts the tap back, and
// with none the tap is never touched.
std::string heard;
void outer_listener(const char* bytes, size_t n) { heard += "o:" + std::string(bytes, n) + ";"; }
void first_listener(const char* bytes, size_t n) { heard += "1:" + std::string(bytes, n) + ";"; }
void second_listener(const char* bytes, size_t n) { heard += "2:" + std::string(bytes, n) + ";"; }
void third_listener(const char* bytes, size_t n) { heard += "3:" + std::string(bytes, n) + ";"; }

TEST(ConsoleListeners, HearInOrderLeaveCleanlyAndPutTheTapBack) {
  const basic::ConsoleSink saved = basic::console;
  basic::console.file = nullptr;
  basic::console.tap = outer_listener;
  heard.clear();
  basic::unlisten_console(first_listener);  // not listening: nothing
  EXPECT_EQ(basic::console.tap, outer_listener);

  ASSERT_TRUE(basic::listen_console(first_listener));
  ASSERT_TRUE(basic::listen_console(second_listener));
  ASSERT_TRUE(basic::listen_console(first_listener));  // not twice
  ASSERT_TRUE(basic::listen_console(third_listener));
  basic::out_bytes("a", 1);
  EXPECT_EQ(heard, "o:a;1:a;2:a;3:a;");

  heard.clear();
  basic::unlisten_console(second_listener);
  EXPECT_FALSE(basic::listens_console(second_listener));
  basic::out_bytes("b", 1);
  EXPECT_EQ(heard, "o:b;1:b;3:b;");

  basic::unlisten_console(first_listener);
  basic::unlisten_console(third_listener);
  EXPECT_EQ(basic::console.tap, outer_listener);
  heard.clear();
  basic::out_bytes("c", 1);
  EXPECT_EQ(heard, "o:c;");

  // A reset forgets the listeners a run left behind.
  ASSERT_TRUE(basic::listen_console(second_listener));
  basic::reset_observing();
  EXPECT_FALSE(basic::listens_console(second_listener));
  EXPECT_EQ(basic::console.tap, outer_listener);

  // Full at eight.
  basic::console.tap = nullptr;
  const basic::ConsoleListener each[] = {
      [](const char*, size_t) {}, [](const char*, size_t) {}, [](const char*, size_t) {},
      [](const char*, size_t) {}, [](const char*, size_t) {}, [](const char*, size_t) {},
      [](const char*, size_t) {}, [](const char*, size_t) {}};
  for (basic::ConsoleListener listener : each) EXPECT_TRUE(basic::listen_console(listener));
  EXPECT_FALSE(basic::listen_console(first_listener));
  basic::reset_observing();
  EXPECT_EQ(basic::console.tap, nullptr);
  basic::console = saved;
}
