// Execution: one step of the program, the dispatch by statement code and
// the statement handlers. Every handler returns a step result: 1 executed
// (line_pos moved to the next line or to a jump target), -1 failure (with
// an error code only where one is named; otherwise error_code is left as
// it was, ERR_NONE during a run), 2 END reached. No other value.
#pragma once

#include <cstdint>

namespace basic {

// Clears the command, parses the line at line_pos and executes it.
// Returns -1 when the line does not parse (also inside a skipped branch),
// else the result of execute_statement.
int8_t step();

// Passes over the statement (next_line) when the innermost IF branch is
// inactive, unless it is IF, ELSE or ENDIF; otherwise calls the handler of
// command.code. A code without a handler returns -1 with no error code.
int8_t execute_statement();

// END: returns 2; line_pos stays on the END line.
int8_t exec_end();
// SUB, REM and blank lines: next_line.
int8_t exec_skip();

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

// Stores value into the variable or point of that kind and index with
// LET's conversions and clamps; 1, or -1 (nothing stored) when the kind
// and index name nothing that can be assigned. Does not move line_pos.
int8_t store_variable(int8_t var_type, int8_t var_id, float value);

// 1 when target compares to expression as op (CMP_*) says, exactly as
// IF compares; 0 for any other op.
int compare_values(float target, int8_t op, float expression);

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

}  // namespace basic
