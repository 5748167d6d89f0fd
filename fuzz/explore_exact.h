// Exactness of the explorer: every explored run is the run its scenario
// makes. A program and a scenario (explore lines, properties, the world)
// are loaded as --explore loads them, and runs are made in this process
// from random_stimulus on fixed seeds with run_once, as the explorer makes
// them: once as the explorer judges a run, once recording, after every
// step, the changes of every relay, remote relay and point a property
// reads, and the bytes printed, each with the tick of its step. The
// stimulus is then written as the plain scenario a counterexample is (its
// header and kept lines, the stimulus's lines, then every property line)
// and run the ordinary way, basic --fast --ci --scenario FILE PROGRAM, in
// this process, with an observer that records the same after every step.
// The two must agree, up to the moment the explored run ended (its first
// failure): each property's verdict (failed or not, the tick and the line
// of its failure), a run-time error's tick and line, and the changes and
// the output bytes with their ticks, byte for byte.
//
// Shared by the unit tests (tests/test_explore_exact.cpp) and the fuzz
// target fuzz_explore. basic::explore::lax_idle_rounds brings back a blind
// passing-over, which the comparison must catch.
#pragma once

#include <cstdint>
#include <string>

namespace explore_exact {

struct Outcome {
  bool loaded = false;     // the program and the scenario loaded as the explorer loads them
  int runs = 0;            // runs compared
  int failed_runs = 0;     // of them, runs the explorer found a failure in
  bool same = true;        // every run agreed
  std::string difference;  // the first disagreement: the seed, the stimulus and what differed
};

// Loads program and scenario (paths; the files a scenario names lie beside
// it) and compares runs explored from the seeds seed, seed + 1, ...
// (runs of them) with their plain runs. The plain runs' scenarios are
// written into folder (the caller's, for this call alone) and left there.
// Prints nothing (the runs' output and messages go nowhere); leaves the
// process's globals as they start, the console as it found it.
Outcome compare(const std::string& program, const std::string& scenario, const std::string& folder, uint64_t seed,
                int runs);

}  // namespace explore_exact
