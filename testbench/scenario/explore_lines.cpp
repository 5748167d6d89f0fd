#include "testbench/scenario/explore_lines.h"

#include <string>

#include "testbench/clock_words.h"
#include "testbench/names.h"
#include "testbench/scenario/language.h"

namespace basic {

std::vector<ExplorePoint> explore_points;

int read_explore_line(const std::string& content, int64_t frequency, std::string& why) {
  const char* form = "expected 'explore NAME, NAME every DURATION to DURATION' or 'explore NAME from VALUE to VALUE [step VALUE] every DURATION to DURATION'";
  std::string text = trim_blanks(content).substr(7);  // after "explore"
  const size_t every = text.rfind(" every ");
  if (every == std::string::npos) return why = form, -1;
  std::string dwell = trim_blanks(text.substr(every + 7));
  std::string head = text.substr(0, every);
  ExplorePoint shape;
  const size_t to = dwell.find(" to ");
  if (to == std::string::npos || !duration_ticks(trim_blanks(dwell.substr(0, to)), frequency, shape.dwell_low) ||
      !duration_ticks(trim_blanks(dwell.substr(to + 4)), frequency, shape.dwell_high) || shape.dwell_low <= 0 ||
      shape.dwell_high < shape.dwell_low) {
    return why = "'every D to D2' takes two durations, D above 0 and not above D2", -1;
  }
  const size_t from = head.find(" from ");
  if (from != std::string::npos) {
    shape.binary = false;
    std::string range = trim_blanks(head.substr(from + 6));
    head = head.substr(0, from);
    std::string step_word;
    const size_t step = range.find(" step ");
    if (step != std::string::npos) {
      step_word = trim_blanks(range.substr(step + 6));
      range = range.substr(0, step);
    }
    const size_t range_to = range.find(" to ");
    if (range_to == std::string::npos || !scenario::parse_value_word(trim_blanks(range.substr(0, range_to)), shape.low) ||
        !scenario::parse_value_word(trim_blanks(range.substr(range_to + 4)), shape.high) || shape.high < shape.low) {
      return why = "'from V to W' takes two values, V not above W", -1;
    }
    if (!step_word.empty() && (!scenario::parse_value_word(step_word, shape.step) || shape.step <= 0)) {
      return why = "'step' takes a value above 0", -1;
    }
  }
  for (char& c : head) {
    if (c == ',') c = ' ';
  }
  size_t pos = 0;
  int named = 0;
  for (std::string name = scenario::take_word(head, pos); !name.empty(); name = scenario::take_word(head, pos)) {
    ExplorePoint point = shape;
    point.name = name;
    if (!parse_point_name(name, point.var_type, point.var_id)) return why = "unknown name '" + name + "'", -1;
    explore_points.push_back(point);
    named++;
  }
  if (named == 0) return why = form, -1;
  return 1;
}

void forget_explore_lines() { explore_points.clear(); }

}  // namespace basic
