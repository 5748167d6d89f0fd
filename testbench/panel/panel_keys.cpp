/*
 * Turns keystrokes and typed command lines into changes of the shared state P and, through store,
 * of the device's variables. handle_key sends a key to the open command line first, then to an
 * open value entry, and only then treats it as a shortcut. The shortcuts and run_command end in
 * the same small helpers, so a rule kept there holds for both. Pausing, stepping and quitting only
 * set fields of P; no line of the program is run from here.
 */
#include "panel_keys.h"

#include <curses.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exec/exec.h"
#include "testbench/names.h"
#include "testbench/records/observe.h"
#include "panel_state.h"
#include "testbench/scenario/language.h"
#include "state/state.h"

namespace basic::panel_parts {

namespace {

// Stores a value as LET does and says so. The observers of the run see
// what the clock and the timers did before as the run loop's, and the
// store as the panel's.
void store(int8_t var_type, int8_t var_id, float value) {
  const std::string name = point_name(var_type, var_id);
  note_changes(CAUSE_TIME);
  const int8_t stored = store_variable(var_type, var_id, value);
  note_changes(CAUSE_PANEL);
  // store_variable answers 1 when it took the value; any other answer is told as a refusal.
  if (stored != 1) {
    P.message = name + " cannot be set";
    return;
  }
  // The value is read back, not echoed, so the message tells what the variable holds after the
  // store.
  P.message = "set " + name + " = " + exact(read_variable(var_type, var_id));
}

}  // namespace

// Puts mode back to MODE_RUN, so a finished step or next does not carry over; let_go sets the mode
// anew.
void stop_here(const std::string& why) {
  P.paused = true;
  P.mode = MODE_RUN;
  P.state = why;
}

namespace {

// Only asks; the run counts as held once stop_here has set paused. A held run gets no request,
// since do_continue and let_go would leave it standing.
void do_pause() {
  if (!P.paused) P.pause_requested = true;
}

// Does nothing while the run goes on, so it neither withdraws a pause already asked for nor
// changes the mode.
void do_continue() {
  if (!P.paused) return;
  P.paused = false;
  P.mode = MODE_RUN;
}

// Lets a held run go on in mode; a running one is asked to pause first
// (false).
bool let_go(Mode mode) {
  if (!P.paused) {
    P.pause_requested = true;
    return false;
  }
  P.paused = false;
  P.mode = mode;
  return true;
}

// On a running program the first press only asks for the pause; a second one, once the run is
// held, takes the step.
void do_step() { let_go(MODE_STEP); }

void do_next() {
  // The depth is taken at the held line, before it runs, and only when the run was really let go.
  if (let_go(MODE_NEXT)) P.next_depth = block_depth();
}

void do_quit() { P.quit = true; }

void set_breakpoint(int line, bool on) {
  // Breakpoints are indexed by the line number itself, from 1, so this range check must come
  // before the store below.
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
    // Blanks at the end leave start at the end of text; without this test they would add an empty
    // word. "  speed  x10 " gives "speed" and "x10".
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

// A line number word; 0 when it is not one.
int line_word(const std::string& word) {
  char* end = nullptr;
  const long n = strtol(word.c_str(), &end, 10);
  // "12a" stops at the 'a' and gives 0. An empty word also ends at the NUL, so it is tested by
  // itself. The upper bound turns away strtol's overflow value and keeps the cast within int.
  if (word.empty() || *end != '\0' || n < 1 || n > 1000000) return 0;
  return static_cast<int>(n);
}

// TABLE: the speeds as the command `speed` takes them, in step with Speed.
bool speed_word(std::string word, Speed& speed) {
  // These two bytes are the sign in UTF-8; replacing them by "x" lets the comparisons below serve
  // both spellings.
  if (word.rfind("\xc3\x97", 0) == 0) word = "x" + word.substr(2);  // the multiplication sign
  if (word == "real" || word == "1" || word == "x1") speed = SPEED_REAL;
  else if (word == "x10" || word == "X10" || word == "10") speed = SPEED_X10;
  else if (word == "x100" || word == "X100" || word == "100") speed = SPEED_X100;
  else if (word == "max" || word == "fast") speed = SPEED_MAX;
  else return false;
  return true;
}

}  // namespace

void run_command(const std::string& text) {
  const std::vector<std::string> words = words_of(text);
  // Cleared first, so an earlier result never stands as this command's; a blank line does no more
  // than this.
  P.message.clear();
  if (words.empty()) return;
  const std::string& verb = words[0];
  if (verb == "set") {
    Condition assignment;
    std::string why;
    // The verb is the first word, so the first "set" found is the verb; the rest goes to the
    // parser with its blanks.
    const std::string rest = text.substr(text.find("set") + 3);
    // The condition parser also takes the other comparisons, so only an equality may pass as an
    // assignment.
    if (!parse_condition(rest, assignment, why) || assignment.op != CMP_EQ) {
      P.message = why.empty() ? "expected set NAME = VALUE" : "set: " + why;
      return;
    }
    store(assignment.var_type, assignment.var_id, assignment.value);
  } else if (verb == "break" || verb == "clear") {
    // Without a number the command means the line about to run.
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
    // The count is tested before words[1] is read, and speed has a value only once speed_word
    // returned true.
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

namespace {

// The cell in the next row up (direction -1) or down (+1) nearest in
// column; the same cell when there is none.
int cell_beside(int from, int direction) {
  const Cell& here = P.cells[from];
  int best = from;
  // Starts outside the screen on the far side, so the first cell found beyond the cursor's row
  // always wins.
  int best_row = direction < 0 ? -1 : 1000;
  int best_distance = 1000;
  for (int i = 0; i < P.cell_count; i++) {
    const Cell& c = P.cells[i];
    const bool beyond = direction < 0 ? c.row < here.row : c.row > here.row;
    if (!beyond) continue;
    const bool nearer_row = direction < 0 ? c.row > best_row : c.row < best_row;
    const int distance = abs(c.col - here.col);
    // A nearer row wins whatever its column; within a row the smaller distance wins, the earlier
    // cell on a tie. Down from column 13 in row 4, the cells at columns 7 and 16 of row 5 are 6
    // and 3 away, so the second is taken.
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

}  // namespace

void handle_key(int key) {
  // Handled before the modes, so a redraw leaves a half-typed command or value as it is.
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
      // No number at all, as in a lone "." or "-", leaves end at the start; "1.2.3" leaves it at
      // the second dot.
      if (end == P.entry.c_str() || *end != '\0') {
        P.message = "'" + P.entry + "' is not a number";
        return;
      }
      store(P.cells[P.cursor].var_type, P.cells[P.cursor].var_id, value);
      return;
    }
    if (is_backspace(key)) {
      if (!P.entry.empty()) P.entry.pop_back();
      // An open entry is never empty: taking its last character closes it, and the sign code below
      // may read entry[0].
      if (P.entry.empty()) P.entering = false;
      return;
    }
    if (((key >= '0' && key <= '9') || key == '.') && P.entry.size() < 14) P.entry += static_cast<char>(key);
    // '-' while a value is typed turns its sign.
    if (key == '-') P.entry = P.entry[0] == '-' ? P.entry.substr(1) : "-" + P.entry;
    if (P.entry.empty()) P.entering = false;
    return;
  }
  // A minus opens no entry, since it steps the value down; a negative number is typed as digits,
  // then '-'.
  if ((key >= '0' && key <= '9') || key == '.') {
    P.entering = true;
    P.entry = std::string(1, static_cast<char>(key));
    return;
  }
  const Cell& cell = P.cells[P.cursor];
  switch (key) {
    // Left and right follow the cell index, so they run on from the end of one row into the next.
    case KEY_LEFT: P.cursor = P.cursor > 0 ? P.cursor - 1 : P.cursor; break;
    case KEY_RIGHT: P.cursor = P.cursor + 1 < P.cell_count ? P.cursor + 1 : P.cursor; break;
    case KEY_UP: P.cursor = cell_beside(P.cursor, -1); break;
    case KEY_DOWN: P.cursor = cell_beside(P.cursor, 1); break;
    case ' ':
      if (cell.style == STYLE_LAMP || cell.style == STYLE_SWITCH) {
        // Any value other than 0 goes to 0, not only 1.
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
    // After SPEED_MAX, 3, comes (3 + 1) % 4 = 0, real time again.
    case 'f': set_speed(static_cast<Speed>((P.speed + 1) % 4)); break;
    case ':':
      P.commanding = true;
      P.command.clear();
      break;
    case 'q':
    // ESC ends the run only here; an open command line or entry has taken it above.
    case 27: do_quit(); break;
    default: break;
  }
}

}  // namespace basic::panel_parts
