#include "testbench/line_numbers.h"

#include <cstddef>
#include <vector>

#include "parse/lines.h"

namespace basic {

namespace {

// The editor line of every text position, and of the two positions just
// after the text.
std::vector<int32_t> line_of_position;

}  // namespace

void number_lines(const char* text, int size) {
  const size_t n = static_cast<size_t>(size);
  line_of_position.assign(n + 2, 1);
  const std::vector<size_t> starts = line_starts(text, n);
  int32_t line = 0;
  for (size_t k = 0; k < starts.size(); k++) {
    line++;
    const size_t next = k + 1 < starts.size() ? starts[k + 1] : n + 2;
    for (size_t i = starts[k]; i < next; i++) line_of_position[i] = line;
  }
}

int32_t editor_line(int position) {
  // With an empty table the clamp below would give index -1.
  if (line_of_position.empty()) return 1;
  if (position < 0) position = 0;
  if (static_cast<size_t>(position) >= line_of_position.size()) position = static_cast<int>(line_of_position.size()) - 1;
  return line_of_position[static_cast<size_t>(position)];
}

int32_t editor_column(const char* text, int position) {
  int start = position;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') start--;
  return position - start + 1;
}

}  // namespace basic
