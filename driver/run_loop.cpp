#include "run_loop.h"

#include <limits>

#include "state/console.h"
#include "exec/exec.h"
#include "host/host.h"
#include "exec/line_cache.h"
#include "state/marks.h"
#include "diag/report.h"
#include "state/state.h"

namespace basic {

Timing timing;
int64_t (*run_watch)(int64_t) = nullptr;
int64_t run_watch_at = std::numeric_limits<int64_t>::max();
int64_t run_ticks = 0;
int16_t step_line_pos = NONE;
int8_t (*run_step)() = step;

namespace {

// The timers' tenth: each timer above 0 falls by 1, and is marked.
void tick_timers() {
  for (int i = 0; i < TIMER_COUNT; i++) {
    float& timer = timers[static_cast<size_t>(i)];
    if (timer > 0.0f) {
      timer = timer - 1.0f;
      mark_store(ROW_TIMERS, i);
    }
  }
}

}  // namespace

void derive_timing(int64_t frequency) {
  timing.freq = frequency;
  timing.ticks_per_ms = frequency / 1000;
  timing.step_period = static_cast<int64_t>(static_cast<double>(timing.ticks_per_ms) * 0.16);
  timing.tenth_threshold = timing.ticks_per_ms * 100;
}

RunEnd run_loop() {
  int64_t ctr1 = 0;
  int64_t step_ticks = 0;
  int64_t second_ticks = 0;
  int64_t tenth_ticks = 0;
  int8_t result = 1;
  bool measured = false;  // a pass has begun: ctr1 holds its first reading
  run_ticks = 0;
  step_line_pos = NONE;
  for (;;) {
    // The previous pass from its first reading to this pass's first: the
    // time after its second reading counts too, so no tick is lost between
    // passes. The first pass measures nothing.
    const int64_t start = host.counter();
    const int64_t elapsed = measured ? start - ctr1 : 0;
    measured = true;
    ctr1 = start;

    step_ticks += elapsed;
    if (step_ticks >= timing.step_period) {
      step_ticks = 0;
      step_line_pos = machine.line_pos;
      result = run_step();
    }
    if (result == 2) return RUN_END;
    if (result == -1) {
      report_error(1);
      return RUN_ERROR;
    }

    second_ticks += elapsed;
    if (second_ticks >= timing.freq) {
      clock = clock + 1u;
      second_ticks = 0;
    }
    tenth_ticks += elapsed;
    if (tenth_ticks >= timing.tenth_threshold) {
      tenth_ticks = 0;
      tick_timers();
    }

    run_ticks += elapsed;
    if (run_ticks >= run_watch_at || (watch_marks.rows != 0 && watch_marked())) {
      run_watch_at = run_watch == nullptr ? std::numeric_limits<int64_t>::max() : run_watch(run_ticks);
      if (run_watch_at < 0) return RUN_STOPPED;
    }

    if (host.key_waiting() != 0) {
      const int key = host.read_key();
      if (key >= 0) {
        out_echo(static_cast<char>(key));
        out_statement_done();
        if (key == 27) return RUN_ESC;
      }
    }
    // The pass's second reading, at its end (the first is at its start);
    // the virtual counter moves one step period on it.
    host.counter();
  }
}

namespace {

constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

// The first pass whose run_ticks (pass * period) reach at, and not before
// the pass after `after`; NEVER for no watch.
int64_t watch_pass(int64_t at, int64_t period, int64_t after) {
  if (at == NEVER) return NEVER;
  const int64_t due = at <= 0 ? 0 : at / period + (at % period != 0 ? 1 : 0);
  return due > after ? due : after + 1;
}

// Steps up to `count` passes back to back; returns the passes run, and
// in result the last step's result (the run stops at 2 and -1, and after
// a step that stored an element of watch_marks). Stamped:
// run_ticks is what run_loop holds during each step (the passes before
// it, the first measuring none), for a wrapped step that reads it.
template <int8_t (*Step)(), bool Stamped>
int64_t step_passes(int64_t count, int8_t& result, int64_t first_ticks, int64_t period) {
  for (int64_t done = 0; done < count;) {
    step_line_pos = machine.line_pos;
    if (Stamped) run_ticks = first_ticks + done * period;
    const int8_t r = Step();
    done++;
    if (r == 2 || r == -1) {
      result = r;
      return done;
    }
    if (watch_marks.rows != 0 && watch_marked()) return done;
  }
  return count;
}

int8_t wrapped_step() { return run_step(); }

}  // namespace

RunEnd run_loop_virtual(const PassKeyboard& keyboard) {
  const int64_t period = timing.step_period;
  if (period <= 0 || timing.freq <= 0 || timing.tenth_threshold <= 0 || keyboard.passes < 1) return run_loop();
  // With the accumulators reset on reaching their threshold, a second and
  // a tenth each take a whole number of passes.
  const int64_t second_passes = timing.freq / period + (timing.freq % period != 0 ? 1 : 0);
  const int64_t tenth_passes = timing.tenth_threshold / period + (timing.tenth_threshold % period != 0 ? 1 : 0);
  const bool direct = run_step == step;

  // Passes are counted from 0, the first pass, which measures no time.
  int64_t pass = 0;
  int64_t next_second = second_passes;
  int64_t next_tenth = tenth_passes;
  int64_t next_key = 0;
  run_ticks = 0;
  step_line_pos = NONE;
  for (;;) {
    // The events of this pass, after its step, in run_loop's order.
    if (pass == next_second) {
      clock = clock + 1u;
      next_second += second_passes;
    }
    if (pass == next_tenth) {
      next_tenth += tenth_passes;
      tick_timers();
    }
    run_ticks = pass * period;
    if (run_ticks >= run_watch_at || (watch_marks.rows != 0 && watch_marked())) {
      run_watch_at = run_watch == nullptr ? NEVER : run_watch(run_ticks);
      if (run_watch_at < 0) return RUN_STOPPED;
    }
    if (pass == next_key) {
      next_key += keyboard.passes;
      if (keyboard.key_waiting() != 0) {
        const int key = host.read_key();
        if (key >= 0) {
          out_echo(static_cast<char>(key));
          out_statement_done();
          if (key == 27) return RUN_ESC;
        }
      }
    }

    // The passes up to the next event only step.
    int64_t target = next_second < next_tenth ? next_second : next_tenth;
    if (next_key < target) target = next_key;
    const int64_t watch = watch_pass(run_watch_at, period, pass);
    if (watch < target) target = watch;
    int8_t result = 1;
    const int64_t count = target - pass;
    int64_t done = 0;
    if (!direct) {
      done = step_passes<wrapped_step, true>(count, result, pass * period, period);
    } else if (use_decoded_lines) {
      done = count > 0 ? run_cached_steps(count, result, step_line_pos) : 0;
    } else {
      done = step_passes<step_reparsed, false>(count, result, 0, period);
    }
    pass += done;
    if (result == 2 || result == -1) {
      run_ticks = (pass - 1) * period;  // the stopping pass adds its time after the stop test
      if (result == 2) return RUN_END;
      report_error(1);
      return RUN_ERROR;
    }
  }
}

}  // namespace basic
