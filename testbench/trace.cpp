// The trace (--trace): one line per executed step and one per change of a
// variable or point, on standard error; standard output is untouched. An
// observer of the observation layer. --trace=changes leaves out the steps,
// --trace=NAME,NAME keeps only the changes of those names, and
// --trace-time=clock stamps each line with the clock in place of the time
// since the start. Values print as the state dump prints them ("%f").
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "testbench/names.h"
#include "testbench/records/observe.h"
#include "state/points.h"
#include "driver/run_loop.h"
#include "state/state.h"
#include "testbench/settings.h"
#include "testbench/trace.h"

namespace basic {

namespace {

struct TraceSettings {
  bool steps = true;        // a line per step
  bool causes = false;      // each change names its cause (when the steps are left out)
  bool clock_time = false;  // stamps show the clock
  std::vector<std::pair<int8_t, int8_t>> names;  // (var_type, var_id) kept; empty: all
};

TraceSettings settings;

// The stamp of a line, "[+S.mmm] " or "[mm/dd/yyyy hh:mm:ss] ", into out;
// its length.
int format_prefix(char* out, size_t size) {
  if (settings.clock_time) {
    char text[CLOCK_TEXT_SIZE];
    write_clock(clock, text);
    return snprintf(out, size, "[%s] ", text);
  }
  const int64_t ms = ticks_to_ms(run_ticks, timing.freq);
  return snprintf(out, size, "[+%lld.%03lld] ", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
}

// In virtual time standard error is buffered while the trace runs (its
// lines would otherwise take a write each): whatever writes to standard
// error keeps its order in the one stdio buffer, the buffer is written out
// before any console output (before_console_output) and at the end of the
// run, and the console's output since the last trace line is written out
// before the next one. In real time every line goes out at once.
bool buffered = false;
bool console_wrote = false;  // console output since the last trace line
char stderr_buffer[1 << 16];

void before_output() {
  fflush(stderr);
  console_wrote = true;
}

// Before a trace line: what the console printed since the last one.
void order_after_console() {
  if (!buffered) {
    out_flush();
  } else if (console_wrote) {
    console_wrote = false;
    out_flush();
  }
}

// Each line goes out whole: in one write of the unbuffered stream, or
// into the buffer.
void write_line(const char* bytes, size_t n) {
  fwrite(bytes, 1, n, stderr);
  if (!buffered) fflush(stderr);
}

void trace_step(int position, int32_t line) {
  if (!settings.steps) return;
  int end = position;
  while (end < machine.code_size && machine.code[end] != '\n' && machine.code[end] != '\r') end++;
  order_after_console();
  char text[1024];
  const int length = format_prefix(text, sizeof text);
  const int n = snprintf(text + length, sizeof text - static_cast<size_t>(length), "%d: ", line);
  const size_t head = static_cast<size_t>(length + n);
  if (head + static_cast<size_t>(end - position) + 1 <= sizeof text) {
    memcpy(text + head, machine.code + position, static_cast<size_t>(end - position));
    text[head + static_cast<size_t>(end - position)] = '\n';
    write_line(text, head + static_cast<size_t>(end - position) + 1);
  } else {
    fprintf(stderr, "%s%.*s\n", text, end - position, machine.code + position);
    if (!buffered) fflush(stderr);
  }
}

// The end of the run: the buffer written out, standard error unbuffered
// again.
void trace_end(RunEnd) {
  if (!buffered) return;
  fflush(stderr);
  setvbuf(stderr, nullptr, _IONBF, 0);
  before_console_output = nullptr;
  buffered = false;
  console_wrote = false;
}

// A value as the state dump prints it ("%f").
char* put_value(char* at, char* end, double value) {
  const std::to_chars_result r = std::to_chars(at, end, value, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? r.ptr : at + snprintf(at, static_cast<size_t>(end - at), "%f", value);
}

char* put_text(char* at, char* end, const char* text, size_t n) {
  if (n > static_cast<size_t>(end - at)) n = static_cast<size_t>(end - at);
  memcpy(at, text, n);
  return at + n;
}

// The name of each element, made once per run (point_name builds a string).
std::vector<std::string> element_names[POINT_ARRAY_COUNT];

const std::string& name_of(const PointArray& array, int index) {
  std::vector<std::string>& names = element_names[&array - point_arrays.data()];
  if (names.empty()) {
    for (int i = 0; i < array.size; i++) names.push_back(point_name(array.var_type, static_cast<int8_t>(array.first_id + i)));
  }
  return names[static_cast<size_t>(index)];
}

// The changes of the steps and of the scenario; those of the run loop
// (the clock, the timers' tenths) are not traced.
void trace_change(const Change& change) {
  if (change.array == nullptr || change.cause == CAUSE_TIME) return;
  const int8_t var_id = static_cast<int8_t>(change.array->first_id + change.index);
  if (!settings.names.empty()) {
    bool kept = false;
    for (const auto& name : settings.names) {
      kept = kept || (name.first == change.array->var_type && name.second == var_id);
    }
    if (!kept) return;
  }
  order_after_console();
  // A value prints in at most 317 characters ("%f" of the largest float
  // is 46); the line has room for two of the largest doubles.
  char line[1024];
  char* const end = line + sizeof line;
  char* at = line + format_prefix(line, sizeof line);
  const std::string& name = name_of(*change.array, change.index);
  at = put_text(at, end, name.data(), name.size());
  at = put_text(at, end, ": ", 2);
  at = put_value(at, end, change.old_value);
  at = put_text(at, end, " -> ", 4);
  at = put_value(at, end, change.new_value);
  if (settings.causes) {
    if (change.cause == CAUSE_STEP) {
      at += snprintf(at, static_cast<size_t>(end - at), " (line %d)", change.line);
    } else {
      at += snprintf(at, static_cast<size_t>(end - at), " (%s)", cause_word(change.cause));
    }
  }
  at = put_text(at, end, "\n", 1);
  write_line(line, static_cast<size_t>(at - line));
}

}  // namespace

bool parse_trace_filter(const char* text, Options& options, std::string& bad_word) {
  options.trace = true;
  std::string word;
  for (const char* p = text;; p++) {
    if (*p != ',' && *p != '\0') {
      word += *p;
      continue;
    }
    if (word == "changes") {
      options.trace_changes_only = true;
    } else {
      int8_t var_type, var_id;
      if (!parse_point_name(word, var_type, var_id)) {
        bad_word = word;
        return false;
      }
      options.trace_names.push_back(word);
    }
    word.clear();
    if (*p == '\0') return true;
  }
}

void use_trace(const Options& options) {
  settings = TraceSettings();
  for (std::vector<std::string>& names : element_names) names.clear();
  settings.steps = !options.trace_changes_only && options.trace_names.empty();
  settings.causes = !settings.steps;
  settings.clock_time = options.trace_clock;
  for (const std::string& name : options.trace_names) {
    int8_t var_type, var_id;
    if (parse_point_name(name, var_type, var_id)) settings.names.emplace_back(var_type, var_id);
  }
  Observer observer;
  observer.step_begin = trace_step;
  observer.change = trace_change;
  observer.run_end = trace_end;
  if (options.fast && before_console_output == nullptr) {
    fflush(stderr);
    if (setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer) == 0) {
      buffered = true;
      console_wrote = false;
      before_console_output = before_output;
    }
  }
  add_observer(observer);
}

}  // namespace basic
