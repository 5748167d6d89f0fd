// The options whose value is a file that a run, a suite, a campaign or an
// exploration writes (the records, the JUnit report, the reports for
// people): one table, read by the check that each can be written
// (writable.h) and by the check that none is an input or another's file
// (run_files.h).
#pragma once

#include <string>

#include "testbench/settings.h"

namespace basic {

struct RecordOption {
  const char* option;          // "--NAME"
  std::string Options::*path;  // its file; empty: not given
  bool each_test_writes;       // under --test every test would write it at once (refused)
  bool stream;                 // may be a terminal, a pipe or a device, written as it is
};

// TABLE: the record options, in the order their paths are checked. A new
// record option is a row here.
inline constexpr RecordOption record_options[] = {
    {"--vcd", &Options::vcd, true, false},
    {"--events", &Options::events, true, false},
    {"--coverage", &Options::coverage, false, false},  // the runner gives each test a part and merges them
    {"--junit", &Options::junit, false, false},        // the runner writes the one report
    {"--report", &Options::report, false, true},       // the reports for people: the runner writes them
    {"--summary", &Options::summary, false, true},     // (appended to: $GITHUB_STEP_SUMMARY)
    {"--wavedrom", &Options::wavedrom, false, true},
    {"--mutation-report", &Options::mutation_report, false, false},
};

}  // namespace basic
