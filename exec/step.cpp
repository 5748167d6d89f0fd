#include "line_cache.h"
#include "exec.h"
#include "parse/line_parser.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

bool use_decoded_lines = true;

int8_t step() { return use_decoded_lines ? step_decoded() : step_reparsed(); }

int8_t step_reparsed() {
  clear_command();
  if (parse_line() != 1) return -1;
  return execute_statement();
}

namespace {

int8_t exec_do_plain() {
  command.fop1 = 0.0f;
  command.comp_assign_op = CMP_EQ;
  return exec_do(true);
}
int8_t exec_do_while() { return exec_do(false); }

using Handler = int8_t (*)();

// TABLE: the handler of each statement code, indexed by code; STMT_BLANK
// (100) is handled apart. nullptr: no handler.
constexpr Handler handlers[] = {
    nullptr,       // 0
    exec_let,      // STMT_LET
    exec_if,       // STMT_IF
    exec_else,     // STMT_ELSE
    exec_endif,    // STMT_ENDIF
    exec_for,      // STMT_FOR
    exec_next,     // STMT_NEXT
    exec_do_plain, // STMT_DO
    exec_do_while, // STMT_DO_WHILE
    exec_loop,     // STMT_LOOP
    exec_call,     // STMT_CALL
    exec_skip,     // STMT_SUB
    exec_end_sub,  // STMT_END_SUB
    exec_skip,     // STMT_REM
    exec_print,    // STMT_PRINT
    exec_end,      // STMT_END
    exec_log,      // STMT_LOG
    exec_email,    // STMT_EMAIL
};
static_assert(sizeof handlers / sizeof handlers[0] == STMT_EMAIL + 1);

}  // namespace

int8_t execute_statement() {
  const int8_t code = command.code;
  if (code != STMT_IF && code != STMT_ELSE && code != STMT_ENDIF && machine.if_sp >= 0 &&
      machine.if_stack[machine.if_sp] == 0) {
    return next_line();
  }
  if (code == STMT_BLANK) return exec_skip();
  if (code < 0 || code > STMT_EMAIL || handlers[code] == nullptr) return -1;
  return handlers[code]();
}

int8_t exec_end() { return 2; }

int8_t exec_skip() { return next_line(); }

}  // namespace basic
