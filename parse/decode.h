// The three name decoders: assignment targets, operand values, and the
// PRINT and EMAIL arguments. They are separate on purpose: each has rules
// of its own (case, ranges, numbering), and the differences are part of
// the language that programs are written in.
#pragma once

#include <cstdint>

#include "scanner.h"

namespace basic {

// The index n (a point's number minus one) of a numbered name whose number
// starts at position p, as a signed 8-bit value (wrapping).
// index_by_length, for targets and operands: two digits when exactly two
// characters follow the prefix, else the one character at p (the NUL when
// nothing follows). index_by_digit, for PRINT and EMAIL: two digits when
// the character after p is a digit, else the one at p.
int8_t index_by_length(const char* word, int length, int p);
int8_t index_by_digit(const char* text, int p);

// Reads the next word from code_index, lowered, and sets command.var_type
// and command.var_id. Returns 1 on success, also when the word has a
// family letter but no family prefix (var_type stays -1, var_id 0: the
// line parser then stops) and when a numbered name is out of range
// (var_type 0, var_id 0: names nothing). Returns -1 with
// ERR_MISSING_VARIABLE for a word of 20 characters (fields kept) and for a
// first character outside the decodable set (var_id 0).
int8_t parse_target();

// Where the value of an operand comes from: a constant of the text, or a
// variable, point or clock value that is read each time the line runs.
enum : uint8_t {
  SOURCE_CONSTANT = 0,     // constant holds the value
  SOURCE_FLOAT = 1,        // at: a float variable or point
  SOURCE_BYTE = 2,         // at: a uint8 point (relays, inputs), read 0 to 255
  SOURCE_COUNTER = 3,      // at: a counter, read clamped to COUNTER_CLAMP
  SOURCE_TIME_OF_DAY = 4,  // the clock's seconds since midnight
  SOURCE_DAY_COUNT = 5,    // the clock's whole days since 1970-01-01
};
struct OperandSource {
  uint8_t kind;      // SOURCE_*
  float constant;    // the value of SOURCE_CONSTANT; 0 otherwise
  const void* at;    // the variable of SOURCE_FLOAT, _BYTE, _COUNTER; nullptr otherwise
};

// The value an operand source gives now.
float read_source(const OperandSource& source);

// Reads the next word from code_index, as written, and stores its value in
// destination (command.fop1 or command.fop2): a number word, a date or time
// literal, or the current value of the variable, point or clock value that
// it names. Returns 1, or -1 with ERR_MISSING_OPERAND (no word) or
// ERR_BAD_OPERAND (any other word); destination is kept on failure.
int8_t parse_operand(float& destination);

// parse_operand that also tells where the value came from: on success
// source names the constant or the variable read (kept on failure).
int8_t parse_operand(float& destination, OperandSource& source);

// Whether each of the first length characters is a digit, "." or "-".
bool is_number_word(const char* word, int length);

// Converts a number word (one that passes is_number_word) to single
// precision and stores it in destination. Only the first 16 characters
// count; every character after the point counts with its code's weight.
void parse_number(const char* word, float& destination);

// Decodes the PRINT argument from the raw text after code_index (blanks
// skipped, tabs not); does not move code_index. Sets str_start and str_end
// for a string, else var_type and var_id (VT_NEWLINE for anything it does
// not know). Never looks beyond the line's terminator. Returns 1, or -1
// with ERR_BAD_PRINT_STATEMENT.
int8_t parse_print_item();

// Reads the next word, lowered, and sets fop1 to the kind of point (0
// sensor, 1 input, 2 analog, 3 relay, 4 none) and fop2 to its zero-based
// number. Returns 1, or -1 with ERR_MISSING_OPERAND for a number at or
// above the kind's limit.
int8_t parse_email_item();

}  // namespace basic
