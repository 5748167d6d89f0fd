#include "observe.h"

#include <cstring>
#include <string>

#include "state/console.h"
#include "exec/exec.h"
#include "testbench/line_numbers.h"
#include "state/marks.h"
#include "state/state.h"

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

// The observers' step hooks that are set, in the order they were added:
// a step calls only these.
void (*begin_hooks[OBSERVER_LIMIT])(int, int32_t) = {};
void (*end_hooks[OBSERVER_LIMIT])(const StepSeen&) = {};
int begin_count = 0;
int end_count = 0;
bool hears_changes = false;  // some observer has a change hook

// The wrapped hooks, put back by reset_observing.
int8_t (*inner_step)() = nullptr;
int64_t (*inner_watch)(int64_t) = nullptr;
bool tapped = false;  // observed_tap listens to the console

// The output of the step in progress; collected only inside a step.
bool in_step = false;
bool in_watch = false;  // inside the wrapped watch: what changed so far was the scenario's
std::string step_output;
int32_t step_line = 0;  // editor line of the step in progress, for its changes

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

// Whether an element (1 or 4 bytes) holds the same bytes as its copy.
inline bool same_bytes(const unsigned char* a, const unsigned char* b, size_t bytes) {
  if (bytes == 1) return *a == *b;
  uint32_t x;
  uint32_t y;
  memcpy(&x, a, sizeof x);
  memcpy(&y, b, sizeof y);
  return x == y;
}

// Hands on the differences among the elements marked since the last
// point (marks.h), in table order, element order, and the clock's; the
// marks are cleared. Every store of the core, of the scenario and of a
// panel marks what it stored.
void note_marked(ChangeCause cause) {
  uint32_t rows = change_marks.rows;
  // The marks of the elements the watch looks at stay for the watch
  // (marks.h's watch_marks), which clears them.
  change_marks.rows = rows & watch_marks.rows;
  if (!hears_changes) {
    // No observer hears changes: what the layer saw need not be kept.
    while (rows != 0) {
      const size_t a = static_cast<size_t>(__builtin_ctz(rows));
      change_marks.elements[a] &= watch_marks.elements[a];
      rows &= rows - 1;
    }
    known_clock = clock;
    return;
  }
  while (rows != 0) {
    const int a = __builtin_ctz(rows);
    rows &= rows - 1;
    uint32_t elements = change_marks.elements[static_cast<size_t>(a)];
    change_marks.elements[static_cast<size_t>(a)] = elements & watch_marks.elements[static_cast<size_t>(a)];
    const PointArray& array = point_arrays[static_cast<size_t>(a)];
    const size_t bytes = static_cast<size_t>(element_bytes(array));
    const unsigned char* data = static_cast<const unsigned char*>(array.data);
    while (elements != 0) {
      const int i = __builtin_ctz(elements);
      elements &= elements - 1;
      if (i >= array.size) break;
      const size_t at = array_offsets[a] + static_cast<size_t>(i) * bytes;
      const unsigned char* now = data + static_cast<size_t>(i) * bytes;
      if (same_bytes(now, known.data() + at, bytes)) continue;
      const double old_value = snapshot_element(known, at, array);
      memcpy(known.data() + at, now, bytes);
      Change change{&array, i, old_value, snapshot_element(known, at, array), cause,
                    cause == CAUSE_STEP ? step_line : 0};
      tell_change(change);
    }
  }
  if (clock != known_clock) {
    Change change{nullptr, 0, static_cast<double>(known_clock), static_cast<double>(clock), cause,
                  cause == CAUSE_STEP ? step_line : 0};
    known_clock = clock;
    tell_change(change);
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
  note_marked(CAUSE_TIME);
  in_watch = true;
  const int64_t next = inner_watch(ticks);
  in_watch = false;
  note_marked(CAUSE_SCENARIO);
  return next;
}

// Whether the statement of a step at the IF state before it runs: IF
// pushes in the branch that holds it, ELSE and ENDIF belong to the branch
// around their IF, every other statement to the innermost branch.
bool statement_runs(int8_t code, int8_t if_sp, const std::array<int8_t, STACK_DEPTH>& flags) {
  if (code == STMT_ELSE || code == STMT_ENDIF) return if_sp <= 0 || flags[static_cast<size_t>(if_sp - 1)] != 0;
  return if_sp < 0 || flags[static_cast<size_t>(if_sp)] != 0;
}

// The run loop's changes since the last point: the clock, and the
// timers' tenth (whatever is marked before a step was stored by the run
// loop, since the watch and the panel note their own stores).
void note_loop_changes() {
  if (clock != known_clock || change_marks.rows != 0) note_marked(CAUSE_TIME);
}

int8_t observed_step() {
  note_loop_changes();
  const int position = machine.line_pos;
  const int32_t line = editor_line(position);
  const int8_t if_sp = machine.if_sp;
  const std::array<int8_t, STACK_DEPTH> flags = machine.if_stack;
  for (int k = 0; k < begin_count; k++) begin_hooks[k](position, line);
  if (!step_output.empty()) step_output.clear();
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
  if (change_marks.rows != 0 || clock != known_clock) {
    step_line = line;
    note_marked(CAUSE_STEP);
    step_line = 0;
  }
  if (!step_output.empty() && seen.ran &&
      (seen.code == STMT_PRINT || seen.code == STMT_LOG || seen.code == STMT_EMAIL)) {
    const OutputKind kind =
        seen.code == STMT_PRINT ? OUTPUT_PRINT : seen.code == STMT_LOG ? OUTPUT_LOG : OUTPUT_EMAIL;
    for (int k = 0; k < observer_count; k++) {
      if (observers[k].output != nullptr) observers[k].output(kind, step_output.data(), step_output.size(), line);
    }
  }
  for (int k = 0; k < end_count; k++) end_hooks[k](seen);
  return result;
}

}  // namespace

bool step_comparison(ComparisonSeen& seen) {
  if (command.code != STMT_IF && command.code != STMT_DO_WHILE) return false;
  seen.left = read_target();
  seen.right = evaluate();
  seen.holds = compare_values(seen.left, command.comp_assign_op, seen.right) != 0;
  return true;
}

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
    at += static_cast<size_t>(element_bytes(point_arrays[static_cast<size_t>(a)])) *
          static_cast<size_t>(point_arrays[static_cast<size_t>(a)].size);
  }
  run_ticks = 0;  // the run begins; its loop counts from 0 too
  take_point_snapshot(known);
  clear_marks();
  known_clock = clock;
  started = true;
  for (int k = 0; k < observer_count; k++) {
    if (observers[k].run_start != nullptr) observers[k].run_start(text);
  }
  begin_count = 0;
  end_count = 0;
  hears_changes = false;
  for (int k = 0; k < observer_count; k++) {
    hears_changes = hears_changes || observers[k].change != nullptr;
    if (observers[k].step_begin != nullptr) begin_hooks[begin_count++] = observers[k].step_begin;
    if (observers[k].step_end != nullptr) end_hooks[end_count++] = observers[k].step_end;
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
  // From outside (a panel's stores, the end of the run) every element is
  // looked at, so that a store made around store_variable is seen too.
  mark_everything();
  note_marked(cause);
}

void observe_expectation(const ExpectationSeen& seen) {
  if (!started) return;
  // The sets due at the same moment come first.
  note_marked(in_watch ? CAUSE_SCENARIO : CAUSE_TIME);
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
