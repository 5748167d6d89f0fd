// The trace (--trace): one line per executed step and one per change of a
// variable or point, on standard error; standard output is untouched. An
// observer of the observation layer. --trace=changes leaves out the steps,
// --trace=NAME,NAME keeps only the changes of those names, and
// --trace-time=clock stamps each line with the clock in place of the time
// since the start. Values print as the state dump prints them ("%f").
#include <cstdio>
#include <cstring>
#include <vector>

#include "clock_words.h"
#include "console.h"
#include "names.h"
#include "observe.h"
#include "points.h"
#include "run_loop.h"
#include "state.h"
#include "testbench.h"
#include "trace.h"

namespace basic {

namespace {

struct TraceSettings {
  bool steps = true;        // a line per step
  bool causes = false;      // each change names its cause (when the steps are left out)
  bool clock_time = false;  // stamps show the clock
  std::vector<std::pair<int8_t, int8_t>> names;  // (var_type, var_id) kept; empty: all
};

TraceSettings settings;

void trace_prefix() {
  if (settings.clock_time) {
    char text[CLOCK_TEXT_SIZE];
    write_clock(clock, text);
    fprintf(stderr, "[%s] ", text);
    return;
  }
  const int64_t ms = ticks_to_ms(run_ticks, timing.freq);
  fprintf(stderr, "[+%lld.%03lld] ", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
}

void trace_step(int position, int32_t line) {
  if (!settings.steps) return;
  int end = position;
  while (end < machine.code_size && machine.code[end] != '\n' && machine.code[end] != '\r') end++;
  out_flush();
  trace_prefix();
  fprintf(stderr, "%d: %.*s\n", line, end - position, machine.code + position);
  fflush(stderr);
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
  out_flush();
  trace_prefix();
  fprintf(stderr, "%s: %f -> %f", point_name(change.array->var_type, var_id).c_str(), change.old_value,
          change.new_value);
  if (settings.causes) {
    if (change.cause == CAUSE_STEP) {
      fprintf(stderr, " (line %d)", change.line);
    } else {
      fprintf(stderr, " (%s)", cause_word(change.cause));
    }
  }
  fputc('\n', stderr);
  fflush(stderr);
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
  add_observer(observer);
}

}  // namespace basic
