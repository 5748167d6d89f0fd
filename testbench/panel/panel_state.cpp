#include "panel_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parse/classify.h"
#include "parse/scanner.h"
#include "exec/exec.h"
#include "parse/lines.h"
#include "testbench/line_numbers.h"
#include "testbench/names.h"
#include "state/points.h"
#include "state/state.h"

namespace basic::panel_parts {

Panel P;
volatile sig_atomic_t reclaimed = 0;
volatile size_t output_written = 0;

int64_t real_now() { return platform_host.counter(); }

void set_speed(Speed speed) {
  // Chosen so that the real clock less hidden equals now at this moment: with the clock at 900 and
  // now at 5000, hidden becomes -4100.
  if (speed == SPEED_REAL && P.speed != SPEED_REAL) P.hidden = real_now() - P.now;
  P.speed = speed;
  P.virtual_base = P.now;
  P.real_base = real_now();
  P.countdown = 1;
}

void find_lines(const char* text, int size) {
  P.line_starts.clear();
  for (const size_t start : line_starts(text, static_cast<size_t>(size))) {
    // No line starts after the text's last line end.
    if (start == 0 || start < static_cast<size_t>(size)) P.line_starts.push_back(static_cast<int>(start));
  }
}

int line_count() { return static_cast<int>(P.line_starts.size()); }

int current_line() { return editor_line(machine.line_pos); }

bool passing_over() {
  if (machine.if_sp < 0 || machine.if_stack[static_cast<size_t>(machine.if_sp)] != 0 || machine.code == nullptr) return false;
  // The reading below moves both structures, so they are kept whole and put back.
  const StateMachine kept_machine = machine;
  const CommandStruct kept_command = command;
  int8_t code = STMT_BLANK;
  if (find_line_end() == 1) {
    machine.code_index = command.line_start;
    code = classify_statement();
  }
  machine = kept_machine;
  command = kept_command;
  return code != STMT_IF && code != STMT_ELSE && code != STMT_ENDIF;
}

// The depth of the open blocks (the four stacks together).
int block_depth() { return machine.call_sp + machine.if_sp + machine.for_sp + machine.do_sp; }

std::string cell_name(const Cell& cell) { return point_name(cell.var_type, cell.var_id); }

// A value as the info row shows it: exact.
std::string exact(float value) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  // Tries six digits: 0.1f shortens to "0.1", while 16777216 would not read back and gets its nine
  // digits again below.
  if (strtof(text, nullptr) == value) snprintf(text, sizeof text, "%g", static_cast<double>(value));
  if (strtof(text, nullptr) != value) snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

void build_cells() {
  P.cell_count = 0;
  for (const CellGroup& f : cell_groups) {
    for (const PointArray& array : point_arrays) {
      if (strcmp(array.prefix, f.prefix) != 0) continue;
      for (int i = 0; i < array.named && P.cell_count < CELL_LIMIT; i++) {
        Cell& cell = P.cells[P.cell_count++];
        cell.var_type = array.var_type;
        cell.var_id = static_cast<int8_t>(array.first_id + i);
        // With 10 to a row and width 9 from row 5, column 7, element 12 lands in row 6, column 25.
        cell.row = static_cast<int8_t>(f.row + i / f.per_row);
        cell.col = static_cast<int8_t>(f.col + (i % f.per_row) * f.width);
        cell.width = f.width;
        cell.style = f.style;
      }
    }
  }
}

}  // namespace basic::panel_parts
