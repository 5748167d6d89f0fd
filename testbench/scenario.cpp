// Scenarios: header lines that say what a test runs, timed stimulus
// (set, set for, ramp, pulse, set clock) and expectations that hold at a
// moment, within a window, over an interval, or that a wait waits for.
//
// Every line becomes an Event. A line's moment is known at load time,
// unless it follows a wait of its file: then it counts from the moment
// that wait is met and is scheduled only then. The watch (called by the
// run loop between steps) begins each line at its moment and, while a
// window, a ramp or an interval is open, asks to be called again at the
// next pass, so that these are evaluated at every step.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "testbench.h"
#include "calendar.h"
#include "console.h"
#include "driver.h"
#include "exec.h"
#include "names.h"
#include "observe.h"
#include "run_loop.h"
#include "state.h"

namespace basic {

namespace {

constexpr int64_t AT_END = std::numeric_limits<int64_t>::max();
constexpr int64_t UNRESOLVED = -2;  // the moment waits for a wait of the file
// Moments of lines are kept at or below this many ticks (over 126 years at
// 10^9 ticks per second), so that a moment plus a duration fits in 64 bits.
constexpr int64_t LATEST = 4000000000000000000;
// A pulse line gives at most this many pulses.
constexpr int64_t MOST_PULSES = 10000000;

// a + b for two moments or durations of at most LATEST, kept at LATEST.
int64_t later(int64_t a, int64_t b) { return std::min(a + b, LATEST); }

enum EventKind : int8_t {
  EVENT_SET,               // set NAME = VALUE
  EVENT_EXPECT_VALUE,      // expect NAME OP VALUE
  EVENT_EXPECT_OUTPUT,     // expect output "TEXT"
  EVENT_EXPECT_NO_OUTPUT,  // expect no output "TEXT"
  EVENT_SET_CLOCK,         // set clock / time / date
  EVENT_SET_FOR,           // set NAME = VALUE for D: the old value comes back after D
  EVENT_RAMP,              // ramp NAME from V to W over D
  EVENT_PULSE,             // pulse NAME every P for D
};

// How an expectation extends over time (a stimulus is always SPAN_AT).
enum EventSpan : int8_t {
  SPAN_AT,       // at one moment
  SPAN_WITHIN,   // at some moment of [at, at + length]
  SPAN_FROM_TO,  // at every step of [at, at + length]
  SPAN_WAIT,     // wait until: like WITHIN, and the later lines of the file count from the moment it held
};

enum EventState : int8_t {
  STATE_PENDING,  // not begun (its moment may still be unresolved)
  STATE_ACTIVE,   // begun; its window, ramp or pulses go on
  STATE_SETTLED,  // done: applied, passed or failed
  STATE_BLOCKED,  // never to begin: a wait before it in its file was not met
};

// Which part of the clock a set clock line moves.
enum ClockPart : int8_t { CLOCK_WHOLE, CLOCK_TIME, CLOCK_DATE };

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
  int64_t at = 0;     // ticks from the start of the run; AT_END; UNRESOLVED until its wait is met
  int64_t length = 0; // ticks of the window, interval, ramp, pulses or set-for (0 for a moment)
  int64_t period = 0; // ticks between two pulses
  int64_t offset = 0; // an unresolved line: its "+D" ticks, or its moment from the start
  bool relative = false;  // an unresolved line: written "+D" (else at a moment from the start)
  int64_t wake = 0;   // an active line: the run tick at which it wants to be looked at again
  int32_t anchor = -1;  // index of the wait this line counts from; -1 the start of the run
  EventKind kind = EVENT_SET;
  EventSpan span = SPAN_AT;
  EventState state = STATE_PENDING;
  ClockPart clock_part = CLOCK_WHOLE;
  bool timed = false;   // a timed line of a scenario file (not --set, not a header, not at end)
  int8_t var_type = NONE;
  int8_t var_id = NONE;
  int8_t op = NONE;     // CMP_* of a value expectation
  float value = 0;      // the value set or compared; a ramp's first value
  float value2 = 0;     // a ramp's last value
  float saved = 0;      // a set-for: the value to put back
  uint32_t moment = 0;  // a set clock: the clock, time of day or day's start to set
  int64_t pulses = 0;   // a pulse: pulses given so far
  std::string shown;    // the line as reports show it
  size_t matcher = 0;   // index into matchers of an output expectation
  ExpectationState outcome = EXPECTATION_PENDING;  // an expectation: how it stands now
};

std::vector<Event> events;
std::vector<Matcher> matchers;
std::vector<uint32_t> pending;  // indexes of the lines with a known moment, by moment then index
size_t next_pending = 0;        // pending before it have begun
std::vector<uint32_t> active;   // indexes of the active lines, in the order they began
int64_t stop_at = -1;           // the time limit in ticks; -1 none
bool ends_when_settled = false; // the run ends once every timed line is settled
int64_t frequency_used = 1;
uint32_t start_clock_used = 0;  // the clock when the run began
int expectations = 0;
int passed = 0;
int failed = 0;
bool active_scenario = false;
bool watching = false;          // the watch is the run loop's
void (*chained_tap)(const char*, size_t) = nullptr;  // the tap in place before ours

// The real-time guard (--timeout).
double guard_seconds = -1;      // -1 none
timespec guard_started{};
int64_t guard_every = 0;        // run ticks between two looks at the real clock
int64_t guard_next = 0;
bool guard_fired = false;

// The last bytes of the output, for the reports of output expectations.
constexpr size_t TAIL_BYTES = 1024;
constexpr int TAIL_LINES = 10;
char tail[TAIL_BYTES];
size_t tail_written = 0;  // bytes ever written into tail (the ring's position)

constexpr const char* operator_words[] = {"", "=", "<", ">", "<=", ">=", "<>"};
static_assert(sizeof operator_words / sizeof operator_words[0] == CMP_NE + 1);

void tap(const char* bytes, size_t n) {
  if (chained_tap != nullptr) chained_tap(bytes, n);
  for (size_t i = 0; i < n; i++) tail[(tail_written + i) % TAIL_BYTES] = bytes[i];
  tail_written += n;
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

// Whether text is a decimal number: an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent
// (e or E, an optional sign, digits). Not hexadecimal, inf or nan.
bool is_decimal_number(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  size_t digits = 0;
  while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0) i++, digits++;
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0) i++, digits++;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    size_t exponent_digits = 0;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0) i++, exponent_digits++;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// A value: a decimal number within the range of single precision, a date
// "mm/dd/yyyy" (days since 1970) or a time "hh:mm:ss" (seconds since
// midnight). 1e40 would be stored as infinity: refused, like 0x10.
bool parse_value(const std::string& text, float& value) {
  if (text.empty()) return false;
  if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    uint32_t moment;
    if (parse_moment(text + " 00:00:00", moment) != MOMENT_OK) return false;
    value = static_cast<float>(moment / 86400u);
    return true;
  }
  if (text.size() == 8 && text[2] == ':' && text[5] == ':') {
    uint32_t moment;
    if (parse_moment("01/01/1970 " + text, moment) != MOMENT_OK) return false;
    value = static_cast<float>(moment);
    return true;
  }
  if (!is_decimal_number(text)) return false;
  char* end = nullptr;
  const double number = strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(number)) return false;
  if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) return false;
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
  const int64_t ms = ticks_to_ms(ticks, frequency);
  snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
           ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// A moment of the run as reports show it: the offset from the start and
// the clock as the program reads it, "00:00:06.000 (08/04/2009 22:15:54)".
void show_moment(int64_t ticks, uint32_t reading, char (&buffer)[80]) {
  char offset[48];
  show_ticks(ticks, frequency_used, offset);
  const std::string clock_text = format_clock(reading);
  snprintf(buffer, sizeof buffer, "%s (%s)", offset, clock_text.c_str());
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

// Splits "WORDS KEYWORD D" at the last blank-separated KEYWORD: head gets
// the words before it, duration the one word after it. false when the
// keyword is not there; true with an empty duration when nothing follows.
bool split_at_keyword(const std::string& text, const char* keyword, std::string& head, std::string& duration) {
  const std::string spaced = std::string(" ") + keyword + " ";
  const std::string padded = text + " ";
  const size_t at = padded.rfind(spaced);
  if (at == std::string::npos) return false;
  head = text.substr(0, at);
  duration = trimmed(padded.substr(at + spaced.size()));
  return true;
}

// A duration word in ticks; false when it is not one.
bool duration_ticks(const std::string& word, int64_t frequency, int64_t& ticks) {
  double seconds;
  if (!parse_duration(word.c_str(), seconds)) return false;
  ticks = static_cast<int64_t>(std::llround(seconds * static_cast<double>(frequency)));
  return true;
}

// Where a line stands in time, as parse_time reads it.
struct When {
  bool relative = false;  // "+D": from the moment of the line before
  int64_t ticks = 0;      // the offset from the start (absolute) or from the line before
  bool at_end = false;
};

const char* const TIME_FORMS = "forms like 0s, 1.5s, 2m, 1h30m, +2s, or mm/dd/yyyy hh:mm:ss";

// A time at pos: "+D", "end", a duration, or a moment of two words.
std::string parse_time(const std::string& text, size_t& pos, When& when, uint32_t start_clock, int64_t frequency) {
  const std::string time = take_word(text, pos);
  if (time.empty()) return "a time is missing";
  if (time == "end") {
    when.at_end = true;
    return "";
  }
  if (time[0] == '+') {
    if (!duration_ticks(time.substr(1), frequency, when.ticks)) return "'" + time + "' is not a time (" + TIME_FORMS + ")";
    when.relative = true;
    return "";
  }
  if (time.size() == 10 && time[2] == '/') {
    const std::string clock_time = take_word(text, pos);
    uint32_t moment;
    const int result = parse_moment(time + " " + clock_time, moment);
    if (result == MOMENT_OUT_OF_RANGE) {
      return "the moment " + time + " " + clock_time + " is outside the clock's range (01/01/1970 00:00:00 to " +
             MOMENT_LAST_TEXT + ")";
    }
    if (result != MOMENT_OK) return "'" + time + " " + clock_time + "' is not a moment mm/dd/yyyy hh:mm:ss";
    if (moment < start_clock) return "the moment " + time + " " + clock_time + " is before the start of the run";
    when.ticks = static_cast<int64_t>(moment - start_clock) * frequency;
    return "";
  }
  if (!duration_ticks(time, frequency, when.ticks)) return "'" + time + "' is not a time (" + TIME_FORMS + ")";
  return "";
}

// NAME OP VALUE, output "TEXT" or no output "TEXT" into event.
std::string parse_expectation(const std::string& rest, Event& event) {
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
  if (name == "time" || name == "date") {
    event.var_type = name == "time" ? VT_TIME : VT_DATE;
    event.var_id = 1;
  } else if (!parse_point_name(name, event.var_type, event.var_id)) {
    return "unknown name '" + name + "'";
  }
  event.op = operator_code(op);
  if (event.op == NONE) return "'" + op + "' is not one of = < > <= >= <>";
  if (!parse_value(value, event.value)) return "'" + value + "' is not a value";
  event.kind = EVENT_EXPECT_VALUE;
  event.shown = name + " " + op + " " + value;
  return "";
}

// A name that a stimulus may change.
std::string parse_stimulus_name(const std::string& name, Event& event) {
  if (!parse_point_name(name, event.var_type, event.var_id)) return "unknown name '" + name + "'";
  return "";
}

// set clock = mm/dd/yyyy hh:mm:ss, set time = hh:mm:ss, set date = mm/dd/yyyy.
std::string parse_clock_set(const std::string& name, const std::string& rest, Event& event) {
  const size_t equals = rest.find('=');
  if (equals == std::string::npos) return "expected 'set " + name + " = ...'";
  const std::string value = trimmed(rest.substr(equals + 1));
  event.kind = EVENT_SET_CLOCK;
  event.shown = name + " = " + value;
  if (name == "clock") {
    event.clock_part = CLOCK_WHOLE;
    if (parse_moment(value, event.moment) != MOMENT_OK) return "'set clock' takes a moment mm/dd/yyyy hh:mm:ss, not '" + value + "'";
  } else if (name == "time") {
    event.clock_part = CLOCK_TIME;
    if (parse_moment("01/01/1970 " + value, event.moment) != MOMENT_OK || event.moment >= 86400u) {
      return "'set time' takes a time of day hh:mm:ss, not '" + value + "'";
    }
  } else {
    event.clock_part = CLOCK_DATE;
    if (parse_moment(value + " 00:00:00", event.moment) != MOMENT_OK) return "'set date' takes a date mm/dd/yyyy, not '" + value + "'";
  }
  return "";
}

// The words after the time of a timed line: set, ramp, pulse, expect,
// wait until.
std::string parse_action(const std::string& verb, const std::string& rest, Event& event, int64_t frequency,
                         bool at_end) {
  if (verb == "set") {
    if (at_end) return "'set' cannot happen 'at end'";
    size_t look = 0;
    const std::string first = take_word(rest, look);
    const std::string name = first.substr(0, first.find('='));
    if (name == "clock" || name == "time" || name == "date") return parse_clock_set(name, rest, event);
    std::string assignment = rest;
    std::string lasting;
    const bool for_some_time = split_at_keyword(rest, "for", assignment, lasting);
    std::string set_name, op, value;
    if (!split_assignment(assignment, set_name, op, value) || op != "=") return "expected NAME = VALUE after 'set'";
    const std::string what = parse_stimulus_name(set_name, event);
    if (!what.empty()) return what;
    if (!parse_value(value, event.value)) return "'" + value + "' is not a value";
    event.kind = EVENT_SET;
    event.shown = set_name + " = " + value;
    if (for_some_time) {
      if (!duration_ticks(lasting, frequency, event.length)) return "'" + lasting + "' is not a duration after 'for'";
      event.kind = EVENT_SET_FOR;
      event.shown += " for " + lasting;
    }
    return "";
  }
  if (verb == "ramp") {
    if (at_end) return "'ramp' cannot happen 'at end'";
    // ramp NAME from V to W over D
    size_t look = 0;
    const std::string name = take_word(rest, look);
    const std::string from_word = take_word(rest, look);
    const std::string first = take_word(rest, look);
    const std::string to_word = take_word(rest, look);
    const std::string last = take_word(rest, look);
    const std::string over_word = take_word(rest, look);
    const std::string over = take_word(rest, look);
    if (from_word != "from" || to_word != "to" || over_word != "over" || !take_word(rest, look).empty()) {
      return "expected 'ramp NAME from VALUE to VALUE over DURATION'";
    }
    const std::string what = parse_stimulus_name(name, event);
    if (!what.empty()) return what;
    if (!parse_value(first, event.value)) return "'" + first + "' is not a value";
    if (!parse_value(last, event.value2)) return "'" + last + "' is not a value";
    if (!duration_ticks(over, frequency, event.length)) return "'" + over + "' is not a duration after 'over'";
    event.kind = EVENT_RAMP;
    event.shown = "ramp " + name + " from " + first + " to " + last + " over " + over;
    return "";
  }
  if (verb == "pulse") {
    if (at_end) return "'pulse' cannot happen 'at end'";
    // pulse NAME every P for D
    size_t look = 0;
    const std::string name = take_word(rest, look);
    const std::string every_word = take_word(rest, look);
    const std::string every = take_word(rest, look);
    const std::string for_word = take_word(rest, look);
    const std::string lasting = take_word(rest, look);
    if (every_word != "every" || for_word != "for" || !take_word(rest, look).empty()) {
      return "expected 'pulse NAME every DURATION for DURATION'";
    }
    const std::string what = parse_stimulus_name(name, event);
    if (!what.empty()) return what;
    if (!duration_ticks(every, frequency, event.period) || event.period <= 0) return "'" + every + "' is not a duration after 'every'";
    if (!duration_ticks(lasting, frequency, event.length)) return "'" + lasting + "' is not a duration after 'for'";
    if (event.length / event.period > MOST_PULSES) return "a pulse line gives at most " + std::to_string(MOST_PULSES) + " pulses";
    event.kind = EVENT_PULSE;
    event.shown = "pulse " + name + " every " + every + " for " + lasting;
    return "";
  }
  if (verb == "expect") {
    std::string expectation = rest;
    std::string window;
    // "within D" at the end, when D is a duration (a quoted text may hold the word).
    std::string head;
    if (split_at_keyword(rest, "within", head, window) && duration_ticks(window, frequency, event.length)) {
      if (at_end) return "'within' cannot follow 'at end'";
      expectation = head;
      event.span = SPAN_WITHIN;
    }
    const std::string what = parse_expectation(expectation, event);
    if (!what.empty()) return what;
    if (event.span == SPAN_WITHIN) event.shown += " within " + window;
    return "";
  }
  if (verb == "wait") {
    if (at_end) return "'wait' cannot happen 'at end'";
    size_t look = 0;
    if (take_word(rest, look) != "until") return "expected 'wait until CONDITION within DURATION'";
    std::string condition, window;
    if (!split_at_keyword(rest.substr(look), "within", condition, window)) {
      return "a wait needs its limit: 'wait until CONDITION within DURATION'";
    }
    if (!duration_ticks(window, frequency, event.length)) return "'" + window + "' is not a duration after 'within'";
    const std::string what = parse_expectation(condition, event);
    if (!what.empty()) return what;
    event.span = SPAN_WAIT;
    event.shown = "wait until " + event.shown + " within " + window;
    return "";
  }
  return "expected 'set', 'ramp', 'pulse', 'expect' or 'wait' after the time";
}

// TABLE: the words that begin a header line (parse_header reads each).
bool is_header_word(const std::string& word) {
  return word == "program" || word == "start" || word == "for" || word == "until" || word == "set" ||
         word == "description";
}

// The moment of "mm/dd/yyyy hh:mm:ss" or "mm/dd/yyyy" (midnight).
bool parse_start_moment(const std::string& text, uint32_t& moment) {
  if (text.size() == 10) return parse_moment(text + " 00:00:00", moment) == MOMENT_OK;
  return parse_moment(text, moment) == MOMENT_OK;
}

// Checks a header line; with into, also records what it says (only where
// the command line said nothing). An empty result means it is good.
std::string parse_header(const std::string& text, const std::string& file_name, ScenarioHeader* into) {
  size_t pos = 0;
  const std::string word = take_word(text, pos);
  const std::string rest = trimmed(text.substr(pos));
  if (word == "program") {
    if (rest.empty()) return "'program' names a file";
    if (into != nullptr && into->program.empty()) {
      const size_t slash = file_name.find_last_of('/');
      into->program = rest[0] == '/' || slash == std::string::npos ? rest : file_name.substr(0, slash + 1) + rest;
    }
    return "";
  }
  if (word == "start") {
    uint32_t moment;
    if (!parse_start_moment(rest, moment)) return "'start' takes a moment mm/dd/yyyy hh:mm:ss, not '" + rest + "'";
    if (into != nullptr && !into->has_start) {
      into->has_start = true;
      into->start = moment;
    }
    return "";
  }
  if (word == "for") {
    double seconds;
    if (!parse_duration(rest.c_str(), seconds) || seconds <= 0) return "'for' takes a duration, not '" + rest + "'";
    if (into != nullptr && into->for_seconds < 0 && into->until.empty()) into->for_seconds = seconds;
    return "";
  }
  if (word == "until") {
    uint32_t moment;
    if (parse_moment(rest, moment) != MOMENT_OK) return "'until' takes a moment mm/dd/yyyy hh:mm:ss, not '" + rest + "'";
    if (into != nullptr && into->for_seconds < 0 && into->until.empty()) into->until = rest;
    return "";
  }
  if (word == "set") {
    std::string name, op, value;
    Event probe;
    if (!split_assignment(rest, name, op, value) || op != "=") return "expected NAME = VALUE after 'set'";
    if (!parse_point_name(name, probe.var_type, probe.var_id)) return "unknown name '" + name + "'";
    if (!parse_value(value, probe.value)) return "'" + value + "' is not a value";
    return "";
  }
  // description "TEXT"
  std::string quoted, after;
  if (!parse_quoted(rest, quoted, after) || after.find_first_not_of(" \t") != std::string::npos) {
    return "'description' takes a text in double quotes";
  }
  if (into != nullptr && into->description.empty()) into->description = quoted;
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

// A scenario line holds at most this many characters, and a file stops
// being read at this many bad lines.
constexpr size_t kLongestLine = 4096;
constexpr int kMostErrors = 20;

// Opens a scenario file with open_input (a FIFO without a writer reads as
// empty); nullptr with the reason in refused otherwise.
FILE* open_scenario(const char* path, const char*& refused) {
  InputRefusal refusal;
  const int fd = open_input(path, refusal);
  if (fd < 0) {
    refused = refusal == INPUT_DIRECTORY    ? "the scenario is a directory, not a file"
              : refusal == INPUT_OTHER_KIND ? "the scenario is not a regular file or a pipe"
                                            : "cannot read the scenario file";
    return nullptr;
  }
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    refused = "cannot read the scenario file";
  }
  return file;
}

// A scenario file as read once: the header pass and the load both walk
// it, and a pipe can be read only once. At most kMostLines lines are kept.
constexpr size_t kMostLines = 1000000;

struct ScenarioLine {
  int number;            // the editor line, from 1
  bool too_long;         // longer than kLongestLine: nothing of it kept
  std::string content;   // without its line end and its comment; not blank
};

struct ScenarioFile {
  std::string name;                 // the path as given
  bool readable = false;            // opened and read
  const char* refused = nullptr;    // why not, when not readable
  bool cut = false;                 // more than kMostLines lines: the rest not read
  std::vector<ScenarioLine> lines;  // the lines that hold something
};

std::vector<ScenarioFile> scenario_files;  // read in this process's current run

const ScenarioFile& read_scenario_file(const std::string& file_name) {
  for (const ScenarioFile& known : scenario_files) {
    if (known.name == file_name) return known;
  }
  ScenarioFile read;
  read.name = file_name;
  FILE* file = open_scenario(file_name.c_str(), read.refused);
  if (file != nullptr) {
    read.readable = true;
    std::string line;
    int number = 0;
    int c;
    bool more = true;
    while (more) {
      if (read.lines.size() >= kMostLines) {
        read.cut = true;
        break;
      }
      line.clear();
      bool long_line = false;
      while ((c = fgetc(file)) != EOF && c != '\n') {
        if (line.size() < kLongestLine) {
          line += static_cast<char>(c);
        } else {
          long_line = true;
        }
      }
      more = c != EOF;
      number++;
      if (long_line) {
        read.lines.push_back(ScenarioLine{number, true, ""});
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string content = line.substr(0, comment_start(line));
      if (content.find_first_not_of(" \t") == std::string::npos) continue;
      read.lines.push_back(ScenarioLine{number, false, std::move(content)});
    }
    fclose(file);
  }
  scenario_files.push_back(std::move(read));
  return scenario_files.back();
}

// Walks a file's lines (read_scenario_file): each(number, content) for
// every line that holds something, too_long(number) for a line longer
// than kLongestLine, cut() when the file held more than kMostLines lines.
// Stops once *errors reaches kMostErrors. false with the reason in
// refused when the file cannot be read.
template <typename Each, typename TooLong, typename Cut>
bool for_each_line(const std::string& file_name, Each each, TooLong too_long, Cut cut, const int* errors,
                   const char*& refused) {
  const ScenarioFile& file = read_scenario_file(file_name);
  if (!file.readable) {
    refused = file.refused;
    return false;
  }
  for (size_t i = 0; i < file.lines.size() && *errors < kMostErrors; i++) {
    const ScenarioLine& line = file.lines[i];
    if (line.too_long) {
      too_long(line.number);
    } else {
      each(line.number, line.content);
    }
  }
  if (file.cut && *errors < kMostErrors) cut();
  return true;
}

void report_to_stderr(const std::string& line) {
  out_flush();
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

// The lines of the output's tail: at most TAIL_LINES, from at most
// TAIL_BYTES bytes, the last one possibly unfinished.
std::vector<std::string> tail_lines() {
  const size_t kept = tail_written < TAIL_BYTES ? tail_written : TAIL_BYTES;
  std::string text;
  for (size_t i = tail_written - kept; i < tail_written; i++) text += tail[i % TAIL_BYTES];
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The first line may have begun before the kept bytes: drop it when more follow.
  if (kept == TAIL_BYTES && lines.size() > 1) lines.erase(lines.begin());
  if (lines.size() > static_cast<size_t>(TAIL_LINES)) lines.erase(lines.begin(), lines.end() - TAIL_LINES);
  return lines;
}

// Edit distance of two short texts (the reports' nearest line).
size_t distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// A text with its control characters escaped, in double quotes.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

// After a failed output expectation: the nearest line of the output to
// the text looked for, and the last lines of the output, indented.
std::string output_detail(const Event& event) {
  const std::vector<std::string> lines = tail_lines();
  std::string detail;
  if (event.kind == EVENT_EXPECT_OUTPUT) {
    const std::string& wanted = matchers[event.matcher].text;
    const std::string first = wanted.substr(0, wanted.find('\n'));
    size_t best = 0;
    size_t best_distance = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < lines.size(); i++) {
      const size_t d = distance(first, lines[i]);
      if (d <= best_distance) {
        best = i;
        best_distance = d;
      }
    }
    if (!lines.empty()) detail += "\n  nearest line: " + quoted_text(lines[best]);
  }
  if (lines.empty()) return detail + "\n  the run printed nothing";
  detail += "\n  last lines of the output:";
  for (const std::string& line : lines) detail += "\n  | " + line;
  return detail;
}

// Whether an expectation holds now (checked at every step of a window:
// nothing is formatted here).
bool holds(const Event& event) {
  switch (event.kind) {
    case EVENT_EXPECT_VALUE:
      return compare_values(read_variable(event.var_type, event.var_id), event.op, event.value) != 0;
    case EVENT_EXPECT_OUTPUT: return matchers[event.matcher].seen;
    default: return !matchers[event.matcher].seen;
  }
}

// What a failed expectation read: " (was VALUE)" for a value, else nothing.
void show_was(const Event& event, char (&was)[48]) {
  was[0] = '\0';
  if (event.kind != EVENT_EXPECT_VALUE) return;
  char number[32];
  show_number(read_variable(event.var_type, event.var_id), number);
  snprintf(was, sizeof was, " (was %s)", number);
}

// Tells the observers of the run (the events record) that an
// expectation was settled now.
void observe_settled(Event& event, bool ok) {
  event.outcome = ok ? EXPECTATION_PASSED : EXPECTATION_FAILED;
  ExpectationSeen seen{event.place.c_str(), event.shown.c_str(), true, ok, false, 0.0f};
  if (event.kind == EVENT_EXPECT_VALUE) {
    seen.has_actual = true;
    seen.actual = read_variable(event.var_type, event.var_id);
  }
  observe_expectation(seen);
}

// Reports a failure on standard error (and to the report hook) without
// building strings: the run is still going. Output expectations add the
// output's tail.
void report_failure(Event& event, const char* what, int64_t now) {
  failed++;
  observe_settled(event, false);
  char was[48];
  show_was(event, was);
  char moment[80];
  show_moment(now, clock, moment);
  char message[640];
  snprintf(message, sizeof message, "%s%s at %s", event.shown.c_str(), was, moment);
  out_flush();
  fprintf(stderr, "%s: %s: %s\n", event.place.c_str(), what, message);
  std::string detail;
  if (event.kind == EVENT_EXPECT_OUTPUT || event.kind == EVENT_EXPECT_NO_OUTPUT) {
    detail = output_detail(event);
    fprintf(stderr, "%s\n", detail.c_str() + 1);
  }
  fflush(stderr);
  if (scenario_report_hook != nullptr) scenario_report_hook(event.place.c_str(), what, message, detail.c_str());
}

// Puts the lines that count from a met wait at their moments, or marks
// them blocked when it was not met.
void resolve_after_wait(uint32_t wait, int64_t met_at, bool met) {
  const size_t first_new = pending.size();
  int64_t previous = met_at;  // the moment of the line before
  for (size_t i = wait + 1; i < events.size(); i++) {
    Event& event = events[i];
    if (event.anchor < 0 || event.state != STATE_PENDING || event.at != UNRESOLVED) continue;
    const bool from_this = event.anchor == static_cast<int32_t>(wait);
    const bool from_blocked = events[static_cast<size_t>(event.anchor)].state == STATE_BLOCKED;
    if (!met && (from_this || from_blocked)) {
      event.state = STATE_BLOCKED;
    } else if (met && from_this) {
      // A "+D" line counts from the line before; a line at a moment from
      // the start begins then, or at once when the wait was met later.
      event.at = event.relative ? later(previous, event.offset) : std::max(event.offset, met_at);
      previous = event.at;
      pending.push_back(static_cast<uint32_t>(i));
    }
  }
  if (pending.size() > first_new) {
    std::sort(pending.begin() + static_cast<std::ptrdiff_t>(next_pending), pending.end(), [](uint32_t a, uint32_t b) {
      return events[a].at != events[b].at ? events[a].at < events[b].at : a < b;
    });
  }
}

// Looks at an expectation in its window at now: settles it when it is
// decided, else asks for the next pass.
void look_at_expectation(uint32_t index, int64_t now) {
  Event& event = events[index];
  const bool ok = holds(event);
  const int64_t closes = event.at + event.length;
  switch (event.span) {
    case SPAN_AT:
      if (ok) {
        passed++;
        observe_settled(event, true);
      } else {
        report_failure(event, "expectation failed", now);
      }
      event.state = STATE_SETTLED;
      return;
    case SPAN_WITHIN:
    case SPAN_WAIT:
      if (ok) {
        passed++;
        observe_settled(event, true);
        event.state = STATE_SETTLED;
        if (event.span == SPAN_WAIT) resolve_after_wait(index, now, true);
      } else if (now >= closes) {
        report_failure(event, event.span == SPAN_WAIT ? "wait timed out" : "expectation failed", now);
        event.state = STATE_SETTLED;
        if (event.span == SPAN_WAIT) resolve_after_wait(index, now, false);
      } else {
        event.state = STATE_ACTIVE;
        event.wake = now + 1;
      }
      return;
    case SPAN_FROM_TO:
      if (!ok) {
        report_failure(event, "expectation failed", now);
        event.state = STATE_SETTLED;
      } else if (now >= closes) {
        passed++;
        observe_settled(event, true);
        event.state = STATE_SETTLED;
      } else {
        event.state = STATE_ACTIVE;
        event.wake = now + 1;
      }
      return;
  }
}

// The value of a ramp at now, as a float.
float ramp_value(const Event& event, int64_t now) {
  if (event.length <= 0 || now >= event.at + event.length) return event.value2;
  const double fraction = static_cast<double>(now - event.at) / static_cast<double>(event.length);
  return static_cast<float>(static_cast<double>(event.value) +
                            (static_cast<double>(event.value2) - static_cast<double>(event.value)) * fraction);
}

// Adds 1 to a pulsed point, clamped as LET clamps.
void give_pulse(Event& event) {
  store_variable(event.var_type, event.var_id, read_variable(event.var_type, event.var_id) + 1.0f);
  event.pulses++;
}

// Moves a stimulus on at now (it began earlier or begins now).
void move_stimulus(Event& event, int64_t now) {
  const int64_t closes = event.at + event.length;
  switch (event.kind) {
    case EVENT_RAMP:
      store_variable(event.var_type, event.var_id, ramp_value(event, now));
      event.state = now >= closes ? STATE_SETTLED : STATE_ACTIVE;
      event.wake = now + 1;
      return;
    case EVENT_PULSE: {
      const int64_t count = event.length / event.period;
      while (event.pulses < count && event.at + event.pulses * event.period <= now) give_pulse(event);
      if (now >= closes) {
        event.state = STATE_SETTLED;
      } else {
        event.state = STATE_ACTIVE;
        event.wake = event.pulses < count ? event.at + event.pulses * event.period : closes;
      }
      return;
    }
    case EVENT_SET_FOR:
      if (now >= closes) {
        store_variable(event.var_type, event.var_id, event.saved);
        event.state = STATE_SETTLED;
      } else {
        event.state = STATE_ACTIVE;
        event.wake = closes;
      }
      return;
    default: return;
  }
}

// Begins a line at its moment.
void begin(uint32_t index, int64_t now) {
  Event& event = events[index];
  switch (event.kind) {
    case EVENT_SET:
      store_variable(event.var_type, event.var_id, event.value);
      event.state = STATE_SETTLED;
      return;
    case EVENT_SET_CLOCK:
      if (event.clock_part == CLOCK_WHOLE) {
        clock = event.moment;
      } else if (event.clock_part == CLOCK_TIME) {
        clock = clock - clock % 86400u + event.moment;
      } else {
        clock = event.moment + clock % 86400u;
      }
      event.state = STATE_SETTLED;
      return;
    case EVENT_SET_FOR:
      event.saved = read_variable(event.var_type, event.var_id);
      store_variable(event.var_type, event.var_id, event.value);
      move_stimulus(event, now);
      break;
    case EVENT_RAMP:
    case EVENT_PULSE: move_stimulus(event, now); break;
    default: look_at_expectation(index, now); break;
  }
  if (event.state == STATE_ACTIVE) active.push_back(index);
}

bool is_stimulus(const Event& event) {
  return event.kind == EVENT_SET_FOR || event.kind == EVENT_RAMP || event.kind == EVENT_PULSE;
}

// Whether every timed line is settled or blocked.
bool all_settled() {
  if (!active.empty() || next_pending < pending.size()) return false;
  for (const Event& event : events) {
    if (event.timed && event.state == STATE_PENDING) return false;
  }
  return true;
}

// The real-time guard: true once the run has taken longer than allowed.
bool guard_expired(int64_t now) {
  if (guard_seconds < 0 || now < guard_next) return false;
  guard_next = now + guard_every;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const double spent = static_cast<double>(t.tv_sec - guard_started.tv_sec) +
                       static_cast<double>(t.tv_nsec - guard_started.tv_nsec) * 1e-9;
  if (spent < guard_seconds) return false;
  guard_fired = true;
  return true;
}

int64_t watch(int64_t now) {
  // Stimulus that goes on: ramps, pulses, values to put back.
  for (uint32_t index : active) {
    Event& event = events[index];
    if (is_stimulus(event) && event.state == STATE_ACTIVE && event.wake <= now) move_stimulus(event, now);
  }
  // Lines whose moment has come, in order; then the windows that were
  // open before; a wait met on the way may bring lines due at once.
  const size_t active_before = active.size();
  bool again = true;
  size_t looked = 0;
  while (again) {
    while (next_pending < pending.size() && events[pending[next_pending]].at <= now) {
      begin(pending[next_pending], now);
      next_pending++;
    }
    for (; looked < active_before; looked++) {
      Event& event = events[active[looked]];
      if (!is_stimulus(event) && event.state == STATE_ACTIVE && event.wake <= now) look_at_expectation(active[looked], now);
    }
    again = next_pending < pending.size() && events[pending[next_pending]].at <= now;
  }
  active.erase(std::remove_if(active.begin(), active.end(),
                              [](uint32_t index) { return events[index].state != STATE_ACTIVE; }),
               active.end());

  if (guard_expired(now)) return -1;
  if (stop_at >= 0 && now >= stop_at) return -1;
  if (ends_when_settled && all_settled()) return -1;
  int64_t next = next_pending < pending.size() ? events[pending[next_pending]].at : AT_END;
  for (uint32_t index : active) next = std::min(next, events[index].wake);
  if (stop_at >= 0) next = std::min(next, stop_at);
  if (guard_seconds >= 0) next = std::min(next, guard_next);
  return next;
}

// The place, kind and count of every timed line of one file, added to
// events. Returns false after reporting a bad line.
bool load_file(const std::string& file_name, uint32_t start_clock, int64_t frequency, std::vector<Event>& header_sets,
               std::vector<Event>& at_end) {
  bool good = true;
  bool timed_seen = false;
  int64_t previous = 0;      // the moment of the line before, when known
  int32_t anchor = -1;       // the last wait of the file; -1 none
  int errors = 0;
  auto bad_line = [&](int number, const std::string& what) {
    fprintf(stderr, "%s:%d: error: %s\n", file_name.c_str(), number, what.c_str());
    good = false;
    errors++;
  };
  const char* refused = nullptr;
  const bool read = for_each_line(file_name, [&](int number, const std::string& content) {
    Event event;
    event.place = file_name + ":" + std::to_string(number);
    size_t pos = 0;
    const std::string first = take_word(content, pos);
    if (is_header_word(first)) {
      if (timed_seen) return bad_line(number, "header lines (" + first + ") come before the first timed line");
      const std::string what = parse_header(content, file_name, nullptr);
      if (!what.empty()) return bad_line(number, what);
      if (first == "set") {
        const std::string rest = content.substr(pos);
        std::string name, op, value;
        split_assignment(rest, name, op, value);
        parse_point_name(name, event.var_type, event.var_id);
        parse_value(value, event.value);
        event.shown = name + " = " + value;
        header_sets.push_back(event);
      }
      return;
    }
    When when;
    std::string verb;
    std::string interval;  // "from T to T" as written
    if (first == "at") {
      const std::string what = parse_time(content, pos, when, start_clock, frequency);
      if (!what.empty()) return bad_line(number, what + " after 'at'");
      verb = take_word(content, pos);
    } else if (first == "from") {
      // from T to T expect ...
      const size_t interval_start = pos - first.size();
      const std::string what = parse_time(content, pos, when, start_clock, frequency);
      if (!what.empty()) return bad_line(number, what + " after 'from'");
      if (when.at_end) return bad_line(number, "an interval cannot begin at 'end'");
      if (take_word(content, pos) != "to") return bad_line(number, "expected 'from TIME to TIME expect ...'");
      When to;
      const std::string to_what = parse_time(content, pos, to, start_clock, frequency);
      if (!to_what.empty()) return bad_line(number, to_what + " after 'to'");
      if (to.at_end) return bad_line(number, "an interval ends at a time, not at 'end'");
      if (to.relative) {
        event.length = to.ticks;
      } else if (when.relative) {
        return bad_line(number, "when 'from' is relative, 'to' is written +D too");
      } else if (to.ticks < when.ticks) {
        return bad_line(number, "the interval ends before it begins");
      } else {
        event.length = to.ticks - when.ticks;
      }
      interval = trimmed(content.substr(interval_start, pos - interval_start));
      if (take_word(content, pos) != "expect") return bad_line(number, "an interval holds an 'expect' line");
      verb = "expect";
      event.span = SPAN_FROM_TO;
    } else if (first == "wait") {
      when.relative = true;  // from the moment of the line before
      verb = "wait";
    } else if (first[0] == '+') {
      pos = 0;
      const std::string what = parse_time(content, pos, when, start_clock, frequency);
      if (!what.empty()) return bad_line(number, what);
      verb = take_word(content, pos);
    } else {
      return bad_line(number,
                      "a line begins with 'at' TIME, '+'DURATION, 'from', 'wait', or before the first timed line a "
                      "header word (program, start, for, until, set, description)");
    }
    if (verb.empty()) return bad_line(number, "expected 'set', 'ramp', 'pulse', 'expect' or 'wait' after the time");
    const EventSpan given_span = event.span;
    const std::string what = parse_action(verb, content.substr(pos), event, frequency, when.at_end);
    if (!what.empty()) return bad_line(number, what);
    if (given_span == SPAN_FROM_TO) {
      if (event.kind != EVENT_EXPECT_VALUE && event.kind != EVENT_EXPECT_OUTPUT && event.kind != EVENT_EXPECT_NO_OUTPUT) {
        return bad_line(number, "an interval holds an 'expect' line");
      }
      if (event.span == SPAN_WITHIN) return bad_line(number, "an interval's expectation takes no 'within'");
      event.span = SPAN_FROM_TO;
      event.shown += " " + interval;
    }
    if (when.at_end) {
      event.at = AT_END;
      at_end.push_back(event);
      return;
    }
    timed_seen = true;
    event.timed = true;
    if (anchor >= 0) {
      event.anchor = anchor;
      event.offset = when.ticks;
      event.relative = when.relative;
      event.at = UNRESOLVED;
    } else {
      event.at = when.relative ? later(previous, when.ticks) : when.ticks;
      previous = event.at;
    }
    if (event.span == SPAN_WAIT) {
      // The lines after it count from the moment it is met.
      events.push_back(event);
      anchor = static_cast<int32_t>(events.size() - 1);
      return;
    }
    events.push_back(event);
  }, [&](int number) { bad_line(number, "the line is longer than " + std::to_string(kLongestLine) + " characters"); },
  [&]() {
    fprintf(stderr, "%s: error: more than %zu lines; the rest of the file is not read\n", file_name.c_str(),
            kMostLines);
    good = false;
  }, &errors, refused);
  if (!read) {
    fprintf(stderr, "%s: error: %s\n", file_name.c_str(), refused);
    return false;
  }
  if (errors >= kMostErrors) {
    fprintf(stderr, "%s: error: %d errors; the rest of the file is not read\n", file_name.c_str(), errors);
  }
  return good;
}

}  // namespace

void (*scenario_report_hook)(const char* place, const char* what, const char* message, const char* detail) = nullptr;

int64_t ticks_to_ms(int64_t ticks, int64_t frequency) {
  if (frequency <= 0 || ticks <= 0) return 0;
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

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

std::string format_clock(uint32_t reading) {
  CalendarTime tm;
  seconds_to_calendar(reading, tm);
  char buffer[48];
  snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", tm.month, tm.day, tm.year + 1970, tm.hours,
           tm.minutes, tm.seconds);
  return buffer;
}

bool read_scenario_headers(const std::vector<std::string>& files, ScenarioHeader& header) {
  bool any = false;
  const int no_errors = 0;  // bad lines are counted by load_scenarios
  const char* refused = nullptr;
  for (const std::string& file_name : files) {
    bool timed_seen = false;
    for_each_line(file_name, [&](int, const std::string& content) {
      size_t pos = 0;
      const std::string first = take_word(content, pos);
      if (!is_header_word(first)) {
        timed_seen = true;
        return;
      }
      if (!timed_seen && parse_header(content, file_name, &header).empty()) any = true;
    }, [](int) {}, []() {}, &no_errors, refused);
  }
  return any;
}

bool load_scenarios(const Options& options, uint32_t start_clock, int64_t frequency) {
  frequency_used = frequency;
  start_clock_used = start_clock;
  bool good = true;
  std::vector<Event> header_sets;
  std::vector<Event> at_end;
  std::vector<Event> command_sets;
  for (const std::string& set : options.sets) {
    Event event;
    event.place = "--set";
    std::string name, op, value;
    std::string what;
    if (!split_assignment(set, name, op, value) || op != "=") {
      what = "expected NAME = VALUE after 'set'";
    } else if (!parse_point_name(name, event.var_type, event.var_id)) {
      what = "unknown name '" + name + "'";
    } else if (!parse_value(value, event.value)) {
      what = "'" + value + "' is not a value";
    }
    if (!what.empty()) {
      fprintf(stderr, "basic: --set=%s: %s\n", set.c_str(), what.c_str());
      good = false;
      continue;
    }
    event.shown = name + " = " + value;
    command_sets.push_back(event);
  }
  // The sets at the start come first: the headers' and then the command
  // line's (which override them); then the timed lines.
  std::vector<Event> timed;
  events.swap(timed);
  for (const std::string& file_name : options.scenarios) {
    if (!load_file(file_name, start_clock, frequency, header_sets, at_end)) good = false;
  }
  events.swap(timed);
  // Anchors are indexes into the timed lines: shift them past the sets
  // that come first.
  const size_t lead = header_sets.size() + command_sets.size();
  for (Event& event : timed) {
    if (event.anchor >= 0) event.anchor += static_cast<int32_t>(lead);
  }
  events.clear();
  events.insert(events.end(), header_sets.begin(), header_sets.end());
  events.insert(events.end(), command_sets.begin(), command_sets.end());
  events.insert(events.end(), timed.begin(), timed.end());
  events.insert(events.end(), at_end.begin(), at_end.end());

  pending.clear();
  pending.reserve(events.size());
  active.clear();
  active.reserve(events.size());
  bool any_timed = false;
  for (size_t i = 0; i < events.size(); i++) {
    Event& event = events[i];
    const bool expectation = event.kind == EVENT_EXPECT_VALUE || event.kind == EVENT_EXPECT_OUTPUT ||
                             event.kind == EVENT_EXPECT_NO_OUTPUT;
    if (expectation) expectations++;
    // A scenario of stimulus alone does not end a run.
    if (event.timed && expectation) any_timed = true;
    if (event.at != AT_END && event.at != UNRESOLVED) pending.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(pending.begin(), pending.end(), [](uint32_t a, uint32_t b) { return events[a].at < events[b].at; });
  ends_when_settled = any_timed;
  active_scenario = !options.sets.empty() || !options.scenarios.empty();
  return good;
}

bool scenario_active() { return active_scenario; }

void reset_scenario() {
  scenario_files.clear();
  events.clear();
  matchers.clear();
  pending.clear();
  active.clear();
  next_pending = 0;
  stop_at = -1;
  ends_when_settled = false;
  expectations = 0;
  passed = 0;
  failed = 0;
  active_scenario = false;
  watching = false;
  guard_seconds = -1;
  guard_fired = false;
  tail_written = 0;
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

void unwatch_output() {
  if (console.tap == tap) console.tap = chained_tap;
  chained_tap = nullptr;
}

void guard_real_time(double seconds, int64_t frequency) {
  guard_seconds = seconds;
  guard_fired = false;
  clock_gettime(CLOCK_MONOTONIC, &guard_started);
  guard_every = frequency / 100 > 0 ? frequency / 100 : 1;  // a look every 10 ms of the run
  guard_next = 0;
}

bool real_time_guard_fired() { return guard_fired; }

void start_scenario(int64_t limit_ticks) {
  stop_at = limit_ticks;
  if (limit_ticks >= 0) ends_when_settled = false;  // the limit decides
  next_pending = 0;
  watching = true;
  run_watch = watch;
  run_watch_at = 0;
}

int finish_scenario(int64_t end_ticks, int64_t frequency) {
  frequency_used = frequency;
  char ended[80];
  show_moment(end_ticks, clock, ended);
  const std::string when_ended = std::string("; the run ended at ") + ended;
  auto not_reached = [&](Event& event, const std::string& when) {
    if (event.kind == EVENT_SET || event.kind == EVENT_SET_CLOCK || is_stimulus(event)) {
      report_to_stderr(event.place + ": note: not reached: " + (event.kind == EVENT_SET || event.kind == EVENT_SET_CLOCK ? "set " : "") +
                       event.shown + when);
      return;
    }
    failed++;
    event.outcome = EXPECTATION_NOT_REACHED;
    observe_expectation({event.place.c_str(), event.shown.c_str(), false, false, false, 0.0f});
    report_to_stderr(event.place + ": expectation not reached: " + event.shown + when);
    if (scenario_report_hook != nullptr) {
      scenario_report_hook(event.place.c_str(), "expectation not reached", (event.shown + when).c_str(), "");
    }
  };
  // Windows still open: not decided when the run ended.
  for (uint32_t index : active) {
    Event& event = events[index];
    if (event.state != STATE_ACTIVE) continue;
    event.state = STATE_SETTLED;
    if (is_stimulus(event)) continue;  // a stimulus cut short is no failure
    not_reached(event, when_ended);
  }
  active.clear();
  // Lines whose moment did not come, by moment.
  for (size_t i = next_pending; i < pending.size(); i++) {
    Event& event = events[pending[i]];
    not_reached(event, " at " + format_ticks(event.at, frequency) + when_ended);
    event.state = STATE_SETTLED;
  }
  next_pending = pending.size();
  // Lines after a wait that was not met (or never ended).
  for (Event& event : events) {
    if (event.timed && event.state != STATE_SETTLED) {
      const std::string wait = event.anchor >= 0 ? events[static_cast<size_t>(event.anchor)].place : "?";
      not_reached(event, " (after the wait at " + wait + ", which was not met)");
      event.state = STATE_SETTLED;
    }
  }
  // The end expectations, in the order they were given.
  for (size_t i = 0; i < events.size(); i++) {
    if (events[i].at == AT_END && events[i].state == STATE_PENDING) look_at_expectation(static_cast<uint32_t>(i), end_ticks);
  }
  if (expectations > 0) {
    report_to_stderr(std::to_string(expectations) + " expectations, " + std::to_string(passed) + " passed, " +
                     std::to_string(failed) + " failed");
  }
  return failed;
}

bool scenario_expectation(int index, ExpectationInfo& info) {
  int seen = 0;
  for (const Event& event : events) {
    if (event.kind != EVENT_EXPECT_VALUE && event.kind != EVENT_EXPECT_OUTPUT && event.kind != EVENT_EXPECT_NO_OUTPUT) continue;
    if (seen++ != index) continue;
    info.place = event.place.c_str();
    info.shown = event.shown.c_str();
    info.var_type = event.kind == EVENT_EXPECT_VALUE ? event.var_type : static_cast<int8_t>(-1);
    info.var_id = event.kind == EVENT_EXPECT_VALUE ? event.var_id : static_cast<int8_t>(-1);
    info.at = event.at == AT_END || event.at == UNRESOLVED ? -1 : event.at;
    info.length = event.span == SPAN_AT ? 0 : event.length;
    info.state = event.outcome;
    return true;
  }
  return false;
}

}  // namespace basic
