// Where a scenario's program is looked for, said when it is not there: a
// run under --ci (or a test of --test) whose program cannot be found tells
// on standard error which file it looked for and where, instead of the
// driver's bare "File not found." or its usage text.
#pragma once

#include "testbench/settings.h"
#include "testbench/scenario/language.h"

namespace basic {

// Before a --ci run, once the header lines are read (the driver then
// refuses the run as before, status 2): reads options.words
// (the program word, when there is one), options.scenarios and header.
// true when there is a program word that names a file that exists (or it
// came from the command line, whose file the checker reports itself);
// false after one line "SCENARIO: error: ..." on standard error naming
// what was looked for and where (a header's program FILE relative to its
// scenario's folder; or no program line and no program word, and under
// the suite runner no NAME*.bas beside the scenario). Moves nothing.
bool scenario_program_found(const Options& options, const ScenarioHeader& header);

// The program a scenario without a program line runs under --test: the
// .bas file of its folder whose name, less ".bas", begins the
// scenario's (the longest such); empty when its header names one or none
// is there.
std::string suite_program_beside(const std::string& scenario);

}  // namespace basic
