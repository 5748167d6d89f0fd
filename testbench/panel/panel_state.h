// The panel's state: its layout (where each point of the device is drawn),
// the one record of a run under the panel (P), and the small reads and
// moves that the drawing, the keys and the hooks share. One run at a time.
#pragma once

#include <curses.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "testbench/testbench.h"

namespace basic::panel_parts {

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

// One group of cells: the elements of one array of the point table that
// a name reaches, per_row to a row from (row, col), width columns each.
struct CellGroup {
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
inline constexpr CellGroup cell_groups[] = {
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

constexpr int CELL_LIMIT = 160;  // cells of all cell_groups (158)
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

inline constexpr const char* speed_names[] = {"real time", "x10", "x100", "as fast as possible"};

inline constexpr int speed_factors[] = {1, 10, 100, 0};  // simulated seconds per real second; 0 unthrottled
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
  Cell cells[CELL_LIMIT];          // every point shown, in the order of cell_groups
  int cell_count = 0;              // cells in use
  char cell_shown[CELL_LIMIT][SHOWN_LENGTH];  // the text each cell shows now
  int8_t cell_marked[CELL_LIMIT];  // drawn with the cursor on it
  std::string status_shown, info_shown, help_shown;  // the three text rows as shown
  std::string expectations_shown;  // the expectations' states as shown, one digit each
  int program_line_shown = -1;     // the marked line of the program pane as shown (negative: marked skipped)
  int program_top_shown = -1;      // its first line as shown
  int breakpoints_shown = -1;      // breakpoint_version as shown
  size_t output_shown = static_cast<size_t>(-1);  // bytes of output the output pane shows
  bool full = true;  // the next drawing draws everything
};

// The run's panel: reset by open_panel, read and moved by every part.
extern Panel P;

// The terminal came back after a stop: set by the screen_reclaimed hook,
// cleared by the drawing when it has put curses mode back.
extern volatile sig_atomic_t reclaimed;

// Bytes of P.output already written to standard output (by the
// screen_released hook, at a stop, and by close_panel).
extern volatile size_t output_written;

// The platform's counter: real time in ticks.
int64_t real_now();

// Makes speed the run's speed: back in real time the counter goes on from
// where the virtual one stood; the throttle starts counting anew.
void set_speed(Speed speed);

// Fills P.line_starts with the text position of each editor line of text.
void find_lines(const char* text, int size);

// Editor lines of the program (from P.line_starts).
int line_count();

// The editor line about to run (machine.line_pos).
int current_line();

// Whether the line about to run lies in a branch not taken and is no IF,
// ELSE or ENDIF (which the device reads there too): the run passes over
// it, one pass doing nothing. Reads the line with the core's classifier
// and puts machine and command back as they were.
bool passing_over();

// The depth of the open blocks (the four stacks together).
int block_depth();

// The name of a cell's point, as the dialect writes it.
std::string cell_name(const Cell& cell);

// A value as the info row and the messages show it: exact, and short when
// a shorter text reads back the same.
std::string exact(float value);

// Fills P.cells from cell_groups, in table order; at most CELL_LIMIT.
void build_cells();

}  // namespace basic::panel_parts
