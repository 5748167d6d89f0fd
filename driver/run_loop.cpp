#include "run_loop.h"

#include <limits>

#include "console.h"
#include "exec.h"
#include "host.h"
#include "report.h"
#include "state.h"

namespace basic {

Timing timing;
int64_t (*run_watch)(int64_t) = nullptr;
int64_t run_watch_at = std::numeric_limits<int64_t>::max();
int64_t run_ticks = 0;
int8_t (*run_step)() = step;

void derive_timing(int64_t frequency) {
  timing.freq = frequency;
  timing.ticks_per_ms = frequency / 1000;
  timing.step_period = static_cast<int64_t>(static_cast<double>(timing.ticks_per_ms) * 0.16);
  timing.tenth_threshold = timing.ticks_per_ms * 100;
}

RunEnd run_loop() {
  int64_t ctr1 = 0;
  int64_t ctr2 = 0;
  int64_t step_ticks = 0;
  int64_t second_ticks = 0;
  int64_t tenth_ticks = 0;
  int8_t result = 1;
  bool measured = false;  // a pass has begun: ctr1 holds its first reading
  run_ticks = 0;
  for (;;) {
    // The previous pass from its first reading to this pass's first: the
    // time after its second reading (ctr2) counts too, so no tick is lost
    // between passes. The first pass measures nothing.
    const int64_t start = host.counter();
    const int64_t elapsed = measured ? (ctr2 - ctr1) + (start - ctr2) : 0;
    measured = true;
    ctr1 = start;

    step_ticks += elapsed;
    if (step_ticks >= timing.step_period) {
      step_ticks = 0;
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
      for (float& timer : timers) {
        if (timer > 0.0f) timer = timer - 1.0f;
      }
    }

    run_ticks += elapsed;
    if (run_ticks >= run_watch_at) {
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
    ctr2 = host.counter();
  }
}

}  // namespace basic
