// The event record (--events=FILE): JSON Lines, one object per event in
// the order of the run, each with "offset" (simulated seconds since the
// start), "clock" ("mm/dd/yyyy hh:mm:ss") and "event": start, change
// (name, old, new, cause, and line for a step's), print, log, email
// (text, line), expect (place, expectation, reached, passed, actual),
// error (message, code, line, text) and end (reason, steps).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "testbench/clock_words.h"
#include "testbench/line_numbers.h"
#include "diag/report.h"
#include "testbench/names.h"
#include "observe.h"
#include "records.h"
#include "testbench/safety/safety.h"
#include "driver/run_loop.h"
#include "state/state.h"

namespace basic {

namespace {

using Json = nlohmann::ordered_json;

FILE* file = nullptr;
Replacement replacement;  // the temporary file that becomes the record when the run is done
std::string program_path;
int64_t steps = 0;

// The line being written: one event, built here and written whole. The
// bytes are those nlohmann-json's dump gives for the same object (keys in
// the order added, no spaces, its shortest doubles, its escapes).
std::string line;

// A number as the record writes it: a whole number as an integer, else a
// double.
struct Number {
  bool whole;     // written as an integer
  int64_t value;  // when whole
  double real;    // otherwise
};

// A value as the record writes it: a whole number as an integer, a float
// as the shortest decimal that reads back as the same float, so that 0.1
// is written 0.1 and not 0.10000000149011612.
Number shortest(double value) {
  if (!std::isfinite(value)) return Number{false, 0, value};
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return Number{true, static_cast<int64_t>(value), 0};
  const float f = static_cast<float>(value);
  if (static_cast<double>(f) != value) return Number{false, 0, value};  // not a float: as it is
  // The decimal of 6 to 9 significant digits, the fewest that read back as
  // f, rounded to nearest. For a normal float that is its shortest decimal
  // (to_chars), which has at most 9 digits and, with fewer than 6, is what
  // 6 digits round to; a subnormal one has fewer digits of its own and is
  // rounded digit by digit.
  char buffer[32];
  if (std::fabs(f) >= std::numeric_limits<float>::min()) {
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, f, std::chars_format::scientific);
    if (r.ec == std::errc()) {
      *r.ptr = '\0';
      return Number{false, 0, strtod(buffer, nullptr)};
    }
  }
  for (int digits = 6; digits <= 9; digits++) {
    snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (strtof(buffer, nullptr) == f) break;
  }
  return Number{false, 0, strtod(buffer, nullptr)};
}

void put_integer(int64_t value) {
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  line.append(text, static_cast<size_t>(r.ptr - text));
}

// A double as nlohmann-json writes one: null when not finite, else its
// shortest round trip (through its own conversion, so that every digit is
// the same).
void put_double(double value) {
  if (!std::isfinite(value)) {
    line += "null";
    return;
  }
  char text[64];
  const char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
  line.append(text, static_cast<size_t>(end - text));
}

void put_number(const Number& number) {
  if (number.whole) {
    put_integer(number.value);
  } else {
    put_double(number.real);
  }
}

// A JSON string. ASCII is escaped here as nlohmann-json escapes it; a text
// with any other byte goes through nlohmann-json itself (bytes that are
// not UTF-8, which a program's text may hold, become U+FFFD there).
void put_string(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
      line += Json(std::string(bytes, n)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
  }
  line += '"';
  size_t plain = 0;  // bytes before i not yet appended
  for (size_t i = 0; i < n; i++) {
    const char c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    line.append(bytes + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '\b': line += "\\b"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\f': line += "\\f"; break;
      case '\r': line += "\\r"; break;
      case '"': line += "\\\""; break;
      case '\\': line += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) <= 0x1F) {
          char text[8];
          snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          line += text;
        }
    }
  }
  line.append(bytes + plain, n - plain);
  line += '"';
}

void put_string(const char* text) { put_string(text, strlen(text)); }

// The names of the elements, as point_name spells them, learned once.
std::string names[POINT_ARRAY_COUNT][32];

void put_name(const PointArray& array, int index) {
  size_t row = 0;
  while (row < point_arrays.size() && &point_arrays[row] != &array) row++;
  if (row == point_arrays.size() || index < 0 || index >= 32) {
    const std::string name = point_name(array.var_type, static_cast<int8_t>(array.first_id + index));
    put_string(name.data(), name.size());
    return;
  }
  std::string& name = names[row][static_cast<size_t>(index)];
  if (name.empty()) name = point_name(array.var_type, static_cast<int8_t>(array.first_id + index));
  put_string(name.data(), name.size());
}

// ,"key": before a value.
void put_key(const char* key) {
  line += ",\"";
  line += key;
  line += "\":";
}

// An event with its time and kind; the caller adds the rest and ends it.
void begin_event(const char* kind) {
  line.clear();
  const int64_t freq = timing.freq > 0 ? timing.freq : 1;
  line += "{\"offset\":";
  put_double(static_cast<double>(run_ticks / freq) + static_cast<double>(run_ticks % freq) / static_cast<double>(freq));
  // The clock's text, made again only when the clock moved.
  static uint32_t shown_clock = 0;
  static char text[CLOCK_TEXT_SIZE] = "";
  if (text[0] == '\0' || clock != shown_clock) {
    shown_clock = clock;
    write_clock(clock, text);
  }
  put_key("clock");
  put_string(text);
  put_key("event");
  put_string(kind);
}

void end_event() {
  line += "}\n";
  fwrite(line.data(), 1, line.size(), file);
}

// The text of the editor line that starts at position.
std::string line_text(int position) {
  int end = position;
  while (end < machine.code_size && machine.code[end] != '\n' && machine.code[end] != '\r') end++;
  return std::string(machine.code + position, static_cast<size_t>(end - position));
}

void events_start(const char*) {
  steps = 0;
  begin_event("start");
  put_key("program");
  put_string(program_path.data(), program_path.size());
  end_event();
}

void events_change(const Change& change) {
  begin_event("change");
  put_key("name");
  if (change.array == nullptr) {
    put_string("clock");
  } else {
    put_name(*change.array, change.index);
  }
  put_key("old");
  put_number(shortest(change.old_value));
  put_key("new");
  put_number(shortest(change.new_value));
  put_key("cause");
  put_string(cause_word(change.cause));
  if (change.cause == CAUSE_STEP) {
    put_key("line");
    put_integer(change.line);
  }
  end_event();
}

void events_output(OutputKind kind, const char* bytes, size_t n, int32_t at_line) {
  begin_event(kind == OUTPUT_PRINT ? "print" : kind == OUTPUT_LOG ? "log" : "email");
  put_key("text");
  put_string(bytes, n);
  put_key("line");
  put_integer(at_line);
  end_event();
}

void events_step_end(const StepSeen& step) {
  steps++;
  if (step.result != -1) return;
  // The line the report shows: the current line of the command record,
  // else the line stepped.
  const bool shown = command.line_start >= 0 && command.line_start < machine.code_size;
  const int position = shown ? command.line_start : step.position;
  begin_event("error");
  put_key("message");
  put_string(error_message(machine.error_code));
  put_key("code");
  put_integer(machine.error_code);
  put_key("line");
  put_integer(shown ? editor_line(position) : step.line);
  put_key("text");
  const std::string text = line_text(position);
  put_string(text.data(), text.size());
  end_event();
}

void events_expectation(const ExpectationSeen& seen) {
  begin_event("expect");
  put_key("place");
  put_string(seen.place);
  put_key("expectation");
  put_string(seen.shown);
  put_key("reached");
  line += seen.reached ? "true" : "false";
  put_key("passed");
  line += seen.passed ? "true" : "false";
  if (seen.has_actual) {
    put_key("actual");
    put_number(shortest(static_cast<double>(seen.actual)));
  }
  end_event();
}

void events_end(RunEnd end) {
  begin_event("end");
  const char* reason = "end";
  switch (end) {
    case RUN_END: reason = "end"; break;
    case RUN_ERROR: reason = "error"; break;
    case RUN_ESC: reason = "esc"; break;
    case RUN_STOPPED: reason = "limit"; break;
  }
  put_key("reason");
  put_string(reason);
  put_key("steps");
  put_integer(steps);
  end_event();
}

}  // namespace

bool open_events(const std::string& path, std::string& why) {
  file = open_replacement_stream(path, replacement, why);
  if (file == nullptr) return false;
  setvbuf(file, nullptr, _IOFBF, 1 << 16);  // an event is one short line: few writes
  return true;
}

Observer events_observer(const std::string& program) {
  program_path = program;
  Observer observer;
  observer.run_start = events_start;
  observer.change = events_change;
  observer.output = events_output;
  observer.step_end = events_step_end;
  observer.expectation = events_expectation;
  observer.run_end = events_end;
  return observer;
}

int close_events(bool keep, std::string& why) {
  if (file == nullptr) return REPLACE_OK;
  FILE* stream = file;
  file = nullptr;
  return close_replacement_stream(stream, replacement, keep, why);
}

}  // namespace basic
