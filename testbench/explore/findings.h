// What an exploration found, kept for the reports for people (--report,
// --summary, --wavedrom under --explore): the explorer fills it as it
// ends (explore.cpp), the report (report/explore_section.cpp) reads it.
// Nothing here is read by the explorer itself; a run without a report
// fills it and no one looks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace basic {

// One point's trace in a replay of the shrunk counterexample.
struct FoundSignal {
  std::string name;     // as the scenarios write it
  bool digital = true;  // a relay, input or remote relay: drawn as a wave
  float initial = 0;    // its value at the start of the replay
  std::vector<std::pair<int64_t, float>> changes;  // (ns from the start, the value from then on), in order
};

// One program's replay of the counterexample.
struct FoundTrace {
  std::string program;               // the program's path as given
  std::vector<FoundSignal> signals;  // the points the property names, then the stimulus points (or every relay, --against)
};

struct ExploreFindings {
  bool ended = false;        // an exploration ran to its end (the figures below hold)
  std::string scenario;      // the explored scenario's path as given
  std::string program;       // the program explored
  std::string against;       // --against: the other program; empty none
  uint64_t seed = 0;         // the seed of the runs
  int runs = 0;              // runs made (this shard's)
  double seconds = 0;        // real seconds of the runs
  int lines_covered = 0;     // program lines some run reached
  int program_lines = 0;     // non-blank lines of the program
  int failed_runs = 0;       // runs that failed
  std::vector<int> hit_lines;  // editor lines some run reached, ascending
  std::vector<std::string> replays_failing;  // saved counterexamples that failed again (nothing more was explored)
  std::vector<std::pair<std::string, std::string>> properties;  // (FILE:LINE, the line as shown) of each property looked at
  // The failure, when found (found is false otherwise and the rest is empty).
  bool found = false;
  std::string place;         // FILE:LINE of the failed property; the scenario's path for a run-time error or --against
  std::string what;          // "property failed", "run-time error" or "programs disagree"
  std::string message;       // the failure as standard error tells it, after "PLACE: " (its first line)
  std::vector<std::string> divergence;  // --against: each program's side of the disagreement, a line each
  int program_line = 0;      // editor line of program's line whose step made it false; 0 none
  std::string program_line_text;  // that line's text
  int found_run = 0;         // the run that found it
  size_t found_changes = 0;  // stimulus changes of that run before shrinking
  std::string strategy;      // what made that run's stimulus: "uniform", "limit values" or "guided"
  std::vector<std::string> stimulus;  // the shrunk stimulus, one scenario line per change
  std::string counterexample;         // the counterexample's path; empty when it was not written
  std::string counterexample_text;    // its text
  int64_t fail_ns = 0;       // ns from the start of the replay to the failure
  int64_t length_ns = 0;     // ns of the shrunk run
  uint32_t start_clock = 0;  // the clock at the start of a run
  std::vector<FoundTrace> traces;  // the replay: one trace, or two with --against (program, then against)
};

extern ExploreFindings explore_findings;  // the last exploration's

}  // namespace basic
