#include "testbench/line_numbers.h"

#include <cstddef>
#include <vector>

namespace basic {

namespace {

// The editor line of every text position, and of the two positions just
// after the text.
std::vector<int32_t> line_of_position;

}  // namespace

void number_lines(const char* text, int size) {
  line_of_position.assign(static_cast<size_t>(size) + 2, 1);
  int32_t line = 1;
  for (int i = 0; i < size; i++) {
    line_of_position[static_cast<size_t>(i)] = line;
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n'))) line++;
  }
  line_of_position[static_cast<size_t>(size)] = line;
  line_of_position[static_cast<size_t>(size) + 1] = line;
}

int32_t editor_line(int position) {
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
