// The watch during a run: the run loop calls it between steps; it begins
// each line of the timeline (timeline.h) at its moment and, while a
// window, a ramp or an interval is open, asks to be called again at the
// next pass, so that these are evaluated at every step. It also holds the
// output expectations' console tap and the real-time guard (--timeout).
#pragma once

#include <cstdint>

namespace basic {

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

// Arms the real-time guard: the watch stops the run once it has lasted
// seconds of real time, looking at the real clock every 10 ms of the run.
// The caller makes sure the watch is in place (start_scenario).
void guard_real_time(double seconds, int64_t frequency);

// Whether the real-time guard stopped the run.
bool real_time_guard_fired();

// Checks the end expectations, reports the events not reached, prints the
// summary when there were expectations; returns the number of failed or
// unreached expectations.
int finish_scenario(int64_t end_ticks, int64_t frequency);

}  // namespace basic
