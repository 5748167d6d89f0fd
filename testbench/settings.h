// The settings of a run, as the command line gives them: the Options
// record (every option's value, read by every floor of the test bench)
// and the Condition of --break-when. Only the records: the parser that
// fills them is options.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"  // the exit statuses, EXIT_TIMEOUT among them

namespace basic {

// A condition NAME OP VALUE on a variable or point (--break-when).
struct Condition {
  int8_t var_type = -1;  // VT_* of the name
  int8_t var_id = -1;    // its index within the kind
  int8_t op = -1;        // CMP_*
  float value = 0;       // compared as IF compares
  std::string shown;     // as written, for messages
};

struct Options {
  bool help = false;       // --help: the options and statuses on standard output; nothing runs
  bool version = false;    // --version: the version on standard output; nothing runs
  bool fast = false;      // virtual time: every pass takes one step period
  bool ci = false;        // unattended: no pause, the exit status tells the outcome
  bool no_pause = false;  // no pause on any way out
  bool check = false;     // the syntax pass alone, reports on standard error
  bool trace = false;     // one line per step and per change on standard error
  bool no_cache = false;  // every line parsed afresh each time it runs (the reference)
  double for_seconds = -1;       // --for: simulated seconds to run; -1 none
  std::string until;             // --until: "mm/dd/yyyy hh:mm:ss"; empty none
  std::vector<std::string> scenarios;  // --scenario files, in order
  std::vector<std::string> sets;       // --set NAME=VALUE, in order
  std::vector<char*> words;            // the positional words: file, date, time
  // The checker's warnings (--check, and --ci before the run).
  bool werror = false;          // --werror: a warning fails the check like an error
  std::string warn;             // --warn: NAME,-NAME,all,none applied in order; empty: the defaults
  std::string format = "gcc";   // --format: gcc (FILE:LINE:COLUMN: ...) or github (annotations)
  // The records of a run and the trace's filters (--vcd, --coverage,
  // --coverage-merge, --events, --trace=..., --trace-time).
  std::string vcd;                       // --vcd: the value change dump's file; empty none
  std::string coverage;                  // --coverage: the lcov tracefile; empty none
  bool coverage_merge = false;           // --coverage-merge: add to the counts the tracefile holds
  std::string events;                    // --events: the JSON Lines file; empty none
  bool trace_changes_only = false;       // --trace=changes: no line per step
  std::vector<std::string> trace_names;  // --trace=NAME,NAME: only their changes; empty all
  bool trace_clock = false;              // --trace-time=clock: stamps show the clock
  // Tests that stand alone: the real-time guard, the JUnit report and the
  // suite runner.
  double timeout_seconds = -1;  // --timeout: real seconds before the run is stopped (status 4); -1 none (--ci: 600)
  std::string junit;            // --junit: the JUnit XML report to write; empty none
  bool test = false;            // --test: run every test under the positional paths
  int jobs = 0;                 // -j N, --jobs=N: tests run at once by --test; 0 the cores
  int shard_index = -1;         // --shard=K/N: this shard, from 0; -1 none
  int shard_count = 0;          // --shard=K/N: N
  std::vector<std::string> passed_on;  // option words that --test gives every test it runs
  std::vector<std::string> owned;      // storage of the positional words taken from a scenario header
  std::string description;             // the scenarios' description header; empty none
  // The panel: a live view of the device in the terminal, with stepping
  // and breakpoints.
  bool panel = false;                  // --panel
  std::vector<int> breaks;             // --break=LINE: editor lines, in order
  std::vector<Condition> break_whens;  // --break-when=NAME OP VALUE, in order
  // Mutation testing: small changes of the program, each run against the
  // tests that reach its line.
  bool mutate = false;              // --mutate PROGRAM [--test PATH...]
  std::string mutators;             // --mutators=LIST: the mutators to apply; empty all
  std::string mutation_report;      // --mutation-report: the JSON report's file; empty none
  double mutation_threshold = -1;   // --mutation-threshold: the lowest passing score in %; -1 none
  std::string since;                // --since: only the lines changed since this git commit; empty all
  // The explorer: random and coverage-guided runs against the properties.
  bool explore = false;             // --explore SCENARIO [PROGRAM]
  int runs = 1000;                  // --runs: runs to try
  uint64_t seed = 1;                // --seed: the first seed of the explorer's runs and the seed of the scenarios' noise (a fixed default)
  std::string save;                 // --save: the counterexamples' folder; empty: counterexamples/ beside the scenario
  std::string against;              // --against: the other program that must agree; empty none
  double tolerance_seconds = 0.1;   // --tolerance: how far apart the same change may come in the two programs
  bool mutants_in_children = false; // --mutants-in-children: every test run of a mutant a process of its own
  // The reports for people (report_view): a page, a CI job summary, WaveDrom.
  std::string report;    // --report: the HTML page to write; empty none
  std::string summary;   // --summary: the Markdown summary to append to; empty none
  std::string wavedrom;  // --wavedrom: the WaveDrom JSON of the failures; empty none
  bool report_passing = false;  // --report-passing: a passing test's page shows its whole run
  // The editor tools: the language server and the formatter.
  bool lsp = false;         // --lsp: a language server on standard input and output
  bool fmt = false;         // --fmt FILE...: format the programs
  char fmt_mode = 0;        // with --fmt: 'l' list, 'd' diff, 'w' write; 0 print the formatted text
  int indent_width = 2;     // --indent=N: blanks per block level (--fmt, --lsp)
};

}  // namespace basic
