// The value change dump (--vcd=FILE), IEEE 1364 four-state text: a module
// per family of points.h's table and one for the clock; relays, inputs
// and remote relays as 1-bit wires (x when a program stored a value other
// than 0 and 1), counters and the clock as 32-bit integers, every float
// as a real. Time is simulated time since the start of the run in
// nanoseconds, whatever the counter's frequency.
#include <cerrno>
#include <cinttypes>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "testbench/clock_words.h"
#include "testbench/names.h"
#include "observe.h"
#include "state/points.h"
#include "records.h"
#include "testbench/safety/safety.h"
#include "driver/run_loop.h"
#include "state/state.h"

namespace basic {

namespace {

FILE* file = nullptr;
Replacement replacement;  // the temporary file that becomes the record when the run is done
bool failed = false;        // a write failed
int64_t last_time = -1;     // the last timestamp written; -1 none yet
int first_code[POINT_ARRAY_COUNT];  // identifier number of element 0 of each array
int clock_code = 0;         // identifier number of the clock

// Simulated nanoseconds since the start of the run.
int64_t now_ns() {
  const int64_t freq = timing.freq > 0 ? timing.freq : 1;
  // Whole seconds and the rest apart, so that no product overflows.
  return run_ticks / freq * 1000000000 + run_ticks % freq * 1000000000 / freq;
}

// An identifier code: base 94 in the printable characters ! to ~.
void identifier(int number, char (&out)[8]) {
  int at = 0;
  do {
    out[at++] = static_cast<char>('!' + number % 94);
    number /= 94;
  } while (number > 0 && at < 7);
  out[at] = '\0';
}

// One value in the form of its variable's type.
void write_value(const PointArray* array, double value, int code) {
  char id[8];
  identifier(code, id);
  if (array != nullptr && array->element == ELEMENT_BYTE) {
    char line[10];
    line[0] = value == 0.0 ? '0' : value == 1.0 ? '1' : 'x';
    size_t at = 1;
    for (const char* c = id; *c != '\0'; c++) line[at++] = *c;
    line[at++] = '\n';
    fwrite(line, 1, at, file);
  } else if (array == nullptr || array->element == ELEMENT_COUNT) {
    const uint32_t n = static_cast<uint32_t>(value);
    char bits[33];
    int at = 0;
    bool leading = true;
    for (int bit = 31; bit >= 0; bit--) {
      const bool one = ((n >> bit) & 1u) != 0;
      if (one) leading = false;
      if (!leading || bit == 0) bits[at++] = one ? '1' : '0';
    }
    char line[48];
    line[0] = 'b';
    memcpy(line + 1, bits, static_cast<size_t>(at));
    size_t end = static_cast<size_t>(at) + 1;
    line[end++] = ' ';
    for (const char* c = id; *c != '\0'; c++) line[end++] = *c;
    line[end++] = '\n';
    fwrite(line, 1, end, file);
  } else {
    // "r%.9g ID": to_chars with a precision writes what printf writes.
    char line[64];
    line[0] = 'r';
    const std::to_chars_result r = std::to_chars(line + 1, line + 40, value, std::chars_format::general, 9);
    if (r.ec != std::errc()) {
      fprintf(file, "r%.9g %s\n", value, id);
      return;
    }
    char* at = r.ptr;
    *at++ = ' ';
    for (const char* c = id; *c != '\0'; c++) *at++ = *c;
    *at++ = '\n';
    fwrite(line, 1, static_cast<size_t>(at - line), file);
  }
}

void write_time() {
  const int64_t t = now_ns();
  if (t == last_time) return;
  last_time = t;
  char line[32];
  line[0] = '#';
  char* at = std::to_chars(line + 1, line + 31, t).ptr;
  *at++ = '\n';
  fwrite(line, 1, static_cast<size_t>(at - line), file);
}

void vcd_start(const char*) {
  char text[CLOCK_TEXT_SIZE];
  write_clock(clock, text);
  fprintf(file, "$date %s $end\n", text);
  fprintf(file, "$version basic 1.3 $end\n$timescale 1ns $end\n$scope module device $end\n");
  int code = 0;
  for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
    const PointArray& array = point_arrays[static_cast<size_t>(a)];
    first_code[a] = code;
    fprintf(file, "$scope module %s $end\n", array.family);
    const char* type = array.element == ELEMENT_BYTE    ? "wire 1"
                       : array.element == ELEMENT_COUNT ? "integer 32"
                                                        : "real 64";
    for (int i = 0; i < array.size; i++) {
      char id[8];
      identifier(code++, id);
      fprintf(file, "$var %s %s %s $end\n", type, id,
              point_name(array.var_type, static_cast<int8_t>(array.first_id + i)).c_str());
    }
    fprintf(file, "$upscope $end\n");
  }
  clock_code = code;
  char id[8];
  identifier(clock_code, id);
  fprintf(file, "$scope module clock $end\n$var integer 32 %s clock $end\n$upscope $end\n", id);
  fprintf(file, "$upscope $end\n$enddefinitions $end\n");
  write_time();
  fprintf(file, "$dumpvars\n");
  for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
    const PointArray& array = point_arrays[static_cast<size_t>(a)];
    for (int i = 0; i < array.size; i++) write_value(&array, point_element(array, i), first_code[a] + i);
  }
  write_value(nullptr, static_cast<double>(clock), clock_code);
  fprintf(file, "$end\n");
}

void vcd_change(const Change& change) {
  write_time();
  if (change.array == nullptr) {
    write_value(nullptr, change.new_value, clock_code);
    return;
  }
  const int a = static_cast<int>(change.array - point_arrays.data());
  write_value(change.array, change.new_value, first_code[a] + change.index);
}

void vcd_end(RunEnd) { write_time(); }

}  // namespace

bool open_vcd(const std::string& path, std::string& why) {
  file = open_replacement_stream(path, replacement, why);
  if (file == nullptr) return false;
  setvbuf(file, nullptr, _IOFBF, 1 << 16);  // a change is a few bytes: few writes
  failed = false;
  last_time = -1;
  return true;
}

Observer vcd_observer() {
  Observer observer;
  observer.run_start = vcd_start;
  observer.change = vcd_change;
  observer.run_end = vcd_end;
  return observer;
}

int close_vcd(bool keep, std::string& why) {
  if (file == nullptr) return REPLACE_OK;
  FILE* stream = file;
  file = nullptr;
  if (keep && failed) {
    close_replacement_stream(stream, replacement, false, why);
    why = "a write failed";
    return REPLACE_WRITE_FAILED;
  }
  return close_replacement_stream(stream, replacement, keep, why);
}

}  // namespace basic
