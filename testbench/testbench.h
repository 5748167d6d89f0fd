// The test bench's entry: whether a command line asks for it, the run it
// makes, and the options it reads (with the checker, the suite runner and
// the JUnit report that the options lead to). The parts of a run have
// headers of their own: clock_words.h, scenario/, virtual_time.h,
// trace.h, line_numbers.h, names.h, records/, lint/, panel/. The test
// bench takes part in a run only through the driver's hooks, the run
// loop's watch and step, and the console tap; without options nothing
// here changes what the simulator does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "run_loop.h"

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
  uint64_t seed = 1;                     // --seed: the seed of the scenarios' noise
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
};

// The suite runner (--test): finds the tests under options.words (default
// the current folder), runs each in its own process of this binary, -j at
// once, prints a line per test and the summary. Returns 0 when every test
// of this shard passed, 1 when any failed, 2 on a bad path or option.
int run_suite(const Options& options);

// One test as the suite runner finds it.
struct SuiteTest {
  std::string path;   // the scenario file as a child run is given it
  std::string shown;  // the path as the report lines show it
};

// The tests under the paths, found as --test finds them (a folder, a
// scenario file, or a program file with its NAME*.scenario beside it), in
// the order of the paths. false after a message on standard error.
bool find_suite_tests(const std::vector<std::string>& paths, std::vector<SuiteTest>& found);

// The shard of this run: --shard, else TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX; index from 0, count 1 without sharding. false after a
// message on standard error.
bool find_suite_shard(const Options& options, int& index, int& count);

// The mutation campaign (--mutate), installed by the program that links
// it (app/main.cpp); null otherwise, and --mutate is refused. Returns the
// exit status.
extern int (*mutation_campaign)(const Options& options);

// Writes the JUnit report of a single run to options.junit: one
// testsuite with one testcase. status is the run's exit status; seconds
// its real time. false after a message on standard error.
bool write_single_report(const Options& options, int status, double seconds);

// Starts recording what a single run needs for its JUnit report (the
// console output, the failures); stop_recording puts the tap back.
void start_recording();
void stop_recording();

// A record option that every test of a suite writes for itself (such as
// a coverage record): run_suite gives test N the option's value with
// ".test-N" appended, and once every test has ended calls merge(value,
// parts) with the parts that were written, then removes them. Register
// before run_suite; at most 8.
void register_suite_record(const char* option, void (*merge)(const std::string& target,
                                                             const std::vector<std::string>& parts));

// The exit status of a run stopped by --timeout.
constexpr int EXIT_TIMEOUT = 4;

// The panel as the test bench sees it: installed by the program that links
// it (app/main.cpp); every member null otherwise, and --panel is refused.
struct PanelView {
  // Why the panel cannot run here (standard input or output not a
  // terminal, a terminal type without a description), or nullptr.
  const char* (*unusable)() = nullptr;
  // Before the first pass, after the watches and the trace are in place:
  // takes the screen, and puts itself in the run loop's step, counter and
  // keyboard and on the console (text is the program).
  void (*open)(const Options& options, const char* text) = nullptr;
  // After the run loop returned: shows how the run ended (and waits for a
  // key when pauses is set and the user did not end the run), gives the
  // screen, the host, the step and the console back, then writes the whole
  // console output of the run to the console file.
  void (*close)(RunEnd end, bool pauses) = nullptr;
};
extern PanelView panel_view;

// Parses the command line: words that begin with "--" are options
// wherever they stand ("--" alone ends them), the rest are positional.
// Returns 0, 1 when --help or --version was answered (on standard output),
// or 2 after a one-line message on standard error naming the option.
int parse_options(int argc, char** argv, Options& options);

// Whether any command-line word (after word 0) is an option, that is
// begins with "--": then the test bench runs the program, else the plain
// driver does.
bool has_options(int argc, char** argv);

// Runs the program as the options say (word 0 is the program's name) and
// returns the exit status; without options exactly what run_basic does.
// Puts host back as it found it.
int run_testbench(int argc, char** argv);

// The checker (--check): every positional word is a file, checked by the
// syntax pass and the warnings, each finding on standard error. Returns 0
// without errors, 1 with an error (or a warning under --werror), 2 when a
// file cannot be read or is too large, or --warn or --format is bad.
int run_checker(const Options& options);

// --ci, before the file is loaded: the same check of the run's file on
// standard error, and a warning for each start date or time word that the
// run ignores. false after a message for a bad --warn or --format.
bool check_before_run(const Options& options);

// --ci, once the driver has loaded a file that is a pipe or a FIFO (which
// check_before_run could not read without taking it from the run): the
// same check of the loaded text.
void check_loaded_text(const char* text, size_t length);

// --ci, after a run that ended in a run-time error: FILE:LINE:COLUMN:
// error: MESSAGE (run time HH:MM:SS.mmm) on standard error.
void report_run_error(const char* text);

}  // namespace basic
