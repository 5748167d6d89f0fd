// The scenario files as the run reads them: the header lines before the
// program is loaded, the whole scenario (with the --set words) into the
// timeline (timeline.h) when the run begins. Each file is read once per
// run, at most 1,000,000 lines of at most 4096 characters; a file stops
// being read at its 20th bad line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testbench/scenario/language.h"
#include "testbench/settings.h"
#include "testbench/run/files.h"

namespace basic {

// Reads the header lines of the files into header, leaving what it
// already holds; bad lines are skipped here (load_scenarios reports
// them). true when any header line was read.
bool read_scenario_headers(const std::vector<std::string>& files, ScenarioHeader& header);

// The first of files that does not exist (a name that leads nowhere);
// empty when each of them is there. Nothing is opened: a pipe is not
// read by the look.
std::string missing_scenario_file(const std::vector<std::string>& files);

// The files that the scenario file names and a run of it reads, resolved
// against its folder as the run resolves them: the program of its program
// line in program (empty none), and the CSV file of each replay and
// compare line appended to logs. The scenario is read once, as the run
// reads it.
void scenario_inputs(const std::string& scenario, std::string& program, std::vector<std::string>& logs);

// Loads the scenario files and the --set words into the event list,
// resolving clock moments against start_clock (the clock when the run
// begins) and durations against frequency. Reports each bad line as
// "FILE:LINE: error: WHAT" on standard error; false when any was bad.
bool load_scenarios(const Options& options, uint32_t start_clock, int64_t frequency);

// Forgets the files read in this run, so that the next run reads them
// afresh (reset_scenario calls it).
void forget_scenario_files();

}  // namespace basic
