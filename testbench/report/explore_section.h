// The explorer's results on the reports for people (--explore with
// --report, --summary or --wavedrom): the document of an exploration,
// drawn from what the explorer kept (explore/findings.h).
//
// The exploration is one test of the document: its outcome and status,
// the explored scenario (and the counterexample's text, as a second
// scenario) with the failed property's line marked, and the failure
// (the property's FILE:LINE, what failed, the message) with a timing
// diagram of a replay of the shrunk counterexample: the points the
// property names, then the stimulus points, from a few seconds before
// the failure to a second after it. So the page, the summary's table of
// failed tests and the WaveDrom file show it as they show any failure.
// The program's listing shades the lines the runs reached (count 1 for
// each) and marks the line whose step made the property false. A section
// "Exploration" holds the seed, the runs, the runs per second, the lines
// covered, the failed runs, the shrunk stimulus, the counterexample's
// path and how to replay it, and with --against both programs' diagrams
// side by side.
#pragma once

#include <string>

#include "testbench/testbench.h"

namespace basic {

// The report document (as run_report.h describes it, JSON text) of the
// exploration that just ended with status; command the command line as
// shown, seconds the real seconds of the whole run. An exploration that
// did not reach its runs (bad input) gives a document with the test in
// error and no program.
std::string explore_document(const Options& options, int status, const std::string& command, double seconds);

}  // namespace basic
