// Interpreter state: the global records and arrays that every other
// subsystem reads and writes, the code tables, and the three operations
// that initialise them. There is one program and one interpreter per
// process; nothing here is allocated and no size depends on the program.
#pragma once

#include <array>
#include <cstdint>

namespace basic {

// Sentinel of every 8- and 16-bit field that holds nothing (-1.0 in floats).
inline constexpr int NONE = -1;

// Fixed capacities.
inline constexpr int STACK_DEPTH = 5;        // entries of each block stack
inline constexpr int LETTER_COUNT = 10;      // a to j
inline constexpr int TIMER_COUNT = 5;        // t0 to t4
inline constexpr int EXTVAR_COUNT = 5;       // extvar0 to extvar4
inline constexpr int EVENT_COUNT = 10;       // event times and dates
inline constexpr int POINT_COUNT = 20;       // each device point array
inline constexpr int COUNTER_COUNT = 20;     // count1 to count20
inline constexpr int DEVICE_TEXT_LIMIT = 2048;   // the device's program size
inline constexpr int TEXT_LIMIT = 32767;         // the largest text position
inline constexpr uint32_t COUNTER_CLAMP = 16777216;  // counters never exceed 2^24
inline constexpr uint32_t CLOCK_START = 1249424148;  // 08/04/2009 22:15:48

// Statement codes (CommandStruct code). Keywords live in the classifier.
enum : int8_t {
  STMT_LET = 1,
  STMT_IF = 2,
  STMT_ELSE = 3,
  STMT_ENDIF = 4,
  STMT_FOR = 5,
  STMT_NEXT = 6,
  STMT_DO = 7,
  STMT_DO_WHILE = 8,
  STMT_LOOP = 9,
  STMT_CALL = 10,
  STMT_SUB = 11,
  STMT_END_SUB = 12,
  STMT_REM = 13,
  STMT_PRINT = 14,
  STMT_END = 15,
  STMT_LOG = 16,
  STMT_EMAIL = 17,
  STMT_BLANK = 100,
};

// Variable kinds (CommandStruct var_type); 0 names no kind.
enum : int8_t {
  VT_NOTHING = 0,
  VT_LETTER = 1,
  VT_TIMER = 2,
  VT_IO = 3,
  VT_NEWLINE = 4,
  VT_EVENT_TIME = 5,
  VT_EVENT_DATE = 6,
  VT_TIME = 7,
  VT_DATE = 8,
  VT_EXTVAR = 9,
  VT_COUNTER = 10,
};

// First var_id of each VT_IO range; ids 81 to 90 name no point.
inline constexpr int IO_RELAY = 1;
inline constexpr int IO_INPUT = 21;
inline constexpr int IO_TEMP = 41;
inline constexpr int IO_ANALOG = 61;
inline constexpr int IO_RMT_RELAY = 91;

// Comparison and assignment operators (comp_assign_op).
enum : int8_t { CMP_EQ = 1, CMP_LT = 2, CMP_GT = 3, CMP_LE = 4, CMP_GE = 5, CMP_NE = 6 };

// Arithmetic operators (op).
enum : int8_t { OP_ADD = 1, OP_SUB = 2, OP_MUL = 3, OP_DIV = 4, OP_TO = 5, OP_MOD = 6 };

// Error codes (error_code). TABLE: the message table in diag/report.cpp
// has one entry per code and is checked against ERR_COUNT.
enum : uint8_t {
  ERR_NONE = 0,
  ERR_MISSING_LINE_NUMBER = 1,
  ERR_MISSING_STATEMENT = 2,
  ERR_MISSING_VARIABLE = 3,
  ERR_MISSING_OPERATOR = 4,
  ERR_MISSING_OPERAND = 5,
  ERR_BAD_OPERAND = 6,
  ERR_BAD_OPERATOR = 7,
  ERR_BAD_PRINT_STATEMENT = 8,
  ERR_END_OF_LINE_MISSING = 9,
  ERR_MISSING_END_STATEMENT = 10,
  ERR_LINE_NUMBER_OUT_OF_ORDER = 11,
  ERR_SUBROUTINE_NOT_FOUND = 12,
  ERR_COUNT = 13,
};

// Where the interpreter stands in the program ("Current state machine").
struct StateMachine {
  const char* code;     // the program text, NUL after it; owned by the driver
  int16_t code_size;    // characters in the text, up to its first NUL
  int16_t code_index;   // scan position inside the current line
  int16_t line_pos;     // first character of the line to parse and run next
  int16_t sub_start;    // just after the END line: where CALL searches for SUB
  uint8_t error_code;   // last error (ERR_*); indexes the message table
  int8_t call_sp;       // top of call_stack; -1 when empty
  int8_t if_sp;         // top of if_stack; -1 when empty
  int8_t for_sp;        // top of for_stack; -1 when empty
  int8_t do_sp;         // top of do_stack; -1 when empty
  std::array<int16_t, STACK_DEPTH> call_stack;  // return positions of open CALLs
  std::array<int8_t, STACK_DEPTH> if_stack;     // 1 while a branch runs, 0 while skipped
  std::array<int16_t, STACK_DEPTH> for_stack;   // first line of each open FOR body
  std::array<int16_t, LETTER_COUNT> for_limit;  // TO value of the last FOR per letter
  std::array<int16_t, STACK_DEPTH> do_stack;    // DO line of each open DO
};

// The parse of the current line ("Current command struct"); fields in order.
struct CommandStruct {
  int8_t code;            // statement code (STMT_*)
  int8_t var_id;          // index of the target inside its kind
  int8_t var_type;        // kind of the target (VT_*)
  int8_t comp_assign_op;  // comparison or assignment operator (CMP_*)
  int8_t op;              // arithmetic operator between the operands (OP_*)
  float fop1;             // value of the first operand; -1.0 when absent
  float fop2;             // value of the second operand; -1.0 when absent
  int16_t line_start;     // first character of the current line
  int16_t line_end;       // its terminator, or code_size for a last line without one
  int16_t str_start;      // first position of a PRINT string or CALL name
  int16_t str_end;        // last position of that argument (inclusive)
};

extern StateMachine machine;
extern CommandStruct command;

// Variables and device points; zero at process start.
extern std::array<float, LETTER_COUNT> letters;       // a to j; reset
extern std::array<float, TIMER_COUNT> timers;         // t0 to t4; reset
extern std::array<float, EXTVAR_COUNT> extvars;       // extvar0 to extvar4; reset
extern std::array<uint32_t, COUNTER_COUNT> counters;  // count1 to count20; never above 2^24
extern std::array<float, EVENT_COUNT> event_times;    // et1 to et9 are elements 0 to 8
extern std::array<float, EVENT_COUNT> event_dates;    // ed1 to ed9 are elements 0 to 8
extern std::array<uint8_t, POINT_COUNT> relays;       // relay1 to relay20
extern std::array<uint8_t, POINT_COUNT> inputs;       // input1 to input20
extern std::array<float, POINT_COUNT> temps;          // temp1 to temp20
extern std::array<float, POINT_COUNT> analogs;        // ana1 to ana20
extern std::array<uint8_t, POINT_COUNT> rmt_relays;   // rmt_relay1 to rmt_relay20

// A counter's value as a program reads it: clamped to COUNTER_CLAMP.
inline float counter_reading(uint32_t n) {
  return n >= COUNTER_CLAMP ? static_cast<float>(COUNTER_CLAMP) : static_cast<float>(n);
}

// Seconds since 1970-01-01 00:00:00; starts at CLOCK_START. Advanced by the
// run loop only, between steps.
extern uint32_t clock;

// Advanced by attach_program and restore_start_state: a program text
// keeps its number while it stays attached, so that what is derived from
// the text alone (the decoded lines) is known to be current.
extern uint32_t program_serial;

// Stores code in error_code; returns -1, the failure result.
int8_t set_error(uint8_t code);

// Sets every CommandStruct field to its sentinel (-1, -1.0).
void clear_command();

// Prepares a run of the attached program: positions 0, letters, timers
// and extvars 0, stacks empty, command cleared, error_code ERR_NONE.
// Keeps code, code_size, sub_start, for_limit, clock and the device arrays.
void reset_interpreter();

// Points code at text and measures code_size up to its NUL (at most
// TEXT_LIMIT characters are counted; the driver refuses longer texts).
// Returns -1 without resetting anything for a text above
// DEVICE_TEXT_LIMIT characters; otherwise resets and returns 1.
int8_t attach_program(const char* text);

// Puts every global of the interpreter back to its process-start state,
// including what reset_interpreter keeps. For tests and repeated runs.
void restore_start_state();

}  // namespace basic
