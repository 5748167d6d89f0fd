// The checker: --check over every file named, and under --ci the same
// check of the run's file (the text the driver loaded) and the report of a
// run-time error, all as FILE:LINE:COLUMN: error|warning: TEXT (or GitHub
// annotations) on standard error.
#pragma once

#include <cstddef>

#include "testbench/settings.h"

namespace basic {

// The checker (--check): every positional word is a file, checked by the
// syntax pass and the warnings, each finding on standard error. Returns 0
// without errors, 1 with an error (or a warning under --werror), 2 when a
// file cannot be read or is too large, or --warn or --format is bad.
int run_checker(const Options& options);

// --ci, before the file is loaded: the same check of the run's file on
// standard error, and a warning for each start date or time word that the
// run ignores. false after a message for a bad --warn or --format.
bool check_before_run(const Options& options);

// --ci, once the driver has loaded a file that is a pipe or a FIFO (which
// check_before_run could not read without taking it from the run): the
// same check of the loaded text. false under --werror when it found a
// warning: the run does not start (the warnings have said why).
bool check_loaded_text(const char* text, size_t length);

// --ci, after a run that ended in a run-time error: FILE:LINE:COLUMN:
// error: MESSAGE (run time HH:MM:SS.mmm) on standard error.
void report_run_error(const char* text);

}  // namespace basic
