// The panel's hooks in the run: opening and closing it, and what it puts
// in place for the run. It replaces, for
// the run, the step the run loop calls (to stop before a line), the host's
// counter (speeds, and the time the panel itself takes kept out of the
// simulated time) and keyboard (the panel reads the keys; ESC and q hand
// the loop an ESC), and listens to the console output. The drawing is in
// panel_draw, the keys and commands in panel_keys, the state they share in
// panel_state.
#include "panel.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "state/console.h"
#include "exec/exec.h"
#include "host/host.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "testbench/records/observe.h"
#include "panel_draw.h"
#include "panel_keys.h"
#include "panel_state.h"
#include "state/points.h"
#include "driver/run_loop.h"
#include "testbench/scenario/language.h"
#include "state/state.h"

namespace basic {

namespace {

using namespace panel_parts;

// Bytes that give the screen back (attributes, cursor, keypad, the
// alternate screen), written by the screen_released hook.
char release_bytes[256];

size_t release_length = 0;

// The counter of the run loop, which reads it at the start and at the end
// of each pass. Real time: the platform's counter less the time kept out
// of it, at every reading, as without the panel. Virtual time: a pass
// starts where the one before ended and takes one step period.
int64_t panel_counter() {
  P.pass_open = !P.pass_open;
  if (P.speed == SPEED_REAL) {
    P.now = real_now() - P.hidden;
  } else if (!P.pass_open) {
    P.now += timing.step_period;
  }
  return P.now;
}

// Keeps real time from start to now out of the counter in real time, and
// restarts the throttle of the faster speeds.
void hide_since(int64_t start) {
  const int64_t t = real_now();
  P.hidden += t - start;
  P.virtual_base = P.now;
  P.real_base = t;
}

// In x10 and x100: sleeps while the simulated time is ahead of the real
// time that far.
void throttle(int64_t t) {
  const double simulated_ns = static_cast<double>(P.now - P.virtual_base) * 1e9 / static_cast<double>(timing.freq);
  const double due_ns = simulated_ns / speed_factors[P.speed] - static_cast<double>(t - P.real_base);
  if (due_ns <= 0) return;
  struct timespec pause = {static_cast<time_t>(due_ns / 1e9), static_cast<long>(std::fmod(due_ns, 1e9))};
  nanosleep(&pause, nullptr);
}

// Reads every waiting key, then draws when the time has come. While a
// single step runs, the keys wait for the stop that follows it: a second
// step key pressed right behind the first is a step, not a pause.
void look(int64_t t) {
  int key;
  while (!P.quit && P.mode != MODE_STEP && (key = next_key()) != ERR) handle_key(key);
  if (t >= P.next_draw || P.full || reclaimed != 0) {
    draw();
    P.next_draw = t + DRAW_NS;
  }
  P.next_look = t + LOOK_NS;
}

// The keyboard of the run loop: 1 (and then ESC) once the user ends the
// run, else 0. In real time it looks at the keyboard on every pass, as the
// platform's keyboard does, so that a pass costs what it costs without the
// panel; the panel's own work (keys, drawing) is kept out of the run's
// time. In virtual time it looks at the real clock every
// VIRTUAL_COUNTDOWN passes, for the throttle, the keys and the drawing.
int panel_key_waiting() {
  if (P.quit) return 1;
  if (P.speed == SPEED_REAL) {
    struct pollfd input = {0, POLLIN, 0};
    const bool key = poll(&input, 1, 0) > 0;
    if (!key && P.now + P.hidden < P.next_draw) return 0;
    const int64_t t = real_now();
    look(t);
    hide_since(t);
    return P.quit ? 1 : 0;
  }
  if (--P.countdown > 0) return 0;
  P.countdown = VIRTUAL_COUNTDOWN;
  const int64_t t = real_now();
  if (P.speed != SPEED_MAX) throttle(t);
  if (t < P.next_look) return 0;
  look(t);
  return P.quit ? 1 : 0;
}

int panel_read_key() { return P.quit ? 27 : -1; }

// Waits with the run stopped before a line until the user lets it go on
// (continue, step, next) or ends it. The time is kept out of the run.
void hold() {
  const int64_t start = real_now();
  draw();
  wtimeout(stdscr, 33);
  while (P.paused && !P.quit) {
    const int key = next_key();
    if (key != ERR) handle_key(key);
    const int64_t t = real_now();
    if (t >= P.next_draw || P.full || reclaimed != 0) {
      draw();
      P.next_draw = t + DRAW_NS;
    }
  }
  nodelay(stdscr, TRUE);
  P.state = "running";
  P.resumed = true;
  hide_since(start);
}

// Whether the run stops before the line at line_pos, and why.
bool stops_here() {
  bool condition_met = false;
  std::string why;
  for (size_t i = 0; i < P.condition_held.size(); i++) {
    const Condition& c = P.options->break_whens[i];
    const bool holds = compare_values(read_variable(c.var_type, c.var_id), c.op, c.value) != 0;
    if (holds && P.condition_held[i] == 0 && !condition_met) {
      condition_met = true;
      why = "paused: " + c.shown;
    }
    P.condition_held[i] = holds ? 1 : 0;
  }
  if (P.pause_requested) {
    P.pause_requested = false;
    stop_here("paused");
    return true;
  }
  if (P.mode == MODE_STEP) {
    stop_here("paused after a step");
    return true;
  }
  if (P.mode == MODE_NEXT && block_depth() <= P.next_depth) {
    stop_here("paused after next");
    return true;
  }
  // A line inside a branch not taken is passed over, not run: its
  // breakpoint waits for a run of the line.
  const bool passed_over = machine.if_sp >= 0 && machine.if_stack[machine.if_sp] == 0;
  const int line = current_line();
  if (!P.resumed && !passed_over && P.breakpoints[static_cast<size_t>(line)] != 0) {
    stop_here("paused: breakpoint at line " + std::to_string(line));
    return true;
  }
  if (condition_met) {
    stop_here(why);
    return true;
  }
  return false;
}

// The step of the run loop: stops first when it must, then runs the line.
// A run ended while stopped runs nothing more: the keyboard then hands the
// loop its ESC in the same pass.
int8_t panel_step() {
  if (!P.quit && stops_here()) hold();
  if (P.quit) return 1;
  const int8_t result = P.saved_step();
  P.steps++;
  P.resumed = false;
  return result;
}

// The output collects in P.output. The screen_released hook writes what
// is not yet written from a signal handler, so the text must never move
// under it: an append that grows the buffer runs with the signals blocked.
void panel_tap(const char* bytes, size_t n) {
  if (P.output.size() + n > P.output.capacity()) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    P.output.reserve(2 * (P.output.size() + n));
    P.output.append(bytes, n);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  } else {
    P.output.append(bytes, n);
  }
}

// Output stopped meanwhile (Ctrl-S, or tcflow) flows again, the modes as
// they were: a terminal stopped by XOFF starts again when IXON is
// cleared, and IXON is then put back. Async-signal-safe.
void resume_output() {
  if (terminal_takes_output()) return;
  tcflow(1, TCOON);
  struct termios modes;
  if (tcgetattr(1, &modes) != 0 || (modes.c_iflag & IXON) == 0) return;
  struct termios without = modes;
  without.c_iflag &= ~static_cast<tcflag_t>(IXON);
  tcsetattr(1, TCSANOW, &without);
  tcsetattr(1, TCSANOW, &modes);
}

// Writes bytes to standard output, whole. Async-signal-safe.
void write_out(const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t written = write(1, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    n -= static_cast<size_t>(written);
  }
}

// The terminal goes back to the shell (a signal that ends the run,
// Ctrl-Z): the normal screen, and below it the output of the run so far,
// so that nothing is lost; after `fg` the rest follows when the panel
// closes.
void on_screen_released() {
  const int saved_errno = errno;
  resume_output();  // nothing here waits for a terminal stopped by Ctrl-S
  write_out(release_bytes, release_length);
  // The panel's modes may not turn line feeds into CR LF; the text does.
  const size_t size = P.output.size();
  char line[512];
  size_t used = 0;
  for (size_t i = output_written; i < size; i++) {
    if (used + 2 > sizeof line) {
      write_out(line, used);
      used = 0;
    }
    if (P.output[i] == '\n') line[used++] = '\r';
    line[used++] = P.output[i];
  }
  write_out(line, used);
  output_written = size;
  errno = saved_errno;
}

void on_screen_reclaimed() { reclaimed = 1; }

void add_capability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  const size_t n = strlen(text);
  if (release_length + n >= sizeof release_bytes) return;
  memcpy(release_bytes + release_length, text, n);
  release_length += n;
}

// Standard error goes to a file while the panel is up (a trace or a
// scenario's report would tear the screen) and is copied out after it.
void hold_stderr() {
  if (isatty(2) != 1) return;
  P.held_stderr = tmpfile();
  if (P.held_stderr == nullptr) return;
  fflush(stderr);
  P.saved_stderr = dup(2);
  if (P.saved_stderr < 0 || dup2(fileno(P.held_stderr), 2) < 0) {
    fclose(P.held_stderr);
    P.held_stderr = nullptr;
  }
}

void release_stderr() {
  if (P.held_stderr == nullptr) return;
  fflush(stderr);
  dup2(P.saved_stderr, 2);
  close(P.saved_stderr);
  P.saved_stderr = -1;
  rewind(P.held_stderr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, P.held_stderr)) > 0) fwrite(buffer, 1, n, stderr);
  fflush(stderr);
  fclose(P.held_stderr);
  P.held_stderr = nullptr;
}

void open_panel(const Options& options, const char* text) {
  P = Panel();
  P.options = &options;
  P.output.reserve(1 << 16);
  output_written = 0;
  const std::string path = options.words.empty() ? "" : options.words[0];
  P.file_name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  number_lines(text, machine.code_size);
  find_lines(text, machine.code_size);
  P.breakpoints.assign(static_cast<size_t>(line_count()) + 2, 0);
  for (const int line : options.breaks) {
    if (line <= line_count()) {
      P.breakpoints[static_cast<size_t>(line)] = 1;
    } else {
      fprintf(stderr, "basic: --break=%d: the program has %d lines\n", line, line_count());
    }
  }
  P.condition_held.assign(options.break_whens.size(), 0);
  build_cells();

  out_flush();
  fflush(stderr);
  hold_stderr();
  P.screen = newterm(nullptr, stdout, stdin);
  if (P.screen == nullptr) {
    release_stderr();
    fprintf(stderr, "basic: --panel: the terminal cannot be driven\n");
    P.quit = true;  // the run ends at once, as at ESC
  } else {
    set_term(P.screen);
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // The arrows in both cursor-key modes of the terminal, whichever is on.
    define_key("\033[A", KEY_UP);
    define_key("\033[B", KEY_DOWN);
    define_key("\033[C", KEY_RIGHT);
    define_key("\033[D", KEY_LEFT);
    define_key("\033OA", KEY_UP);
    define_key("\033OB", KEY_DOWN);
    define_key("\033OC", KEY_RIGHT);
    define_key("\033OD", KEY_LEFT);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    release_length = 0;
    add_capability("sgr0");
    add_capability("cnorm");
    add_capability("rmkx");
    add_capability("rmcup");
    screen_reclaimed = on_screen_reclaimed;
    screen_released = on_screen_released;
  }

  P.saved_host = host;
  P.saved_step = run_step;
  P.saved_file = console.file;
  console.file = nullptr;
  listen_console(panel_tap);
  host.counter = panel_counter;
  host.key_waiting = panel_key_waiting;
  host.read_key = panel_read_key;
  run_step = panel_step;
  P.speed = options.fast ? SPEED_MAX : SPEED_REAL;
  P.now = 0;
  P.hidden = real_now();
  set_speed(P.speed);
  P.full = true;
  if (P.screen != nullptr) draw();
}

const char* end_words(RunEnd end) {
  switch (end) {
    case RUN_END: return "ended: END";
    case RUN_ERROR: return "ended: run-time error";
    case RUN_STOPPED: return "ended: time limit";
    case RUN_ESC: return "ended: ESC";
  }
  return "ended";
}

void close_panel(RunEnd end, bool pauses) {
  if (P.screen != nullptr) {
    // The terminal as found: output stopped by Ctrl-S meanwhile flows
    // again, so that the last screen and the way out are written.
    if (end == RUN_ESC || !pauses) resume_output();
    P.state = end_words(end);
    if (end != RUN_ESC && pauses) {
      P.state += " - press a key to close the panel";
      P.paused = true;
      P.full = true;
      draw();
      wtimeout(stdscr, 100);
      for (;;) {
        const int key = next_key();
        if (key == KEY_RESIZE) P.full = true;
        else if (key != ERR) break;
        if (P.full || reclaimed != 0) draw();
      }
      resume_output();
    } else {
      draw();
    }
    screen_released = nullptr;
    screen_reclaimed = nullptr;
    endwin();
    delscreen(P.screen);
    P.screen = nullptr;
  }
  host = P.saved_host;
  run_step = P.saved_step;
  unlisten_console(panel_tap);
  console.file = P.saved_file;
  release_stderr();
  if (console.file != nullptr && P.output.size() > output_written) {
    fwrite(P.output.data() + output_written, 1, P.output.size() - output_written, console.file);
    fflush(console.file);
  }
  P.output.clear();
  output_written = 0;
}

}  // namespace

PanelView panel() {
  PanelView view;
  view.unusable = panel_unusable;
  view.open = open_panel;
  view.close = close_panel;
  return view;
}

}  // namespace basic
