// The program's limits, for the explorer's drawing (runs.cpp): the
// constants each variable and point is compared with by the program's IF
// and DO WHILE lines and by the properties' comparisons, and the
// durations the program loads into its timers and the properties wait. A value exactly at a limit,
// or one step of the point's grid beside it, is what tells `>` from `>=`;
// a press just shorter or just longer than a timer's run is what tells a
// timer's race. Read from a scan of the program's text, outside the core:
// words split at blanks, an apostrophe starts a comment.
//
// A side that is a letter (a to j) stands for each constant the program
// assigns it (LET, FOR's first and last values) and for its value at the
// start; an arithmetic side (`b + 1`) for each combination of its
// operands' constants. Anything else (another point, the clock) gives no
// limit. Timers count down by one each tenth of a second: `let t1 = 30`
// runs three seconds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"
#include "testbench/properties/properties.h"
#include "testbench/scenario/explore_lines.h"

namespace basic::explore {

constexpr size_t MOST_LIMITS = 64;  // limits kept per variable, timer loads per program

// The constants one variable or point is compared with.
struct CompareLimits {
  int8_t var_type = -1;       // VT_* of the variable or point
  int8_t var_id = -1;         // its index within the kind
  std::vector<float> values;  // the constants, ascending, each once (at most MOST_LIMITS)
};

// What the limits reader found in a program and its properties.
struct ProgramLimits {
  std::vector<CompareLimits> compared;  // each variable or point compared with a known constant, in the order first seen
  std::vector<int32_t> timer_tenths;    // the positive values loaded into timers, ascending, each once (at most MOST_LIMITS)
  std::vector<int64_t> wait_ticks;      // the times the properties wait (a response's hold, and its hold and window together; a duty's least time), ascending, each once (at most MOST_LIMITS)
};

// Reads the limits of a program's text (NUL-terminated) into found, with
// letters the letters' values at the start; then, when properties is not
// null, the limits of their comparisons. Lines it does not understand
// give nothing; never fails. Adds to what found holds (a second program).
void read_limits(const char* text, const std::array<float, LETTER_COUNT>& letters,
                 const std::vector<properties::Property>* properties, ProgramLimits& found);

// The constants the variable or point (var_type, var_id) is compared with:
// nullptr when none.
const std::vector<float>* limits_of(const ProgramLimits& limits, int8_t var_type, int8_t var_id);

// The values the explorer draws for a value point at its limits. On a
// grid: a limit on it, one step below and one step above; a limit off it,
// the grid's values on either side; always values of the grid within the
// range. Without one: each limit, a hundredth (the finest value drawn
// otherwise) below and above it, clamped to the range. Ascending, each
// once; empty for a point that changes between 0 and 1, or with no limits.
std::vector<float> limit_values(const ExplorePoint& point, const std::vector<float>& limits);

// The dwells the explorer draws at the timers' boundaries: each timer's
// run (tenths of tenth_ticks) and each time a property waits (waits, in
// ticks) one tenth shorter and one tenth longer, those inside the point's
// dwell range, in whole multiples of millisecond_ticks, ascending, each
// once.
std::vector<int64_t> dwell_boundaries(const ExplorePoint& point, const std::vector<int32_t>& timer_tenths,
                                      int64_t tenth_ticks, int64_t millisecond_ticks,
                                      const std::vector<int64_t>& waits = {});

}  // namespace basic::explore
