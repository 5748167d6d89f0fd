#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench.h"
#include "console.h"
#include "exec.h"
#include "host.h"
#include "line.h"
#include "names.h"
#include "report.h"
#include "run_loop.h"
#include "scanner.h"
#include "state.h"

namespace basic {

namespace {

// ---- Virtual time ----

// The counter is read twice a pass, at its start and at its end: the end
// reading is one step period after the start, and the next start reads
// the same value, so every pass measures exactly one period.
int64_t virtual_now = 0;
bool pass_started = false;
int polls_per_check = 1;  // passes between two real keyboard polls
int polls_left = 0;
int (*keyboard)() = nullptr;  // the key_waiting of the host in place before

int64_t virtual_counter() {
  if (pass_started) {
    pass_started = false;
    virtual_now += timing.step_period;
    return virtual_now;
  }
  pass_started = true;
  return virtual_now;
}

int virtual_key_waiting() {
  if (--polls_left > 0) return 0;
  polls_left = polls_per_check;
  return keyboard();
}

// ---- Editor lines ----

// The editor's line of every text position (CR, LF and CR LF each end one
// line), counted from 1; and where each editor line begins.
std::vector<int32_t> line_of_position;

void number_lines(const char* text, int size) {
  line_of_position.assign(static_cast<size_t>(size) + 2, 1);
  int32_t line = 1;
  for (int i = 0; i < size; i++) {
    line_of_position[static_cast<size_t>(i)] = line;
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n'))) line++;
  }
  line_of_position[static_cast<size_t>(size)] = line;
  line_of_position[static_cast<size_t>(size) + 1] = line;
}

int32_t editor_line(int position) {
  if (position < 0) position = 0;
  if (static_cast<size_t>(position) >= line_of_position.size()) position = static_cast<int>(line_of_position.size()) - 1;
  return line_of_position[static_cast<size_t>(position)];
}

// Column from 1 of a position within its editor line.
int32_t editor_column(const char* text, int position) {
  int start = position;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') start--;
  return position - start + 1;
}

// ---- Trace ----

// Every variable and point, as the trace compares them before and after
// a step. TABLE: one row per kind of variable.
struct Snapshot {
  std::array<float, LETTER_COUNT> letters;
  std::array<float, TIMER_COUNT> timers;
  std::array<float, EXTVAR_COUNT> extvars;
  std::array<uint32_t, COUNTER_COUNT> counters;
  std::array<float, EVENT_COUNT> event_times;
  std::array<float, EVENT_COUNT> event_dates;
  std::array<uint8_t, POINT_COUNT> relays;
  std::array<uint8_t, POINT_COUNT> inputs;
  std::array<float, POINT_COUNT> temps;
  std::array<float, POINT_COUNT> analogs;
  std::array<uint8_t, POINT_COUNT> rmt_relays;
};

Snapshot take_snapshot() {
  return Snapshot{letters, timers,  extvars, counters, event_times, event_dates,
                  relays,  inputs,  temps,   analogs,  rmt_relays};
}

void trace_prefix() {
  const int64_t ms = run_ticks * 1000 / (timing.freq > 0 ? timing.freq : 1);
  fprintf(stderr, "[+%lld.%03lld] ", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
}

template <typename Array>
void trace_changes(const Array& before, const Array& after, int8_t var_type, int first_id) {
  for (size_t i = 0; i < before.size(); i++) {
    if (memcmp(&before[i], &after[i], sizeof before[i]) == 0) continue;
    trace_prefix();
    fprintf(stderr, "%s: %g -> %g\n", point_name(var_type, static_cast<int8_t>(first_id + static_cast<int>(i))).c_str(),
            static_cast<double>(before[i]), static_cast<double>(after[i]));
  }
}

// Prints the changes between two snapshots.
void trace_all_changes(const Snapshot& before, const Snapshot& after);

// The watch that the trace wraps: the scenario's.
int64_t (*traced)(int64_t) = nullptr;

int64_t traced_watch(int64_t ticks) {
  const Snapshot before = take_snapshot();
  const int64_t next = traced(ticks);
  out_flush();
  trace_all_changes(before, take_snapshot());
  fflush(stderr);
  return next;
}

int8_t traced_step() {
  const int position = machine.line_pos;
  int end = position;
  while (end < machine.code_size && machine.code[end] != '\n' && machine.code[end] != '\r') end++;
  out_flush();
  trace_prefix();
  fprintf(stderr, "%d: %.*s\n", editor_line(position), end - position, machine.code + position);
  const Snapshot before = take_snapshot();
  const int8_t result = step();
  out_flush();
  trace_all_changes(before, take_snapshot());
  fflush(stderr);
  return result;
}

void trace_all_changes(const Snapshot& before, const Snapshot& after) {
  trace_changes(before.letters, after.letters, VT_LETTER, 0);
  trace_changes(before.timers, after.timers, VT_TIMER, 0);
  trace_changes(before.extvars, after.extvars, VT_EXTVAR, 0);
  trace_changes(before.counters, after.counters, VT_COUNTER, 0);
  trace_changes(before.event_times, after.event_times, VT_EVENT_TIME, 0);
  trace_changes(before.event_dates, after.event_dates, VT_EVENT_DATE, 0);
  trace_changes(before.relays, after.relays, VT_IO, IO_RELAY);
  trace_changes(before.inputs, after.inputs, VT_IO, IO_INPUT);
  trace_changes(before.temps, after.temps, VT_IO, IO_TEMP);
  trace_changes(before.analogs, after.analogs, VT_IO, IO_ANALOG);
  trace_changes(before.rmt_relays, after.rmt_relays, VT_IO, IO_RMT_RELAY);
}

// ---- Checker ----

const char* checked_path = "";
int failures = 0;

// Column of the first word of the current line.
int first_word(int from) {
  int p = from;
  while (p < command.line_end && (machine.code[p] == ' ' || machine.code[p] == '\t')) p++;
  return p;
}

void list_failure() {
  failures++;
  int position;
  switch (machine.error_code) {
    case ERR_MISSING_STATEMENT:
    case ERR_SUBROUTINE_NOT_FOUND: position = first_word(command.line_start); break;
    case ERR_BAD_PRINT_STATEMENT: {
      position = machine.code_index;
      while (position < command.line_end && machine.code[position] == ' ') position++;
      break;
    }
    default: position = last_word_start >= 0 ? last_word_start : first_word(command.line_start); break;
  }
  fprintf(stderr, "%s:%d:%d: error: %s\n", checked_path, editor_line(position), editor_column(machine.code, position),
          error_message(machine.error_code));
}

}  // namespace

void use_virtual_time() {
  virtual_now = 0;
  pass_started = false;
  // One real poll per 10 simulated milliseconds (62 passes): a poll costs
  // as much as several steps, and ESC still stops within microseconds.
  const int64_t per_poll = timing.step_period > 0 ? 10 * timing.ticks_per_ms / timing.step_period : 1;
  polls_per_check = per_poll > 0 ? static_cast<int>(per_poll) : 1;
  polls_left = 1;
  host.counter = virtual_counter;
  if (host.key_waiting != virtual_key_waiting) keyboard = host.key_waiting;
  host.key_waiting = virtual_key_waiting;
}

void use_trace(const char* text) {
  number_lines(text, machine.code_size);
  run_step = traced_step;
  if (run_watch != nullptr && run_watch != traced_watch) {
    traced = run_watch;
    run_watch = traced_watch;
  }
}

int check_program(const char* path, const char* text) {
  checked_path = path;
  failures = 0;
  number_lines(text, static_cast<int>(strnlen(text, TEXT_LIMIT)));
  FILE* saved = console.file;
  console.file = nullptr;
  syntax_failure_hook = list_failure;
  attach_program(text);
  const int8_t result = check_syntax();
  syntax_failure_hook = nullptr;
  console.file = saved;
  if (result == 1) return 0;
  if (failures == 0 || machine.error_code == ERR_MISSING_END_STATEMENT) {
    fprintf(stderr, "%s: error: %s\n", path, error_message(ERR_MISSING_END_STATEMENT));
  }
  return 1;
}

}  // namespace basic
