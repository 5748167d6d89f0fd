// Line parser and syntax pass.
#pragma once

#include <cstdint>

#include "decode.h"

namespace basic {

// Parses the line at line_pos into command (cleared by the caller): finds
// its end, classifies it and decodes its arguments. Returns 1 (blank lines
// and text after the last terminator included) or -1 with the error code
// of the first item that failed; later items are not read. line_pos is
// kept; code_index moves.
int8_t parse_line();

// Where the operands that the latest parse_line read came from: sources of
// fop1 and fop2 in that order, line_operand_count of them (0 to 2; set to 0
// when parse_line begins).
extern OperandSource line_operands[2];
extern int8_t line_operand_count;

// Reads a comparison word into comp_assign_op; -1 with ERR_MISSING_OPERATOR
// for anything but = < > <= >= <> (and for no word).
int8_t parse_compare_op();

// Reads an arithmetic operator word into op, by its first character
// (+ - * / T t %). No word, or a word of three or more characters, is no
// operator: op stays -1 and the word is dropped. -1 with ERR_BAD_OPERATOR.
int8_t parse_arith_op();

// Sets str_start and str_end around the CALL name: the run of characters
// after code_index up to a blank, tab or the line end (apostrophes
// included). -1 with ERR_SUBROUTINE_NOT_FOUND when there is none.
// code_index is not moved.
int8_t parse_call_name();

// What the syntax pass calls for each failing line, while error_code and
// command (line_start, line_end) still describe it, with the context its
// caller gave; it may print, count or collect, and must not move line_pos
// or change command.
using SyntaxFailure = void (*)(void* context);

// The plain run's client of the syntax pass: the report of the failing
// line on the console (report_error without dumps); context unused.
void print_syntax_failure(void* context);

// Parses every line once from line_pos, calling on_failure(context) for
// each failing line (nullptr: nothing is said) and going on; sets sub_start
// after each bare END line. Returns 1 when every line parsed and a bare
// END was seen. Otherwise -1: without END, ERR_MISSING_END_STATEMENT with
// command holding the last line; with END but failing lines, error_code,
// line_start and line_end as they were for the last failing line, so that
// one more report repeats that line's report.
int8_t check_syntax(SyntaxFailure on_failure = print_syntax_failure, void* context = nullptr);

}  // namespace basic
