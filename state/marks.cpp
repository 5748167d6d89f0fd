/*
 * Marks whole rows as stored, with widths taken from point_arrays, and clears change_marks.
 */
#include "marks.h"

namespace basic {

ChangeMarks change_marks = {};
ChangeMarks watch_marks = {};

void mark_row(int row) {
  const int size = point_arrays[static_cast<std::size_t>(row)].size;
  change_marks.rows |= 1u << row;
  // Shifting by 32 would be undefined; 5 timers give 31, bits 0 to 4.
  change_marks.elements[static_cast<std::size_t>(row)] = size >= 32 ? ~0u : (1u << size) - 1u;
}

void mark_everything() {
  for (int row = 0; row < POINT_ARRAY_COUNT; row++) mark_row(row);
}

void clear_marks() {
  change_marks.rows = 0;
  change_marks.elements.fill(0);
}

}  // namespace basic
