#include "report.h"

#include "state/console.h"
#include "state/state.h"

namespace basic {

namespace {
// TABLE: one message per error code, in code order.
constexpr const char* messages[] = {
    "",
    "MISSING LINE NUMBER",
    "MISSING STATEMENT",
    "MISSING VARIABLE",
    "MISSING OPERATOR",
    "MISSING OPERAND",
    "BAD OPERAND",
    "BAD OPERATOR",
    "BAD PRINT STATEMENT",
    "END OF LINE MISSING",
    "MISSING END STATEMENT",
    "LINE NUMBER OUT OF ORDER",
    "SUBROUTINE NOT FOUND",
};
static_assert(sizeof messages / sizeof messages[0] == ERR_COUNT);
}  // namespace

const char* error_message(uint8_t code) { return code < ERR_COUNT ? messages[code] : ""; }

void report_error(uint8_t with_dumps) {
  out_printf("\n\nERROR: %s\n", error_message(machine.error_code));
  if (command.line_start < machine.code_size && command.line_end < machine.code_size) {
    out_printf("   ");
    // A position of -1 (a cleared command) prints nothing between the
    // blanks and the line break.
    for (int p = command.line_start; p < command.line_end; p++) {
      if (p >= 0) out_bytes(&machine.code[p], 1);
    }
    out_printf("\n");
  }
  if (with_dumps != 0) {
    dump_command();
    dump_state();
  }
}

}  // namespace basic
