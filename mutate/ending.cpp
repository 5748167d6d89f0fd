// The campaign's ending signals: a flag set by the handler, read by the
// campaign's loops.
#include "ending.h"

#include <signal.h>

#include <cstddef>

namespace basic {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t ENDING_SIGNAL_COUNT = sizeof ending_signals / sizeof ending_signals[0];

volatile sig_atomic_t noted = 0;                 // the first ending signal caught; 0 none
struct sigaction previous[ENDING_SIGNAL_COUNT];  // the handlers before catch_ending_signals
bool caught = false;                             // the handlers are ours

void note(int signal_number) {
  if (noted == 0) noted = signal_number;
}

}  // namespace

void catch_ending_signals() {
  noted = 0;
  struct sigaction catching{};
  catching.sa_handler = note;
  sigemptyset(&catching.sa_mask);
  catching.sa_flags = 0;  // no SA_RESTART: a blocking read or wait returns EINTR
  for (size_t s = 0; s < ENDING_SIGNAL_COUNT; s++) {
    sigaction(ending_signals[s], nullptr, &previous[s]);
    // A signal ignored on entry (nohup, a background job) stays ignored.
    if (previous[s].sa_handler != SIG_IGN) sigaction(ending_signals[s], &catching, nullptr);
  }
  caught = true;
}

int ending_signal() { return noted; }

void release_ending_signals() {
  if (!caught) return;
  for (size_t s = 0; s < ENDING_SIGNAL_COUNT; s++) sigaction(ending_signals[s], &previous[s], nullptr);
  caught = false;
}

int end_by_signal(int signal_number) {
  release_ending_signals();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  return 128 + signal_number;
}

}  // namespace basic
