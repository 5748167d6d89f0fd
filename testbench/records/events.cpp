// The event record (--events=FILE): JSON Lines, one object per event in
// the order of the run, each with "offset" (simulated seconds since the
// start), "clock" ("mm/dd/yyyy hh:mm:ss") and "event": start, change
// (name, old, new, cause, and line for a step's), print, log, email
// (text, line), expect (place, expectation, reached, passed, actual),
// error (message, code, line, text) and end (reason, steps).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "clock_words.h"
#include "line_numbers.h"
#include "report.h"
#include "names.h"
#include "observe.h"
#include "records.h"
#include "safety.h"
#include "run_loop.h"
#include "state.h"

namespace basic {

namespace {

using Json = nlohmann::ordered_json;

FILE* file = nullptr;
Replacement replacement;  // the temporary file that becomes the record when the run is done
std::string program_path;
int64_t steps = 0;

// A value as JSON: a whole number as an integer, a float as the shortest
// decimal that reads back as the same float, so that 0.1 is written 0.1
// and not 0.10000000149011612.
Json shortest(double value) {
  if (!std::isfinite(value)) return value;
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return static_cast<int64_t>(value);
  const float f = static_cast<float>(value);
  if (static_cast<double>(f) != value) return value;  // not a float: as it is
  char buffer[32];
  for (int digits = 6; digits <= 9; digits++) {
    snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (strtof(buffer, nullptr) == f) break;
  }
  return strtod(buffer, nullptr);
}

// An event with its time and kind; the caller adds the rest.
Json event(const char* kind) {
  Json j;
  const int64_t freq = timing.freq > 0 ? timing.freq : 1;
  j["offset"] =
      static_cast<double>(run_ticks / freq) + static_cast<double>(run_ticks % freq) / static_cast<double>(freq);
  char text[CLOCK_TEXT_SIZE];
  write_clock(clock, text);
  j["clock"] = text;
  j["event"] = kind;
  return j;
}

void write(const Json& j) {
  // Bytes that are not UTF-8 (a program's text may hold any) become U+FFFD.
  const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  fwrite(line.data(), 1, line.size(), file);
  fputc('\n', file);
}

// The text of the editor line that starts at position.
std::string line_text(int position) {
  int end = position;
  while (end < machine.code_size && machine.code[end] != '\n' && machine.code[end] != '\r') end++;
  return std::string(machine.code + position, static_cast<size_t>(end - position));
}

void events_start(const char*) {
  steps = 0;
  Json j = event("start");
  j["program"] = program_path;
  write(j);
}

void events_change(const Change& change) {
  Json j = event("change");
  if (change.array == nullptr) {
    j["name"] = "clock";
  } else {
    j["name"] = point_name(change.array->var_type, static_cast<int8_t>(change.array->first_id + change.index));
  }
  j["old"] = shortest(change.old_value);
  j["new"] = shortest(change.new_value);
  j["cause"] = cause_word(change.cause);
  if (change.cause == CAUSE_STEP) j["line"] = change.line;
  write(j);
}

void events_output(OutputKind kind, const char* bytes, size_t n, int32_t line) {
  Json j = event(kind == OUTPUT_PRINT ? "print" : kind == OUTPUT_LOG ? "log" : "email");
  j["text"] = std::string(bytes, n);
  j["line"] = line;
  write(j);
}

void events_step_end(const StepSeen& step) {
  steps++;
  if (step.result != -1) return;
  // The line the report shows: the current line of the command record,
  // else the line stepped.
  const bool shown = command.line_start >= 0 && command.line_start < machine.code_size;
  const int position = shown ? command.line_start : step.position;
  Json j = event("error");
  j["message"] = error_message(machine.error_code);
  j["code"] = machine.error_code;
  j["line"] = shown ? editor_line(position) : step.line;
  j["text"] = line_text(position);
  write(j);
}

void events_expectation(const ExpectationSeen& seen) {
  Json j = event("expect");
  j["place"] = seen.place;
  j["expectation"] = seen.shown;
  j["reached"] = seen.reached;
  j["passed"] = seen.passed;
  if (seen.has_actual) j["actual"] = shortest(static_cast<double>(seen.actual));
  write(j);
}

void events_end(RunEnd end) {
  Json j = event("end");
  const char* reason = "end";
  switch (end) {
    case RUN_END: reason = "end"; break;
    case RUN_ERROR: reason = "error"; break;
    case RUN_ESC: reason = "esc"; break;
    case RUN_STOPPED: reason = "limit"; break;
  }
  j["reason"] = reason;
  j["steps"] = steps;
  write(j);
}

}  // namespace

bool open_events(const std::string& path, std::string& why) {
  file = open_replacement_stream(path, replacement, why);
  if (file == nullptr) return false;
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
