// Where a scenario's program was looked for, told when it is not there.
#include "testbench/run/program_lookup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>

#include "testbench/cause.h"
#include "testbench/scenario/outcome.h"
#include "testbench/run/files.h"
#include "testbench/scenario/language.h"

namespace basic {

namespace {

// The folder of a path as a message shows it: "the current folder" for a
// bare name.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("the current folder") : "the folder " + path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool scenario_program_found(const Options& options, const ScenarioHeader& header) {
  if (options.scenarios.empty()) return true;
  if (!options.words.empty()) {
    // A program word from a header: it must be there.
    if (header.program_from.empty() || options.words[0] != header.program) return true;
    struct stat info;
    if (stat(header.program.c_str(), &info) == 0) return true;
    const std::string line = header.program_from + ": error: the program of its 'program' line was looked for as " +
                             header.program + " (relative to " + folder_of(header.program_from) + "), which does not exist";
    fprintf(stderr, "%s\n", line.c_str());
    note_cause(line);
    return false;
  }
  const std::string missing = missing_scenario_file(options.scenarios);
  if (!missing.empty()) {
    const std::string line = missing + ": error: file not found";
    fprintf(stderr, "%s\n", line.c_str());
    note_cause(line);
    return false;
  }
  const std::string& scenario = options.scenarios[0];
  const char* outcome = getenv(OUTCOME_VARIABLE);
  std::string line = scenario + ": error: no program: the scenario has no 'program' line";
  if (outcome != nullptr && *outcome != '\0') {
    line += ", and " + folder_of(scenario) + " holds no .bas file whose name begins its own ('" + base_name(scenario) + "')";
  } else {
    line += " and no program file was given";
  }
  fprintf(stderr, "%s\n", line.c_str());
  note_cause(line);
  return false;
}

// The program beside a scenario without a program header: the .bas file
// of its folder whose name, less ".bas", begins the scenario's name (the
// longest such); empty none.
std::string suite_program_beside(const std::string& scenario_path) {
  const std::filesystem::path scenario(scenario_path);
  ScenarioHeader header;
  read_scenario_headers({scenario_path}, header);
  if (!header.program.empty()) return "";
  const std::string stem = scenario.stem().string();
  std::string best;
  std::error_code code;
  const std::filesystem::path folder = scenario.has_parent_path() ? scenario.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::filesystem::path candidate = it->path();
    if (candidate.extension() != ".bas") continue;
    const std::string name = candidate.stem().string();
    if (stem.compare(0, name.size(), name) == 0 && name.size() > std::filesystem::path(best).stem().string().size()) {
      best = candidate.string();
    }
  }
  return best;
}

}  // namespace basic
