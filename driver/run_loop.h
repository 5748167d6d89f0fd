// The timed run loop: at most one step per step period of the host's
// counter, the clock one second per second, the timers down by 1 every
// 100 ms, the keyboard watched for ESC. All times are counter ticks.
#pragma once

#include <cstdint>

namespace basic {

// Time constants derived from the counter's frequency.
struct Timing {
  int64_t freq;             // ticks per second: the one-second threshold
  int64_t ticks_per_ms;     // freq / 1000, truncated
  int64_t step_period;      // ticks of 0.16 ms: ticks_per_ms * 0.16 in double, truncated
  int64_t tenth_threshold;  // ticks of 100 ms: ticks_per_ms * 100
};

extern Timing timing;

// Fills timing from a frequency in ticks per second.
void derive_timing(int64_t frequency);

// How a run ended.
enum RunEnd : int8_t {
  RUN_END = 2,       // END was executed
  RUN_ERROR = -1,    // a step failed; the report with both dumps is printed
  RUN_ESC = 27,      // ESC was read (and echoed)
  RUN_STOPPED = 3,   // the watch asked to stop (a time limit)
};

// The watch: called between steps, like the clock's update, once the
// ticks elapsed since the run began reach run_watch_at. It returns the
// tick count at which it wants to be called next, or -1 to end the run
// (RUN_STOPPED). No watch by default (run_watch_at is the largest value).
// It is also called at the pass after a step (or the timers' tenth) that
// stored an element of watch_marks (marks.h), whatever run_watch_at says;
// the watch clears those marks.
extern int64_t (*run_watch)(int64_t run_ticks);
extern int64_t run_watch_at;

// The step the loop calls: step itself, or the trace's wrapper of it.
extern int8_t (*run_step)();

// Ticks elapsed since the current run began (the sum of the passes'
// elapsed times).
extern int64_t run_ticks;

// line_pos as the last step of the run began (NONE before the first): the
// line that failed, after a run-time error, whatever the failing step
// scanned (the CALL search leaves command on the last line it read).
extern int16_t step_line_pos;

// Runs the attached, checked and reset program until END, a failing step
// or ESC (or the watch). Uses host and timing; step result starts at 1.
RunEnd run_loop();

// How the virtual-time loop looks at the keyboard: on its first pass and
// then once every `passes` passes it calls key_waiting, and reads a
// waiting key with host.read_key (echoed; ESC ends the run), as run_loop
// does on every pass.
struct PassKeyboard {
  int64_t passes;        // passes between two looks; at least 1
  int (*key_waiting)();  // 1 when a key is waiting, else 0
};

// run_loop in virtual time: the same as run_loop with a counter that
// advances exactly timing.step_period ticks from the start of each pass
// to its end (so the first pass measures 0 and steps only when the period
// is 0, and every later pass steps), except that the keyboard is looked
// at as `keyboard` says instead of on every pass. The clock, the timers,
// the watch and the stop tests come at the same passes, in the same
// order, with the same run_ticks; the loop counts the passes to the next
// of them and runs the steps in between back to back, reading no counter
// (run_ticks is brought up to date before the watch and at the end only).
// Calls step directly unless run_step wraps it; a wrapped step (the
// observation layer) finds run_ticks as run_loop has it during each step. Needs a step period,
// freq and tenth threshold above 0; otherwise it is run_loop.
RunEnd run_loop_virtual(const PassKeyboard& keyboard);

}  // namespace basic
