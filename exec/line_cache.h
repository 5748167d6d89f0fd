// The line cache: what parse_line computes from the text alone, kept for
// each line start of the attached program, so that a step does not scan,
// classify and decode its line again. What depends on the state (the
// operand values, the stacks, the conditions) is computed at each step
// exactly as the reparse computes it, and a decoded step leaves the same
// StateMachine, CommandStruct, variables, code_index, last_word_start and
// console bytes as step_reparsed.
//
// A line is decoded the first time it is stepped: that step runs the
// reparse and keeps what the parse found. Later steps of the line take
// the decoded form while nothing can fail; a step that would fail (a full
// or empty stack, an operand of -1, no next line, a scan that does not
// end well) runs step_reparsed instead, from the untouched state, so that
// its report and dumps are the reparse's own. The forward scans of DO
// WHILE and CALL are run once through the reparse's own scan in a
// sandbox and their outcome kept.
//
// Storage: fixed arrays, one entry per distinct line start stepped, at
// most TEXT_LIMIT + 2, and beside each the outcome of its scan; nothing
// is allocated. The entries belong to one
// program_serial and are forgotten when it changes.
#pragma once

#include <cstdint>

namespace basic {

// One step through the decoded form of the line at line_pos (decoding it
// first when it is new). Same result and state as step_reparsed.
int8_t step_decoded();

// Up to `count` steps back to back, as many calls of step_decoded would
// run them, for passes of the run loop between which nothing else
// happens (no clock second, timer tenth, watch or keyboard look). Stops
// after a step whose result is not 1, and after a step that stored an
// element of watch_marks (marks.h) when it names any. Returns the steps run (at least 1
// when count is at least 1); result gets the last step's result and
// last_position the line_pos at which the last step began. A run of
// lines passed over in an inactive branch (every statement but IF, ELSE
// and ENDIF: the skip rule) counts as one step per line but is crossed at
// once when all of it fits in the count, leaving what stepping each line
// leaves. The command, code_index and last_word_start of the steps are
// written when the batch ends or a step reads them, never in between.
int64_t run_cached_steps(int64_t count, int8_t& result, int16_t& last_position);

// Forgets every decoded line; done by step_decoded itself when
// program_serial has changed since the lines were decoded.
void forget_decoded_lines();

// How many line starts are decoded now (0 after forget_decoded_lines).
int decoded_line_count();

}  // namespace basic
