// The run guarded in time (--timeout) and against a signal: the
// real-time guard that the watch obeys, the bound on the waits outside the
// run loop, the FIFOs waited for, the temporary files removed on a signal.
#pragma once

#include <cstdint>

#include "testbench/settings.h"

namespace basic {

// Before a run (after its options are read, before any input is opened):
// - for a run without pauses and with a time limit (--timeout, or --ci's
//   default of 10 minutes), every wait outside the run loop (a scenario
//   or program on a FIFO or pipe without a writer, a tracefile's lock)
//   ends the process with EXIT_TIMEOUT, its temporary files removed and
//   the terminal put back, two seconds after the limit (the run loop's
//   own guard ends the run itself at the limit). Not for --test, whose
//   tests have their own.
// - a scenario or program that is a FIFO with no writer yet is waited for
//   until a writer comes (and kept open until end_guarded_run, so that
//   what the writer wrote and closed stays there to be read), instead of
//   reading as empty (not for --check and --test).
// - a signal that ends the process removes the records' temporary files
//   first (through host's flush_on_signal, chained).
void begin_guarded_run(const Options& options);

// After the run, in the process: disarms the bound, closes the FIFOs
// held, and puts flush_on_signal back.
void end_guarded_run();

// Arms the real-time guard: the watch stops the run once it has lasted
// seconds of real time, looking at the real clock every 10 ms of the run.
// The caller makes sure the watch is in place (start_scenario).
void guard_real_time(double seconds, int64_t frequency);

// Whether the real-time guard stopped the run.
bool real_time_guard_fired();

// For the watch at now (ticks of the run): true once the armed guard finds
// that the run has lasted longer than allowed (it looks at the real clock
// only at its next look, real_time_guard_next); false unarmed.
bool real_time_guard_expired(int64_t now);

// The tick of the armed guard's next look at the real clock; the largest
// value unarmed.
int64_t real_time_guard_next();

// Disarms the real-time guard and forgets that it fired (reset_scenario).
void disarm_real_time_guard();

}  // namespace basic
