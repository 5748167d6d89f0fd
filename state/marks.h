// Change marks: every store into a variable or point array (LET and the
// bench's stores through store_into, FOR and NEXT on their letter, the
// run loop's timer tenth, a reset) sets the bit of the element it wrote
// and of its array, at the cost of two ORs. Whoever wants to know what
// changed (the observation layer of the test bench) reads the marks and
// compares only the elements marked, then clears them; nothing in the
// core reads them, so they never change what a program does. A mark says
// "stored", not "different": a store of the same value marks too.
// The clock is one word and is compared, not marked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "points.h"

namespace basic {

// The rows of points.h's table, by name (its order).
enum : int8_t {
  ROW_LETTERS = 0,
  ROW_TIMERS = 1,
  ROW_EXTVARS = 2,
  ROW_COUNTERS = 3,
  ROW_EVENT_TIMES = 4,
  ROW_EVENT_DATES = 5,
  ROW_RELAYS = 6,
  ROW_INPUTS = 7,
  ROW_TEMPS = 8,
  ROW_ANALOGS = 9,
  ROW_RMT_RELAYS = 10,
};

struct ChangeMarks {
  uint32_t rows;                                     // bit r: some element of row r is marked
  std::array<uint32_t, POINT_ARRAY_COUNT> elements;  // bit i of entry r: element i of row r was stored
};
static_assert(POINT_COUNT <= 32 && COUNTER_COUNT <= 32 && EVENT_COUNT <= 32, "an element's mark is one bit of 32");

extern ChangeMarks change_marks;

// Marks element `element` of row `row` (both in range) as stored.
[[gnu::always_inline]] inline void mark_store(int row, int element) {
  change_marks.rows |= 1u << row;
  change_marks.elements[static_cast<std::size_t>(row)] |= 1u << element;
}

// The same with the element's bit given (1 << element), as the line
// cache keeps it.
[[gnu::always_inline]] inline void mark_element(int row, uint32_t element_bit) {
  change_marks.rows |= 1u << row;
  change_marks.elements[static_cast<std::size_t>(row)] |= element_bit;
}

// The elements a watch between steps looks at (the test bench's scenario
// sets them): a store into one of them ends a batch of steps at once, so
// that the run loop calls its watch at the next pass. The run loop and the
// line cache only read this record; none by default (rows 0).
extern ChangeMarks watch_marks;

// Whether an element of watch_marks is marked in change_marks. The one
// who set watch_marks clears those bits of change_marks when it has looked.
[[gnu::always_inline]] inline bool watch_marked() {
  uint32_t rows = change_marks.rows & watch_marks.rows;
  while (rows != 0) {
    const std::size_t row = static_cast<std::size_t>(__builtin_ctz(rows));
    if ((change_marks.elements[row] & watch_marks.elements[row]) != 0) return true;
    rows &= rows - 1;
  }
  return false;
}

// Marks every element of one row, or of every row.
void mark_row(int row);
void mark_everything();

// Forgets every mark (the reader has compared what they named).
void clear_marks();

}  // namespace basic
