// Diagnostics: the one printer of errors. The message table, the error
// report and the dumps of the command record and the interpreter state.
// Everything here only reads the globals and prints to the console.
#pragma once

#include <cstdint>

namespace basic {

// The message of an error code (ERR_*); the empty text for ERR_NONE and
// for any value outside the table.
const char* error_message(uint8_t code);

// "\n\nERROR: <message>\n", then the current line (line_start up to
// line_end) indented by three blanks when both positions are below
// code_size, then, when with_dumps is not 0, dump_command and dump_state.
void report_error(uint8_t with_dumps);

// The parsed current line: code, operands, target, operators, string.
void dump_command();

// Position and stack pointers, then the letters, timers, event dates and
// times, extvars and counters, labelled by array index.
void dump_state();

}  // namespace basic
