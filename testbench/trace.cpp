// The trace (--trace): one line per executed step and one per change of a
// variable or point, on standard error; standard output is untouched.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "exec.h"
#include "lines.h"
#include "names.h"
#include "points.h"
#include "run_loop.h"
#include "state.h"
#include "testbench.h"

namespace basic {

namespace {

void trace_prefix() {
  const int64_t ms = ticks_to_ms(run_ticks, timing.freq);
  fprintf(stderr, "[+%lld.%03lld] ", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
}

// Prints the changes between two snapshots, array after array in the
// table's order.
void trace_all_changes(const PointSnapshot& before, const PointSnapshot& after) {
  size_t at = 0;
  for (const PointArray& array : point_arrays) {
    const size_t bytes = static_cast<size_t>(element_bytes(array));
    for (int i = 0; i < array.size; i++, at += bytes) {
      if (memcmp(before.data() + at, after.data() + at, bytes) == 0) continue;
      double old_value = 0;
      double new_value = point_element(array, i);
      // The old value from the snapshot, in the array's element type.
      if (array.element == ELEMENT_FLOAT) {
        float f;
        memcpy(&f, before.data() + at, sizeof f);
        old_value = static_cast<double>(f);
      } else if (array.element == ELEMENT_BYTE) {
        old_value = static_cast<double>(before[at]);
      } else {
        uint32_t n;
        memcpy(&n, before.data() + at, sizeof n);
        old_value = static_cast<double>(n);
      }
      trace_prefix();
      fprintf(stderr, "%s: %g -> %g\n", point_name(array.var_type, static_cast<int8_t>(array.first_id + i)).c_str(),
              old_value, new_value);
    }
  }
}

// The watch that the trace wraps: the scenario's.
int64_t (*traced)(int64_t) = nullptr;

int64_t traced_watch(int64_t ticks) {
  PointSnapshot before;
  take_point_snapshot(before);
  const int64_t next = traced(ticks);
  out_flush();
  PointSnapshot after;
  take_point_snapshot(after);
  trace_all_changes(before, after);
  fflush(stderr);
  return next;
}

int8_t traced_step() {
  const int position = machine.line_pos;
  int end = position;
  while (end < machine.code_size && machine.code[end] != '\n' && machine.code[end] != '\r') end++;
  out_flush();
  trace_prefix();
  fprintf(stderr, "%d: %.*s\n", editor_line(position), end - position, machine.code + position);
  PointSnapshot before;
  take_point_snapshot(before);
  const int8_t result = step();
  out_flush();
  PointSnapshot after;
  take_point_snapshot(after);
  trace_all_changes(before, after);
  fflush(stderr);
  return result;
}

}  // namespace

void use_trace(const char* text) {
  number_lines(text, machine.code_size);
  run_step = traced_step;
  if (run_watch != nullptr && run_watch != traced_watch) {
    traced = run_watch;
    run_watch = traced_watch;
  }
}

}  // namespace basic
