// The scenario language: the words of a scenario line (times, durations,
// values, names, quoted texts) read into an Event.
#include "testbench/scenario/language.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "testbench/clock_words.h"
#include "testbench/names.h"

namespace basic {

using namespace scenario;

namespace {

// A pulse line gives at most this many pulses.
constexpr int64_t MOST_PULSES = 10000000;

// The position of a spelling is its CMP_ code: operator_code returns the index it finds, so the
// order here must follow the enumeration.
constexpr const char* operator_words[] = {"", "=", "<", ">", "<=", ">=", "<>"};
// This catches an operator added to one side only; it cannot catch two entries in the wrong order.
static_assert(sizeof operator_words / sizeof operator_words[0] == CMP_NE + 1);

// Whether text is a decimal number: an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent
// (e or E, an optional sign, digits). Not hexadecimal, inf or nan.
bool is_decimal_number(const std::string& text) {
  // One index moves over sign, digits, point and exponent in turn, and the text is good only if it
  // ends exactly where the text does. For "-1.5e3" it passes the sign, two digits around the point
  // and one exponent digit, and stops at 6, the size.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  size_t digits = 0;
  while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0) i++, digits++;
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0) i++, digits++;
  }
  // The digits on both sides of the point are counted together, so "5." and ".5" pass while "."
  // and "-" do not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    size_t exponent_digits = 0;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) != 0) i++, exponent_digits++;
    // An exponent that has begun must hold a digit: "1e" and "1e+" are refused.
    if (exponent_digits == 0) return false;
  }
  // Whatever is left over refuses the text: "0x10" stops at the x, "1.2.3" at the second point.
  return i == text.size();
}

// A value: a decimal number within the range of single precision, a date
// "mm/dd/yyyy" (days since 1970) or a time "hh:mm:ss" (seconds since
// midnight). 1e40 would be stored as infinity: refused, like 0x10.
bool parse_value(const std::string& text, float& value) {
  if (text.empty()) return false;
  // The size and the two slashes only choose the date form. A text of this shape is then a date or
  // an error; it is not tried as a number. value is left as it was whenever false is returned.
  if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    uint32_t moment;
    if (!is_calendar_moment(text + " 00:00:00") || parse_moment(text + " 00:00:00", moment) != MOMENT_OK) return false;
    // The moment counts seconds, and midnight was added above, so the division gives whole days:
    // 01/02/1970 is 86400 seconds and becomes 1.
    value = static_cast<float>(moment / 86400u);
    return true;
  }
  if (text.size() == 8 && text[2] == ':' && text[5] == ':') {
    uint32_t moment;
    // On the first day of 1970 the moment is itself the seconds since midnight, so 01:00:00 gives
    // 3600 with no further sum.
    if (!is_calendar_moment("01/01/1970 " + text) || parse_moment("01/01/1970 " + text, moment) != MOMENT_OK) return false;
    value = static_cast<float>(moment);
    return true;
  }
  // This comes before strtod because strtod alone would also accept hexadecimal, inf and nan.
  if (!is_decimal_number(text)) return false;
  char* end = nullptr;
  const double number = strtod(text.c_str(), &end);
  // A number too large even for double, such as 1e400, comes back from strtod as infinity and is
  // refused here.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(number)) return false;
  // The comparison is made in double, before narrowing: 1e40 is still finite there but lies above
  // the largest float, about 3.4e38.
  if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) return false;
  value = static_cast<float>(number);
  return true;
}

// text without the blanks and tabs at its ends.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // A text of blanks alone must return here, since substr at npos would throw.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "NAME = VALUE" or "NAME OP VALUE", blanks optional around the operator,
// the run of <, > and = characters after the name. The name and the value
// are one word each.
bool split_assignment(const std::string& text, std::string& name, std::string& op, std::string& value) {
  // The first operator character ends the name, so a name cannot hold <, > or =. For "A<=5" at is
  // 1 and after becomes 3, giving "A", "<=" and "5".
  const size_t at = text.find_first_of("<>=");
  if (at == std::string::npos) return false;
  size_t after = at;
  while (after < text.size() && strchr("<>=", text[after]) != nullptr) after++;
  name = trimmed(text.substr(0, at));
  op = text.substr(at, after - at);
  value = trimmed(text.substr(after));
  // An empty value passes: "A =" is split, and parse_value refuses the empty text later. The
  // operator is not judged either, so a run such as "=<" passes and each caller must check it,
  // with operator_code or against "=".
  return !name.empty() && name.find_first_of(" \t") == std::string::npos &&
         value.find_first_of(" \t") == std::string::npos;
}

int8_t operator_code(const std::string& op) {
  for (int8_t i = CMP_EQ; i <= CMP_NE; i++) {
    if (op == operator_words[i]) return i;
  }
  // A run of operator characters that is not in the table, such as "==", ends here, and the
  // callers turn NONE into an error message.
  return NONE;
}

// A quoted text with the escapes \n, \r, \t, \\ and \". Sets rest to what
// follows the closing quote.
bool parse_quoted(const std::string& text, std::string& out, std::string& rest) {
  size_t i = text.find_first_not_of(" \t");
  // Only blanks may stand before the opening quote.
  if (i == std::string::npos || text[i] != '"') return false;
  out.clear();
  for (i = i + 1; i < text.size(); i++) {
    char c = text[i];
    // An escaped quote does not reach this test, because the escape branch below steps over it;
    // the first quote seen here is therefore the closing one.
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
  // The closing quote is missing. out then holds the text read so far and rest is unchanged, so
  // neither is to be used.
  return false;
}

// Splits "WORDS KEYWORD D" at the last blank-separated KEYWORD: head gets
// the words before it, duration the one word after it. false when the
// keyword is not there; true with an empty duration when nothing follows.
bool split_at_keyword(const std::string& text, const char* keyword, std::string& head, std::string& duration) {
  // The blanks on both sides keep the keyword from matching inside a longer word: "for" is not
  // found in "format".
  const std::string spaced = std::string(" ") + keyword + " ";
  // The added blank lets a keyword at the very end match: "A = 5 for" is split into "A = 5" and an
  // empty duration, which the caller can report.
  const std::string padded = text + " ";
  // Searching from the end leaves an earlier use of the word, for example in a quoted text, in the
  // head.
  const size_t at = padded.rfind(spaced);
  // head and duration are untouched in this case, and parse_action relies on that when it fills
  // them with the whole text beforehand.
  if (at == std::string::npos) return false;
  head = text.substr(0, at);
  duration = trimmed(padded.substr(at + spaced.size()));
  return true;
}

// The message for a moment of the right shape whose day or time the
// calendar does not have (02/30/2026, 13/45/2026, 24:00:00).
std::string no_such_moment(const std::string& text) {
  return "'" + text + "' is no day and time of the calendar (month 1-12, day 1 to the month's last, hh 0-23, mm and ss 0-59)";
}

const char* const TIME_FORMS = "forms like 0s, 1.5s, 2m, 1h30m, +2s, or mm/dd/yyyy hh:mm:ss";

// A time at pos: "+D", "end", a duration, or a moment of two words.
std::string parse_time(const std::string& text, size_t& pos, When& when, uint32_t start_clock, int64_t frequency) {
  // pos moves past the words taken, so the caller goes on reading from there. An empty result
  // means success; otherwise it is the message, without file and line.
  const std::string time = take_word(text, pos);
  if (time.empty()) return "a time is missing";
  if (time == "end") {
    // Only the flag is set. Callers must look at at_end before they use ticks.
    when.at_end = true;
    return "";
  }
  if (time[0] == '+') {
    if (!duration_ticks(time.substr(1), frequency, when.ticks)) return "'" + time + "' is not a time (" + TIME_FORMS + ")";
    // The ticks count from an earlier line here, not from the start of the run; load_file adds
    // them to the moment before or leaves them to be resolved after a wait.
    when.relative = true;
    return "";
  }
  // A moment holds a blank and so takes up two words; the shape of the first one tells that the
  // second must be read too.
  if (time.size() == 10 && time[2] == '/') {
    const std::string clock_time = take_word(text, pos);
    uint32_t moment;
    const int result = parse_moment(time + " " + clock_time, moment);
    // This result is tested before the general failure so that a well-formed moment beyond the
    // clock gets its own message.
    if (result == MOMENT_OUT_OF_RANGE) {
      return "the moment " + time + " " + clock_time + " is outside the clock's range (01/01/1970 00:00:00 to " +
             MOMENT_LAST_TEXT + ")";
    }
    if (result != MOMENT_OK) return "'" + time + " " + clock_time + "' is not a moment mm/dd/yyyy hh:mm:ss";
    if (!is_calendar_moment(time + " " + clock_time)) return no_such_moment(time + " " + clock_time);
    // Both are unsigned, so an earlier moment must be refused before the subtraction below, which
    // would wrap to a huge number.
    if (moment < start_clock) return "the moment " + time + " " + clock_time + " is before the start of the run";
    // The difference is widened to 64 bits before it is multiplied. Ten seconds after the start at
    // a frequency of 1000 give 10000 ticks.
    when.ticks = static_cast<int64_t>(moment - start_clock) * frequency;
    return "";
  }
  if (!duration_ticks(time, frequency, when.ticks)) return "'" + time + "' is not a time (" + TIME_FORMS + ")";
  return "";
}

// NAME OP VALUE, output "TEXT" or no output "TEXT" into event.
std::string parse_expectation(const std::string& rest, Event& event) {
  // The first word chooses the form: "no" and "output" lead to a text in the output, anything else
  // is read as a comparison. A message may leave event half filled, and load_file then drops it.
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
    // "N times" after the text: how often it appears.
    std::string count_words;
    size_t after_look = 0;
    const std::string count_word = take_word(after, after_look);
    if (!count_word.empty()) {
      const std::string times_word = take_word(after, after_look);
      // Nine digits at most keep the count within a 32-bit long, so atol cannot overflow.
      const bool is_count = !count_word.empty() && count_word.size() <= 9 &&
                            count_word.find_first_not_of("0123456789") == std::string::npos;
      // Both "1 time" and "3 times" are accepted, and nothing may follow them.
      if (!is_count || (times_word != "times" && times_word != "time") || !take_word(after, after_look).empty()) {
        return "unexpected words after the quoted text (a count is written N times)";
      }
      if (negated) return "'no output' takes no count: write 'output \"TEXT\" 0 times'";
      // Without a count, times keeps its initial value; parse_timed_line takes a value of 0 or
      // more as a count given, so "0 times" differs from no count.
      event.times = std::atol(count_word.c_str());
      count_words = " " + count_word + " " + times_word;
    }
    if (quoted.empty()) return "the text to look for is empty";
    event.kind = negated ? EVENT_EXPECT_NO_OUTPUT : EVENT_EXPECT_OUTPUT;
    // The refusals of this form all return before this call, so a bad text or count adds no
    // matcher.
    event.matcher = add_matcher(quoted);
    std::string written = rest.substr(look);
    // The text is shown as it was written, with its escapes, by cutting from the first quote to
    // the last. What may follow is only a count, so the last quote is the closing one.
    written = written.substr(written.find('"'));
    written = written.substr(0, written.find_last_of('"') + 1);
    event.shown = (negated ? "no output " : "output ") + written + count_words;
    return "";
  }
  std::string name, op, value;
  if (!split_assignment(rest, name, op, value)) return "expected NAME OP VALUE, 'output \"TEXT\"' or 'no output \"TEXT\"' after 'expect'";
  // These two names are taken before parse_point_name is asked, so they mean the clock here even
  // if a point has the same name.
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

// The words after "ramp" and after "pulse": keywords in lower case, the
// words they hold in capitals.
constexpr const char* RAMP_FORM = "NAME from VALUE to VALUE over DURATION";
// These forms serve twice, as the grammar read_form follows and as the text of the error message,
// so a change to one changes both.
constexpr const char* PULSE_FORM = "NAME every DURATION for DURATION";

// Reads text word by word against form: each lower-case word of form must
// stand there as written, each word in capitals is taken into words, in
// order (empty where text has ended). false when a keyword differs or
// text holds more words than form.
bool read_form(const std::string& text, const char* form, std::string (&words)[4]) {
  const std::string shape = form;
  size_t at = 0;
  size_t look = 0;
  size_t taken = 0;
  bool good = true;
  // The form drives the walk. For "A from 1 to 5 over 10s" against the ramp form, words becomes A,
  // 1, 5 and 10s. A wrong keyword clears good for the rest of the walk.
  for (std::string want = take_word(shape, at); !want.empty(); want = take_word(shape, at)) {
    const std::string word = take_word(text, look);
    // Only the first letter of a form word is looked at to tell a keyword from a place to fill.
    if (isupper(static_cast<unsigned char>(want[0])) == 0) {
      good = good && word == want;
    } else if (taken < 4) {
      words[taken++] = word;
    }
  }
  // A missing keyword fails above, but a missing last word does not: "A from 1 to 5 over" passes
  // with words[3] empty, and the caller has to refuse that when it reads the duration.
  return good && take_word(text, look).empty();
}

// set clock = mm/dd/yyyy hh:mm:ss, set time = hh:mm:ss, set date = mm/dd/yyyy.
std::string parse_clock_set(const std::string& name, const std::string& rest, Event& event) {
  // rest still begins with the name, so "time=10:00:00" and "time = 10:00:00" are read alike,
  // everything after the first = being the value.
  const size_t equals = rest.find('=');
  if (equals == std::string::npos) return "expected 'set " + name + " = ...'";
  const std::string value = trimmed(rest.substr(equals + 1));
  event.kind = EVENT_SET_CLOCK;
  event.shown = name + " = " + value;
  if (name == "clock") {
    event.clock_part = CLOCK_WHOLE;
    if (parse_moment(value, event.moment) != MOMENT_OK) return "'set clock' takes a moment mm/dd/yyyy hh:mm:ss, not '" + value + "'";
    if (!is_calendar_moment(value)) return "'set clock': " + no_such_moment(value);
  } else if (name == "time") {
    event.clock_part = CLOCK_TIME;
    // The bound keeps the moment within the first day of 1970, so that it is a plain number of
    // seconds since midnight.
    if (parse_moment("01/01/1970 " + value, event.moment) != MOMENT_OK || event.moment >= 86400u ||
        !is_calendar_moment("01/01/1970 " + value)) {
      return "'set time' takes a time of day hh:mm:ss, not '" + value + "'";
    }
  } else {
    // Only "date" is left, since parse_action calls this for the three names alone. Its moment is
    // the midnight that begins the day.
    event.clock_part = CLOCK_DATE;
    if (parse_moment(value + " 00:00:00", event.moment) != MOMENT_OK) return "'set date' takes a date mm/dd/yyyy, not '" + value + "'";
    if (!is_calendar_moment(value + " 00:00:00")) return "'set date': " + no_such_moment(value);
  }
  return "";
}

// The first words of a ramp or pulse line (verb, its form, the words
// after it in rest): not at end, the form's words into words, the point
// named by the first into event.
std::string read_stimulus(const char* verb, const char* form, const std::string& rest, bool at_end, Event& event,
                          std::string (&words)[4]) {
  if (at_end) return std::string("'") + verb + "' cannot happen 'at end'";
  if (!read_form(rest, form, words)) return std::string("expected '") + verb + " " + form + "'";
  // Both forms begin with NAME, so the first word taken is the point.
  return parse_stimulus_name(words[0], event);
}

// The words after the time of a timed line: set, ramp, pulse, expect,
// wait until.
std::string parse_action(const std::string& verb, const std::string& rest, Event& event, int64_t frequency,
                         bool at_end) {
  if (verb == "set") {
    if (at_end) return "'set' cannot happen 'at end'";
    size_t look = 0;
    const std::string first = take_word(rest, look);
    // When the word has no =, find gives npos and the whole word is kept; "time=10:00:00" is cut
    // to "time".
    const std::string name = first.substr(0, first.find('='));
    // The clock forms leave before the split at "for", so they take no duration: such words would
    // become part of the value and be refused.
    if (name == "clock" || name == "time" || name == "date") return parse_clock_set(name, rest, event);
    std::string assignment = rest;
    std::string lasting;
    // Without "for" the assignment keeps the whole of rest, set just above.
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
      // A set for some time starts out as a plain set and changes kind only once its duration has
      // been read.
      event.kind = EVENT_SET_FOR;
      event.shown += " for " + lasting;
    }
    return "";
  }
  if (verb == "ramp") {
    std::string words[4];
    const std::string what = read_stimulus("ramp", RAMP_FORM, rest, at_end, event, words);
    if (!what.empty()) return what;
    const auto& [name, first, last, over] = words;
    if (!parse_value(first, event.value)) return "'" + first + "' is not a value";
    if (!parse_value(last, event.value2)) return "'" + last + "' is not a value";
    if (!duration_ticks(over, frequency, event.length)) return "'" + over + "' is not a duration after 'over'";
    event.kind = EVENT_RAMP;
    event.shown = "ramp " + name + " from " + first + " to " + last + " over " + over;
    return "";
  }
  if (verb == "pulse") {
    std::string words[4];
    const std::string what = read_stimulus("pulse", PULSE_FORM, rest, at_end, event, words);
    if (!what.empty()) return what;
    // A structured binding must name all four elements of the array, though the pulse form fills
    // only three.
    const auto& [name, every, lasting, unused] = words;
    // A period of zero has to be refused here, because the next check divides by it.
    if (!duration_ticks(every, frequency, event.period) || event.period <= 0) return "'" + every + "' is not a duration after 'every'";
    if (!duration_ticks(lasting, frequency, event.length)) return "'" + lasting + "' is not a duration after 'for'";
    // The division rounds down: every 3s for 10s counts as 3. Exactly MOST_PULSES is still
    // accepted.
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
    // Both conditions must hold. In output "stay within limits" the split finds the word, but what
    // follows it is no duration, so the line stays whole.
    if (split_at_keyword(rest, "within", head, window) && duration_ticks(window, frequency, event.length)) {
      if (at_end) return "'within' cannot follow 'at end'";
      expectation = head;
      event.span = SPAN_WITHIN;
    }
    const std::string what = parse_expectation(expectation, event);
    if (!what.empty()) return what;
    // This is added last because parse_expectation writes shown afresh.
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
    // Unlike in an expect line, the limit is required, so a bad duration is an error here and not
    // a sign that the word belongs to a text.
    if (!duration_ticks(window, frequency, event.length)) return "'" + window + "' is not a duration after 'within'";
    const std::string what = parse_expectation(condition, event);
    if (!what.empty()) return what;
    // load_file looks for this span: it makes the wait the anchor from which the later timed lines
    // of the file count.
    event.span = SPAN_WAIT;
    event.shown = "wait until " + event.shown + " within " + window;
    return "";
  }
  return "expected 'set', 'ramp', 'pulse', 'expect' or 'wait' after the time";
}

// The moment of "mm/dd/yyyy hh:mm:ss" or "mm/dd/yyyy" (midnight).
bool parse_start_moment(const std::string& text, uint32_t& moment) {
  // Ten characters are the length of a date alone; any other length is passed on as it stands and
  // must be a full moment.
  const std::string whole = text.size() == 10 ? text + " 00:00:00" : text;
  return parse_moment(whole, moment) == MOMENT_OK && is_calendar_moment(whole);
}

}  // namespace

namespace scenario {

// parse_value lies in the unnamed namespace, so other source files reach it through this function.
bool parse_value_word(const std::string& text, float& value) { return parse_value(text, value); }

const ScenarioWord scenario_words[] = {
    {"program", WORD_HEADER},  {"start", WORD_HEADER},   {"for", WORD_HEADER},    {"until", WORD_HEADER},
    {"set", WORD_HEADER},      {"description", WORD_HEADER},
    {"at", WORD_TIMED},        {"from", WORD_TIMED},     {"wait", WORD_TIMED},    {"+", WORD_TIMED},
    {"set", WORD_VERB},        {"ramp", WORD_VERB},      {"pulse", WORD_VERB},    {"expect", WORD_VERB},
    {"wait", WORD_VERB},
    {"end", WORD_KEYWORD},     {"to", WORD_KEYWORD},     {"within", WORD_KEYWORD}, {"until", WORD_KEYWORD},
    {"output", WORD_KEYWORD},  {"no", WORD_KEYWORD},     {"times", WORD_KEYWORD}, {"over", WORD_KEYWORD},
    {"every", WORD_KEYWORD},   {"for", WORD_KEYWORD},    {"clock", WORD_KEYWORD}, {"time", WORD_KEYWORD},
    {"date", WORD_KEYWORD},
    {"always", WORD_LINE},     {"never", WORD_LINE},     {"whenever", WORD_LINE}, {"explore", WORD_LINE},
    {"model", WORD_LINE},      {"noise", WORD_LINE},     {"replay", WORD_LINE},   {"compare", WORD_LINE},
    {"and", WORD_KEYWORD},     {"or", WORD_KEYWORD},     {"not", WORD_KEYWORD},   {"changes", WORD_KEYWORD},
    {"least", WORD_KEYWORD},   {"follows", WORD_KEYWORD}, {"lag", WORD_KEYWORD},  {"rate", WORD_KEYWORD},
    {"between", WORD_KEYWORD}, {"after", WORD_KEYWORD},  {"interpolate", WORD_KEYWORD},
    {"count", WORD_KEYWORD},   {"rises", WORD_KEYWORD},  {"falls", WORD_KEYWORD}, {"of", WORD_KEYWORD},
    {"response", WORD_KEYWORD}, {"pending", WORD_KEYWORD},
    {"high", WORD_KEYWORD},    {"low", WORD_KEYWORD},    {"jumps", WORD_KEYWORD}, {"step", WORD_KEYWORD},
};
const size_t SCENARIO_WORD_COUNT = sizeof scenario_words / sizeof scenario_words[0];

// pos is left on the blank after the word. At the end of the text the result is empty, and it
// stays so however often it is called.
std::string take_word(const std::string& text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
  const size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') pos++;
  return text.substr(start, pos - start);
}

bool is_header_word(const std::string& word) {
  for (size_t i = 0; i < SCENARIO_WORD_COUNT; i++) {
    // The kind has to be compared as well, since the same spelling can also be listed as a verb or
    // a keyword.
    if (scenario_words[i].kind == WORD_HEADER && word == scenario_words[i].word) return true;
  }
  return false;
}

// The same function serves two passes: read_scenario_headers passes a header to fill, while
// load_file passes nullptr and wants only the check. A field is filled only while it is unset, so
// the first line to give it wins, across files too.
std::string parse_header(const std::string& text, const std::string& file_name, ScenarioHeader* into) {
  size_t pos = 0;
  const std::string word = take_word(text, pos);
  const std::string rest = trimmed(text.substr(pos));
  if (word == "program") {
    if (rest.empty()) return "'program' names a file";
    if (into != nullptr && into->program.empty()) {
      const size_t slash = file_name.find_last_of('/');
      // A relative program is taken from the directory of the scenario file: "prog" in "tests/a"
      // becomes "tests/prog". An absolute path, or a scenario named without a directory, leaves it
      // as written.
      into->program = rest[0] == '/' || slash == std::string::npos ? rest : file_name.substr(0, slash + 1) + rest;
      into->program_from = file_name;
    }
    return "";
  }
  if (word == "start") {
    uint32_t moment;
    if (!parse_start_moment(rest, moment)) return "'start' takes a moment mm/dd/yyyy hh:mm:ss, not '" + rest + "'";
    // Every value of the unsigned moment could be a real start, so a separate flag tells whether
    // one was given.
    if (into != nullptr && !into->has_start) {
      into->has_start = true;
      into->start = moment;
    }
    return "";
  }
  if (word == "for") {
    double seconds;
    if (!parse_duration(rest.c_str(), seconds) || seconds <= 0) return "'for' takes a duration, not '" + rest + "'";
    // A length and an end exclude each other: whichever of "for" and "until" is met first stands.
    // A negative for_seconds means that none was given.
    if (into != nullptr && into->for_seconds < 0 && into->until.empty()) into->for_seconds = seconds;
    return "";
  }
  if (word == "until") {
    uint32_t moment;
    if (parse_moment(rest, moment) != MOMENT_OK || !is_calendar_moment(rest)) {
      return "'until' takes a moment mm/dd/yyyy hh:mm:ss of the calendar, not '" + rest + "'";
    }
    if (into != nullptr && into->for_seconds < 0 && into->until.empty()) into->until = rest;
    return "";
  }
  if (word == "set") {
    std::string name, op, value;
    // The probe only checks the line and is thrown away; load_file makes the real event with
    // header_set_event.
    Event probe;
    if (!split_assignment(rest, name, op, value) || op != "=") return "expected NAME = VALUE after 'set'";
    if (!parse_point_name(name, probe.var_type, probe.var_id)) return "unknown name '" + name + "'";
    if (!parse_value(value, probe.value)) return "'" + value + "' is not a value";
    return "";
  }
  // description "TEXT"
  std::string quoted, after;
  // Nothing but blanks may follow the closing quote.
  if (!parse_quoted(rest, quoted, after) || after.find_first_not_of(" \t") != std::string::npos) {
    return "'description' takes a text in double quotes";
  }
  if (into != nullptr && into->description.empty()) into->description = quoted;
  return "";
}

size_t comment_start(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    // Inside quotes a backslash hides the next character, so an escaped quote does not end the
    // text and expose a later #.
    if (quoted && line[i] == '\\') {
      i++;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == '#') {
      // For the line output "#1" # x this returns 12, the second #, because the first one is
      // quoted.
      return i;
    }
  }
  // Without a comment the size is returned, so cutting the line at the result keeps all of it.
  return line.size();
}

// What a line may begin with, from the table of words: the timed words,
// the words of the lines of their own (properties, explore, the world)
// and the header words.
std::string unknown_line_message() {
  std::string own, headers;
  for (size_t i = 0; i < SCENARIO_WORD_COUNT; i++) {
    std::string& list = scenario_words[i].kind == WORD_LINE ? own : headers;
    if (scenario_words[i].kind != WORD_LINE && scenario_words[i].kind != WORD_HEADER) continue;
    if (!list.empty()) list += ", ";
    list += scenario_words[i].word;
  }
  return "a line begins with 'at' TIME, '+'DURATION, 'from', 'wait', a line of its own (" + own +
         ", or 'NAME changes at most N times in every D', 'COND for at least D in every D2'), or before the "
         "first timed line a header word (" + headers + ")";
}

std::string parse_interval(const std::string& text, size_t& pos, uint32_t start_clock, int64_t frequency,
                           const char* form, When& when, int64_t& length) {
  const std::string what = parse_time(text, pos, when, start_clock, frequency);
  if (!what.empty()) return what + " after 'from'";
  if (when.at_end) return "an interval cannot begin at 'end'";
  if (take_word(text, pos) != "to") return std::string("expected '") + form + "'";
  When to;
  const std::string to_what = parse_time(text, pos, to, start_clock, frequency);
  if (!to_what.empty()) return to_what + " after 'to'";
  if (to.at_end) return "an interval ends at a time, not at 'end'";
  if (to.relative) {
    length = to.ticks;
  } else if (when.relative) {
    return "when 'from' is relative, 'to' is written +D too";
  } else if (to.ticks < when.ticks) {
    return "the interval ends before it begins";
  } else {
    length = to.ticks - when.ticks;
  }
  return "";
}

std::string parse_timed_line(const std::string& content, const std::string& first, size_t pos,
                             uint32_t start_clock, int64_t frequency, Event& event, When& when) {
  std::string verb;
  std::string interval;  // "from T to T" as written
  if (first == "at") {
    const std::string what = parse_time(content, pos, when, start_clock, frequency);
    if (!what.empty()) return what + " after 'at'";
    verb = take_word(content, pos);
  } else if (first == "from") {
    // from T to T expect ...
    const size_t interval_start = pos - first.size();
    const std::string what = parse_interval(content, pos, start_clock, frequency, "from TIME to TIME expect ...", when, event.length);
    if (!what.empty()) return what;
    interval = trimmed(content.substr(interval_start, pos - interval_start));
    if (take_word(content, pos) != "expect") return "an interval holds an 'expect' line";
    verb = "expect";
    event.span = SPAN_FROM_TO;
  } else if (first == "wait") {
    when.relative = true;  // from the moment of the line before
    verb = "wait";
  } else if (first[0] == '+') {
    pos = 0;
    const std::string what = parse_time(content, pos, when, start_clock, frequency);
    if (!what.empty()) return what;
    verb = take_word(content, pos);
  } else {
    return unknown_line_message();
  }
  if (verb.empty()) return "expected 'set', 'ramp', 'pulse', 'expect' or 'wait' after the time";
  const EventSpan given_span = event.span;
  const std::string what = parse_action(verb, content.substr(pos), event, frequency, when.at_end);
  if (!what.empty()) return what;
  if (given_span == SPAN_FROM_TO) {
    if (event.kind != EVENT_EXPECT_VALUE && event.kind != EVENT_EXPECT_OUTPUT && event.kind != EVENT_EXPECT_NO_OUTPUT) {
      return "an interval holds an 'expect' line";
    }
    if (event.span == SPAN_WITHIN) return "an interval's expectation takes no 'within'";
    if (event.times >= 0) return "an interval's expectation takes no count: write 'at TIME expect output \"TEXT\" N times within D'";
    event.span = SPAN_FROM_TO;
    event.shown += " " + interval;
  }
  return "";
}

// The results are not checked, because load_file calls this only for text that parse_header has
// just accepted. The kind is not set either: the event keeps the one a new Event has.
void header_set_event(const std::string& rest, Event& event) {
  std::string name, op, value;
  split_assignment(rest, name, op, value);
  parse_point_name(name, event.var_type, event.var_id);
  parse_value(value, event.value);
  event.shown = name + " = " + value;
}

// load_scenarios calls this for each --set word and gives the place itself. As with the header
// sets, the kind stays that of a new Event.
std::string parse_set_word(const std::string& set, Event& event) {
  std::string name, op, value;
  if (!split_assignment(set, name, op, value) || op != "=") return "expected NAME = VALUE after 'set'";
  if (!parse_point_name(name, event.var_type, event.var_id)) return "unknown name '" + name + "'";
  if (!parse_value(value, event.value)) return "'" + value + "' is not a value";
  event.shown = name + " = " + value;
  return "";
}

}  // namespace scenario

// This accepts the comparison form only, without output texts and without the special names time
// and date of an expect line. why is written only on failure, when condition may be partly filled.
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
  // The parts are joined with single blanks however they were written, so "A<5" is shown as "A <
  // 5".
  condition.shown = name + " " + op + " " + value;
  return true;
}

}  // namespace basic
