/*
 * Computes, reads and stores the values that statements work on. A kind and index are first
 * resolved to an OperandSource or a StoreTarget, which pair an address with the conversion to use,
 * and the access itself comes after. LET and the conditions pass the fields of command through
 * these steps. The decoded lines keep the resolved addresses from one step to the next, so the
 * arrays behind them must not move.
 */
#include <cmath>
#include <limits>

#include "calendar/calendar.h"
#include "exec.h"
#include "state/marks.h"
#include "parse/scanner.h"
#include "state/state.h"

namespace basic {

int64_t truncate_to_int64(float value) {
  // NaN compares false with both limits below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // 2^63 is exact in single precision; everything below it converts.
  if (value >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  // The lower limit itself fits in the integer type, so this test is strict while the upper one is
  // not.
  if (value < -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int32_t truncate_to_int32(float value) {
  if (std::isnan(value)) return 0;
  // 2^31 is exact in single precision and the next float below it is 2147483520, so what passes
  // this test fits.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Shares evaluate_values with the decoded lines, so both ways of running a line compute alike.
float evaluate() { return evaluate_values(command.fop1, command.op, command.fop2); }

namespace {

template <typename Array>
bool in_range(const Array& array, int index) {
  // The index is tested as a signed int, so a negative one is refused before callers cast it to
  // size_t.
  return index >= 0 && index < static_cast<int>(array.size());
}

OperandSource constant(float value) { return OperandSource{SOURCE_CONSTANT, value, nullptr}; }
OperandSource at(uint8_t kind, const void* where) { return OperandSource{kind, 0.0f, where}; }

// An index out of range becomes a constant 0 instead of an address, so reading it cannot fail;
// store_element refuses the same index.
template <typename Array>
OperandSource element(uint8_t kind, const Array& array, int index) {
  return in_range(array, index) ? at(kind, &array[static_cast<size_t>(index)]) : constant(0.0f);
}

// The point kinds share one id space, split into ranges of POINT_COUNT: IO_TEMP + 2 reads temps[2]
// as a float, IO_RELAY + 2 reads relays[2] as a byte. io_target must keep the same split, or a
// point would be read from one place and stored in another.
OperandSource io_source(int id) {
  if (id >= IO_RELAY && id < IO_RELAY + POINT_COUNT) return at(SOURCE_BYTE, &relays[id - IO_RELAY]);
  if (id >= IO_INPUT && id < IO_INPUT + POINT_COUNT) return at(SOURCE_BYTE, &inputs[id - IO_INPUT]);
  if (id >= IO_TEMP && id < IO_TEMP + POINT_COUNT) return at(SOURCE_FLOAT, &temps[id - IO_TEMP]);
  if (id >= IO_ANALOG && id < IO_ANALOG + POINT_COUNT) return at(SOURCE_FLOAT, &analogs[id - IO_ANALOG]);
  if (id >= IO_RMT_RELAY && id < IO_RMT_RELAY + POINT_COUNT) return at(SOURCE_BYTE, &rmt_relays[id - IO_RMT_RELAY]);
  return constant(999.0f);
}

// Low 8 bits of the value truncated to int64.
uint8_t low_byte(float value) { return static_cast<uint8_t>(static_cast<uint64_t>(truncate_to_int64(value)) & 0xFFu); }

// index is used by store_into for STORE_EVENT_TIME alone, so points pass 0 there; row and element
// say which mark to set.
StoreTarget store_at(uint8_t kind, void* where, int index, int8_t row, int element) {
  return StoreTarget{kind, static_cast<int8_t>(index), where, row, static_cast<int8_t>(element)};
}

constexpr StoreTarget NO_TARGET{STORE_NONE, 0, nullptr, 0, 0};

StoreTarget io_target(int id) {
  if (id >= IO_RELAY && id < IO_RELAY + POINT_COUNT) return store_at(STORE_BYTE, &relays[id - IO_RELAY], 0, ROW_RELAYS, id - IO_RELAY);
  if (id >= IO_INPUT && id < IO_INPUT + POINT_COUNT) return store_at(STORE_BYTE, &inputs[id - IO_INPUT], 0, ROW_INPUTS, id - IO_INPUT);
  if (id >= IO_TEMP && id < IO_TEMP + POINT_COUNT) return store_at(STORE_FLOAT, &temps[id - IO_TEMP], 0, ROW_TEMPS, id - IO_TEMP);
  if (id >= IO_ANALOG && id < IO_ANALOG + POINT_COUNT) return store_at(STORE_FLOAT, &analogs[id - IO_ANALOG], 0, ROW_ANALOGS, id - IO_ANALOG);
  if (id >= IO_RMT_RELAY && id < IO_RMT_RELAY + POINT_COUNT) {
    return store_at(STORE_BYTE, &rmt_relays[id - IO_RMT_RELAY], 0, ROW_RMT_RELAYS, id - IO_RMT_RELAY);
  }
  return NO_TARGET;
}

template <typename Array>
StoreTarget store_element(uint8_t kind, Array& array, int index, int8_t row) {
  if (!in_range(array, index)) return NO_TARGET;
  return store_at(kind, &array[static_cast<size_t>(index)], index, row, index);
}

}  // namespace

OperandSource variable_source(int8_t var_type, int8_t var_id) {
  const int id = var_id;
  switch (var_type) {
    case VT_LETTER: return element(SOURCE_FLOAT, letters, id);
    case VT_TIMER: return element(SOURCE_FLOAT, timers, id);
    case VT_IO: return io_source(id);
    case VT_EVENT_TIME: return element(SOURCE_FLOAT, event_times, id);
    case VT_EVENT_DATE: return element(SOURCE_FLOAT, event_dates, id);
    // Time and date have no variable behind them, so the kind alone tells what to read.
    case VT_TIME: return at(SOURCE_TIME_OF_DAY, nullptr);
    case VT_DATE: return at(SOURCE_DAY_COUNT, nullptr);
    case VT_EXTVAR: return element(SOURCE_FLOAT, extvars, id);
    case VT_COUNTER: return element(SOURCE_COUNTER, counters, id);
    default: return constant(0.0f);
  }
}

float read_variable(int8_t var_type, int8_t var_id) { return read_source(variable_source(var_type, var_id)); }

float read_target() { return read_variable(command.var_type, command.var_id); }

int test_condition() { return compare_values(read_target(), command.comp_assign_op, evaluate()); }

// VT_TIME and VT_DATE have no case here and fall to NO_TARGET, which makes them read-only.
StoreTarget store_target(int8_t var_type, int8_t var_id) {
  const int id = var_id;
  switch (var_type) {
    case VT_LETTER: return store_element(STORE_FLOAT, letters, id, ROW_LETTERS);
    case VT_TIMER: return store_element(STORE_FLOAT, timers, id, ROW_TIMERS);
    case VT_IO: return io_target(id);
    case VT_EVENT_TIME: return store_element(STORE_EVENT_TIME, event_times, id, ROW_EVENT_TIMES);
    case VT_EVENT_DATE: return store_element(STORE_FLOAT, event_dates, id, ROW_EVENT_DATES);
    case VT_EXTVAR: return store_element(STORE_FLOAT, extvars, id, ROW_EXTVARS);
    case VT_COUNTER: return store_element(STORE_COUNTER, counters, id, ROW_COUNTERS);
    default: return NO_TARGET;
  }
}

void store_into(const StoreTarget& target, float value) {
  if (target.kind != STORE_NONE) mark_store(target.row, target.element);
  switch (target.kind) {
    case STORE_FLOAT: *static_cast<float*>(target.at) = value; break;
    // Keeps the low 8 bits without clamping: 300 stores 44 and -1 stores 255.
    case STORE_BYTE: *static_cast<uint8_t*>(target.at) = low_byte(value); break;
    case STORE_COUNTER: {
      // The low 32 bits are compared as unsigned, so -1 becomes 4294967295 and is stored as
      // COUNTER_CLAMP.
      const uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(truncate_to_int64(value)));
      *static_cast<uint32_t*>(target.at) = n >= COUNTER_CLAMP ? COUNTER_CLAMP : n;
      break;
    }
    case STORE_EVENT_TIME: {
      const int id = target.index;
      int32_t s = truncate_to_int32(value);
      // A roll-over changes the date as well, so its element needs a mark of its own beside the
      // one set above.
      if (s >= 86400 || s <= 0) mark_store(ROW_EVENT_DATES, id);
      // The two cases must exclude each other: 86400 becomes 0 here, and a separate second test
      // would take that 0 back a day. For example, 90000 stores 3600 with the date one later, and
      // -100 stores 86300 with the date one earlier. A value of 0 counts as the end of the
      // previous day and stores 86400.
      if (s >= 86400) {
        event_dates[static_cast<size_t>(id)] = event_dates[static_cast<size_t>(id)] + 1.0f;
        s = s - 86400;
      } else if (s <= 0) {
        event_dates[static_cast<size_t>(id)] = event_dates[static_cast<size_t>(id)] - 1.0f;
        s = s + 86400;
      }
      event_times[static_cast<size_t>(id)] = static_cast<float>(s);
      break;
    }
    default: break;
  }
}

int8_t store_variable(int8_t var_type, int8_t var_id, float value) {
  const StoreTarget target = store_target(var_type, var_id);
  // The target is checked before anything is written, so a refused store changes neither values
  // nor marks.
  if (target.kind == STORE_NONE) return -1;
  store_into(target, value);
  return 1;
}

int8_t exec_let() {
  if (command.comp_assign_op != CMP_EQ || command.var_type == NONE || command.var_id == NONE) return -1;
  // The value is stored before next_line runs, so it stays stored even when next_line fails.
  if (store_variable(command.var_type, command.var_id, evaluate()) == -1) return -1;
  return next_line();
}

}  // namespace basic
