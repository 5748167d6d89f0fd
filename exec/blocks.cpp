/*
 * Runs the block statements on two stacks in machine: if_stack holds a flag for each open IF, and
 * do_stack the line start of each DO whose body is running. A stack pointer of NONE means an empty
 * stack. IF, ELSE and ENDIF just change flags and move to the next line, while LOOP and a false DO
 * WHILE set line_pos themselves.
 */
#include "parse/classify.h"
#include "exec.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

namespace {
constexpr int8_t STACK_TOP = STACK_DEPTH - 1;

// Whether an IF is open and its current branch is skipped.
bool in_skipped_branch() { return machine.if_sp >= 0 && machine.if_stack[machine.if_sp] == 0; }

}  // namespace

int8_t skip_do_loop() {
  const int8_t depth = machine.do_sp;
  machine.line_pos = after_line(command.line_end);
  while (machine.line_pos < machine.code_size) {
    // Without the clear, a line for which find_line_end does not return 1 would keep the previous
    // line's code, and a nested LOOP could be counted twice.
    clear_command();
    if (find_line_end() == 1) {
      machine.code_index = command.line_start;
      command.code = classify_statement();
      if (command.code == -1) return -1;
    }
    machine.line_pos = after_line(command.line_end);
    if (command.code == STMT_LOOP) {
      // do_sp serves as the nesting counter: entered at 0, a nested DO WHILE raises it to 1, that
      // one's LOOP lowers it to 0, and the next LOOP matches.
      if (machine.do_sp == depth) return 1;
      machine.do_sp = static_cast<int8_t>(machine.do_sp - 1);
    }
    if (command.code == STMT_DO_WHILE) {
      if (machine.do_sp == STACK_TOP) return -1;
      machine.do_sp = static_cast<int8_t>(machine.do_sp + 1);
    }
  }
  return 1;
}

int8_t exec_if() {
  if (command.comp_assign_op == NONE || command.var_type == NONE || command.var_id == NONE ||
      command.fop1 == -1.0f) {
    return -1;
  }
  int8_t c = static_cast<int8_t>(test_condition());
  // An IF in a skipped branch is still pushed, as false, so that its own ENDIF has a flag to pop.
  if (in_skipped_branch()) c = 0;
  if (machine.if_sp == STACK_TOP) return -1;
  machine.if_sp = static_cast<int8_t>(machine.if_sp + 1);
  machine.if_stack[machine.if_sp] = c;
  return next_line();
}

int8_t exec_else() {
  if (machine.if_sp == NONE) return -1;
  int8_t& top = machine.if_stack[machine.if_sp];
  // With the enclosing flag at 0 a plain flip would turn 0 into 1 and run statements inside a
  // skipped branch.
  if (machine.if_sp >= 1 && machine.if_stack[machine.if_sp - 1] != 1) {
    top = 0;
  } else {
    top = top == 1 ? 0 : 1;
  }
  return next_line();
}

int8_t exec_endif() {
  if (machine.if_sp == NONE) return -1;
  machine.if_sp = static_cast<int8_t>(machine.if_sp - 1);
  return next_line();
}

int8_t exec_do(bool plain) {
  if (command.fop1 == -1.0f || command.comp_assign_op == NONE) return -1;
  if (command.line_end + 1 >= machine.code_size) return -1;
  if (machine.do_sp == STACK_TOP) return -1;
  const bool c = plain || test_condition() != 0;
  // do_sp has not been raised yet, so the scan takes the depth outside this loop as its reference.
  if (!c) return skip_do_loop();
  machine.do_sp = static_cast<int8_t>(machine.do_sp + 1);
  machine.do_stack[machine.do_sp] = command.line_start;
  return next_line();
}

int8_t exec_loop() {
  if (machine.do_sp == NONE) return -1;
  const int16_t target = machine.do_stack[machine.do_sp];
  if (target >= machine.code_size) return -1;
  machine.line_pos = target;
  // The DO line pushes itself again when it runs; without this pop each round would leave one more
  // entry until the stack was full.
  machine.do_sp = static_cast<int8_t>(machine.do_sp - 1);
  return 1;
}

}  // namespace basic
