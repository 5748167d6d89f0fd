#include "testbench/run/guard.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include "driver/driver.h"
#include "host/host.h"
#include "state/console.h"
#include "testbench/clock_words.h"
#include "testbench/safety/safety.h"

namespace basic {

namespace {

// The real-time guard (--timeout).
double guard_seconds = -1;      // -1 none
timespec guard_started{};
int64_t guard_every = 0;        // run ticks between two looks at the real clock
int64_t guard_next = 0;         // the tick of the next look
bool guard_fired = false;       // the guard stopped the run

// Slack after --timeout before the backstop fires: the run loop's guard
// (at the limit itself) ends a run that is running.
constexpr double kBoundSlack = 2.0;

// TABLE: the FIFOs that wait_for_writers holds open; -1 free.
constexpr int kHeldSlots = 16;
int held_fifos[kHeldSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Waits until the FIFO at path has had a writer (data, or its end), and
// keeps it open. Anything else is left alone.
void wait_for_writer(const std::string& path) {
  int slot = 0;
  while (slot < kHeldSlots && held_fifos[slot] >= 0) slot++;
  if (slot == kHeldSlots) return;
  held_fifos[slot] = hold_fifo_until_written(path.c_str());
}

}  // namespace

bool real_time_guard_expired(int64_t now) {
  if (guard_seconds < 0 || now < guard_next) return false;
  guard_next = now + guard_every;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const double spent = static_cast<double>(t.tv_sec - guard_started.tv_sec) +
                       static_cast<double>(t.tv_nsec - guard_started.tv_nsec) * 1e-9;
  if (spent < guard_seconds) return false;
  guard_fired = true;
  return true;
}

int64_t real_time_guard_next() { return guard_seconds >= 0 ? guard_next : std::numeric_limits<int64_t>::max(); }

void disarm_real_time_guard() {
  guard_seconds = -1;
  guard_fired = false;
}

void guard_real_time(double seconds, int64_t frequency) {
  guard_seconds = seconds;
  guard_fired = false;
  clock_gettime(CLOCK_MONOTONIC, &guard_started);
  guard_every = frequency / 100 > 0 ? frequency / 100 : 1;  // a look every 10 ms of the run
  guard_next = 0;
}

bool real_time_guard_fired() { return guard_fired; }

namespace {

void bound_waits(const Options& options) {
  const bool pauses = !(options.ci || options.no_pause || options.check || options.test);
  const double limit = options.timeout_seconds < 0 && options.ci ? 600 : options.timeout_seconds;
  if (pauses || options.test || limit <= 0) return;
  char message[160];
  snprintf(message, sizeof message,
           "basic: timed out: a wait outside the run (a pipe, a FIFO, a lock) outlasted --timeout=%s\n",
           format_ticks(static_cast<int64_t>(limit * 1000.0), 1000).c_str());
  arm_wait_bound(limit + kBoundSlack, message, EXIT_TIMEOUT, console_end);
}

void wait_for_writers(const Options& options) {
  if (options.check || options.test) return;
  if (!options.words.empty()) wait_for_writer(options.words[0]);
  for (const std::string& scenario : options.scenarios) wait_for_writer(scenario);
}

// The signal path's writer of the console, chained after the removal of
// the temporary files; the one found at begin_guarded_run.
int (*chained_flush)(int) = nullptr;
bool flush_chained = false;

int remove_then_flush(int signal_number) {
  remove_replacement_temporaries();
  return chained_flush != nullptr ? chained_flush(signal_number) : 0;
}

}  // namespace

void begin_guarded_run(const Options& options) {
  if (!flush_chained) {
    chained_flush = flush_on_signal;
    flush_on_signal = remove_then_flush;
    flush_chained = true;
  }
  bound_waits(options);
  wait_for_writers(options);
}

void end_guarded_run() {
  if (flush_chained) {
    flush_on_signal = chained_flush;
    flush_chained = false;
  }
  disarm_wait_bound();
  for (int& fd : held_fifos) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace basic
