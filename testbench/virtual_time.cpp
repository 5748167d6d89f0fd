// Virtual time (--fast): the counter is read twice a pass, at its start
// and at its end: the end reading is one step period after the start, and
// the next start reads the same value, so every pass measures exactly one
// period.
#include "exec/exec.h"
#include "host/host.h"
#include "driver/run_loop.h"
#include "testbench/settings.h"
#include "testbench/virtual_time.h"

namespace basic {

namespace {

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

// The real counter in use before virtual time, for the terminal's looks.
int64_t (*real_counter)() = nullptr;
int64_t real_frequency = 1;
int64_t last_look = 0;
bool looked = false;

// At most one look per real millisecond.
int terminal_key_waiting() {
  const int64_t now = real_counter();
  if (looked && now - last_look < real_frequency / 1000) return 0;
  looked = true;
  last_look = now;
  return keyboard();
}

constexpr int64_t TERMINAL_LOOK_PASSES = 1024;

}  // namespace

void use_virtual_time() {
  virtual_now = 0;
  pass_started = false;
  // One real poll per 10 simulated milliseconds (62 passes): a poll costs
  // as much as several steps, and ESC still stops within microseconds.
  const int64_t per_poll = timing.step_period > 0 ? 10 * timing.ticks_per_ms / timing.step_period : 1;
  polls_per_check = per_poll > 0 ? static_cast<int>(per_poll) : 1;
  polls_left = 1;
  if (host.counter != virtual_counter) {
    real_counter = host.counter;
    real_frequency = host.frequency > 0 ? host.frequency : 1;
  }
  looked = false;
  host.counter = virtual_counter;
  if (host.key_waiting != virtual_key_waiting) keyboard = host.key_waiting;
  host.key_waiting = virtual_key_waiting;
}

RunEnd run_in_virtual_time() {
  // A counter of someone else's (the panel's) is read as run_loop reads it.
  if (host.counter != virtual_counter) return run_loop();
  const bool terminal = keyboard == platform_host.key_waiting && input_is_terminal() != 0;
  const PassKeyboard looks = terminal ? PassKeyboard{TERMINAL_LOOK_PASSES, terminal_key_waiting}
                                      : PassKeyboard{polls_per_check, keyboard};
  return run_loop_virtual(looks);
}

}  // namespace basic
