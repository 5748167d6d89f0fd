// The record options' paths in one table, checked before the run.
#include "testbench/run_files.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "state/console.h"
#include "testbench/explore/explore.h"
#include "testbench/safety/safety.h"
#include "testbench/record_options.h"
#include "testbench/run/files.h"
#include "testbench/suite.h"

namespace basic {

namespace {

// Adds a scenario and every file it names (its program line's program,
// its replay and compare logs) to into, the scenario under role.
void add_scenario(const char* role, const std::string& scenario, std::vector<NamedPath>& into) {
  into.push_back(NamedPath{role, scenario});
  std::string program;
  std::vector<std::string> logs;
  scenario_inputs(scenario, program, logs);
  if (!program.empty()) into.push_back(NamedPath{"the program", program});
  for (const std::string& log : logs) into.push_back(NamedPath{"the field log", log});
}

// Adds every test under paths (as --test finds them) to into: its
// scenario, the program it runs and the files the scenario names. false
// after find_suite_tests's message.
bool add_suite(const std::vector<std::string>& paths, std::vector<NamedPath>& into) {
  std::vector<SuiteTest> tests;
  if (!find_suite_tests(paths, tests)) return false;
  for (const SuiteTest& test : tests) {
    add_scenario("the test", test.path, into);
    if (!test.program.empty()) into.push_back(NamedPath{"the test program", test.program});
  }
  return true;
}

// Every file that the run, suite, campaign or exploration of options
// reads, with how the messages name it. false after a message (a --test
// path that is not there).
bool run_inputs(const Options& options, std::vector<NamedPath>& into) {
  if (options.mutate) {
    // --mutate PROGRAM [--test PATH...]: the tests beside the program without paths.
    if (options.words.empty()) return true;
    into.push_back(NamedPath{"the program", options.words[0]});
    std::vector<std::string> paths(options.words.begin() + 1, options.words.end());
    if (paths.empty()) paths.push_back(options.words[0]);
    return add_suite(paths, into);
  }
  if (options.test) {
    std::vector<std::string> paths(options.words.begin(), options.words.end());
    if (paths.empty()) paths.push_back(".");
    for (const std::string& path : paths) into.push_back(NamedPath{"the test path", path});
    return add_suite(paths, into);
  }
  if (options.explore) {
    // --explore SCENARIO [PROGRAM]: the program line's program without PROGRAM.
    if (options.words.empty()) return true;
    add_scenario("the scenario", options.words[0], into);
    if (options.words.size() > 1) into.push_back(NamedPath{"the program", options.words[1]});
    if (!options.against.empty()) into.push_back(NamedPath{"the program of --against", options.against});
    for (const std::string& saved : explore_replayed_files(options)) {
      into.push_back(NamedPath{"the saved counterexample", saved});
    }
    return true;
  }
  if (!options.words.empty()) into.push_back(NamedPath{"the program", options.words[0]});
  for (const std::string& scenario : options.scenarios) add_scenario("the scenario", scenario, into);
  return true;
}

}  // namespace

int check_run_files(const Options& options) {
  std::vector<NamedPath> records;
  for (const RecordOption& row : record_options) {
    const std::string& path = options.*row.path;
    if (path.empty()) continue;
    if (options.test && !options.mutate && row.each_test_writes) {
      out_flush();
      fprintf(stderr,
              "basic: %s: under --test every test would write %s at once; give %s to a single run "
              "(basic --fast --ci --scenario=FILE %s=%s)\n",
              row.option, path.c_str(), row.option, row.option, path.c_str());
      return EXIT_USAGE;
    }
    records.push_back(NamedPath{row.option, path, row.stream});
  }
  if (records.empty()) return 0;
  std::vector<NamedPath> read;
  if (!run_inputs(options, read)) return EXIT_USAGE;
  std::string why;
  if (check_paths(read.data(), read.size(), records.data(), records.size(), why) == PATHS_OK) return 0;
  out_flush();
  fprintf(stderr, "basic: %s\n", why.c_str());
  return EXIT_USAGE;
}

}  // namespace basic
