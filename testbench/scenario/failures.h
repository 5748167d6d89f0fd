// The failure reports of a scenario: what a failed, timed-out or
// unreached line says on standard error ("FILE:LINE: WHAT: MESSAGE"),
// to scenario_report_hook and to the observers of the run (the events
// record), and the summary line at the end. The output's tail is kept
// here for the reports of output expectations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testbench/scenario/timeline.h"
#include "testbench/scenario/failures.h"

namespace basic {

// Called for every failed or unreached expectation and timed-out wait,
// when set: place "FILE:LINE", what ("expectation failed", ...), the
// message as reported, and the output's tail for output expectations
// (may be empty). Null by default.
extern void (*scenario_report_hook)(const char* place, const char* what, const char* message, const char* detail);

// --format=github: a failed, timed-out or unreached expectation is written
// as a GitHub Actions annotation, "::error file=F,line=L,title=WHAT::MESSAGE",
// instead of "FILE:LINE: WHAT: MESSAGE". Set by the run; false by default.
extern bool annotate_failures;

// The line a failure is reported as: "FILE:LINE: WHAT: MESSAGE"; with
// annotated, the GitHub annotation "::error file=FILE,line=LINE,title=WHAT::MESSAGE"
// (no line= when place has no line number). Reads nothing else.
std::string failure_report_line(const std::string& place, const std::string& what, const std::string& message,
                                bool annotated);


namespace scenario {

// The room show_moment needs: the offset, the clock and what joins them.
constexpr int MOMENT_TEXT_SIZE = 96;

// A moment of the run as reports show it: the offset from the start (in
// ticks of frequency_used) and the clock reading as the program reads
// it, "00:00:06.000 (08/04/2009 22:15:54)".
void show_moment(int64_t ticks, uint32_t reading, char (&buffer)[MOMENT_TEXT_SIZE]);

// Keeps the last bytes of the output (the ring the reports show the
// output's last lines from); forget_output_tail empties it.
void keep_output_tail(const char* bytes, size_t n);
void forget_output_tail();

// Tells the observers of the run that an expectation was settled now
// (ok: it held), with the value it read for a value expectation.
void observe_settled(Event& event, bool ok);

// A failure (what: "expectation failed" or "wait timed out") at now,
// counted in failed, told to the observers and reported on standard
// error and to the hook, without building strings while the run goes on
// (output expectations add the output's tail).
void report_failure(Event& event, const char* what, int64_t now);

// A line whose moment did not come before the run ended (when: the
// words that say when it was due): a note for a stimulus; for an
// expectation a failure, counted, told to the observers and the hook.
void report_not_reached(Event& event, const std::string& when);

// "N expectations, P passed, F failed" on standard error, when any
// expectation was loaded.
void report_summary();

}  // namespace scenario

}  // namespace basic
