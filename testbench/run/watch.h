// The watch during a run: the run loop calls it between steps; it begins
// each line of the timeline (timeline.h) at its moment and, while a
// window, a ramp or an interval is open, asks to be called again at the
// next pass, so that these are evaluated at every step. It also holds the
// output expectations' console tap, and stops the run when the real-time
// guard (guard.h) says so.
#pragma once

#include <cstdint>

#include "testbench/scenario/timeline.h"
#include "testbench/run/watch.h"

namespace basic {

// One expectation as the views of a run (the report, the panel) list it.
struct ExpectationInfo {
  const char* place = nullptr;  // "FILE:LINE" of its line (the same text ExpectationSeen gives)
  const char* shown = nullptr;  // the expectation as written
  int8_t var_type = -1;         // a value expectation: the VT_* of the name; -1 an output expectation
  int8_t var_id = -1;           // its index within the kind
  int64_t at = -1;              // ticks from the start when it is looked at first; -1 at end or not yet known
  int64_t length = 0;           // ticks of its window or interval after at; 0 a moment
  ExpectationState state = EXPECTATION_PENDING;  // as it stands now
};

// The index-th expectation of the loaded scenarios (from 0, in the order
// of the files and lines), read live: false when there are fewer.
bool scenario_expectation(int index, ExpectationInfo& info);

// Forgets every event, matcher and count and disarms the watch, so that a
// process can run the driver more than once (tests, fuzzing).
void reset_scenario();

// Whether any expectation or event was loaded.
bool scenario_active();

// Makes the scenario the run loop's watch, for the events and the time
// limit (limit_ticks, or -1 for none). The caller then calls the watch at
// 0 ticks, before the first step, for the --set values and every event due
// at the start.
void start_scenario(int64_t limit_ticks);

// Watches the console output for the output expectations (installs the
// console tap).
void watch_output();

// Stops the output expectations watching the console (puts back the tap
// that was in place before).
void unwatch_output();

// Checks the end expectations, reports the events not reached, prints the
// summary when there were expectations; returns the number of failed or
// unreached expectations.
int finish_scenario(int64_t end_ticks, int64_t frequency);

}  // namespace basic
