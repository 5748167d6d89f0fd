// The suite runner (--test): every scenario under the paths run in a
// process of its own, several at once, one line per test in the order of
// the paths, then the summary; each test's outcome comes back in a small
// result file that the test writes for the runner.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace basic {

// The suite runner (--test): finds the tests under options.words (default
// the current folder), runs each in its own process of this binary, -j at
// once, prints a line per test and the summary. Returns 0 when every test
// of this shard passed, 1 when any failed, 2 on a bad path or option.
int run_suite(const Options& options);

// A record option that every test of a suite writes for itself (such as
// a coverage record): run_suite gives test N the option's value with
// ".test-N" appended, and once every test has ended calls merge(value,
// parts) with the parts that were written, then removes them. Register
// before run_suite; at most 8.
void register_suite_record(const char* option, void (*merge)(const std::string& target,
                                                             const std::vector<std::string>& parts));

}  // namespace basic
