// The test bench around the simulator: command-line options, virtual
// time, scenarios of timed stimulus and expectations, the checker mode and
// the trace. It takes part in a run only through the driver's hooks, the
// run loop's watch and step, and the console tap; without options nothing
// here changes what the simulator does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checker.h"
#include "driver.h"
#include "entry.h"
#include "options.h"
#include "run_loop.h"
#include "suite.h"

namespace basic {

// What the header lines of the scenario files say (the first file that
// says a thing wins; the command line overrides all of it).
struct ScenarioHeader {
  std::string program;      // program FILE, relative to the scenario's folder; empty none
  bool has_start = false;   // start mm/dd/yyyy hh:mm:ss was given
  uint32_t start = 0;       // the clock at the start
  double for_seconds = -1;  // for DURATION; -1 none
  std::string until;        // until "mm/dd/yyyy hh:mm:ss"; empty none
  std::string description;  // description "TEXT"; empty none
};

// Reads the header lines of the files into header, leaving what it
// already holds; bad lines are skipped here (load_scenarios reports
// them). true when any header line was read.
bool read_scenario_headers(const std::vector<std::string>& files, ScenarioHeader& header);

// Called for every failed or unreached expectation and timed-out wait,
// when set: place "FILE:LINE", what ("expectation failed", ...), the
// message as reported, and the output's tail for output expectations
// (may be empty). Null by default.
extern void (*scenario_report_hook)(const char* place, const char* what, const char* message, const char* detail);

// Arms the real-time guard: the watch stops the run once it has lasted
// seconds of real time, looking at the real clock every 10 ms of the run.
// The caller makes sure the watch is in place (start_scenario).
void guard_real_time(double seconds, int64_t frequency);

// Whether the real-time guard stopped the run.
bool real_time_guard_fired();

// The clock reading as "mm/dd/yyyy hh:mm:ss".
std::string format_clock(uint32_t reading);

// Stops the output expectations watching the console (puts back the tap
// that was in place before).
void unwatch_output();


// "NAME OP VALUE" as a scenario's expectation writes it (OP one of = < >
// <= >= <>, VALUE a number, mm/dd/yyyy or hh:mm:ss); false with what is
// wrong in why.
bool parse_condition(const std::string& text, Condition& condition, std::string& why);

// Reads a duration such as 250ms, 90s, 15m, 36h, 1h30m or 1.5s into
// seconds; false when the text is not one.
bool parse_duration(const char* text, double& seconds);

// A moment "mm/dd/yyyy hh:mm:ss" (one word or two) as a clock value,
// computed in 64 bits by the calendar's rules (a month field outside the
// year carries whole years, days and times beyond their ranges add).
// MOMENT_OK, MOMENT_NO_SHAPE when the text does not have that shape, or
// MOMENT_OUT_OF_RANGE when it falls outside the clock's range, before
// 01/01/1970 00:00:00 or after MOMENT_LAST_TEXT (moment is then untouched).
enum MomentResult : int { MOMENT_OK = 1, MOMENT_NO_SHAPE = 0, MOMENT_OUT_OF_RANGE = -1 };
inline constexpr const char* MOMENT_LAST_TEXT = "02/06/2106 06:28:15";  // the clock's 4294967295
int parse_moment(const std::string& text, uint32_t& moment);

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
// summary when there were expectations; returns the number of failed or
// unreached expectations.
int finish_scenario(int64_t end_ticks, int64_t frequency);

// Replaces the host's counter by a virtual one (every pass of the run loop
// takes exactly one step period) and polls the keyboard about once every
// ten simulated milliseconds. Call after derive_timing.
void use_virtual_time();

// Runs the program in the virtual time set up by use_virtual_time: the
// lean loop (run_loop_virtual) with the same passes. Keys from anything
// but a terminal are looked at once every ten simulated milliseconds, the
// first pass included, as use_virtual_time's counter does, so that a file
// or pipe of keys gives the same run every time. Keys from a terminal
// are looked at in real time instead, at most once per millisecond
// (checked every 1024 passes), so that ESC ends a run within about a
// millisecond however fast the steps are.
RunEnd run_in_virtual_time();

// Adds the trace to the observers of the run (records/observe.h): each
// step and each change it makes on standard error, and the changes that
// the watch (the scenario) makes, as options' trace filters say.
void use_trace(const Options& options);

// Reads the value of --trace=: "changes" and names of variables and
// points, separated by commas, into options (and sets its trace). false
// with bad_word set when a word is neither.
bool parse_trace_filter(const char* text, Options& options, std::string& bad_word);

// Formats ticks as HH:MM:SS.mmm (the hours as many digits as they need).
std::string format_ticks(int64_t ticks, int64_t frequency);

// The whole milliseconds in ticks (ticks >= 0, frequency > 0), truncated,
// without overflow for any ticks: the seconds and the rest are converted
// apart (--for allows up to 10^18 ticks of a nanosecond counter, where
// ticks * 1000 would not fit in 64 bits).
int64_t ticks_to_ms(int64_t ticks, int64_t frequency);

}  // namespace basic
