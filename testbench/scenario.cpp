#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "testbench.h"
#include "calendar.h"
#include "console.h"
#include "exec.h"
#include "names.h"
#include "run_loop.h"
#include "state.h"

namespace basic {

namespace {

constexpr int64_t AT_END = std::numeric_limits<int64_t>::max();

enum EventKind : int8_t { EVENT_SET, EVENT_EXPECT_VALUE, EVENT_EXPECT_OUTPUT, EVENT_EXPECT_NO_OUTPUT };

// Text watched for in the console output, by Knuth-Morris-Pratt: the
// output is never kept, only how much of the text its end matches.
struct Matcher {
  std::string text;
  std::vector<size_t> fallback;  // longest proper border of each prefix
  size_t matched = 0;            // characters of text that the output ends with
  bool seen = false;             // the whole text has appeared
};

struct Event {
  std::string place;  // "FILE:LINE" of the scenario line, or "--set"
  int64_t at = 0;     // ticks from the start of the run, or AT_END
  EventKind kind = EVENT_SET;
  int8_t var_type = NONE;
  int8_t var_id = NONE;
  int8_t op = NONE;   // CMP_* of a value expectation
  float value = 0;
  std::string shown;  // the expectation as written, for reports
  size_t matcher = 0; // index into matchers of an output expectation
};

std::vector<Event> events;
std::vector<Matcher> matchers;
size_t next_event = 0;
int64_t stop_at = -1;  // the time limit in ticks; -1 none
int64_t frequency_used = 1;
int expectations = 0;
int passed = 0;
int failed = 0;
bool active = false;
void (*chained_tap)(const char*, size_t) = nullptr;  // the tap in place before ours

constexpr const char* operator_words[] = {"", "=", "<", ">", "<=", ">=", "<>"};
static_assert(sizeof operator_words / sizeof operator_words[0] == CMP_NE + 1);

void tap(const char* bytes, size_t n) {
  if (chained_tap != nullptr) chained_tap(bytes, n);
  for (Matcher& m : matchers) {
    if (m.seen) continue;
    for (size_t i = 0; i < n && !m.seen; i++) {
      while (m.matched > 0 && m.text[m.matched] != bytes[i]) m.matched = m.fallback[m.matched - 1];
      if (m.text[m.matched] == bytes[i]) m.matched++;
      if (m.matched == m.text.size()) m.seen = true;
    }
  }
}

size_t add_matcher(const std::string& text) {
  Matcher m;
  m.text = text;
  m.fallback.assign(text.size(), 0);
  size_t k = 0;
  for (size_t i = 1; i < text.size(); i++) {
    while (k > 0 && text[i] != text[k]) k = m.fallback[k - 1];
    if (text[i] == text[k]) k++;
    m.fallback[i] = k;
  }
  matchers.push_back(m);
  return matchers.size() - 1;
}

// A value: a number, a date "mm/dd/yyyy" (days since 1970) or a time
// "hh:mm:ss" (seconds since midnight).
bool parse_value(const std::string& text, float& value) {
  if (text.empty()) return false;
  if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    uint32_t moment;
    if (!parse_moment(text + " 00:00:00", moment)) return false;
    value = static_cast<float>(moment / 86400u);
    return true;
  }
  if (text.size() == 8 && text[2] == ':' && text[5] == ':') {
    uint32_t moment;
    if (!parse_moment("01/01/1970 " + text, moment)) return false;
    value = static_cast<float>(moment);
    return true;
  }
  char* end = nullptr;
  const double number = strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(number)) return false;
  value = static_cast<float>(number);
  return true;
}

// A number as the reports show it: short, and exact when it must be.
void show_number(float value, char (&buffer)[32]) {
  snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  if (strtof(buffer, nullptr) != value && !std::isnan(value)) {
    snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  }
}

// Ticks as HH:MM:SS.mmm.
void show_ticks(int64_t ticks, int64_t frequency, char (&buffer)[48]) {
  const int64_t ms = static_cast<int64_t>(static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency));
  snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
           ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// text without the blanks and tabs at its ends.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "NAME = VALUE" or "NAME OP VALUE", blanks optional around the operator,
// the run of <, > and = characters after the name. The name and the value
// are one word each.
bool split_assignment(const std::string& text, std::string& name, std::string& op, std::string& value) {
  const size_t at = text.find_first_of("<>=");
  if (at == std::string::npos) return false;
  size_t after = at;
  while (after < text.size() && strchr("<>=", text[after]) != nullptr) after++;
  name = trimmed(text.substr(0, at));
  op = text.substr(at, after - at);
  value = trimmed(text.substr(after));
  return !name.empty() && name.find_first_of(" \t") == std::string::npos &&
         value.find_first_of(" \t") == std::string::npos;
}

int8_t operator_code(const std::string& op) {
  for (int8_t i = CMP_EQ; i <= CMP_NE; i++) {
    if (op == operator_words[i]) return i;
  }
  return NONE;
}

// A quoted text with the escapes \n, \r, \t, \\ and \". Sets rest to what
// follows the closing quote.
bool parse_quoted(const std::string& text, std::string& out, std::string& rest) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos || text[i] != '"') return false;
  out.clear();
  for (i = i + 1; i < text.size(); i++) {
    char c = text[i];
    if (c == '"') {
      rest = text.substr(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < text.size()) {
      i++;
      switch (text[i]) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: c = text[i]; break;
      }
    }
    out += c;
  }
  return false;
}

// The next blank-separated word of text from pos.
std::string take_word(const std::string& text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
  const size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') pos++;
  return text.substr(start, pos - start);
}

// Parses one scenario line into event; an empty what means success.
std::string parse_line_into(const std::string& text, Event& event, uint32_t start_clock, int64_t frequency) {
  size_t pos = 0;
  if (take_word(text, pos) != "at") return "a line begins with 'at' TIME";
  std::string time = take_word(text, pos);
  if (time.empty()) return "a time is missing after 'at'";
  if (time == "end") {
    event.at = AT_END;
  } else if (time.size() == 10 && time[2] == '/') {
    const std::string clock_time = take_word(text, pos);
    uint32_t moment;
    if (!parse_moment(time + " " + clock_time, moment)) return "'" + time + " " + clock_time + "' is not a moment mm/dd/yyyy hh:mm:ss";
    if (moment < start_clock) return "the moment " + time + " " + clock_time + " is before the start of the run";
    event.at = static_cast<int64_t>(moment - start_clock) * frequency;
  } else {
    double seconds;
    if (!parse_duration(time.c_str(), seconds)) return "'" + time + "' is not a time (forms like 0s, 1.5s, 2m, 1h30m, or mm/dd/yyyy hh:mm:ss)";
    event.at = static_cast<int64_t>(std::llround(seconds * static_cast<double>(frequency)));
  }
  const std::string verb = take_word(text, pos);
  const std::string rest = text.substr(pos);
  if (verb == "set") {
    if (event.at == AT_END) return "'set' cannot happen 'at end'";
    std::string name, op, value;
    if (!split_assignment(rest, name, op, value) || op != "=") return "expected NAME = VALUE after 'set'";
    if (!parse_point_name(name, event.var_type, event.var_id)) return "unknown name '" + name + "'";
    if (!parse_value(value, event.value)) return "'" + value + "' is not a value";
    event.kind = EVENT_SET;
    event.shown = name + " = " + value;
    return "";
  }
  if (verb != "expect") return "expected 'set' or 'expect' after the time";
  size_t look = 0;
  std::string first = take_word(rest, look);
  bool negated = false;
  if (first == "no") {
    negated = true;
    first = take_word(rest, look);
    if (first != "output") return "expected 'output' after 'expect no'";
  }
  if (first == "output") {
    std::string quoted, after;
    if (!parse_quoted(rest.substr(look), quoted, after)) return "expected a text in double quotes after 'output'";
    if (after.find_first_not_of(" \t") != std::string::npos) return "unexpected words after the quoted text";
    if (quoted.empty()) return "the text to look for is empty";
    event.kind = negated ? EVENT_EXPECT_NO_OUTPUT : EVENT_EXPECT_OUTPUT;
    event.matcher = add_matcher(quoted);
    std::string written = rest.substr(look);
    written = written.substr(written.find('"'));
    written = written.substr(0, written.find_last_of('"') + 1);
    event.shown = (negated ? "no output " : "output ") + written;
    return "";
  }
  std::string name, op, value;
  if (!split_assignment(rest, name, op, value)) return "expected NAME OP VALUE, 'output \"TEXT\"' or 'no output \"TEXT\"' after 'expect'";
  if (!parse_point_name(name, event.var_type, event.var_id)) return "unknown name '" + name + "'";
  event.op = operator_code(op);
  if (event.op == NONE) return "'" + op + "' is not one of = < > <= >= <>";
  if (!parse_value(value, event.value)) return "'" + value + "' is not a value";
  event.kind = EVENT_EXPECT_VALUE;
  event.shown = name + " " + op + " " + value;
  return "";
}

// Where a comment begins: the first # outside a quoted text.
size_t comment_start(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (quoted && line[i] == '\\') {
      i++;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == '#') {
      return i;
    }
  }
  return line.size();
}

void report_to_stderr(const std::string& line) {
  out_flush();
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

// Applies a set or checks an expectation at now. A failure is reported
// without building any string: the run is still going.
void check(Event& event, int64_t now) {
  bool ok;
  char was[48] = "";
  switch (event.kind) {
    case EVENT_SET: store_variable(event.var_type, event.var_id, event.value); return;
    case EVENT_EXPECT_VALUE: {
      const float actual = read_variable(event.var_type, event.var_id);
      ok = compare_values(actual, event.op, event.value) != 0;
      char number[32];
      show_number(actual, number);
      snprintf(was, sizeof was, " (was %s)", number);
      break;
    }
    case EVENT_EXPECT_OUTPUT: ok = matchers[event.matcher].seen; break;
    default: ok = !matchers[event.matcher].seen; break;
  }
  if (ok) {
    passed++;
    return;
  }
  failed++;
  char time[48];
  show_ticks(now, frequency_used, time);
  out_flush();
  fprintf(stderr, "%s: expectation failed: %s%s at %s\n", event.place.c_str(), event.shown.c_str(), was, time);
  fflush(stderr);
}

int64_t watch(int64_t now) {
  while (next_event < events.size() && events[next_event].at <= now) {
    check(events[next_event], now);
    next_event++;
  }
  if (stop_at >= 0 && now >= stop_at) return -1;
  int64_t next = next_event < events.size() ? events[next_event].at : AT_END;
  if (stop_at >= 0 && stop_at < next) next = stop_at;
  return next;
}

}  // namespace

bool parse_condition(const std::string& text, Condition& condition, std::string& why) {
  std::string name, op, value;
  if (!split_assignment(text, name, op, value)) {
    why = "expected NAME OP VALUE";
    return false;
  }
  if (!parse_point_name(name, condition.var_type, condition.var_id)) {
    why = "unknown name '" + name + "'";
    return false;
  }
  condition.op = operator_code(op);
  if (condition.op == NONE) {
    why = "'" + op + "' is not one of = < > <= >= <>";
    return false;
  }
  if (!parse_value(value, condition.value)) {
    why = "'" + value + "' is not a value";
    return false;
  }
  condition.shown = name + " " + op + " " + value;
  return true;
}

std::string format_ticks(int64_t ticks, int64_t frequency) {
  char buffer[48];
  show_ticks(ticks, frequency, buffer);
  return buffer;
}

bool load_scenarios(const Options& options, uint32_t start_clock, int64_t frequency) {
  frequency_used = frequency;
  bool good = true;
  for (const std::string& set : options.sets) {
    Event event;
    event.place = "--set";
    const std::string text = "at 0s set " + set;
    const std::string what = parse_line_into(text, event, start_clock, frequency);
    if (!what.empty()) {
      fprintf(stderr, "basic: --set=%s: %s\n", set.c_str(), what.c_str());
      good = false;
      continue;
    }
    events.push_back(event);
  }
  for (const std::string& file_name : options.scenarios) {
    FILE* file = fopen(file_name.c_str(), "r");
    if (file == nullptr) {
      fprintf(stderr, "%s: error: cannot read the scenario file\n", file_name.c_str());
      good = false;
      continue;
    }
    std::string line;
    int number = 0;
    int c;
    bool more = true;
    while (more) {
      line.clear();
      while ((c = fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
      more = c != EOF;
      number++;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string content = line.substr(0, comment_start(line));
      if (content.find_first_not_of(" \t") == std::string::npos) continue;
      Event event;
      event.place = file_name + ":" + std::to_string(number);
      const std::string what = parse_line_into(content, event, start_clock, frequency);
      if (!what.empty()) {
        fprintf(stderr, "%s:%d: error: %s\n", file_name.c_str(), number, what.c_str());
        good = false;
        continue;
      }
      events.push_back(event);
    }
    fclose(file);
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  for (const Event& event : events) {
    if (event.kind != EVENT_SET) expectations++;
  }
  active = !options.sets.empty() || !options.scenarios.empty();
  return good;
}

bool scenario_active() { return active; }

void reset_scenario() {
  events.clear();
  matchers.clear();
  next_event = 0;
  stop_at = -1;
  expectations = 0;
  passed = 0;
  failed = 0;
  active = false;
  run_watch = nullptr;
  run_watch_at = AT_END;
  if (console.tap == tap) console.tap = chained_tap;
  chained_tap = nullptr;
}

void watch_output() {
  if (matchers.empty() || console.tap == tap) return;
  chained_tap = console.tap;
  console.tap = tap;
}

void start_scenario(int64_t limit_ticks) {
  stop_at = limit_ticks;
  next_event = 0;
  run_watch = watch;
  run_watch_at = 0;
}

int finish_scenario(int64_t end_ticks, int64_t frequency) {
  frequency_used = frequency;
  for (size_t i = next_event; i < events.size(); i++) {
    Event& event = events[i];
    if (event.at == AT_END) {
      check(event, end_ticks);
      continue;
    }
    const std::string when = " at " + format_ticks(event.at, frequency) + " (the run ended at " +
                             format_ticks(end_ticks, frequency) + ")";
    if (event.kind == EVENT_SET) {
      report_to_stderr(event.place + ": note: not reached: set " + event.shown + when);
    } else {
      failed++;
      report_to_stderr(event.place + ": expectation not reached: " + event.shown + when);
    }
  }
  next_event = events.size();
  if (active) {
    report_to_stderr(std::to_string(expectations) + " expectations, " + std::to_string(passed) + " passed, " +
                     std::to_string(failed) + " failed");
  }
  return failed;
}

}  // namespace basic
