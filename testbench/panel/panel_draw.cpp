#include "panel_draw.h"

#include <curses.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "testbench/clock_words.h"
#include "exec/exec.h"
#include "panel_state.h"
#include "testbench/run/watch.h"
#include "state/state.h"

namespace basic::panel_parts {

namespace {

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
        char moment[CLOCK_TEXT_SIZE];
        write_clock(static_cast<uint32_t>(v) * 86400u, moment);
        snprintf(text, sizeof text, "%.10s", moment);  // the date alone: "mm/dd/yyyy"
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

std::string clock_text() { return format_clock(clock); }

void draw_labels() {
  char header[8];
  for (int i = 0; i < 20; i++) {
    snprintf(header, sizeof header, "%2d", i + 1);
    put(HEADER_ROW, LABEL_WIDTH + 3 * i, header);
  }
  for (const CellGroup& f : cell_groups) {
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
                     " | line " + std::to_string(current_line()) + (passing_over() ? " (skipped)" : "") + " | " +
                     std::to_string(P.steps) + " steps";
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
  // A line of a branch not taken is marked '-': the run passes over it.
  const bool skipped = passing_over();
  const int marked = skipped ? -line : line;
  if (line < P.program_top || line >= P.program_top + rows) {
    P.program_top = line - rows / 3;
    if (P.program_top < 1) P.program_top = 1;
  }
  if (!P.full && marked == P.program_line_shown && P.program_top == P.program_top_shown &&
      P.breakpoint_version == P.breakpoints_shown) {
    return;
  }
  P.program_line_shown = marked;
  P.program_top_shown = P.program_top;
  P.breakpoints_shown = P.breakpoint_version;
  for (int r = 0; r < rows; r++) {
    const int n = P.program_top + r;
    std::string text;
    if (n <= line_count()) {
      char head[16];
      snprintf(head, sizeof head, "%c%c%4d ", n == line ? (skipped ? '-' : '>') : ' ',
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

}  // namespace

bool terminal_takes_output() {
  struct pollfd output = {1, POLLOUT, 0};
  return poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
}

int next_key() {
  if (is_wintouched(stdscr) && !terminal_takes_output()) {
    untouchwin(stdscr);
    clearok(curscr, TRUE);
    P.full = true;
  }
  return getch();
}

void draw() {
  if (!terminal_takes_output()) return;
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

}  // namespace basic::panel_parts
