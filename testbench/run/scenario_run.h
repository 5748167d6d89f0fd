// A scenario run, the one way the single run (entry.cpp), the mutants run
// in process (mutate/) and the explorer's runs (explore/) start and end
// the scenario around the run loop, in this order:
//   reset_scenario_run, load_scenario_run (the lines into the timeline),
//   begin_scenario_run (before the first pass), the run loop,
//   finish_scenario_run (the end expectations), reset_scenario_run.
#pragma once

#include <cstdint>
#include <functional>

#include "testbench/settings.h"

namespace basic {

// How a run begins its scenario.
struct ScenarioStart {
  int64_t limit_ticks = -1;      // ticks after which the watch ends the run; -1 none
  bool watch = true;             // makes the scenario the run loop's watch (for the events and the limit)
  bool output = true;            // the output expectations watch the console
  double guard_seconds = -1;     // real seconds after which the real-time guard stops the run; -1 none
};

// How a run's scenario ended.
struct ScenarioEnd {
  int missed = 0;          // failed or unreached expectations (finish_scenario)
  bool timed_out = false;  // the real-time guard stopped the run
};

// Forgets everything of the scenario (the timeline, the plug-ins, the
// files read, the console tap), so that the process can run again.
void reset_scenario_run();

// Loads the scenario files and the --set words (load_scenarios); false
// after reporting a bad line.
bool load_scenario_run(const Options& options, uint32_t start_clock, int64_t frequency);

// Before the first pass: the console watched for the output expectations,
// the watch made the run loop's, the real-time guard armed, each as start
// says; then before_first_call (when set: the caller's observers, which
// must hear the watch's first call), then the watch called at 0 ticks
// for the --set values and every event due at the start.
void begin_scenario_run(const ScenarioStart& start, int64_t frequency,
                        const std::function<void()>& before_first_call = {});

// After the run loop, end_ticks into the run: the end expectations
// checked, the events not reached reported, the summary printed.
ScenarioEnd finish_scenario_run(int64_t end_ticks, int64_t frequency);

}  // namespace basic
