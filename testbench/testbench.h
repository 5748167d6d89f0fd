// The test bench around the simulator: command-line options, virtual
// time, scenarios of timed stimulus and expectations, the checker mode and
// the trace. It takes part in a run only through the driver's hooks, the
// run loop's watch and step, and the console tap; without options nothing
// here changes what the simulator does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"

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
  double for_seconds = -1;       // --for: simulated seconds to run; -1 none
  std::string until;             // --until: "mm/dd/yyyy hh:mm:ss"; empty none
  std::vector<std::string> scenarios;  // --scenario files, in order
  std::vector<std::string> sets;       // --set NAME=VALUE, in order
  std::vector<char*> words;            // the positional words: file, date, time
  // The panel: a live view of the device in the terminal, with stepping
  // and breakpoints.
  bool panel = false;                  // --panel
  std::vector<int> breaks;             // --break=LINE: editor lines, in order
  std::vector<Condition> break_whens;  // --break-when=NAME OP VALUE, in order
};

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

// "NAME OP VALUE" as a scenario's expectation writes it (OP one of = < >
// <= >= <>, VALUE a number, mm/dd/yyyy or hh:mm:ss); false with what is
// wrong in why.
bool parse_condition(const std::string& text, Condition& condition, std::string& why);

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

// Reads a duration such as 250ms, 90s, 15m, 36h, 1h30m or 1.5s into
// seconds; false when the text is not one.
bool parse_duration(const char* text, double& seconds);

// A moment "mm/dd/yyyy hh:mm:ss" (one word or two) as a clock value;
// false when it does not have that shape.
bool parse_moment(const std::string& text, uint32_t& moment);

// Loads the scenario files and the --set words into the event list,
// resolving clock moments against start_clock (the clock when the run
// begins) and durations against frequency. Reports each bad line as
// "FILE:LINE: error: WHAT" on standard error; false when any was bad.
bool load_scenarios(const Options& options, uint32_t start_clock, int64_t frequency);

// Forgets every event, matcher and count and disarms the watch, so that a
// process can run the driver more than once (tests, fuzzing).
void reset_scenario();

// Whether any expectation or event was loaded.
bool scenario_active();

// Makes the scenario the run loop's watch, for the events and the time
// limit (limit_ticks, or -1 for none). The caller then calls the watch at
// 0 ticks, before the first step, for the --set values and every event due
// at the start.
void start_scenario(int64_t limit_ticks);

// Watches the console output for the output expectations (installs the
// console tap).
void watch_output();

// Checks the end expectations, reports the events not reached, prints the
// summary; returns the number of failed or unreached expectations.
int finish_scenario(int64_t end_ticks, int64_t frequency);

// Replaces the host's counter by a virtual one (every pass of the run loop
// takes exactly one step period) and polls the keyboard about once every
// ten simulated milliseconds. Call after derive_timing.
void use_virtual_time();

// Makes the run loop trace each step and each change it makes on
// standard error, and the changes that the watch (the scenario) makes.
void use_trace(const char* text);

// The syntax pass alone: every failing line as FILE:LINE:COLUMN: error:
// MESSAGE on standard error. Returns 0 when it passes, 1 when it fails.
int check_program(const char* path, const char* text);

// Formats ticks as HH:MM:SS.mmm.
std::string format_ticks(int64_t ticks, int64_t frequency);

}  // namespace basic
