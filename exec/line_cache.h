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
// most TEXT_LIMIT + 2; nothing is allocated. The entries belong to one
// program_serial and are forgotten when it changes.
#pragma once

#include <cstdint>

namespace basic {

// One step through the decoded form of the line at line_pos (decoding it
// first when it is new). Same result and state as step_reparsed.
int8_t step_decoded();

// Forgets every decoded line; done by step_decoded itself when
// program_serial has changed since the lines were decoded.
void forget_decoded_lines();

// How many line starts are decoded now (0 after forget_decoded_lines).
int decoded_line_count();

}  // namespace basic
