// The one observation layer of a run: whatever watches a run (the trace,
// the value change dump, the coverage, the event record, a panel) adds an
// observer here, and the layer alone wraps the run loop's step and watch
// and taps the console (the console's listeners below are the one way in
// for whatever else wants the output). At each observation point of the
// run (a step, the clock's second and the timers' tenth, the scenario's
// watch) it compares the variables and points stored since the last point
// (the change marks of marks.h, set by every store of the core, also
// store_variable's for the scenario and a panel) and the clock with what
// it saw last; note_changes, called from outside, compares every variable
// and point. It hands each difference on as a change with its cause. With
// no observer added nothing is installed and a run costs nothing more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/points.h"
#include "driver/run_loop.h"

namespace basic {

// Who made a change.
enum ChangeCause : int8_t {
  CAUSE_STEP = 0,      // a step: the program line that ran
  CAUSE_SCENARIO = 1,  // the scenario's watch (its set events, --set)
  CAUSE_PANEL = 2,     // a store made by an interactive panel between steps
  CAUSE_TIME = 3,      // the run loop: the clock's second, the timers' tenth
  CAUSE_MODEL = 4,     // a plant model of the scenario (world/models.h)
};

// The word of a cause in the records: "step", "scenario", "panel", "time", "model".
const char* cause_word(ChangeCause cause);

// What a PRINT, LOG or EMAIL step printed.
enum OutputKind : int8_t { OUTPUT_PRINT = 0, OUTPUT_LOG = 1, OUTPUT_EMAIL = 2 };

// One variable, point or the clock that changed.
struct Change {
  const PointArray* array;  // the array of points.h; nullptr for the clock
  int index;                // element of the array; 0 for the clock
  double old_value;         // value before, in the array's element type
  double new_value;         // value after
  ChangeCause cause;        // who changed it
  int32_t line;             // editor line of the step for CAUSE_STEP; 0 otherwise
};

// One step as the layer saw it.
struct StepSeen {
  int position;     // line_pos before the step: the start of the line stepped
  int32_t line;     // its editor line
  int8_t code;      // the statement code parsed (STMT_*); -1 when the parse failed
  int8_t result;    // the step's result: 1, -1 or 2
  bool ran;         // executed; false when passed over inside a branch not taken
  int8_t branch;    // an IF that ran: 1 its branch runs, 0 it is skipped; -1 otherwise
};

// The comparison one step made: an IF, or a DO WHILE whose condition
// held (one that did not has scanned past its LOOP, and the command
// tells that line instead).
struct ComparisonSeen {
  float left;   // the target's value
  float right;  // the expression's value
  bool holds;   // left compares to right as the line's operator says
};

// After a step that ran (not one passed over in a branch not taken):
// true with its comparison in seen when the step was an IF or a DO WHILE
// that held, read from the command the step parsed; false otherwise,
// seen untouched. Reads only; costs a test of the command's code.
bool step_comparison(ComparisonSeen& seen);

// One expectation of the scenario, checked or found not reached.
struct ExpectationSeen {
  const char* place;  // "FILE:LINE" of the scenario line
  const char* shown;  // the expectation as written
  bool reached;       // false: the run ended before its time
  bool passed;        // it held (false when not reached)
  bool has_actual;    // a value expectation: actual holds the value read
  float actual;       // the value read, when has_actual
};

// What an observer wants to hear; every member may be null.
struct Observer {
  void (*run_start)(const char* text) = nullptr;         // before the first pass, values as they start
  void (*step_begin)(int position, int32_t line) = nullptr;  // a step is about to parse the line at position
  void (*change)(const Change& change) = nullptr;        // in array order within one observation point
  void (*step_end)(const StepSeen& step) = nullptr;      // after the step and its changes and output
  void (*output)(OutputKind kind, const char* bytes, size_t n, int32_t line) = nullptr;  // per output step
  void (*expectation)(const ExpectationSeen& seen) = nullptr;
  void (*run_end)(RunEnd end) = nullptr;                 // after the end expectations
};

// Adds an observer for the next run; false when the layer is full (8).
bool add_observer(const Observer& observer);

// Whether any observer was added.
bool observing();

// After the run loop's watch is in place and before it is first called:
// numbers the lines of text, takes the values as they start, tells the
// observers run_start, and wraps run_step, run_watch and the console tap.
// Nothing when no observer was added.
void start_observing(const char* text);

// Hands on what changed since the last observation point as made by
// cause, every variable and point compared (stored through
// store_variable or not).
// A panel that stores between steps calls note_changes(CAUSE_TIME) before
// its stores and note_changes(CAUSE_PANEL) after them.
void note_changes(ChangeCause cause);

// Tells the observers of an expectation; nothing when no one observes.
void observe_expectation(const ExpectationSeen& seen);

// After the run loop returned: the changes since the last point (the
// run loop's), before the end expectations are checked.
void settle_observing();

// After the end expectations: tells the observers run_end.
void finish_observing(RunEnd end);

// Unwraps everything and forgets the observers and every console
// listener (below), putting back the console's tap from before the first.
void reset_observing();

// The ticks and the frequency of the observed run, for timestamps.
int64_t observed_ticks();

// ---- The console's listeners ----
// Whatever wants the console's output (the JUnit record, the scenario's
// output expectations, the panel, the observers' output) listens here
// instead of setting console.tap. The listeners hear every byte written,
// in the order they were added; a tap that was in place before the first
// one (a test's capture) hears the bytes before them. With no listener the
// console's tap is left as it was and writing costs nothing more.

// A listener: sees the bytes of every console write.
using ConsoleListener = void (*)(const char* bytes, size_t n);

// Adds listener after the others. true when it listens (also when it
// already did: it is not added twice); false when the list is full (8).
bool listen_console(ConsoleListener listener);

// Removes listener; the others keep their order. Nothing when it does not
// listen. The last one removed puts the console's tap back as it was
// before the first, unless someone replaced the tap in between.
void unlisten_console(ConsoleListener listener);

// Whether listener listens now.
bool listens_console(ConsoleListener listener);

}  // namespace basic
