// The one table of the variable and point arrays: for each array its
// name as a LET target spells it, its kind (var_type and first var_id),
// its element type and its size. The test bench's names, its trace and its
// records are all driven from this table, so a new array is added here
// and nowhere else. Nothing here changes what a program does.
#pragma once

#include <array>
#include <cstdint>

#include "state.h"

namespace basic {

// The element type of an array.
enum ElementKind : int8_t {
  ELEMENT_FLOAT = 0,   // float
  ELEMENT_BYTE = 1,    // uint8_t (relays, inputs, remote relays)
  ELEMENT_COUNT = 2,   // uint32_t (counters)
};

struct PointArray {
  const char* prefix;    // the name before the number; "" for the letters a to j
  int8_t var_type;       // VT_* of every element
  int8_t first_id;       // var_id of element 0
  int8_t first_number;   // the number that names element 0 (unused for the letters)
  int8_t named;          // elements that a name reaches (from element 0)
  int8_t size;           // elements in the array (event times and dates have one more than named)
  ElementKind element;   // the element type
  void* data;            // the array itself (a global of state.h)
  const char* family;    // the array's name in state.h: the family's name in the records
};

// TABLE: one row per variable array of state.h, in the order in which the
// trace lists changes (letters, timers, extvars, counters, event times,
// event dates, relays, inputs, temperatures, analogs, remote relays).
inline constexpr int POINT_ARRAY_COUNT = 11;
extern const std::array<PointArray, POINT_ARRAY_COUNT> point_arrays;

// Element i (0 <= i < size) of an array, as a double: the float, byte or
// counter stored (a counter unclamped).
double point_element(const PointArray& array, int i);

// Bytes of all the arrays together, for a snapshot of every variable.
inline constexpr int POINT_BYTES = static_cast<int>(
    sizeof(float) * (LETTER_COUNT + TIMER_COUNT + EXTVAR_COUNT + 2 * EVENT_COUNT + 2 * POINT_COUNT) +
    sizeof(uint8_t) * 3 * POINT_COUNT + sizeof(uint32_t) * COUNTER_COUNT);

// A copy of every variable and point, array after array in table order.
using PointSnapshot = std::array<unsigned char, POINT_BYTES>;

// Copies every array into snapshot.
void take_point_snapshot(PointSnapshot& snapshot);

// Copies snapshot back into every array.
void put_point_snapshot(const PointSnapshot& snapshot);

// Bytes of one element of an array.
inline int element_bytes(const PointArray& array) {
  return array.element == ELEMENT_FLOAT ? 4 : array.element == ELEMENT_BYTE ? 1 : 4;
}

}  // namespace basic
