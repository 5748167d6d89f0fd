/*
 * Runs the loop and subroutine statements by moving machine.line_pos and keeping two stacks of
 * return positions. FOR and CALL push the position after their own line. NEXT jumps back to the
 * top FOR entry until its variable equals the limit, and END SUB pops the position its CALL saved.
 */
#include "parse/classify.h"
#include "exec.h"
#include "state/marks.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

namespace {
constexpr int8_t STACK_TOP = STACK_DEPTH - 1;
}  // namespace

// Keeps the low 16 bits of the truncated value as a signed number, so 40000 becomes -25536.
int16_t low_word(float value) { return static_cast<int16_t>(static_cast<uint64_t>(truncate_to_int64(value)) & 0xFFFFu); }

int8_t exec_for() {
  const int id = command.var_id;
  if (command.fop1 == -1.0f || command.fop2 == -1.0f || command.op != OP_TO || id == NONE ||
      command.var_type != VT_LETTER) {
    return -1;
  }
  if (command.line_end + 1 >= machine.code_size) return -1;
  if (machine.for_sp == STACK_TOP) return -1;
  letters[id] = static_cast<float>(low_word(command.fop1));
  mark_store(ROW_LETTERS, id);
  // Kept per variable, not per stack entry: a nested FOR on the same letter replaces the outer
  // limit.
  machine.for_limit[id] = low_word(command.fop2);
  machine.for_sp = static_cast<int8_t>(machine.for_sp + 1);
  machine.for_stack[machine.for_sp] = static_cast<int16_t>(command.line_end + 1);
  return next_line();
}

int8_t exec_next() {
  const int id = command.var_id;
  if (command.var_type != VT_LETTER || id < 0 || id >= LETTER_COUNT || machine.for_sp == NONE) return -1;
  const float limit = static_cast<float>(machine.for_limit[id]);
  float& variable = letters[id];
  // Tested before stepping, so the body also runs at the limit: 1 TO 3 runs for 1, 2 and 3 and
  // leaves 3.
  if (variable == limit) {
    machine.for_sp = static_cast<int8_t>(machine.for_sp - 1);
    return next_line();
  }
  const int16_t body = machine.for_stack[machine.for_sp];
  if (body >= machine.code_size) return -1;
  machine.line_pos = body;
  mark_store(ROW_LETTERS, id);
  if (variable < limit) {
    variable = variable + 1.0f;
  } else if (variable > limit) {
    variable = variable - 1.0f;
  }
  return 1;
}

int8_t exec_call() {
  if (command.str_start == NONE && command.str_end == NONE) return -1;
  if (machine.sub_start >= machine.code_size) return -1;
  if (machine.call_sp == STACK_TOP) return -1;
  // The name, compared whole: one longer than a word can never be a SUB's.
  const int name_length = command.str_end - command.str_start + 1;
  Token name;
  name.fill('\0');
  const bool can_match = name_length >= 1 && name_length <= TOKEN_CAPACITY;
  for (int i = 0; can_match && i < name_length; i++) name[i] = machine.code[command.str_start + i];

  machine.call_sp = static_cast<int8_t>(machine.call_sp + 1);
  // Saved before the search, because the scan below changes command.line_end.
  machine.call_stack[machine.call_sp] = static_cast<int16_t>(command.line_end + 1);
  machine.line_pos = machine.sub_start;
  while (machine.line_pos < machine.code_size) {
    if (find_line_end() == 1) {
      machine.code_index = command.line_start;
      command.code = classify_statement();
      if (command.code == -1) return -1;
      if (command.code == STMT_SUB) {
        Token word;
        next_word(word);
        // The extra character compared is the name's closing zero, so CALL AB does not stop at SUB
        // ABC.
        if (can_match && match_word(name.data(), word.data(), name_length + 1) == 0) return 1;
      }
    }
    machine.line_pos = after_line(command.line_end);
  }
  return set_error(ERR_SUBROUTINE_NOT_FOUND);
}

int8_t exec_end_sub() {
  if (machine.call_sp == NONE) return -1;
  machine.line_pos = machine.call_stack[machine.call_sp];
  // Popped before the range check, so a return position at or past code_size fails with its entry
  // already removed.
  machine.call_sp = static_cast<int8_t>(machine.call_sp - 1);
  return machine.line_pos < machine.code_size ? 1 : -1;
}

}  // namespace basic
