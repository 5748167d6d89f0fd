#include "testbench/scenario/explore_lines.h"

#include <algorithm>
#include <string>

#include "testbench/clock_words.h"
#include "testbench/names.h"
#include "testbench/scenario/language.h"

namespace basic {

std::vector<ExplorePoint> explore_points;
ExploreClock explore_clock;

namespace {

constexpr const char* POINT_FORMS =
    "expected 'explore NAME, NAME every DURATION to DURATION', 'explore NAME, NAME high DURATION to DURATION low "
    "DURATION to DURATION' or 'explore NAME from VALUE to VALUE [step VALUE] every DURATION to DURATION'";
constexpr const char* CLOCK_FORMS =
    "expected 'explore clock from hh:mm:ss to hh:mm:ss' (or from mm/dd/yyyy hh:mm:ss to mm/dd/yyyy hh:mm:ss), "
    "'explore date from mm/dd/yyyy to mm/dd/yyyy' or 'explore clock jumps [from hh:mm:ss to hh:mm:ss] [every "
    "DURATION to DURATION]'";
constexpr const char* CLOCK_NAME =
    "is the clock: explore it with 'explore clock from hh:mm:ss to hh:mm:ss' (the time each run starts at), "
    "'explore date from mm/dd/yyyy to mm/dd/yyyy' (its day) or 'explore clock jumps' (the clock set during a run)";
constexpr uint32_t DAY = 86400;

// The words of a line, commas taken as blanks.
std::vector<std::string> words_of(std::string text) {
  for (char& c : text) {
    if (c == ',') c = ' ';
  }
  std::vector<std::string> words;
  size_t pos = 0;
  for (std::string word = scenario::take_word(text, pos); !word.empty(); word = scenario::take_word(text, pos)) {
    words.push_back(word);
  }
  return words;
}

// "KEY D to D2" at words[at]: the durations into low and high, at moved
// past them; false with why when they are not two durations, D above 0
// and not above D2.
bool read_durations(const std::vector<std::string>& words, size_t& at, const std::string& key, int64_t frequency,
                    int64_t& low, int64_t& high, std::string& why) {
  const bool shaped = at + 3 < words.size() && words[at + 2] == "to";
  if (!shaped || !duration_ticks(words[at + 1], frequency, low) || !duration_ticks(words[at + 3], frequency, high) ||
      low <= 0 || high < low) {
    why = "'" + key + " D to D2' takes two durations, D above 0 and not above D2";
    return false;
  }
  at += 4;
  return true;
}

// A clock word at words[at]: "hh:mm:ss" (moment false, seconds of the
// day) or "mm/dd/yyyy hh:mm:ss" (moment true, a moment), at moved past
// it; false when it is neither.
bool read_clock_word(const std::vector<std::string>& words, size_t& at, bool& moment, uint32_t& value) {
  if (at >= words.size()) return false;
  const std::string& first = words[at];
  if (first.size() == 10 && first[2] == '/' && first[5] == '/') {
    if (at + 1 >= words.size()) return false;
    const std::string text = first + " " + words[at + 1];
    if (parse_moment(text, value) != MOMENT_OK || !is_calendar_moment(text)) return false;
    moment = true;
    at += 2;
    return true;
  }
  if (first.size() != 8 || first[2] != ':' || first[5] != ':') return false;
  const std::string text = "01/01/1970 " + first;
  if (parse_moment(text, value) != MOMENT_OK || !is_calendar_moment(text)) return false;
  moment = false;
  at += 1;
  return true;
}

// "from T to T2" at words[at] into window, at moved past it; false with
// why. Times of day may wrap midnight; moments must not go back.
bool read_clock_window(const std::vector<std::string>& words, size_t& at, const std::string& what, ClockWindow& window,
                       std::string& why) {
  const std::string form = "'" + what + " from T to T2' takes two times hh:mm:ss or two moments mm/dd/yyyy hh:mm:ss";
  bool first_moment = false;
  bool last_moment = false;
  uint32_t first = 0;
  uint32_t last = 0;
  if (at >= words.size() || words[at] != "from") return why = form, false;
  at++;
  if (!read_clock_word(words, at, first_moment, first) || at >= words.size() || words[at] != "to") return why = form, false;
  at++;
  if (!read_clock_word(words, at, last_moment, last)) return why = form, false;
  if (first_moment != last_moment) return why = form + ", not one of each", false;
  if (first_moment && last < first) return why = "'" + what + " from T to T2': the moment T2 is before T", false;
  window.moments = first_moment;
  window.from = first;
  window.span = first_moment ? last - first : (last + DAY - first) % DAY;
  return true;
}

// "mm/dd/yyyy" as the clock at its 00:00:00; false when it is no day of the calendar.
bool read_day(const std::string& word, uint32_t& day) {
  const std::string text = word + " 00:00:00";
  return word.size() == 10 && word[2] == '/' && word[5] == '/' && parse_moment(text, day) == MOMENT_OK &&
         is_calendar_moment(text);
}

// The explore clock and explore date lines (words after "explore").
int read_clock_line(const std::vector<std::string>& words, int64_t frequency, std::string& why) {
  ExploreClock clock = explore_clock;
  size_t at = 1;
  if (words[0] == "date") {
    uint32_t first = 0;
    uint32_t last = 0;
    if (words.size() != 5 || words[1] != "from" || words[3] != "to" || !read_day(words[2], first) ||
        !read_day(words[4], last)) {
      return why = "'explore date' takes 'from mm/dd/yyyy to mm/dd/yyyy', two days of the calendar", -1;
    }
    if (last < first) return why = "'explore date from D to D2': the day D2 is before D", -1;
    if (clock.start_dates) return why = "the start's day is explored by an explore date line already", -1;
    clock.start_dates = true;
    clock.date_from = first;
    clock.date_days = (last - first) / DAY;
  } else if (at < words.size() && words[at] == "jumps") {
    if (clock.jumps) return why = "the clock's jumps are explored by an explore clock jumps line already", -1;
    clock.jumps = true;
    clock.jump_window = ClockWindow{false, 0, DAY - 1};  // any time of the day
    clock.jump_low = clock.jump_high = 0;
    at++;
    if (at < words.size() && words[at] == "from" && !read_clock_window(words, at, "explore clock jumps", clock.jump_window, why)) {
      return -1;
    }
    if (at < words.size() && words[at] == "every" &&
        !read_durations(words, at, "every", frequency, clock.jump_low, clock.jump_high, why)) {
      return -1;
    }
    if (at < words.size()) return why = CLOCK_FORMS, -1;
  } else {
    if (at >= words.size() || words[at] != "from") return why = CLOCK_FORMS, -1;
    if (clock.start_times) return why = "the start's time is explored by an explore clock line already", -1;
    if (!read_clock_window(words, at, "explore clock", clock.start_window, why)) return -1;
    if (at < words.size()) return why = CLOCK_FORMS, -1;
    clock.start_times = true;
  }
  if (clock.start_times && clock.start_window.moments && clock.start_dates) {
    return why = "'explore clock from' two moments says the start's day already: it takes no explore date line", -1;
  }
  explore_clock = clock;
  return 1;
}

}  // namespace

int read_explore_line(const std::string& content, int64_t frequency, std::string& why) {
  const std::vector<std::string> all = words_of(trim_blanks(content).substr(7));  // after "explore"
  if (all.empty()) return why = POINT_FORMS, -1;
  if (all[0] == "clock" || all[0] == "date") return read_clock_line(all, frequency, why);
  if (all[0] == "time") return why = std::string("'time' ") + CLOCK_NAME, -1;
  // The names, up to the first keyword.
  size_t at = 0;
  std::vector<std::string> names;
  while (at < all.size() && all[at] != "from" && all[at] != "every" && all[at] != "high" && all[at] != "low") {
    names.push_back(all[at++]);
  }
  if (names.empty() || at == all.size()) return why = POINT_FORMS, -1;
  ExplorePoint shape;
  if (all[at] == "from") {
    shape.binary = false;
    if (at + 3 >= all.size() || all[at + 2] != "to" || !scenario::parse_value_word(all[at + 1], shape.low) ||
        !scenario::parse_value_word(all[at + 3], shape.high) || shape.high < shape.low) {
      return why = "'from V to W' takes two values, V not above W", -1;
    }
    at += 4;
    if (at < all.size() && all[at] == "step") {
      if (at + 1 >= all.size() || !scenario::parse_value_word(all[at + 1], shape.step) || shape.step <= 0) {
        return why = "'step' takes a value above 0", -1;
      }
      at += 2;
    }
    if (at < all.size() && (all[at] == "high" || all[at] == "low")) {
      return why = "'high' and 'low' are for points of 0 and 1: a point 'from V to W' takes 'every D to D2'", -1;
    }
    if (at >= all.size() || all[at] != "every") return why = POINT_FORMS, -1;
  }
  if (all[at] == "every") {
    if (!read_durations(all, at, "every", frequency, shape.dwell_low, shape.dwell_high, why)) return -1;
    shape.level_low[0] = shape.level_low[1] = shape.dwell_low;
    shape.level_high[0] = shape.level_high[1] = shape.dwell_high;
  } else {
    // high D to D2 low D3 to D4, in either order, each once.
    bool given[2] = {false, false};
    while (at < all.size() && (all[at] == "high" || all[at] == "low")) {
      const int level = all[at] == "high" ? 1 : 0;
      if (given[level]) return why = "'" + all[at] + "' is given twice", -1;
      given[level] = true;
      if (!read_durations(all, at, all[at], frequency, shape.level_low[level], shape.level_high[level], why)) return -1;
    }
    if (!given[0] || !given[1]) {
      return why = "'high D to D2' and 'low D to D2' go together: how long the point stays 1, and how long 0", -1;
    }
    shape.dwell_low = std::min(shape.level_low[0], shape.level_low[1]);
    shape.dwell_high = std::max(shape.level_high[0], shape.level_high[1]);
  }
  if (at < all.size()) return why = "unexpected '" + all[at] + "': " + POINT_FORMS, -1;
  std::vector<ExplorePoint> read;
  for (const std::string& name : names) {
    ExplorePoint point = shape;
    point.name = name;
    if (name == "time" || name == "date") return why = "'" + name + "' " + CLOCK_NAME, -1;
    if (!parse_point_name(name, point.var_type, point.var_id)) return why = "unknown name '" + name + "'", -1;
    read.push_back(point);
  }
  explore_points.insert(explore_points.end(), read.begin(), read.end());
  return 1;
}

bool explores_start() { return explore_clock.start_times || explore_clock.start_dates; }

void forget_explore_lines() {
  explore_points.clear();
  explore_clock = ExploreClock{};
}

}  // namespace basic
