// Execution: one step of the program, the dispatch by statement code and
// the statement handlers. Every handler returns a step result: 1 executed
// (line_pos moved to the next line or to a jump target), -1 failure (with
// an error code only where one is named; otherwise error_code is left as
// it was, ERR_NONE during a run), 2 END reached. No other value.
#pragma once

#include <cstdint>

#include "parse/decode.h"
#include "state/state.h"

namespace basic {

// Clears the command, parses the line at line_pos and executes it.
// Returns -1 when the line does not parse (also inside a skipped branch),
// else the result of execute_statement. Runs step_decoded while
// use_decoded_lines is set (the default), else step_reparsed.
int8_t step();

// The plain step: clear, parse the line afresh, execute. The
// reference that the decoded lines are measured against.
int8_t step_reparsed();

// Whether step takes each line's decoded form (line_cache.h) instead of
// parsing it afresh; both leave the same state after every step.
extern bool use_decoded_lines;

// Passes over the statement (next_line) when the innermost IF branch is
// inactive, unless it is IF, ELSE or ENDIF; otherwise calls the handler of
// command.code. A code without a handler returns -1 with no error code.
int8_t execute_statement();

// END: returns 2; line_pos stays on the END line.
int8_t exec_end();
// SUB, REM and blank lines: next_line.
int8_t exec_skip();

int32_t truncate_to_int32(float value);

// a op b (op an OP_* code or -1) in single precision, as evaluate.
// Inline: the decoded lines compute it in the step itself.
[[gnu::always_inline]] inline float evaluate_values(float a, int8_t op, float b) {
  switch (op) {
    case -1: return a;
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV: return b == 0.0f ? 0.0f : a / b;
    case OP_MOD: {
      const int32_t x = truncate_to_int32(a);
      const int32_t y = truncate_to_int32(b);
      if (y == 0 || y == -1) return 0.0f;  // x % -1 is 0, and INT32_MIN % -1 would trap
      return static_cast<float>(x % y);
    }
    default: return 0.0f;
  }
}

// fop1 op fop2 in single precision. Division and remainder by zero give
// +0; % works on the operands truncated to int32 with the sign of the
// first; TO and unknown codes give 0. Never traps, whatever the values.
float evaluate();

// The value of the variable or point named by var_type and var_id. An
// index out of range gives 0; a VT_IO id outside the five point ranges
// gives 999; counters read clamped to 2^24.
float read_target();

// The value of the variable or point of that kind and index, as
// read_target reads it; for the test bench's expectations.
float read_variable(int8_t var_type, int8_t var_id);

// Where read_variable reads for that kind and index: the variable, or the
// constant 0 (index out of range, no kind) or 999 (a VT_IO id of no point).
OperandSource variable_source(int8_t var_type, int8_t var_id);

// Where LET stores for a kind and index, and with which conversion.
enum : uint8_t {
  STORE_NONE = 0,        // names nothing that can be assigned
  STORE_FLOAT = 1,       // at: a float, stored as it is
  STORE_BYTE = 2,        // at: a uint8 point, the low 8 bits of the value truncated to int64
  STORE_COUNTER = 3,     // at: a counter, clamped to COUNTER_CLAMP
  STORE_EVENT_TIME = 4,  // event_times[index], with the day roll-over into event_dates[index]
};
struct StoreTarget {
  uint8_t kind;    // STORE_*
  int8_t index;    // the element of STORE_EVENT_TIME; 0 otherwise
  void* at;        // the variable stored; nullptr for STORE_NONE
  int8_t row;      // its array's row in points.h (ROW_* of marks.h); 0 for STORE_NONE
  int8_t element;  // its element in that row; 0 for STORE_NONE
};
StoreTarget store_target(int8_t var_type, int8_t var_id);

// Stores value into a target that is not STORE_NONE, as store_variable,
// and marks the element stored (marks.h; for an event time that rolls
// over, its event date too).
void store_into(const StoreTarget& target, float value);

// Stores value into the variable or point of that kind and index with
// LET's conversions and clamps, and marks it; 1, or -1 (nothing stored)
// when the kind and index name nothing that can be assigned. Does not
// move line_pos. The test bench's scenario and panel store through it.
int8_t store_variable(int8_t var_type, int8_t var_id, float value);

// 1 when target compares to expression as op (CMP_*) says, exactly as
// IF compares; 0 for any other op.
[[gnu::always_inline]] inline int compare_values(float target, int8_t op, float expression) {
  switch (op) {
    case CMP_EQ: return target == expression;
    case CMP_LT: return target < expression;
    case CMP_GT: return target > expression;
    case CMP_LE: return target <= expression;
    case CMP_GE: return target >= expression;
    case CMP_NE: return target != expression;
    default: return 0;
  }
}

// 1 when read_target() compares to evaluate() as comp_assign_op says
// (exact IEEE comparisons: NaN is unequal to everything), else 0.
int test_condition();

// LET: stores evaluate() into the target with its kind's conversion
// (bytes take the low 8 bits of the value truncated to int64, counters
// clamp to 2^24, event times roll one day over into the event date).
// -1 without a code for anything but "=", for no target, for an index out
// of range and for the read-only time and date; nothing is stored then.
int8_t exec_let();

// IF pushes the truth of its condition (false inside a skipped branch);
// ELSE flips the top flag when the enclosing branch runs; ENDIF pops.
int8_t exec_if();
int8_t exec_else();
int8_t exec_endif();

// DO (plain true) pushes its own line; DO WHILE pushes it while its
// condition holds, and otherwise scans forward to the line after its
// matching LOOP, counting nested DO WHILE lines on do_sp (the end of the
// text when there is none). LOOP jumps back to the innermost DO and pops.
int8_t exec_do(bool plain);
int8_t exec_loop();

// The forward scan of a DO WHILE whose condition is false, from the line
// that command describes: line_pos to the line after the matching LOOP (or
// the end of the text), command and code_index left on the last line
// classified, do_sp back where it was once the LOOP matched. -1 when a line
// does not classify (its code stored) or nested lines fill the DO stack.
int8_t skip_do_loop();

// FOR sets its letter to the start value and its limit (both truncated,
// low 16 bits) and pushes the body's position. NEXT jumps back to the
// innermost FOR's body and counts its own letter one toward its own limit
// until the two are equal, then pops.
int8_t exec_for();
int8_t exec_next();

// CALL pushes the line after it and scans the lines from sub_start for
// the SUB of that name (compared whole, case-sensitive); END SUB returns
// to the position on top of the call stack. A CALL with the call stack
// full fails before pushing, with no error code.
int8_t exec_call();
int8_t exec_end_sub();

// PRINT a string, a value ("%f") or a line break; LOG prints "Logging";
// EMAIL prints what it would send about a point. Each ends the output
// statement on the console (flushed on a terminal).
int8_t exec_print();
int8_t exec_log();
int8_t exec_email();

// Truncation toward zero that never traps: NaN gives 0, values beyond
// the range saturate.
int64_t truncate_to_int64(float value);
int32_t truncate_to_int32(float value);

// Low 16 bits of the value truncated toward zero, as a signed number: the
// start value and the limit of FOR.
int16_t low_word(float value);

}  // namespace basic
