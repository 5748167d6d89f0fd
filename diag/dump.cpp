/*
 * Prints the parsed command record and the interpreter's positions, stack depths and variables as
 * labelled lines. The two functions are independent of each other; report_error calls them in
 * turn, after the message and the source line.
 */
#include <cinttypes>

#include "state/console.h"
#include "report.h"
#include "state/state.h"

namespace basic {

void dump_command() {
  out_printf("\nCurrent command struct:\n");
  out_printf("   statement code = %d\n", command.code);
  out_printf("   fop1 = %f fop2 = %f\n", static_cast<double>(command.fop1), static_cast<double>(command.fop2));
  out_printf("   var_id = %d var_type = %d\n", command.var_id, command.var_type);
  out_printf("   comp_assign_op = %d op = %d\n", command.comp_assign_op, command.op);
  out_printf("   str_start = %d str_end = %d\n", command.str_start, command.str_end);
}

void dump_state() {
  out_printf("\nCurrent state machine:\n");
  // The pointer goes out as a hexadecimal integer of pointer width, and the size is cast to match
  // %ld whatever its own type.
  out_printf("   code pointer = %" PRIxPTR " code size = %ld\n", reinterpret_cast<uintptr_t>(machine.code),
             static_cast<long>(machine.code_size));
  out_printf("   code_index = %d\n", machine.code_index);
  out_printf("   call_sp = %d if_sp = %d for_sp = %d do_sp = %d\n", machine.call_sp, machine.if_sp, machine.for_sp,
             machine.do_sp);
  out_printf("\nMemory dump:\n");
  for (int i = 0; i < LETTER_COUNT; i++) out_printf("%c = %f\n", 'a' + i, static_cast<double>(letters[i]));
  for (int i = 0; i < TIMER_COUNT; i++) out_printf("t%d = %f\n", i, static_cast<double>(timers[i]));
  for (int i = 0; i < EVENT_COUNT; i++) {
    out_printf("ed%d = %f, et%d = %f\n", i, static_cast<double>(event_dates[i]), i,
               static_cast<double>(event_times[i]));
  }
  for (int i = 0; i < EXTVAR_COUNT; i++) out_printf("extvar%d = %f\n", i, static_cast<double>(extvars[i]));
  // Counters are 32-bit unsigned integers, unlike the float arrays above: without the cast, %f
  // would be given an argument of the wrong type.
  for (int i = 0; i < COUNTER_COUNT; i++) out_printf("count%d = %f\n", i, static_cast<double>(counters[i]));
}

}  // namespace basic
