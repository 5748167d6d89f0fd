// The scenario's explore lines: the points the explorer (explore/)
// drives at random, and the clock it explores (the moment each run
// starts at, the jumps of the clock during a run), read with the rest of
// the scenario's lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace basic {

// A point that explore lines drive.
struct ExplorePoint {
  std::string name;        // as written
  int8_t var_type = -1;    // VT_* of the point
  int8_t var_id = -1;      // its index
  bool binary = true;      // changes between 0 and 1; else a value of [low, high]
  float low = 0;           // the range of a value point
  float high = 0;
  float step = 0;          // a value point's grid (low + k step); 0 none
  int64_t dwell_low = 0;   // ticks between two changes: at least (the shortest of both levels)
  int64_t dwell_high = 0;  // and at most (the longest of both levels)
  int64_t level_low[2] = {0, 0};   // a point of 0 and 1: ticks it stays at 0 ([0]) and at 1 ([1]): at least
  int64_t level_high[2] = {0, 0};  // and at most (a value point: both dwell_low, dwell_high)
};

// A stretch of the clock that explore lines draw whole seconds from.
struct ClockWindow {
  bool moments = false;  // from and span are moments of the clock; else seconds of a day
  uint32_t from = 0;     // the first second: a moment, or seconds since midnight (0 to 86399)
  uint32_t span = 0;     // seconds after from that may be drawn too (a window of times that
                         // wraps midnight reaches into the next day: 23:55:00 to 00:05:00 is 600)
};

// The clock as explore lines drive it.
struct ExploreClock {
  bool start_times = false;    // explore clock from T to T2: each run's start is drawn in start_window
  ClockWindow start_window;    // times of the start's day, or moments
  bool start_dates = false;    // explore date from D to D2: each run's start day is drawn
  uint32_t date_from = 0;      // the clock at 00:00:00 of the first day D
  uint32_t date_days = 0;      // days after D that may be drawn too (D2 - D)
  bool jumps = false;          // explore clock jumps: the clock is set at drawn moments of each run
  ClockWindow jump_window;     // what it is set to: a time of the day it is then (set time), or a moment (set clock)
  int64_t jump_low = 0;        // ticks between two jumps: at least; 0 (with jump_high 0) when the run's length says
  int64_t jump_high = 0;       // and at most
};

extern std::vector<ExplorePoint> explore_points;  // from the scenario's explore lines, in order
extern ExploreClock explore_clock;                // from its explore clock and explore date lines

// Reads an explore line into explore_points or explore_clock:
//   explore NAME, NAME every D to D2
//   explore NAME, NAME high D to D2 low D3 to D4   (how long each stays 1, and 0)
//   explore NAME from V to W [step S] every D to D2
//   explore clock from T to T2        (T, T2: hh:mm:ss, or both mm/dd/yyyy hh:mm:ss)
//   explore date from D to D2         (mm/dd/yyyy)
//   explore clock jumps [from T to T2] [every D to D2]
// 1 when read, -1 with what is wrong in why (nothing is kept then).
// Durations in ticks of frequency.
int read_explore_line(const std::string& content, int64_t frequency, std::string& why);

// Whether the explore lines draw the moment each run starts at.
bool explores_start();

// Forgets the explore lines.
void forget_explore_lines();

}  // namespace basic
