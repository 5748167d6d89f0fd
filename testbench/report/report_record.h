// The report's observer of a single run (report_record.cpp), as the view
// (run_report.cpp) uses it. It reads, after every step, before each
// expectation is told and at the end, the points that the scenarios'
// expectations and properties name and then those its stimulus lines
// drive (at most 12 together) and the clock, and keeps the last 80 s of
// each, at most three changes (the least, the greatest, the last) per
// 10 ms; a failed expectation (or property: at the step that made it
// false, its window a response's wait, a duty window or a count's span)
// captures that history over a window around the failure (its window or
// interval, a quarter of its length or at least a second each side, at
// most a minute each side of the failure) and the capture fills until
// the window closes or the run ends, at most three changes per 1/1520 of
// its window. A failure's diagram draws the points its line names first,
// then the stimulus points, then the others.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "testbench/records/observe.h"

namespace basic {

// The observer; add it (add_observer) before the run begins.
Observer report_observer();

// Whether the next run keeps the whole history of each point too (at
// most 8192 samples each: beyond, every four are thinned to their least
// and greatest), for report_whole_run.
void report_keep_whole_run(bool keep);

// The diagram of the whole run (as run_report.h describes it, with fail
// -1 and every expectation's window in windows: [[from, to]]), from what
// report_keep_whole_run kept.
nlohmann::json report_whole_run();

// Forgets everything seen.
void reset_report_record();

// Whether a run was seen (the observer's run_start was called).
bool report_run_seen();

// The program's text as the run saw it.
std::string report_program_text();

// The listing: [{text, code, count}] per editor line, from line 1.
nlohmann::json report_listing_lines();

// The failures in the order they came: [{place, what, message, diagram}]
// (diagram as run_report.h describes it; absent for an expectation not
// reached and a run-time error, whose place is program:LINE).
nlohmann::json report_failures(const std::string& program);

// The expectations as they stood at the end: [{place, shown, state}].
nlohmann::json report_expectations();

}  // namespace basic
