// The explorer (--explore SCENARIO [PROGRAM]): runs the program again and
// again in this process, each run from the same snapshot of the
// interpreter's globals (state/snapshot.h) and of the world around the
// device (its plant models, noise and field logs: world/world.h) in
// virtual time on the lean loop, with the scenario's explore points
// driven at random (and its clock: each run's start drawn, the clock
// set during the run, explore_lines.h), and looks
// for a run that breaks a property (properties/properties.h), ends in a
// run-time error, or (--against) makes two programs disagree.
//
// Runs are numbered from 0 and made in blocks of BLOCK_RUNS: block b's
// runs depend only on the seed and b, so that any split of the blocks
// among jobs (-j) and shards (--shard) makes the same runs. Within a
// block, a run that reached new edges of the program (pairs of lines run
// one after the other), a new outcome of a comparison or a comparison
// closer to flipping is kept; half the runs are drawn uniformly, a
// quarter uniformly but for one or two changes at the program's limits
// (explore/limits.h), a quarter varied from a kept run, as
// coverage-guided fuzzers do, and the strategy that made the failing run
// is told. Every stimulus keeps the explore lines' least dwells. Each
// explored run is the run --scenario makes of its stimulus. The failure
// of the lowest run is shrunk (without the changes that change nothing,
// fewer changes, then later times and rounder values, rounder clock
// jumps and start, then a shorter run, as long as the same property
// fails) and written as a plain
// scenario, NAME-SEED.scenario, in counterexamples/ beside the scenario or
// in --save=DIR (checked before the first run), never over a file there
// that holds anything else (then NAME-SEED-2.scenario, and so on). The
// counterexamples saved there are replayed first.
//
// Exit status: 0 nothing found, 1 a failure (found or replayed), 2 bad
// input.
//
// One run, the stimulus and --against's comparison: explore/runs.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testbench/scenario/explore_lines.h"
#include "testbench/settings.h"

namespace basic {

// The saved counterexamples that the exploration options ask for replays
// first (NAME-*.scenario in its folder): files it reads, as its scenario
// and programs are. Empty without a scenario.
std::vector<std::string> explore_replayed_files(const Options& options);

// The explorer, as options say (the scenario and the program are the
// positional words). Returns the exit status.
int run_explorer(const Options& options);

namespace explore {

constexpr int BLOCK_RUNS = 50;        // runs of one block
constexpr size_t MOST_CHANGES = 4096;  // stimulus changes of one run
constexpr int MOST_SHRINK_RUNS = 4000;  // runs one shrinking may take

// One change of an explore point, or of the clock (a point below 0).
struct Change {
  int64_t at;            // ticks from the start of the run
  int32_t point;         // index into explore_points, or START_POINT, SET_TIME_POINT, SET_CLOCK_POINT
  float value;           // the value set (a point's)
  uint32_t moment = 0;   // the clock's: the moment the run starts at or the clock is set to, or the time of day set
};
constexpr int32_t SET_TIME_POINT = -1;   // the clock's time of day set to moment (set time = hh:mm:ss)
constexpr int32_t SET_CLOCK_POINT = -2;  // the clock set to moment (set clock = mm/dd/yyyy hh:mm:ss)
constexpr int32_t START_POINT = -3;      // the run starts with the clock at moment: at 0, first of the stimulus

// What a run found.
enum Found : int32_t {
  FOUND_NOTHING = -1,    // every property held
  FOUND_RUN_ERROR = -2,  // the run ended in a run-time error
  FOUND_DISAGREE = -3,   // --against: the two programs disagreed
  // 0 and above: the index of the property that failed
};

}  // namespace explore

}  // namespace basic
