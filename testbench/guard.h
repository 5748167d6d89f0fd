// The files of a run kept safe before it starts (safety/safety.h): no
// record may be one of the run's inputs or another record, or something
// other than a regular file; under --test the records that every test
// would write at once are refused; and the waits outside the run are
// bounded by --timeout.
#pragma once

#include "testbench.h"

namespace basic {

// Checks the paths of every record option (the table in guard.cpp)
// against the program, the scenarios and each other, by identity. For
// --test the inputs are the paths it is given, and a record that each
// test would write itself (--vcd, --events) is refused. 0 when the run
// may go on; EXIT_USAGE after one line on standard error naming the
// option and both files.
int guard_run_files(const Options& options);

// For a run without pauses and with a time limit (--timeout, or --ci's
// default of 10 minutes): every wait outside the run loop (a scenario or program on a
// FIFO or pipe without a writer, a tracefile's lock) ends the process with
// EXIT_TIMEOUT, its temporary files removed and the terminal put back,
// two seconds after the limit (the run loop's own guard ends the run
// itself at the limit). Not for --test, whose tests have their own.
void bound_waits(const Options& options);

// For a run (not --check, not --test): a scenario or program that is a
// FIFO with no writer yet is waited for until a writer comes (and kept
// open until unbound_waits, so that what the writer wrote and closed stays
// there to be read), instead of reading as empty. The wait ends with
// bound_waits' bound when there is one. Call after bound_waits.
void wait_for_writers(const Options& options);

// Disarms what bound_waits armed and closes what wait_for_writers held (after the run, in the process).
void unbound_waits();

}  // namespace basic
