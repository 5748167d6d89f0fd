#include <cmath>
#include <limits>

#include "calendar.h"
#include "exec.h"
#include "scanner.h"
#include "state.h"

namespace basic {

int64_t truncate_to_int64(float value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact in single precision; everything below it converts.
  if (value >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (value < -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int32_t truncate_to_int32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

float evaluate() {
  const float a = command.fop1;
  const float b = command.fop2;
  switch (command.op) {
    case NONE: return a;
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV: return b == 0.0f ? 0.0f : a / b;
    case OP_MOD: {
      const int32_t x = truncate_to_int32(a);
      const int32_t y = truncate_to_int32(b);
      if (y == 0 || y == -1) return 0.0f;  // x % -1 is 0, and INT32_MIN % -1 would trap
      return static_cast<float>(x % y);
    }
    default: return 0.0f;
  }
}

namespace {

template <typename Array>
bool in_range(const Array& array, int index) {
  return index >= 0 && index < static_cast<int>(array.size());
}

float read_io(int id) {
  if (id >= IO_RELAY && id < IO_RELAY + POINT_COUNT) return relays[id - IO_RELAY];
  if (id >= IO_INPUT && id < IO_INPUT + POINT_COUNT) return inputs[id - IO_INPUT];
  if (id >= IO_TEMP && id < IO_TEMP + POINT_COUNT) return temps[id - IO_TEMP];
  if (id >= IO_ANALOG && id < IO_ANALOG + POINT_COUNT) return analogs[id - IO_ANALOG];
  if (id >= IO_RMT_RELAY && id < IO_RMT_RELAY + POINT_COUNT) return rmt_relays[id - IO_RMT_RELAY];
  return 999.0f;
}

// Low 8 bits of the value truncated to int64.
uint8_t low_byte(float value) { return static_cast<uint8_t>(static_cast<uint64_t>(truncate_to_int64(value)) & 0xFFu); }

// Stores value into the VT_IO point id; false when id names no point.
bool store_io(int id, float value) {
  if (id >= IO_RELAY && id < IO_RELAY + POINT_COUNT) {
    relays[id - IO_RELAY] = low_byte(value);
  } else if (id >= IO_INPUT && id < IO_INPUT + POINT_COUNT) {
    inputs[id - IO_INPUT] = low_byte(value);
  } else if (id >= IO_TEMP && id < IO_TEMP + POINT_COUNT) {
    temps[id - IO_TEMP] = value;
  } else if (id >= IO_ANALOG && id < IO_ANALOG + POINT_COUNT) {
    analogs[id - IO_ANALOG] = value;
  } else if (id >= IO_RMT_RELAY && id < IO_RMT_RELAY + POINT_COUNT) {
    rmt_relays[id - IO_RMT_RELAY] = low_byte(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

float read_variable(int8_t var_type, int8_t var_id) {
  const int id = var_id;
  switch (var_type) {
    case VT_LETTER: return in_range(letters, id) ? letters[id] : 0.0f;
    case VT_TIMER: return in_range(timers, id) ? timers[id] : 0.0f;
    case VT_IO: return read_io(id);
    case VT_EVENT_TIME: return in_range(event_times, id) ? event_times[id] : 0.0f;
    case VT_EVENT_DATE: return in_range(event_dates, id) ? event_dates[id] : 0.0f;
    case VT_TIME: return time_of_day(clock);
    case VT_DATE: return day_count(clock);
    case VT_EXTVAR: return in_range(extvars, id) ? extvars[id] : 0.0f;
    case VT_COUNTER: return in_range(counters, id) ? counter_reading(counters[id]) : 0.0f;
    default: return 0.0f;
  }
}

float read_target() { return read_variable(command.var_type, command.var_id); }

int compare_values(float target, int8_t op, float expression) {
  switch (op) {
    case CMP_EQ: return target == expression;
    case CMP_LT: return target < expression;
    case CMP_GT: return target > expression;
    case CMP_LE: return target <= expression;
    case CMP_GE: return target >= expression;
    case CMP_NE: return target != expression;
    default: return 0;
  }
}

int test_condition() { return compare_values(read_target(), command.comp_assign_op, evaluate()); }

int8_t store_variable(int8_t var_type, int8_t var_id, float value) {
  const int id = var_id;
  switch (var_type) {
    case VT_LETTER:
      if (!in_range(letters, id)) return -1;
      letters[id] = value;
      return 1;
    case VT_TIMER:
      if (!in_range(timers, id)) return -1;
      timers[id] = value;
      return 1;
    case VT_IO: return store_io(id, value) ? 1 : -1;
    case VT_EVENT_TIME: {
      if (!in_range(event_times, id)) return -1;
      int32_t s = truncate_to_int32(value);
      if (s >= 86400) {
        event_dates[id] = event_dates[id] + 1.0f;
        s = s - 86400;
      } else if (s <= 0) {
        event_dates[id] = event_dates[id] - 1.0f;
        s = s + 86400;
      }
      event_times[id] = static_cast<float>(s);
      return 1;
    }
    case VT_EVENT_DATE:
      if (!in_range(event_dates, id)) return -1;
      event_dates[id] = value;
      return 1;
    case VT_EXTVAR:
      if (!in_range(extvars, id)) return -1;
      extvars[id] = value;
      return 1;
    case VT_COUNTER: {
      if (!in_range(counters, id)) return -1;
      const uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(truncate_to_int64(value)));
      counters[id] = n >= COUNTER_CLAMP ? COUNTER_CLAMP : n;
      return 1;
    }
    default: return -1;
  }
}

int8_t exec_let() {
  if (command.comp_assign_op != CMP_EQ || command.var_type == NONE || command.var_id == NONE) return -1;
  if (store_variable(command.var_type, command.var_id, evaluate()) == -1) return -1;
  return next_line();
}

}  // namespace basic
