/*
 * Defines the interpreter's global state and the operations that bring it back to a known start.
 * attach_program records a text and, if it fits the device, calls reset_interpreter, which clears
 * what a run begins with; restore_start_state also clears the device arrays and detaches the text.
 * Both resets mark the rows they overwrite.
 */
#include "state.h"

#include <cstring>

#include "marks.h"

namespace basic {

namespace {
// Process-start values of the records: every field zero, the stack
// pointers empty.
constexpr StateMachine start_machine() {
  // Zero is a valid stack top, so the empty stacks need NONE set explicitly.
  StateMachine m{};
  m.call_sp = NONE;
  m.if_sp = NONE;
  m.for_sp = NONE;
  m.do_sp = NONE;
  return m;
}
}  // namespace

StateMachine machine = start_machine();
CommandStruct command{};

std::array<float, LETTER_COUNT> letters;
std::array<float, TIMER_COUNT> timers;
std::array<float, EXTVAR_COUNT> extvars;
std::array<uint32_t, COUNTER_COUNT> counters;
std::array<float, EVENT_COUNT> event_times;
std::array<float, EVENT_COUNT> event_dates;
std::array<uint8_t, POINT_COUNT> relays;
std::array<uint8_t, POINT_COUNT> inputs;
std::array<float, POINT_COUNT> temps;
std::array<float, POINT_COUNT> analogs;
std::array<uint8_t, POINT_COUNT> rmt_relays;

uint32_t clock = CLOCK_START;
uint32_t program_serial = 0;


int8_t set_error(uint8_t code) {
  machine.error_code = code;
  return -1;
}

void clear_command() {
  command.code = NONE;
  command.var_id = NONE;
  command.var_type = NONE;
  command.comp_assign_op = NONE;
  command.op = NONE;
  command.fop1 = -1.0f;
  command.fop2 = -1.0f;
  command.line_start = NONE;
  command.line_end = NONE;
  command.str_start = NONE;
  command.str_end = NONE;
}

void reset_interpreter() {
  machine.code_index = 0;
  machine.line_pos = 0;
  letters.fill(0.0f);
  timers.fill(0.0f);
  extvars.fill(0.0f);
  mark_row(ROW_LETTERS);
  mark_row(ROW_TIMERS);
  mark_row(ROW_EXTVARS);
  machine.call_stack.fill(0);
  machine.call_sp = NONE;
  machine.for_stack.fill(0);
  machine.for_sp = NONE;
  machine.if_stack.fill(0);
  machine.if_sp = NONE;
  machine.do_stack.fill(0);
  machine.do_sp = NONE;
  clear_command();
  machine.error_code = ERR_NONE;
}

int8_t attach_program(const char* text) {
  machine.code = text;
  // Advanced before the size check, so even a refused text makes lines decoded from the previous
  // one stale.
  program_serial = program_serial + 1u;
  // The count stops at 32767, the largest int16_t, so the cast cannot overflow.
  machine.code_size = static_cast<int16_t>(strnlen(text, TEXT_LIMIT));
  // 2048 characters pass; 2049 return -1 with code and code_size already replaced.
  if (machine.code_size > DEVICE_TEXT_LIMIT) return -1;
  reset_interpreter();
  return 1;
}

void restore_start_state() {
  machine = start_machine();
  command = CommandStruct{};
  letters.fill(0.0f);
  timers.fill(0.0f);
  extvars.fill(0.0f);
  counters.fill(0);
  event_times.fill(0.0f);
  event_dates.fill(0.0f);
  relays.fill(0);
  inputs.fill(0);
  temps.fill(0.0f);
  analogs.fill(0.0f);
  rmt_relays.fill(0);
  mark_everything();
  clock = CLOCK_START;
  program_serial = program_serial + 1u;
}

}  // namespace basic
