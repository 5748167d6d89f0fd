// The fixtures of the test bench's in-process tests (test_bench_*.cpp and
// the tests of the scenario language and the CI reports): whole runs go
// through run_testbench in-process with the scripted host, standard
// output and standard error captured; the programs and scenarios live
// under tests/testbench/, and the variants that a test needs are written
// to temporary files.
//
// Virtual time in numbers: the counter runs at 10^9 ticks per second, a
// step period is 160000 ticks (0.16 ms), and pass p of the run loop runs
// step p (the first pass, p = 0, measures nothing and never steps). So
// 6250 steps make a second and 625 steps a tenth; after pass p the run has
// lasted p step periods, and the clock and the timers change right after
// steps 6250k and 625k.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace bench_testing {

using testing_support::lines_of;
using testing_support::Outcome;

// A file under tests/testbench/.
inline std::string fixture(const std::string& name) {
  const std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "testbench/" + name;
}

// The scripted host of every run: 10 MHz, 800 ticks per reading and two
// readings a pass, so that a real-time run (without --fast) measures one
// step period per pass and steps on every pass after the first, exactly
// like a --fast run.
constexpr int64_t kFrequency = 10000000;
constexpr int64_t kAdvance = 800;

// Whether a line of standard error is the trace of a step:
// "[+SECONDS.mmm] LINE: text" (a change shows a name, not a number).
inline bool is_step_trace(const std::string& line) {
  if (line.rfind("[+", 0) != 0) return false;
  const size_t close = line.find("] ");
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] >= '0' && line[close + 2] <= '9';
}

// Standard error without the lines of the trace.
inline std::string without_trace(const std::string& err) {
  std::string kept;
  for (const std::string& line : lines_of(err)) {
    if (line.rfind("[+", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// What the program itself printed: the output between the start message
// and the two line breaks of the common exit.
inline std::string program_output(const std::string& out) {
  const std::string start = "Press ESC to quit.\n\n\n\n";
  const size_t at = out.find(start);
  if (at == std::string::npos) return "<no run>";
  std::string rest = out.substr(at + start.size());
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\n\n") == 0) rest.resize(rest.size() - 2);
  return rest;
}

class BenchTest : public testing_support::RunFixture {
 protected:
  BenchTest() : RunFixture("bench_") {}

  // Runs basic with the words (word 0 is added) from the start state, on
  // the scripted host with the given keys, and captures both streams.
  Outcome run(const std::vector<std::string>& words, const std::vector<std::pair<int64_t, int>>& keys = {}) {
    return testing_support::run_words(words, kFrequency, kAdvance, keys);
  }
};

inline std::string scenario_option(const std::string& path) { return "--scenario=" + path; }

// Runs with scenarios written by the test, always with --fast: 10^9 ticks
// per second, one step per 0.16 ms, the watch looked at after every step
// while a window is open. So "one step later" is 0.00016 s later. The
// scripted host reads 10 MHz and 1600 ticks per reading.
class ScenarioRunTest : public testing_support::RunFixture {
 protected:
  // prefix starts the names of the temporary files.
  explicit ScenarioRunTest(std::string prefix) : RunFixture(std::move(prefix)) {}

  Outcome run(const std::vector<std::string>& words) {
    return testing_support::run_words(words, 10000000, 1600);
  }

  // Runs program with a scenario of the given lines, fast and unattended.
  Outcome run_scenario(const std::string& lines, const std::string& program,
                       const std::vector<std::string>& more = {}) {
    const std::string scenario = write_file("test.scenario", lines);
    std::vector<std::string> words = {"--fast", "--ci", "--scenario=" + scenario};
    words.insert(words.end(), more.begin(), more.end());
    words.push_back(fixture(program));
    last_scenario_ = scenario;
    return run(words);
  }

  std::string last_scenario_;  // the path of the scenario run_scenario wrote last
};

}  // namespace bench_testing
