// The files of a run kept safe before it starts (safety/safety.h): no
// record may be one of the run's inputs or another record, or something
// other than a regular file; under --test the records that every test
// would write at once are refused. (The run guarded in time: run/guard.h.)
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
int check_run_files(const Options& options);

}  // namespace basic
