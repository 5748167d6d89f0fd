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
  void (*discard_input)(); // drops the input already waiting when it comes
                           // from a terminal (the rest of an escape
                           // sequence, keys typed ahead); input from a file
                           // or a pipe is kept, to be read in order
};

// The host in use. Starts as the platform's own (host_posix.cpp).
extern Host host;

// The platform's host: a steady nanosecond clock (frequency 1000000000) and
// standard input as the keyboard. After a look that found nothing waiting,
// key_waiting looks again only once 50 microseconds have passed, so that
// the passes of the run loop stay short; from a background process group
// it never reads a terminal (it answers 0).
extern const Host platform_host;

// Called first by the handlers of the ending signals, async-signal-safe:
// writes out what the program has printed and still holds. 0 when done;
// -1 when the signal interrupted that writing, which raises the signal
// again once its write has returned: the handler then returns at once.
// Null (the start): nothing to write.
extern int (*flush_on_signal)(int signal_number);

// Prepares the console for a run, once, first thing in the process: makes
// sure descriptors 0, 1 and 2 are open (on /dev/null when they were not),
// and when standard input is a terminal and the process is in its
// foreground group (or, for a run started in the background, once it is
// brought to the foreground), saves its modes and puts it in
// non-canonical, no-echo mode. Installs the handlers that restore the saved modes on every way out
// (every signal whose default action ends the process, the real-time ones
// included: flush_on_signal, restore, reset the handler and re-raise;
// SIGTSTP restores before stopping and SIGCONT puts the run's mode back),
// at exit, and, in a build with sanitizers, before a sanitizer's report
// ends the process.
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

// 1 when console_begin found standard input to be a terminal: its keys
// come at a person's pace, not at a rate a run can reproduce.
int input_is_terminal();

}  // namespace basic
