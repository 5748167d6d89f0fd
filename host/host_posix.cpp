// The platform's host on POSIX: the steady clock, standard input as the
// keyboard, and the terminal modes of a run with the signal handlers that
// put them back on every way out.
#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#define BASIC_HOST_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define BASIC_HOST_SANITIZERS 1
#endif
#endif
#if defined(BASIC_HOST_SANITIZERS)
#include <sanitizer/common_interface_defs.h>
#endif

namespace basic {

int (*flush_on_signal)(int) = nullptr;
void (*volatile screen_released)() = nullptr;
void (*volatile screen_reclaimed)() = nullptr;

namespace {

// The keyboard: at most one byte read ahead by key_waiting, and the end of
// input once it has been seen (then no more system calls on fd 0).
int pending_key = -1;
bool input_ended = false;
// After a look at fd 0 that found nothing, the next look waits until the
// counter reaches quiet_until: a look costs system calls, a pass of the
// run loop otherwise well under a microsecond.
constexpr int64_t kQuietTicks = 50000;  // 50 microseconds
int64_t quiet_until = 0;

// The terminal, shared with the signal handlers. saved_modes and run_modes
// are written once, by take_terminal, before modes_saved is set.
struct termios saved_modes;               // the terminal's modes before the run
struct termios run_modes;                 // saved_modes, non-canonical and without echo
volatile sig_atomic_t terminal_input = 0; // fd 0 is a terminal: the run may take it
volatile sig_atomic_t modes_saved = 0;    // the run changes this terminal
volatile sig_atomic_t modes_applied = 0;  // the terminal may be in run_modes now
bool console_begun = false;

// TABLE: the signals whose default action ends the process (with the
// real-time signals, SIGRTMIN to SIGRTMAX, taken at run time): the handler
// writes out the console, restores the modes, puts back the disposition
// found at the start and lets the signal take its course. SIGKILL cannot
// be caught.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
};
constexpr int kSignalSlots = 128;  // above every signal number (NSIG is 65 on Linux)
struct sigaction previous_actions[kSignalSlots];  // by signal number, from install_handlers
struct sigaction stop_action;  // the handler of SIGTSTP, reinstalled after each stop

// A stack for the handlers, so that a crash on stack exhaustion still
// restores the terminal. Used only when no other is set up (a sanitizer
// sets up its own).
alignas(16) char signal_stack[1 << 16];

int64_t counter_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sets the terminal's modes with SIGTTOU blocked, so that restoring from the
// background (after a `bg`) never stops the process. Async-signal-safe.
void set_modes(const struct termios* modes) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (tcsetattr(0, TCSANOW, modes) == 0 || errno != EINTR) break;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Puts the saved modes back when the run's may be in force; otherwise does
// nothing, so it is safe twice and from a handler racing console_end. A
// full-screen view gives its screen back first.
void restore_modes() {
  if (screen_released != nullptr) screen_released();
  if (modes_applied == 0) return;
  set_modes(&saved_modes);
  modes_applied = 0;
}

// Puts the run's modes in force, only for a terminal the run changed and
// only from the foreground: a process continued in the background leaves
// the terminal to its owner. The flag is set first, so that a signal
// arriving in between restores (restoring the saved modes is harmless).
void apply_run_modes() {
  if (modes_saved == 0 || tcgetpgrp(0) != getpgrp()) return;
  modes_applied = 1;
  set_modes(&run_modes);
  if (screen_reclaimed != nullptr) screen_reclaimed();
}

// The first time the process is found in the terminal's foreground group
// (at the start, or once a run started in the background is brought to the
// foreground by `fg`), saves the terminal's modes and derives the run's;
// then puts the run's in force. Async-signal-safe: the SIGCONT and SIGTSTP
// handlers call it, and outside them it runs with those signals blocked
// (take_terminal_in_foreground), so that the modes are saved once.
void take_terminal() {
  if (modes_saved == 0) {
    if (terminal_input == 0 || tcgetpgrp(0) != getpgrp()) return;
    struct termios found;
    if (tcgetattr(0, &found) != 0) return;
    saved_modes = found;
    run_modes = found;
    run_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C, Ctrl-Z
    run_modes.c_cc[VMIN] = 1;
    run_modes.c_cc[VTIME] = 0;
    modes_saved = 1;
  }
  apply_run_modes();
}

// take_terminal from the keyboard and console_begin, when the modes are not
// saved yet and the process is in the foreground: a shell's `fg` of a job
// that is running sends no SIGCONT (bash), so the keyboard looks itself.
void take_terminal_in_foreground() {
  if (modes_saved != 0 || terminal_input == 0 || tcgetpgrp(0) != getpgrp()) return;
  sigset_t handled, old;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCONT);
  sigaddset(&handled, SIGTSTP);
  sigprocmask(SIG_BLOCK, &handled, &old);
  take_terminal();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the crash signals. A fault
// raised by the processor (si_code > 0) repeats on return, now under the
// previous disposition; every other one is raised again (it stays pending
// while this handler runs and is delivered on return).
void on_ending_signal(int signal_number, siginfo_t* info, void*) {
  int saved_errno = errno;
  if (flush_on_signal != nullptr && flush_on_signal(signal_number) < 0) {
    errno = saved_errno;  // raised again once the console's write returns
    return;
  }
  restore_modes();
  if (signal_number > 0 && signal_number < kSignalSlots) {
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
  }
  bool fault = signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
               signal_number == SIGILL;
  if (!fault || info == nullptr || info->si_code <= 0) raise(signal_number);
  errno = saved_errno;
}

// SIGTSTP (Ctrl-Z): restores the modes, stops under the default action and,
// once continued, reinstalls itself. A stop discarded by the kernel (an
// orphaned process group) returns here at once, so the run's modes are put
// back here too, not only by SIGCONT.
void on_stop_signal(int) {
  int saved_errno = errno;
  restore_modes();
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, nullptr);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
  sigaction(SIGTSTP, &stop_action, nullptr);
  take_terminal();
  errno = saved_errno;
}

// SIGCONT: after any stop (also by SIGSTOP, which cannot be caught, or by
// SIGTTIN and SIGTTOU, which are not) and back in the foreground, the run's
// modes again, or for the first time for a run started in the background.
void on_continue_signal(int) {
  int saved_errno = errno;
  take_terminal();
  errno = saved_errno;
}

// 1 when a byte is pending, reading at most one byte when poll says fd 0 is
// readable. A readable end of file (read gives 0), a hang-up or error with
// nothing to read, and a descriptor that is closed or not readable end the
// input for good: from then on 0 without a system call, never a spin on the
// readable end of file. An interrupted call is just "nothing yet".
int key_waiting() {
  if (pending_key >= 0) return 1;
  if (input_ended) return 0;
  const int64_t now = counter_now();
  if (now < quiet_until) return 0;
  quiet_until = now + kQuietTicks;
  take_terminal_in_foreground();
  // A read from the background would stop the process (SIGTTIN): the keys
  // belong to the foreground then.
  if (terminal_input != 0 && tcgetpgrp(0) != getpgrp()) return 0;
  struct pollfd input = {0, POLLIN, 0};
  int ready = poll(&input, 1, 0);
  if (ready <= 0) return 0;  // nothing yet, EINTR, EAGAIN, ENOMEM
  quiet_until = 0;  // something came: look again at once
  if ((input.revents & POLLNVAL) != 0) {
    input_ended = true;
    return 0;
  }
  unsigned char byte = 0;
  ssize_t n = read(0, &byte, 1);
  if (n == 1) {
    pending_key = byte;
    return 1;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  input_ended = true;  // end of file, EBADF, EIO, EISDIR...
  return 0;
}

// The pending byte (0 to 255, never sign-extended), consumed; -1 if none.
// Never reads: only key_waiting looks at fd 0.
int read_key() {
  int key = pending_key;
  pending_key = -1;
  return key;
}

// One byte, consumed: the pending one first. Blocks on fd 0 otherwise (one
// key press without Enter on the run's terminal), retrying on EINTR and
// waiting in poll when fd 0 is non-blocking; returns at once at the end of
// input, which it records like key_waiting.
void wait_key() {
  if (pending_key >= 0) {
    pending_key = -1;
    return;
  }
  take_terminal_in_foreground();
  while (!input_ended) {
    unsigned char byte = 0;
    ssize_t n = read(0, &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd input = {0, POLLIN, 0};
      if (poll(&input, 1, -1) >= 0 || errno == EINTR) continue;
    }
    input_ended = true;
  }
}

// On a terminal in the foreground: forgets the pending byte and flushes
// what the terminal holds unread. Elsewhere nothing: a file or a pipe is
// read in order, and from the background tcflush would stop the process.
void discard_input() {
  if (terminal_input == 0 || tcgetpgrp(0) != getpgrp()) return;
  pending_key = -1;
  tcflush(0, TCIFLUSH);
}

// Opens /dev/null on each of fds 0, 1 and 2 that is closed, lowest first,
// so that it lands there and no file opened later takes one of them.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Installs the handlers, keeping the dispositions found: a signal ignored
// at the start (nohup, a background job without job control) stays ignored.
void install_handlers() {
  stack_t current_stack;
  if (sigaltstack(nullptr, &current_stack) == 0 && (current_stack.ss_flags & SS_DISABLE) != 0) {
    stack_t stack = {};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    sigaltstack(&stack, nullptr);
  }
  struct sigaction ending = {};
  ending.sa_sigaction = on_ending_signal;
  ending.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&ending.sa_mask);
  auto take = [&ending](int signal_number) {
    if (signal_number <= 0 || signal_number >= kSignalSlots) return;
    struct sigaction& previous = previous_actions[signal_number];
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    if (previous.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &ending, nullptr);
  };
  for (int signal_number : kEndingSignals) take(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) take(signal_number);
  if (terminal_input == 0) return;  // stops and continues change nothing then
  stop_action = {};
  stop_action.sa_handler = on_stop_signal;
  stop_action.sa_flags = SA_RESTART;
  sigemptyset(&stop_action.sa_mask);
  struct sigaction found;
  if (sigaction(SIGTSTP, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) {
    sigaction(SIGTSTP, &stop_action, nullptr);
  }
  struct sigaction continuing = {};
  continuing.sa_handler = on_continue_signal;
  continuing.sa_flags = SA_RESTART;
  sigemptyset(&continuing.sa_mask);
  sigaction(SIGCONT, &continuing, nullptr);
}

constexpr Host kPlatformHost = {counter_now, 1000000000, key_waiting, read_key, wait_key, discard_input};

#if defined(BASIC_HOST_SANITIZERS)
// A sanitizer's report ends the process with _exit: the console and the
// terminal first.
void on_sanitizer_death() {
  if (flush_on_signal != nullptr) flush_on_signal(0);
  restore_modes();
}
#endif

}  // namespace

const Host platform_host = kPlatformHost;
constinit Host host = kPlatformHost;

// Once per process. In the background (started with `&`) the terminal is
// neither saved nor changed, so no tcsetattr can stop the process on
// SIGTTOU; tcgetpgrp and tcgetattr never do. It is taken once the run is
// in the foreground. Handlers go in before the modes change, so that no
// signal can leave the terminal changed.
void console_begin() {
  if (console_begun) return;
  console_begun = true;
  open_standard_descriptors();
  if (isatty(0) == 1) terminal_input = 1;
  install_handlers();
  atexit(console_end);
#if defined(BASIC_HOST_SANITIZERS)
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
  take_terminal_in_foreground();
}

// Exactly the modes found by console_begin, when the run's may be in force;
// nothing otherwise (never begun, already ended, stopped and continued in
// the background).
void console_end() { restore_modes(); }

int output_is_terminal() { return isatty(1) == 1 ? 1 : 0; }

int input_is_terminal() { return terminal_input != 0 ? 1 : 0; }

}  // namespace basic
