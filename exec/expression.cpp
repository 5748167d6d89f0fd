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

float counter_value(uint32_t n) { return n >= COUNTER_CLAMP ? static_cast<float>(COUNTER_CLAMP) : static_cast<float>(n); }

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

float read_target() {
  const int id = command.var_id;
  switch (command.var_type) {
    case VT_LETTER: return in_range(letters, id) ? letters[id] : 0.0f;
    case VT_TIMER: return in_range(timers, id) ? timers[id] : 0.0f;
    case VT_IO: return read_io(id);
    case VT_EVENT_TIME: return in_range(event_times, id) ? event_times[id] : 0.0f;
    case VT_EVENT_DATE: return in_range(event_dates, id) ? event_dates[id] : 0.0f;
    case VT_TIME: {
      CalendarTime tm;
      seconds_to_calendar(clock, tm);
      return static_cast<float>(tm.hours * 3600 + tm.minutes * 60 + tm.seconds);
    }
    case VT_DATE: {
      CalendarTime tm;
      seconds_to_calendar(clock, tm);
      return static_cast<float>(tm.day_count);
    }
    case VT_EXTVAR: return in_range(extvars, id) ? extvars[id] : 0.0f;
    case VT_COUNTER: return in_range(counters, id) ? counter_value(counters[id]) : 0.0f;
    default: return 0.0f;
  }
}

int test_condition() {
  const float t = read_target();
  const float e = evaluate();
  switch (command.comp_assign_op) {
    case CMP_EQ: return t == e;
    case CMP_LT: return t < e;
    case CMP_GT: return t > e;
    case CMP_LE: return t <= e;
    case CMP_GE: return t >= e;
    case CMP_NE: return t != e;
    default: return 0;
  }
}

int8_t exec_let() {
  const int id = command.var_id;
  if (command.comp_assign_op != CMP_EQ || command.var_type == NONE || id == NONE) return -1;
  switch (command.var_type) {
    case VT_LETTER:
      if (!in_range(letters, id)) return -1;
      letters[id] = evaluate();
      break;
    case VT_TIMER:
      if (!in_range(timers, id)) return -1;
      timers[id] = evaluate();
      break;
    case VT_IO:
      if (!store_io(id, evaluate())) return -1;
      break;
    case VT_EVENT_TIME: {
      if (!in_range(event_times, id)) return -1;
      int32_t s = truncate_to_int32(evaluate());
      if (s >= 86400) {
        event_dates[id] = event_dates[id] + 1.0f;
        s = s - 86400;
      } else if (s <= 0) {
        event_dates[id] = event_dates[id] - 1.0f;
        s = s + 86400;
      }
      event_times[id] = static_cast<float>(s);
      break;
    }
    case VT_EVENT_DATE:
      if (!in_range(event_dates, id)) return -1;
      event_dates[id] = evaluate();
      break;
    case VT_EXTVAR:
      if (!in_range(extvars, id)) return -1;
      extvars[id] = evaluate();
      break;
    case VT_COUNTER: {
      if (!in_range(counters, id)) return -1;
      uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(truncate_to_int64(evaluate())));
      counters[id] = n >= COUNTER_CLAMP ? COUNTER_CLAMP : n;
      break;
    }
    default: return -1;
  }
  return next_line();
}

}  // namespace basic
