// Before a run or a suite: every file the run will write (the records,
// the JUnit report, the reports for people) can be written where it is
// named, so that a bad path is refused before the run, not found after it.
#pragma once

#include "testbench/settings.h"

namespace basic {

// Reads the file options of options (the rows of record_options.h).
// true when each names a file
// that can be made or replaced: its folder exists and may be written, and
// the file, when it is there, is no folder. false after one line on
// standard error naming the option, the path and why.
bool record_paths_writable(const Options& options);

}  // namespace basic
