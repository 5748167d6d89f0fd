// The platform as the run loop and the driver see it: a monotonic counter
// with its frequency, the keyboard, and the pause. The run loop and the
// driver call only through `host`; tests put a scripted host in its place,
// so that whole runs are deterministic and never wait.
#pragma once

#include <cstdint>

namespace basic {

struct Host {
  int64_t (*counter)();   // current reading of the monotonic counter, in ticks
  int64_t frequency;      // ticks per second of that counter
  int (*key_waiting)();   // 1 when a byte of input is waiting, else 0; after
                          // the end of input never 1 again (and never blocks)
  int (*read_key)();      // the waiting byte, 0 to 255, consumed; -1 if none
  void (*wait_key)();     // blocks for one byte of input, consumed and not
                          // echoed; returns at once at the end of input
};

// The host in use. Starts as the platform's own (host_posix.cpp).
extern Host host;

// The platform's host: a steady nanosecond clock (frequency 1000000000) and
// standard input as the keyboard.
extern const Host platform_host;

// Prepares the console for a run, once, first thing in the process: makes
// sure descriptors 0, 1 and 2 are open (on /dev/null when they were not),
// and when standard input is a terminal and the process is in its
// foreground group (or, for a run started in the background, once it is
// brought to the foreground), saves its modes and puts it in
// non-canonical, no-echo mode. Installs the handlers that restore the saved modes on every way out
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the crash signals restore,
// reset the handler and re-raise; SIGTSTP restores before stopping and
// SIGCONT puts the run's mode back) and at exit.
void console_begin();

// Restores the saved terminal modes exactly; harmless when nothing was
// changed or when called twice.
void console_end();

// A full-screen view of the run (the test bench's panel) takes part in
// the ways out through these two, null unless such a view is up.
// screen_released is called on every path that restores the saved modes
// (the ending signals, Ctrl-Z before the stop, console_end), just before
// they are restored: it puts the screen back as the shell had it.
// screen_reclaimed is called once the run's modes are back in force in the
// foreground after a stop (fg): the view then redraws. Both may run inside
// a signal handler and must be async-signal-safe.
extern void (*volatile screen_released)();
extern void (*volatile screen_reclaimed)();

// 1 when standard output is a terminal (then output is flushed after each
// output statement).
int output_is_terminal();

}  // namespace basic
