#include "observe.h"

#include <cstring>
#include <string>

#include "console.h"
#include "exec.h"
#include "line_numbers.h"
#include "state.h"

namespace basic {

namespace {

constexpr int OBSERVER_LIMIT = 8;

Observer observers[OBSERVER_LIMIT];
int observer_count = 0;
bool started = false;

// What the layer saw last: every array (snapshot order) and the clock.
PointSnapshot known;
uint32_t known_clock = 0;
// Where each array begins in a snapshot, in table order.
size_t array_offsets[POINT_ARRAY_COUNT];

// The wrapped hooks, put back by reset_observing.
int8_t (*inner_step)() = nullptr;
int64_t (*inner_watch)(int64_t) = nullptr;
bool tapped = false;  // observed_tap listens to the console

// The output of the step in progress; collected only inside a step.
bool in_step = false;
bool in_watch = false;  // inside the wrapped watch: what changed so far was the scenario's
std::string step_output;
int32_t step_line = 0;  // editor line of the step in progress, for its changes

// The timers' row of the table: besides the clock, all that the run loop
// changes between steps.
int timer_array = -1;

// Element i of an array as a snapshot holds it, as a double.
double snapshot_element(const PointSnapshot& snapshot, size_t at, const PointArray& array) {
  if (array.element == ELEMENT_FLOAT) {
    float f;
    memcpy(&f, snapshot.data() + at, sizeof f);
    return static_cast<double>(f);
  }
  if (array.element == ELEMENT_BYTE) return static_cast<double>(snapshot[at]);
  uint32_t n;
  memcpy(&n, snapshot.data() + at, sizeof n);
  return static_cast<double>(n);
}

void tell_change(const Change& change) {
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].change != nullptr) observers[k].change(change);
  }
}

void observed_tap(const char* bytes, size_t n) {
  if (in_step) step_output.append(bytes, n);
}

// The console's listeners, in the order they were added, and the tap that
// was in place before the first.
constexpr int LISTENER_LIMIT = 8;
ConsoleListener listeners[LISTENER_LIMIT];
int listener_count = 0;
void (*outer_tap)(const char*, size_t) = nullptr;

void console_fanout(const char* bytes, size_t n) {
  if (outer_tap != nullptr) outer_tap(bytes, n);
  for (int k = 0; k < listener_count; k++) listeners[k](bytes, n);
}

int64_t observed_watch(int64_t ticks) {
  note_changes(CAUSE_TIME);
  in_watch = true;
  const int64_t next = inner_watch(ticks);
  in_watch = false;
  note_changes(CAUSE_SCENARIO);
  return next;
}

// Whether the statement of a step at the IF state before it runs: IF
// pushes in the branch that holds it, ELSE and ENDIF belong to the branch
// around their IF, every other statement to the innermost branch.
bool statement_runs(int8_t code, int8_t if_sp, const std::array<int8_t, STACK_DEPTH>& flags) {
  if (code == STMT_ELSE || code == STMT_ENDIF) return if_sp <= 0 || flags[static_cast<size_t>(if_sp - 1)] != 0;
  return if_sp < 0 || flags[static_cast<size_t>(if_sp)] != 0;
}

// The run loop's changes since the last point: the clock and the timers
// alone, so that a step compares the whole snapshot once, after it runs.
void note_loop_changes() {
  const PointArray& array = point_arrays[static_cast<size_t>(timer_array)];
  const size_t at = array_offsets[timer_array];
  const size_t bytes = static_cast<size_t>(element_bytes(array)) * static_cast<size_t>(array.size);
  if (clock != known_clock || memcmp(array.data, known.data() + at, bytes) != 0) note_changes(CAUSE_TIME);
}

int8_t observed_step() {
  note_loop_changes();
  const int position = machine.line_pos;
  const int32_t line = editor_line(position);
  const int8_t if_sp = machine.if_sp;
  const std::array<int8_t, STACK_DEPTH> flags = machine.if_stack;
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].step_begin != nullptr) observers[k].step_begin(position, line);
  }
  step_output.clear();
  in_step = true;
  const int8_t result = inner_step();
  in_step = false;

  StepSeen seen;
  seen.position = position;
  seen.line = line;
  seen.code = command.code;
  seen.result = result;
  // A line that failed stopped the run: it counts as run wherever it stood.
  seen.ran = result == -1 || statement_runs(seen.code, if_sp, flags);
  seen.branch = -1;
  if (seen.code == STMT_IF && seen.ran && result == 1 && machine.if_sp >= 0) {
    seen.branch = machine.if_stack[static_cast<size_t>(machine.if_sp)] != 0 ? 1 : 0;
  }
  step_line = line;
  note_changes(CAUSE_STEP);
  step_line = 0;
  if (!step_output.empty() && seen.ran &&
      (seen.code == STMT_PRINT || seen.code == STMT_LOG || seen.code == STMT_EMAIL)) {
    const OutputKind kind =
        seen.code == STMT_PRINT ? OUTPUT_PRINT : seen.code == STMT_LOG ? OUTPUT_LOG : OUTPUT_EMAIL;
    for (int k = 0; k < observer_count; k++) {
      if (observers[k].output != nullptr) observers[k].output(kind, step_output.data(), step_output.size(), line);
    }
  }
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].step_end != nullptr) observers[k].step_end(seen);
  }
  return result;
}

}  // namespace

const char* cause_word(ChangeCause cause) {
  switch (cause) {
    case CAUSE_STEP: return "step";
    case CAUSE_SCENARIO: return "scenario";
    case CAUSE_PANEL: return "panel";
    case CAUSE_TIME: return "time";
    case CAUSE_MODEL: return "model";
  }
  return "?";
}

bool add_observer(const Observer& observer) {
  if (observer_count >= OBSERVER_LIMIT) return false;
  observers[observer_count++] = observer;
  return true;
}

bool observing() { return observer_count > 0; }

void start_observing(const char* text) {
  if (observer_count == 0) return;
  number_lines(text, machine.code_size);
  size_t at = 0;
  for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
    array_offsets[a] = at;
    if (point_arrays[static_cast<size_t>(a)].var_type == VT_TIMER) timer_array = a;
    at += static_cast<size_t>(element_bytes(point_arrays[static_cast<size_t>(a)])) *
          static_cast<size_t>(point_arrays[static_cast<size_t>(a)].size);
  }
  run_ticks = 0;  // the run begins; its loop counts from 0 too
  take_point_snapshot(known);
  known_clock = clock;
  started = true;
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].run_start != nullptr) observers[k].run_start(text);
  }
  inner_step = run_step;
  run_step = observed_step;
  if (run_watch != nullptr && run_watch != observed_watch) {
    inner_watch = run_watch;
    run_watch = observed_watch;
  }
  bool wants_output = false;
  for (int k = 0; k < observer_count; k++) wants_output = wants_output || observers[k].output != nullptr;
  if (wants_output && !tapped) tapped = listen_console(observed_tap);
}

void note_changes(ChangeCause cause) {
  if (!started) return;
  PointSnapshot now;
  take_point_snapshot(now);
  if (memcmp(now.data(), known.data(), now.size()) != 0) {
    for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
      const PointArray& array = point_arrays[static_cast<size_t>(a)];
      const size_t bytes = static_cast<size_t>(element_bytes(array));
      size_t at = array_offsets[a];
      for (int i = 0; i < array.size; i++, at += bytes) {
        if (memcmp(now.data() + at, known.data() + at, bytes) == 0) continue;
        Change change{&array, i, snapshot_element(known, at, array), snapshot_element(now, at, array), cause,
                      cause == CAUSE_STEP ? step_line : 0};
        tell_change(change);
      }
    }
    known = now;
  }
  if (clock != known_clock) {
    Change change{nullptr, 0, static_cast<double>(known_clock), static_cast<double>(clock), cause,
                  cause == CAUSE_STEP ? step_line : 0};
    known_clock = clock;
    tell_change(change);
  }
}

void observe_expectation(const ExpectationSeen& seen) {
  if (!started) return;
  // The sets due at the same moment come first.
  note_changes(in_watch ? CAUSE_SCENARIO : CAUSE_TIME);
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].expectation != nullptr) observers[k].expectation(seen);
  }
}

void settle_observing() { note_changes(CAUSE_TIME); }

void finish_observing(RunEnd end) {
  if (!started) return;
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].run_end != nullptr) observers[k].run_end(end);
  }
}

void reset_observing() {
  if (started) {
    if (run_step == observed_step) run_step = inner_step;
    if (run_watch == observed_watch) run_watch = inner_watch;
    if (tapped) unlisten_console(observed_tap);
  }
  inner_step = nullptr;
  inner_watch = nullptr;
  tapped = false;
  started = false;
  in_step = false;
  in_watch = false;
  step_output.clear();
  observer_count = 0;
  // Every listener left over from the run goes too.
  if (listener_count > 0 && console.tap == console_fanout) console.tap = outer_tap;
  listener_count = 0;
  outer_tap = nullptr;
}

int64_t observed_ticks() { return run_ticks; }

bool listen_console(ConsoleListener listener) {
  if (listener == nullptr) return false;
  if (listens_console(listener)) return true;
  if (listener_count >= LISTENER_LIMIT) return false;
  if (listener_count == 0) {
    outer_tap = console.tap;
    console.tap = console_fanout;
  }
  listeners[listener_count++] = listener;
  return true;
}

void unlisten_console(ConsoleListener listener) {
  int at = 0;
  while (at < listener_count && listeners[at] != listener) at++;
  if (at == listener_count) return;
  for (int k = at; k + 1 < listener_count; k++) listeners[k] = listeners[k + 1];
  listener_count--;
  if (listener_count > 0) return;
  if (console.tap == console_fanout) console.tap = outer_tap;
  outer_tap = nullptr;
}

bool listens_console(ConsoleListener listener) {
  for (int k = 0; k < listener_count; k++) {
    if (listeners[k] == listener) return true;
  }
  return false;
}

}  // namespace basic
