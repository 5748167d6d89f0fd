/*
 * Ties the global arrays to one table and reads them through it: a row's element kind tells how
 * its untyped data pointer is to be read. Snapshots walk the same table in row order and pack the
 * arrays end to end, so taking and putting back agree on every offset.
 */
#include "points.h"

#include <cstring>

namespace basic {

// Every array of state.h is in the table, and nothing else.
static_assert(sizeof letters + sizeof timers + sizeof extvars + sizeof counters + sizeof event_times +
                  sizeof event_dates + sizeof relays + sizeof inputs + sizeof temps + sizeof analogs +
                  sizeof rmt_relays ==
              POINT_BYTES);

// Row order must match the ROW_* values in marks.h, because mark_row indexes this table with them.
// For input3, element 2, the var_id is 21 + 2 = 23.
const std::array<PointArray, POINT_ARRAY_COUNT> point_arrays = {{
    {"", VT_LETTER, 0, 0, LETTER_COUNT, LETTER_COUNT, ELEMENT_FLOAT, letters.data(), "letters"},
    {"t", VT_TIMER, 0, 0, TIMER_COUNT, TIMER_COUNT, ELEMENT_FLOAT, timers.data(), "timers"},
    {"extvar", VT_EXTVAR, 0, 0, EXTVAR_COUNT, EXTVAR_COUNT, ELEMENT_FLOAT, extvars.data(), "extvars"},
    {"count", VT_COUNTER, 0, 1, COUNTER_COUNT, COUNTER_COUNT, ELEMENT_COUNT, counters.data(), "counters"},
    {"et", VT_EVENT_TIME, 0, 1, EVENT_COUNT - 1, EVENT_COUNT, ELEMENT_FLOAT, event_times.data(), "event_times"},
    {"ed", VT_EVENT_DATE, 0, 1, EVENT_COUNT - 1, EVENT_COUNT, ELEMENT_FLOAT, event_dates.data(), "event_dates"},
    {"relay", VT_IO, IO_RELAY, 1, POINT_COUNT, POINT_COUNT, ELEMENT_BYTE, relays.data(), "relays"},
    {"input", VT_IO, IO_INPUT, 1, POINT_COUNT, POINT_COUNT, ELEMENT_BYTE, inputs.data(), "inputs"},
    {"temp", VT_IO, IO_TEMP, 1, POINT_COUNT, POINT_COUNT, ELEMENT_FLOAT, temps.data(), "temps"},
    {"ana", VT_IO, IO_ANALOG, 1, POINT_COUNT, POINT_COUNT, ELEMENT_FLOAT, analogs.data(), "analogs"},
    {"rmt_relay", VT_IO, IO_RMT_RELAY, 1, POINT_COUNT, POINT_COUNT, ELEMENT_BYTE, rmt_relays.data(), "rmt_relays"},
}};

// A double holds every float, byte and 32-bit count exactly, so nothing is rounded.
double point_element(const PointArray& array, int i) {
  switch (array.element) {
    case ELEMENT_FLOAT: return static_cast<double>(static_cast<const float*>(array.data)[i]);
    case ELEMENT_BYTE: return static_cast<double>(static_cast<const uint8_t*>(array.data)[i]);
    case ELEMENT_COUNT: return static_cast<double>(static_cast<const uint32_t*>(array.data)[i]);
  }
  return 0.0;
}

namespace {
// Copies every array into the snapshot's bytes (into_snapshot) or back.
void copy_points(unsigned char* snapshot, bool into_snapshot) {
  // Offset of the current array: the letters fill bytes 0 to 39, so the timers start at 40.
  size_t at = 0;
  for (const PointArray& array : point_arrays) {
    const size_t bytes = static_cast<size_t>(element_bytes(array)) * static_cast<size_t>(array.size);
    if (into_snapshot) {
      memcpy(snapshot + at, array.data, bytes);
    } else {
      memcpy(array.data, snapshot + at, bytes);
    }
    at += bytes;
  }
}
}  // namespace

void take_point_snapshot(PointSnapshot& snapshot) { copy_points(snapshot.data(), true); }

void put_point_snapshot(const PointSnapshot& snapshot) {
  // The cast only fits the shared signature: with false, copy_points just reads the snapshot. No
  // change marks are set.
  copy_points(const_cast<unsigned char*>(snapshot.data()), false);
}

}  // namespace basic
