// The files of a run kept safe before it starts (safety/safety.h): no
// record may be one of the run's inputs or another record, or something
// other than a regular file; under --test the records that every test
// would write at once are refused; and the waits outside the run are
// bounded by --timeout.
#pragma once

#include "testbench/settings.h"

namespace basic {

// Checks the paths of every record option (the table in guard.cpp: the
// records of a run, the JUnit report, the reports for people, the
// mutation report) against each other and against every file that the
// run, the suite, the campaign or the exploration reads, by identity:
// - a run: the program (the positional one, or the one the scenarios'
//   program line names, once options.words holds it), the scenarios;
// - --test: the paths, and every test found under them: its scenario and
//   the program it runs;
// - --mutate: the program and every test found for it, as for --test;
// - --explore: the scenario, the program (given, or its program line's),
//   --against's, the saved counterexamples it replays;
// and for every scenario, the program of its program line and the CSV
// file of each replay and compare line. Under --test a record that each
// test would write itself (--vcd, --events) is refused. Nothing is
// written; the scenarios are read (once per run, as the run reads them).
// 0 when the run may go on; EXIT_USAGE after one line on standard error
// naming the option and both files.
int guard_run_files(const Options& options);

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

}  // namespace basic
