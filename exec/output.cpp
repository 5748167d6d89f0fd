/*
 * Carries out the statements that write to the console: PRINT, LOG and EMAIL put out their bytes,
 * report them through out_statement_done and go on with next_line. EMAIL only prints a message
 * here.
 */
#include "state/console.h"
#include "exec.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

int8_t exec_print() {
  if (command.var_id != NONE && command.var_type != NONE) {
    if (command.var_type == VT_NEWLINE) {
      out_bytes("\n", 1);
    } else {
      out_printf("%f", static_cast<double>(read_target()));
    }
  } else {
    const int start = command.str_start;
    const int end = command.str_end;
    if (start == NONE && end == NONE) return -1;
    if (start > end) return -1;
    if (start > machine.code_size || end > machine.code_size) return -1;
    if (start < 0) return -1;
    // Both ends are inclusive, so 10 to 12 writes 3 bytes.
    out_bytes(machine.code + start, static_cast<size_t>(end - start + 1));
  }
  out_statement_done();
  return next_line();
}

int8_t exec_log() {
  out_bytes("Logging\n", 8);
  out_statement_done();
  return next_line();
}

int8_t exec_email() {
  const float kind = command.fop1;
  const char* format = nullptr;
  if (kind == 0.0f) {
    format = "Send email for sensor %f\n";
  } else if (kind == 1.0f) {
    format = "Send email for input %f\n";
  } else if (kind == 3.0f) {
    format = "Send email for relay %f\n";
  } else if (kind == 2.0f) {
    format = "Send email for analog input %f\n";
  }
  // Any other kind leaves format null: nothing is printed, yet the program moves on. The number
  // printed is one above fop2, so 2 shows as 3.000000.
  if (format != nullptr) {
    out_printf(format, static_cast<double>(command.fop2) + 1.0);
    out_statement_done();
  }
  return next_line();
}

}  // namespace basic
