/*
 * Turns one program line into the fields of command, and repeats that over a whole text to check
 * it. parse_line finds the line's end, sets code_index to its start and classifies the first word;
 * the decoders then read on from code_index, so their order must follow the order of the words.
 * check_syntax clears command before each line and moves on with next_line, keeping the last
 * failure aside until the text ends.
 */
#include "line_parser.h"

#include "classify.h"
#include "decode.h"
#include "diag/report.h"
#include "scanner.h"
#include "state/state.h"

namespace basic {

int8_t parse_compare_op() {
  Token w;
  const int length = next_word(w);
  int8_t code = NONE;
  if (length == 1) {
    if (w[0] == '=') code = CMP_EQ;
    if (w[0] == '<') code = CMP_LT;
    if (w[0] == '>') code = CMP_GT;
  } else if (length == 2) {
    if (w[0] == '<' && w[1] == '=') code = CMP_LE;
    if (w[0] == '>' && w[1] == '=') code = CMP_GE;
    if (w[0] == '<' && w[1] == '>') code = CMP_NE;
  }
  if (code == NONE) return set_error(ERR_MISSING_OPERATOR);
  command.comp_assign_op = code;
  return 1;
}

int8_t parse_arith_op() {
  Token w;
  const int length = next_word(w);
  // The length is tested before the first character, so "then" is dropped here and not taken for
  // OP_TO by its "t", while "to" passes on to the switch.
  if (length == 0 || length >= 3) return 1;
  int8_t code;
  switch (w[0]) {
    case '+': code = OP_ADD; break;
    case '-': code = OP_SUB; break;
    case '*': code = OP_MUL; break;
    case '/': code = OP_DIV; break;
    case 'T':
    case 't': code = OP_TO; break;
    case '%': code = OP_MOD; break;
    default: return set_error(ERR_BAD_OPERATOR);
  }
  command.op = code;
  return 1;
}

int8_t parse_call_name() {
  const char* text = machine.code;
  const int end = command.line_end;
  int p = machine.code_index;
  command.str_start = NONE;
  command.str_end = NONE;
  while (p < end && (text[p] == ' ' || text[p] == '\t')) p = p + 1;
  if (p >= end) return set_error(ERR_SUBROUTINE_NOT_FOUND);
  command.str_start = static_cast<int16_t>(p);
  while (p < end && text[p] != ' ' && text[p] != '\t') p = p + 1;
  // str_end is the last character of the name, not the one after it: a name of four characters at
  // position 5 gives 5 and 8.
  command.str_end = static_cast<int16_t>(p - 1);
  return 1;
}

OperandSource line_operands[2] = {};
int8_t line_operand_count = 0;

int8_t parse_line() {
  line_operand_count = 0;
  if (find_line_end() == 0) {
    command.code = STMT_BLANK;
    return 1;
  }
  machine.code_index = command.line_start;
  command.code = classify_statement();
  switch (command.code) {
    case -1: return -1;
    case STMT_LET:
    case STMT_IF:
    case STMT_FOR:
    case STMT_NEXT:
    case STMT_DO_WHILE:
      if (parse_target() == -1) return -1;
      if (command.var_type == NONE) return 1;
      if (command.code == STMT_NEXT) return 1;
      if (parse_compare_op() == -1) return -1;
      if (parse_operand(command.fop1, line_operands[0]) == -1) return -1;
      // Raised after each operand that succeeds, so a failure further on still leaves the count
      // equal to the number of sources filled in.
      line_operand_count = 1;
      if (parse_arith_op() == -1) return -1;
      // parse_arith_op leaves op alone when it finds no operator, so this test relies on the
      // caller having cleared command.
      if (command.op == NONE) return 1;
      if (parse_operand(command.fop2, line_operands[1]) == -1) return -1;
      line_operand_count = 2;
      return 1;
    case STMT_CALL: return parse_call_name();
    case STMT_PRINT: return parse_print_item() == -1 ? -1 : 1;
    case STMT_EMAIL: return parse_email_item();
    default: return 1;
  }
}

void print_syntax_failure(void*) { report_error(0); }

int8_t check_syntax(SyntaxFailure on_failure, void* context) {
  bool end_seen = false;
  bool failed = false;
  uint8_t failed_code = ERR_NONE;
  int16_t failed_start = NONE;
  int16_t failed_end = NONE;
  for (;;) {
    clear_command();
    if (parse_line() == -1) {
      // Called before error_code is reset and before the next line overwrites command, both of
      // which the callback reads.
      if (on_failure != nullptr) on_failure(context);
      failed = true;
      failed_code = machine.error_code;
      failed_start = command.line_start;
      failed_end = command.line_end;
      machine.error_code = ERR_NONE;
    }
    if (command.code == STMT_END) {
      end_seen = true;
      // A later bare END overwrites this, so the last one decides.
      machine.sub_start = static_cast<int16_t>(command.line_end + 1);
    }
    if (next_line() == -1) break;
  }
  if (!end_seen) return set_error(ERR_MISSING_END_STATEMENT);
  if (failed) {
    // The lines after the failing one, and next_line at the end of the text, have since changed
    // these fields.
    machine.error_code = failed_code;
    command.line_start = failed_start;
    command.line_end = failed_end;
    return -1;
  }
  return 1;
}

}  // namespace basic
