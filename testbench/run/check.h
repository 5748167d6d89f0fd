// --check of a scenario file: its lines read by the scenario language
// without a run, and the program it runs checked as --check checks a
// program file.
#pragma once

#include "testbench/lint/lint.h"
#include "testbench/settings.h"

namespace basic {

// Whether --check takes the word for a scenario file (it ends in
// ".scenario").
bool is_scenario_path(const char* path);

// Checks the scenario file at path: every line as a run would load it
// (its bad lines "FILE:LINE: error: WHAT" on standard error, one error of
// counts each), with the moments resolved against its start line (else
// the default start); then its program (the header's program line, else
// the NAME*.bas file beside it that --test would run) through lint_file
// with settings. A scenario that cannot be read, or names no program that
// can be found, is unreadable in counts. Leaves no event loaded.
void check_scenario_file(const char* path, const LintSettings& settings, LintCounts& counts);

}  // namespace basic
