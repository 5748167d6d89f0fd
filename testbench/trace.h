// The trace (--trace): one line per executed step and one per change of a
// variable or point, on standard error, as an observer of the run
// (records/observe.h). Standard output is untouched.
#pragma once

#include <string>

#include "testbench/settings.h"

namespace basic {

// Adds the trace to the observers of the run (records/observe.h): each
// step and each change it makes on standard error, and the changes that
// the watch (the scenario) makes, as options' trace filters say. In
// virtual time (options.fast) standard error is fully buffered from here
// to the run's end (the observer's run_end puts it back unbuffered): the
// buffer is written out before every console output (console.h's
// before_console_output, which it takes while it is free) and the
// console's output before the next trace line, so both streams keep their
// order in one file.
void use_trace(const Options& options);

// Reads the value of --trace=: "changes" and names of variables and
// points, separated by commas, into options (and sets its trace). false
// with bad_word set when a word is neither.
bool parse_trace_filter(const char* text, Options& options, std::string& bad_word);

}  // namespace basic
