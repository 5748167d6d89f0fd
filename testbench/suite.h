// The suite runner (--test): every scenario under the paths run in a
// process of its own, several at once, one line per test in the order of
// the paths, then the summary; each test's outcome comes back in a small
// result file that the test writes for the runner.
#pragma once

#include <string>
#include <vector>

#include "testbench/settings.h"

namespace basic {

// The suite runner (--test): finds the tests under options.words (default
// the current folder), runs each in its own process of this binary, -j at
// once, prints a line per test (with each program's checker warnings
// once, under the first test that ran it) and the summary. Returns 0 when
// every test of this shard passed, 1 when any failed, 2 on a bad path or
// option or a temporary folder (TMPDIR) where no file can be made, before
// any test runs.
int run_suite(const Options& options);

// A record option that every test of a suite writes for itself (such as
// a coverage record): run_suite gives test N the option's value with
// ".test-N" appended, and once every test has ended calls merge(value,
// parts) with the parts that were written, then removes them. Register
// before run_suite; at most 8.
void register_suite_record(const char* option, void (*merge)(const std::string& target,
                                                             const std::vector<std::string>& parts));

// In a test that the suite runner started (its outcome variable set):
// asks for SIGTERM when the runner ends, so that no test outlives a runner
// killed outright (SIGKILL), which cannot end its tests itself.
void die_with_suite_runner();

// One test as the suite runner finds it.
struct SuiteTest {
  std::string path;   // the scenario file as a child run is given it
  std::string shown;  // the path as the report lines show it
  std::string program = {};  // the program file it runs when its header names none (the .bas given, or the one
                             // beside it); empty none
};

// The tests under the paths, found as --test finds them (a folder, a
// scenario file, or a program file with its NAME*.scenario beside it), in
// the order of the paths. false after a message on standard error.
bool find_suite_tests(const std::vector<std::string>& paths, std::vector<SuiteTest>& found);

// The shard of this run: --shard, else TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX; index from 0, count 1 without sharding. false after a
// message on standard error.
bool find_suite_shard(const Options& options, int& index, int& count);

// Called by the suite runner once per test as its line is printed: its
// index in the run's list, the path shown, its exit status, its real
// seconds and what its line says after the name when it failed. Null by
// default.
extern void (*suite_test_hook)(size_t index, const std::string& shown, int status, double seconds,
                               const std::string& reason);

}  // namespace basic
