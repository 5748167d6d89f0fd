// --check of a scenario file and of the program it runs.
#include "testbench/scenario/check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testbench/scenario/files.h"
#include "testbench/scenario/language.h"
#include "testbench/scenario/watch.h"
#include "state/state.h"
#include "testbench/suite.h"

namespace basic {

bool is_scenario_path(const char* path) {
  const size_t length = strlen(path);
  constexpr size_t suffix = sizeof ".scenario" - 1;
  // The length test runs first, so the pointer never lands before the string, and a bare
  // ".scenario" is refused. For "a.scenario" the length is 10 and the suffix 9, so the comparison
  // starts at index 1.
  return length > suffix && strcmp(path + length - suffix, ".scenario") == 0;
}

void check_scenario_file(const char* path, const LintSettings& settings, LintCounts& counts) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    fprintf(stderr, "%s: error: cannot read the scenario file\n", path);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  reset_scenario();
  ScenarioHeader header;
  read_scenario_headers({path}, header);
  Options loaded;
  loaded.scenarios.push_back(path);
  // Durations in ticks of the virtual-time counter, moments from the start.
  constexpr int64_t kFrequency = 1000000000;
  // A failed load adds one error but does not return, so the program is still looked up and
  // checked in the same call.
  if (!load_scenarios(loaded, header.has_start ? header.start : clock, kFrequency)) counts.errors++;
  // Resetting here, ahead of the early returns below, covers those exits too.
  reset_scenario();

  std::string program = header.program;
  // The header's program line wins; the neighbouring file is looked for only when that line gave
  // nothing.
  if (program.empty()) program = suite_program_beside(path);
  if (program.empty()) {
    fprintf(stderr, "%s: error: no program: no 'program' line, and no .bas file beside it whose name begins its own\n",
            path);
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  if (stat(program.c_str(), &info) != 0) {
    fprintf(stderr, "%s: error: its program was looked for as %s, which does not exist\n", path, program.c_str());
    counts.errors++;
    counts.unreadable = true;
    return;
  }
  lint_file(program.c_str(), settings, counts);
}

}  // namespace basic
