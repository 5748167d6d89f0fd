// The scenario's explore lines: the points the explorer (explore/)
// drives at random, read with the rest of the scenario's lines.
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
  int64_t dwell_low = 0;   // ticks between two changes: at least
  int64_t dwell_high = 0;  // and at most
};

extern std::vector<ExplorePoint> explore_points;  // from the scenario's explore lines, in order

// Reads "explore NAME, NAME every D to D2" or "explore NAME from V to W
// [step S] every D to D2" into explore_points: 1 when read, -1 with what
// is wrong in why. Durations in ticks of frequency.
int read_explore_line(const std::string& content, int64_t frequency, std::string& why);

// Forgets the explore lines.
void forget_explore_lines();

}  // namespace basic
