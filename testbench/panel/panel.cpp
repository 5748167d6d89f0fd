// The panel: the run seen and driven from the terminal. It replaces, for
// the run, the step the run loop calls (to stop before a line), the host's
// counter (speeds, and the time the panel itself takes kept out of the
// simulated time) and keyboard (the panel reads the keys; ESC and q hand
// the loop an ESC), and takes the console output through the tap. The
// screen is drawn at most 30 times a second, cell by cell where something
// changed.
#include "panel.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar.h"
#include "console.h"
#include "exec.h"
#include "host.h"
#include "lines.h"
#include "names.h"
#include "observe.h"
#include "points.h"
#include "run_loop.h"
#include "state.h"

namespace basic {

namespace {

// ---- Layout ----

constexpr int MIN_COLS = 106;     // the widest row: the event dates
constexpr int MIN_ROWS = 28;      // the device, four lines of each pane, the help
constexpr int LABEL_WIDTH = 7;    // the row labels before the cells
constexpr int STATUS_ROW = 0;     // file, clock, speed, state, line, steps
constexpr int HEADER_ROW = 1;     // the numbers over the lamps
constexpr int INFO_ROW = 15;      // the point under the cursor, the entry, messages
constexpr int TITLE_ROW = 16;     // the titles of the two panes
constexpr int PANES_TOP = 17;     // first row of the program and output panes
constexpr int PROGRAM_WIDTH = 52; // columns of the program pane; the output pane follows after one

enum CellStyle : int8_t {
  STYLE_LAMP,    // a relay: '.' off, '#' on, '+' another value
  STYLE_SWITCH,  // an input: as a lamp
  STYLE_NUMBER,  // a value
  STYLE_TIME,    // seconds since midnight as hh:mm:ss
  STYLE_DATE,    // days since 1970 as mm/dd/yyyy
};

// One family of cells: the elements of one array of the point table that
// a name reaches, per_row to a row from (row, col), width columns each.
struct Family {
  const char* prefix;  // the array's prefix in point_arrays
  const char* label;   // shown before the first row
  const char* label2;  // shown before the second row, if any
  int8_t row;
  int8_t col;
  int8_t per_row;
  int8_t width;
  CellStyle style;
};

// TABLE: the device as the panel shows it; every prefix is one of
// point_arrays (state/points.cpp), and the rows fit MIN_COLS.
constexpr Family families[] = {
    {"relay", "relay", "", 2, LABEL_WIDTH, 20, 3, STYLE_LAMP},
    {"rmt_relay", "rmt", "", 3, LABEL_WIDTH, 20, 3, STYLE_LAMP},
    {"input", "input", "", 4, LABEL_WIDTH, 20, 3, STYLE_SWITCH},
    {"temp", "temp", " 11-20", 5, LABEL_WIDTH, 10, 9, STYLE_NUMBER},
    {"ana", "ana", " 11-20", 7, LABEL_WIDTH, 10, 9, STYLE_NUMBER},
    {"count", "count", " 11-20", 9, LABEL_WIDTH, 10, 9, STYLE_NUMBER},
    {"t", "t0-t4", "", 11, LABEL_WIDTH, 5, 9, STYLE_NUMBER},
    {"extvar", "extvar", "", 11, LABEL_WIDTH * 2 + 45, 5, 9, STYLE_NUMBER},
    {"", "a-j", "", 12, LABEL_WIDTH, 10, 9, STYLE_NUMBER},
    {"et", "et1-9", "", 13, LABEL_WIDTH, 9, 9, STYLE_TIME},
    {"ed", "ed1-9", "", 14, LABEL_WIDTH, 9, 11, STYLE_DATE},
};

constexpr int CELL_LIMIT = 160;  // cells of all families (158)
constexpr int SHOWN_LENGTH = 16; // characters of a cell's text, with the NUL

struct Cell {
  int8_t var_type;  // VT_* of the point
  int8_t var_id;    // its index within the kind
  int8_t row;       // screen row
  int8_t col;       // screen column of the cell's first character
  int8_t width;     // columns of the cell
  CellStyle style;
};

// The speeds, in the order in which `f` cycles them. TABLE: speed_names
// and speed_factors have one entry per speed, in this order.
enum Speed : int8_t { SPEED_REAL, SPEED_X10, SPEED_X100, SPEED_MAX };
constexpr const char* speed_names[] = {"real time", "x10", "x100", "as fast as possible"};
constexpr int speed_factors[] = {1, 10, 100, 0};  // simulated seconds per real second; 0 unthrottled
static_assert(sizeof speed_names / sizeof speed_names[0] == SPEED_MAX + 1);
static_assert(sizeof speed_factors / sizeof speed_factors[0] == SPEED_MAX + 1);

// What the run does after the panel lets it go on.
enum Mode : int8_t {
  MODE_RUN,   // until a breakpoint, a condition or a pause
  MODE_STEP,  // one line, then stop
  MODE_NEXT,  // until a line no deeper in blocks than the line it left
};

constexpr int64_t LOOK_NS = 1000000;    // virtual time: the keyboard is read at most 1000 times a second
constexpr int64_t DRAW_NS = 33333334;   // the screen is drawn at most 30 times a second
constexpr int VIRTUAL_COUNTDOWN = 64;   // passes between two readings of the real clock in virtual time

constexpr const char* HELP_TEXT =
    "arrows Space + - 0-9 Enter: points | p pause  s step  n next  b break  f speed  : command  q quit";

// ---- The panel's state (one run at a time) ----

struct Panel {
  const Options* options = nullptr;           // the run's options (breakpoints, conditions, --fast)
  SCREEN* screen = nullptr;                   // the terminal as ncurses drives it; nullptr when it could not
  std::string file_name;                      // the program's file, as shown
  Host saved_host{};                          // the host before the panel
  int8_t (*saved_step)() = nullptr;           // the step before the panel (step, or the trace's)
  void (*chained_tap)(const char*, size_t) = nullptr;  // the tap before the panel's
  FILE* saved_file = nullptr;                 // the console file before the panel
  std::string output;                         // the whole console output of the run
  int saved_stderr = -1;                      // standard error while it is kept in held_stderr
  FILE* held_stderr = nullptr;                // what was written to standard error during the panel

  // Time.
  Speed speed = SPEED_REAL;
  int64_t now = 0;           // the counter's latest reading
  bool pass_open = false;    // the latest reading began a pass (the next one ends it)
  int64_t hidden = 0;        // real time kept out of the counter (the panel's own, the pauses)
  int64_t virtual_base = 0;  // the counter when the throttle last started counting
  int64_t real_base = 0;     // the real clock then
  int countdown = 1;         // passes until the next reading of the real clock
  int64_t next_look = 0;     // real clock of the next keyboard reading
  int64_t next_draw = 0;     // real clock of the next drawing

  // Control.
  bool paused = false;           // the run is held before a line
  bool pause_requested = false;  // stop before the next line
  bool quit = false;             // the run ends as at ESC
  bool resumed = false;          // the line about to run is the one the panel stopped at
  Mode mode = MODE_RUN;          // what a run let go on does
  int next_depth = 0;            // MODE_NEXT: the block depth it left
  std::vector<uint8_t> breakpoints;   // by editor line; 1 marks one
  std::vector<uint8_t> condition_held;  // per --break-when: it held at the last look
  int breakpoint_version = 0;    // changes with the breakpoints, for drawing
  uint64_t steps = 0;            // steps run
  std::string state = "running"; // shown in the status row

  // Keys.
  int cursor = 0;        // index into cells
  bool entering = false; // a value is being typed for the cell under the cursor
  std::string entry;     // the digits typed so far
  bool commanding = false;  // the command line is open
  std::string command;   // what is typed on it so far
  std::string message;   // the latest action's result

  // The program's editor lines.
  std::vector<int> line_starts;  // text position of each editor line (index 0: line 1)
  int program_top = 1;           // first editor line in the pane

  // The screen as drawn.
  Cell cells[CELL_LIMIT];          // every point shown, in the order of families
  int cell_count = 0;              // cells in use
  char cell_shown[CELL_LIMIT][SHOWN_LENGTH];  // the text each cell shows now
  int8_t cell_marked[CELL_LIMIT];  // drawn with the cursor on it
  std::string status_shown, info_shown, help_shown;  // the three text rows as shown
  std::string expectations_shown;  // the expectations' states as shown, one digit each
  int program_line_shown = -1;     // the marked line of the program pane as shown
  int program_top_shown = -1;      // its first line as shown
  int breakpoints_shown = -1;      // breakpoint_version as shown
  size_t output_shown = static_cast<size_t>(-1);  // bytes of output the output pane shows
  bool full = true;  // the next drawing draws everything
};

Panel P;

// The terminal came back after a stop (set by the screen_reclaimed hook).
volatile sig_atomic_t reclaimed = 0;

// Bytes of P.output already written to standard output (by the
// screen_released hook, at a stop).
volatile size_t output_written = 0;

// Bytes that give the screen back (attributes, cursor, keypad, the
// alternate screen), written by the screen_released hook.
char release_bytes[256];
size_t release_length = 0;

int64_t real_now() { return platform_host.counter(); }

// ---- Time: the counter and the speeds ----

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

void set_speed(Speed speed) {
  if (speed == SPEED_REAL && P.speed != SPEED_REAL) P.hidden = real_now() - P.now;
  P.speed = speed;
  P.virtual_base = P.now;
  P.real_base = real_now();
  P.countdown = 1;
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

// ---- The program's lines ----

void find_lines(const char* text, int size) {
  P.line_starts.clear();
  P.line_starts.push_back(0);
  for (int i = 0; i < size; i++) {
    const bool ends = text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n'));
    if (ends && i + 1 < size) P.line_starts.push_back(i + 1);
  }
}

int line_count() { return static_cast<int>(P.line_starts.size()); }

int current_line() { return editor_line(machine.line_pos); }

// The depth of the open blocks (the four stacks together).
int block_depth() { return machine.call_sp + machine.if_sp + machine.for_sp + machine.do_sp; }

// ---- Actions (keys and commands) ----

std::string cell_name(const Cell& cell) { return point_name(cell.var_type, cell.var_id); }

// A value as the info row shows it: exact.
std::string exact(float value) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  if (strtof(text, nullptr) == value) snprintf(text, sizeof text, "%g", static_cast<double>(value));
  if (strtof(text, nullptr) != value) snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Stores a value as LET does and says so. The observers of the run see
// what the clock and the timers did before as the run loop's, and the
// store as the panel's.
void store(int8_t var_type, int8_t var_id, float value) {
  const std::string name = point_name(var_type, var_id);
  note_changes(CAUSE_TIME);
  const int8_t stored = store_variable(var_type, var_id, value);
  note_changes(CAUSE_PANEL);
  if (stored != 1) {
    P.message = name + " cannot be set";
    return;
  }
  P.message = "set " + name + " = " + exact(read_variable(var_type, var_id));
}

void stop_here(const std::string& why) {
  P.paused = true;
  P.mode = MODE_RUN;
  P.state = why;
}

void do_pause() {
  if (!P.paused) P.pause_requested = true;
}

void do_continue() {
  if (!P.paused) return;
  P.paused = false;
  P.mode = MODE_RUN;
}

void do_step() {
  if (!P.paused) {
    P.pause_requested = true;
    return;
  }
  P.paused = false;
  P.mode = MODE_STEP;
}

void do_next() {
  if (!P.paused) {
    P.pause_requested = true;
    return;
  }
  P.paused = false;
  P.mode = MODE_NEXT;
  P.next_depth = block_depth();
}

void do_quit() { P.quit = true; }

void set_breakpoint(int line, bool on) {
  if (line < 1 || line > line_count()) {
    P.message = "no line " + std::to_string(line) + " (the program has " + std::to_string(line_count()) + ")";
    return;
  }
  P.breakpoints[static_cast<size_t>(line)] = on ? 1 : 0;
  P.breakpoint_version++;
  P.message = std::string(on ? "breakpoint at line " : "no breakpoint at line ") + std::to_string(line);
}

// The words of a command, split at blanks.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') pos++;
    const size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') pos++;
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

// A line number word; 0 when it is not one.
int line_word(const std::string& word) {
  char* end = nullptr;
  const long n = strtol(word.c_str(), &end, 10);
  if (word.empty() || *end != '\0' || n < 1 || n > 1000000) return 0;
  return static_cast<int>(n);
}

// TABLE: the speeds as the command `speed` takes them, in step with Speed.
bool speed_word(std::string word, Speed& speed) {
  if (word.rfind("\xc3\x97", 0) == 0) word = "x" + word.substr(2);  // the multiplication sign
  if (word == "real" || word == "1" || word == "x1") speed = SPEED_REAL;
  else if (word == "x10" || word == "X10" || word == "10") speed = SPEED_X10;
  else if (word == "x100" || word == "X100" || word == "100") speed = SPEED_X100;
  else if (word == "max" || word == "fast") speed = SPEED_MAX;
  else return false;
  return true;
}

void run_command(const std::string& text) {
  const std::vector<std::string> words = words_of(text);
  P.message.clear();
  if (words.empty()) return;
  const std::string& verb = words[0];
  if (verb == "set") {
    Condition assignment;
    std::string why;
    const std::string rest = text.substr(text.find("set") + 3);
    if (!parse_condition(rest, assignment, why) || assignment.op != CMP_EQ) {
      P.message = why.empty() ? "expected set NAME = VALUE" : "set: " + why;
      return;
    }
    store(assignment.var_type, assignment.var_id, assignment.value);
  } else if (verb == "break" || verb == "clear") {
    const int line = words.size() > 1 ? line_word(words[1]) : current_line();
    if (line == 0) {
      P.message = verb + ": '" + words[1] + "' is not a line number";
      return;
    }
    set_breakpoint(line, verb == "break");
  } else if (verb == "step" || verb == "s") {
    do_step();
  } else if (verb == "next" || verb == "n") {
    do_next();
  } else if (verb == "continue" || verb == "c") {
    do_continue();
  } else if (verb == "pause" || verb == "p") {
    do_pause();
  } else if (verb == "speed") {
    Speed speed;
    if (words.size() < 2 || !speed_word(words[1], speed)) {
      P.message = "speed: real, x10, x100 or max";
      return;
    }
    set_speed(speed);
  } else if (verb == "quit" || verb == "q") {
    do_quit();
  } else {
    P.message = "unknown command '" + verb + "' (set, break, clear, step, next, continue, pause, speed, quit)";
  }
}

// The cell in the next row up (direction -1) or down (+1) nearest in
// column; the same cell when there is none.
int cell_beside(int from, int direction) {
  const Cell& here = P.cells[from];
  int best = from;
  int best_row = direction < 0 ? -1 : 1000;
  int best_distance = 1000;
  for (int i = 0; i < P.cell_count; i++) {
    const Cell& c = P.cells[i];
    const bool beyond = direction < 0 ? c.row < here.row : c.row > here.row;
    if (!beyond) continue;
    const bool nearer_row = direction < 0 ? c.row > best_row : c.row < best_row;
    const int distance = abs(c.col - here.col);
    if (nearer_row || (c.row == best_row && distance < best_distance)) {
      best = i;
      best_row = c.row;
      best_distance = distance;
    }
  }
  return best;
}

void step_value(float amount) {
  const Cell& cell = P.cells[P.cursor];
  store(cell.var_type, cell.var_id, read_variable(cell.var_type, cell.var_id) + amount);
}

bool is_enter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER; }
bool is_backspace(int key) { return key == KEY_BACKSPACE || key == 127 || key == 8; }

void handle_key(int key) {
  if (key == KEY_RESIZE || key == 12) {  // a resize, Ctrl-L
    P.full = true;
    return;
  }
  if (P.commanding) {
    if (key == 27) {
      P.commanding = false;
    } else if (is_enter(key)) {
      P.commanding = false;
      run_command(P.command);
    } else if (is_backspace(key)) {
      if (!P.command.empty()) P.command.pop_back();
    } else if (key >= 32 && key < 256 && key != 127 && P.command.size() < 200) {
      P.command += static_cast<char>(key);
    }
    return;
  }
  if (P.entering) {
    if (key == 27) {
      P.entering = false;
      return;
    }
    if (is_enter(key)) {
      P.entering = false;
      char* end = nullptr;
      const float value = strtof(P.entry.c_str(), &end);
      if (end == P.entry.c_str() || *end != '\0') {
        P.message = "'" + P.entry + "' is not a number";
        return;
      }
      store(P.cells[P.cursor].var_type, P.cells[P.cursor].var_id, value);
      return;
    }
    if (is_backspace(key)) {
      if (!P.entry.empty()) P.entry.pop_back();
      if (P.entry.empty()) P.entering = false;
      return;
    }
    if (((key >= '0' && key <= '9') || key == '.') && P.entry.size() < 14) P.entry += static_cast<char>(key);
    return;
  }
  if ((key >= '0' && key <= '9') || key == '.') {
    P.entering = true;
    P.entry = std::string(1, static_cast<char>(key));
    return;
  }
  const Cell& cell = P.cells[P.cursor];
  switch (key) {
    case KEY_LEFT: P.cursor = P.cursor > 0 ? P.cursor - 1 : P.cursor; break;
    case KEY_RIGHT: P.cursor = P.cursor + 1 < P.cell_count ? P.cursor + 1 : P.cursor; break;
    case KEY_UP: P.cursor = cell_beside(P.cursor, -1); break;
    case KEY_DOWN: P.cursor = cell_beside(P.cursor, 1); break;
    case ' ':
      if (cell.style == STYLE_LAMP || cell.style == STYLE_SWITCH) {
        store(cell.var_type, cell.var_id, read_variable(cell.var_type, cell.var_id) == 0.0f ? 1.0f : 0.0f);
      } else {
        P.message = "Space toggles relays and inputs; +/- step, digits and Enter set";
      }
      break;
    case '+':
    case '=': step_value(1.0f); break;
    case '-': step_value(-1.0f); break;
    case KEY_SR: step_value(10.0f); break;
    case KEY_SF: step_value(-10.0f); break;
    case 'p':
      if (P.paused) do_continue();
      else do_pause();
      break;
    case 's': do_step(); break;
    case 'n': do_next(); break;
    case 'b': {
      const int line = current_line();
      set_breakpoint(line, P.breakpoints[static_cast<size_t>(line)] == 0);
      break;
    }
    case 'f': set_speed(static_cast<Speed>((P.speed + 1) % 4)); break;
    case ':':
      P.commanding = true;
      P.command.clear();
      break;
    case 'q':
    case 27: do_quit(); break;
    default: break;
  }
}

// ---- Drawing ----

// Writes text at (y, x), cut at the screen's right edge; nothing below it.
void put(int y, int x, const char* text, int attributes = 0) {
  if (y < 0 || y >= LINES || x >= COLS) return;
  const int room = COLS - x;
  attrset(attributes);
  mvaddnstr(y, x, text, room);
  attrset(A_NORMAL);
}

// Fills text to width with blanks, so that a shorter text covers a longer one.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  else text.resize(width);
  return text;
}

void format_number(double value, int width, char* out, size_t size) {
  if (value == std::floor(value) && std::fabs(value) < 1e8) {
    snprintf(out, size, "%.0f", value);
  } else {
    snprintf(out, size, "%.6g", value);
  }
  if (static_cast<int>(strlen(out)) > width) snprintf(out, size, "%.2e", value);
}

// The text of a cell, right-aligned in its width less one blank.
void format_cell(const Cell& cell, char (&out)[SHOWN_LENGTH]) {
  const float value = read_variable(cell.var_type, cell.var_id);
  const double v = static_cast<double>(value);
  char text[SHOWN_LENGTH] = "";
  switch (cell.style) {
    case STYLE_LAMP:
    case STYLE_SWITCH: snprintf(text, sizeof text, "%s", value == 0.0f ? "." : value == 1.0f ? "#" : "+"); break;
    case STYLE_NUMBER: format_number(v, cell.width - 1, text, sizeof text); break;
    case STYLE_TIME:
      if (v >= 0 && v < 86400 && v == std::floor(v)) {
        const int s = static_cast<int>(v);
        snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      } else {
        format_number(v, cell.width - 1, text, sizeof text);
      }
      break;
    case STYLE_DATE:
      if (v >= 0 && v <= 49710 && v == std::floor(v)) {
        CalendarTime tm;
        seconds_to_calendar(static_cast<uint32_t>(v) * 86400u, tm);
        snprintf(text, sizeof text, "%02d/%02d/%04d", tm.month, tm.day, 1970 + tm.year);
      } else {
        format_number(v, cell.width - 1, text, sizeof text);
      }
      break;
  }
  char line[64];
  snprintf(line, sizeof line, "%*s ", cell.width - 1, text);
  line[SHOWN_LENGTH - 1] = '\0';  // the widest cell (11) fits
  memcpy(out, line, SHOWN_LENGTH);
}

std::string clock_text() {
  CalendarTime tm;
  seconds_to_calendar(clock, tm);
  char text[32];
  snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", tm.month, tm.day, 1970 + tm.year, tm.hours,
           tm.minutes, tm.seconds);
  return text;
}

void draw_labels() {
  char header[8];
  for (int i = 0; i < 20; i++) {
    snprintf(header, sizeof header, "%2d", i + 1);
    put(HEADER_ROW, LABEL_WIDTH + 3 * i, header);
  }
  for (const Family& f : families) {
    put(f.row, f.col - LABEL_WIDTH, f.label);
    if (f.label2[0] != '\0') put(f.row + 1, f.col - LABEL_WIDTH, f.label2);
  }
  std::string left = "-- program ";
  left.append(static_cast<size_t>(PROGRAM_WIDTH) - left.size(), '-');
  put(TITLE_ROW, 0, left.c_str());
  std::string right = "-- console output ";
  if (COLS > PROGRAM_WIDTH + 1 + static_cast<int>(right.size())) {
    right.append(static_cast<size_t>(COLS - PROGRAM_WIDTH - 1) - right.size(), '-');
  }
  put(TITLE_ROW, PROGRAM_WIDTH + 1, right.c_str());
}

void draw_cells() {
  for (int i = 0; i < P.cell_count; i++) {
    const Cell& cell = P.cells[i];
    char text[SHOWN_LENGTH];
    format_cell(cell, text);
    const int8_t marked = i == P.cursor ? 1 : 0;
    if (!P.full && marked == P.cell_marked[i] && strcmp(text, P.cell_shown[i]) == 0) continue;
    memcpy(P.cell_shown[i], text, sizeof text);
    P.cell_marked[i] = marked;
    const bool lit = (cell.style == STYLE_LAMP || cell.style == STYLE_SWITCH) && text[cell.width - 2] != '.';
    // The text less its blank, so that the cursor marks the value only.
    text[cell.width - 1] = '\0';
    put(cell.row, cell.col, text, (marked != 0 ? A_REVERSE : 0) | (lit ? A_BOLD : 0));
  }
}

void draw_row(int row, const std::string& text, std::string& shown, int attributes) {
  const std::string line = padded(text, static_cast<size_t>(COLS > 0 ? COLS : 1));
  if (!P.full && line == shown) return;
  shown = line;
  put(row, 0, line.c_str(), attributes);
}

std::string status_text() {
  std::string text = " " + P.file_name + " | " + clock_text() + " | " + speed_names[P.speed] + " | " + P.state +
                     " | line " + std::to_string(current_line()) + " | " + std::to_string(P.steps) + " steps";
  return text;
}

std::string info_text() {
  const Cell& cell = P.cells[P.cursor];
  const std::string name = cell_name(cell);
  if (P.entering) return " " + name + " := " + P.entry + "_   (Enter sets, ESC cancels)";
  std::string text = " " + name + " = " + exact(read_variable(cell.var_type, cell.var_id));
  if (!P.message.empty()) text += "   " + P.message;
  return text;
}

std::string help_text() {
  if (P.commanding) return ":" + P.command + "_";
  if (COLS < MIN_COLS || LINES < MIN_ROWS) {
    return "terminal " + std::to_string(COLS) + "x" + std::to_string(LINES) + " is smaller than the panel's " +
           std::to_string(MIN_COLS) + "x" + std::to_string(MIN_ROWS) + ": showing what fits";
  }
  return HELP_TEXT;
}

// Rows of each pane.
int pane_rows() { return LINES - 1 - PANES_TOP; }

void draw_program() {
  const int rows = pane_rows();
  if (rows <= 0) return;
  const int line = current_line();
  if (line < P.program_top || line >= P.program_top + rows) {
    P.program_top = line - rows / 3;
    if (P.program_top < 1) P.program_top = 1;
  }
  if (!P.full && line == P.program_line_shown && P.program_top == P.program_top_shown &&
      P.breakpoint_version == P.breakpoints_shown) {
    return;
  }
  P.program_line_shown = line;
  P.program_top_shown = P.program_top;
  P.breakpoints_shown = P.breakpoint_version;
  for (int r = 0; r < rows; r++) {
    const int n = P.program_top + r;
    std::string text;
    if (n <= line_count()) {
      char head[16];
      snprintf(head, sizeof head, "%c%c%4d ", n == line ? '>' : ' ',
               P.breakpoints[static_cast<size_t>(n)] != 0 ? '*' : ' ', n);
      text = head;
      for (int i = P.line_starts[static_cast<size_t>(n - 1)];
           i < machine.code_size && machine.code[i] != '\n' && machine.code[i] != '\r'; i++) {
        const char c = machine.code[i];
        text += c == '\t' ? ' ' : (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
      }
    }
    put(PANES_TOP + r, 0, padded(text, PROGRAM_WIDTH).c_str(), n == line ? A_BOLD : 0);
  }
}

// The scenario's expectations with their states (failed first, then
// pending, then passed), on at most a third of the output pane's rows
// from its top; returns the rows taken.
int draw_expectations(int x, int width, int rows) {
  constexpr int MOST = 200;  // expectations looked at
  std::string states;
  ExpectationInfo info;
  while (static_cast<int>(states.size()) < MOST && scenario_expectation(static_cast<int>(states.size()), info)) {
    states += static_cast<char>('0' + info.state);
  }
  if (states.empty() || rows < 6) return 0;
  const int shown = std::min(static_cast<int>(states.size()), rows / 3 - 1);
  if (!P.full && states == P.expectations_shown) return shown + 1;
  P.expectations_shown = states;
  int counts[4] = {0, 0, 0, 0};
  for (char state : states) counts[state - '0']++;
  const std::string head = "-- expectations: " + std::to_string(counts[EXPECTATION_PASSED]) + " passed, " +
                           std::to_string(counts[EXPECTATION_FAILED] + counts[EXPECTATION_NOT_REACHED]) + " failed, " +
                           std::to_string(counts[EXPECTATION_PENDING]) + " pending ";
  put(PANES_TOP, x, padded(head + std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(head.size()))), '-'),
                           static_cast<size_t>(width)).c_str(), A_BOLD);
  int row = 0;
  for (const char* order = "3201"; *order != '\0' && row < shown; order++) {
    for (int i = 0; i < static_cast<int>(states.size()) && row < shown; i++) {
      if (states[static_cast<size_t>(i)] != *order || !scenario_expectation(i, info)) continue;
      static const char* const words[] = {"pending", "PASSED ", "FAILED ", "MISSED "};
      const std::string text = std::string(words[info.state & 3]) + " " + info.place + " " + info.shown;
      put(PANES_TOP + 1 + row++, x, padded(text, static_cast<size_t>(width)).c_str(),
          info.state == EXPECTATION_FAILED || info.state == EXPECTATION_NOT_REACHED ? A_REVERSE : 0);
    }
  }
  return shown + 1;
}

void draw_output() {
  int rows = pane_rows();
  const int x = PROGRAM_WIDTH + 1;
  const int width = COLS - x;
  if (rows <= 0 || width <= 0) return;
  const int taken = draw_expectations(x, width, rows);
  rows -= taken;
  if (!P.full && P.output.size() == P.output_shown) return;
  P.output_shown = P.output.size();
  // The last rows lines, long lines wrapped, from the end of the output.
  const size_t from = P.output.size() > 65536 ? P.output.size() - 65536 : 0;
  std::vector<std::string> lines(1);
  for (size_t i = from; i < P.output.size(); i++) {
    const char c = P.output[i];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < P.output.size() && P.output[i + 1] == '\n') i++;
      lines.emplace_back();
      continue;
    }
    if (static_cast<int>(lines.back().size()) >= width) lines.emplace_back();
    lines.back() += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
  }
  const size_t first = lines.size() > static_cast<size_t>(rows) ? lines.size() - static_cast<size_t>(rows) : 0;
  for (int r = 0; r < rows; r++) {
    const size_t i = first + static_cast<size_t>(r);
    put(PANES_TOP + taken + r, x, padded(i < lines.size() ? lines[i] : "", static_cast<size_t>(width)).c_str());
  }
}

// Writes a capability of the terminal, if it has it, with putp: to
// standard output's stdio buffer, which the caller flushes.
void put_capability(const char* name) {
  const char* text = tigetstr(name);
  if (text != nullptr && text != reinterpret_cast<const char*>(-1)) putp(text);
}

// Back from a stop: curses mode again, everything redrawn. The
// screen_released hook gave the screen back at the stop and the shell has
// written below the run's output since, so nothing may leave the screen
// again here: endwin would write its way out a second time on the shell's
// screen (the cursor to the last row, rmcup back to where the alternate
// screen was first entered), and the alternate screen entered next would
// keep that place, so that whatever follows the panel at its close would
// overwrite the shell's lines. Curses mode is therefore put back by hand:
// the modes, the alternate screen and its scrolling region, the keypad,
// the hidden cursor, and a screen curses clears and draws whole.
void reclaim_screen() {
  put_capability("smcup");
  const char* region = tigetstr("csr");
  if (region != nullptr && region != reinterpret_cast<const char*>(-1)) putp(tiparm(region, 0, LINES - 1));
  put_capability("civis");
  fflush(stdout);
  reset_prog_mode();
  keypad(stdscr, TRUE);  // at once, not at the next read of a key
  clearok(curscr, TRUE);
}

void draw() {
  if (reclaimed != 0) {
    reclaimed = 0;
    reclaim_screen();
    P.full = true;
  }
  if (P.full) {
    erase();
    draw_labels();
  }
  draw_row(STATUS_ROW, status_text(), P.status_shown, A_REVERSE);
  draw_cells();
  draw_row(INFO_ROW, info_text(), P.info_shown, 0);
  draw_program();
  draw_output();
  draw_row(LINES - 1, help_text(), P.help_shown, 0);
  P.full = false;
  refresh();
}

// Reads every waiting key, then draws when the time has come.
void look(int64_t t) {
  int key;
  while (!P.quit && (key = getch()) != ERR) handle_key(key);
  if (t >= P.next_draw || P.full || reclaimed != 0) {
    draw();
    P.next_draw = t + DRAW_NS;
  }
  P.next_look = t + LOOK_NS;
}

// ---- The hooks in the run ----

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
    const int key = getch();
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
  if (P.chained_tap != nullptr) P.chained_tap(bytes, n);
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

void build_cells() {
  P.cell_count = 0;
  for (const Family& f : families) {
    for (const PointArray& array : point_arrays) {
      if (strcmp(array.prefix, f.prefix) != 0) continue;
      for (int i = 0; i < array.named && P.cell_count < CELL_LIMIT; i++) {
        Cell& cell = P.cells[P.cell_count++];
        cell.var_type = array.var_type;
        cell.var_id = static_cast<int8_t>(array.first_id + i);
        cell.row = static_cast<int8_t>(f.row + i / f.per_row);
        cell.col = static_cast<int8_t>(f.col + (i % f.per_row) * f.width);
        cell.width = f.width;
        cell.style = f.style;
      }
    }
  }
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
  P.chained_tap = console.tap;
  console.file = nullptr;
  console.tap = panel_tap;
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
    P.state = end_words(end);
    if (end != RUN_ESC && pauses) {
      P.state += " - press a key to close the panel";
      P.paused = true;
      P.full = true;
      draw();
      wtimeout(stdscr, 100);
      for (;;) {
        const int key = getch();
        if (key == KEY_RESIZE) P.full = true;
        else if (key != ERR) break;
        if (P.full || reclaimed != 0) draw();
      }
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
  if (console.tap == panel_tap) console.tap = P.chained_tap;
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
