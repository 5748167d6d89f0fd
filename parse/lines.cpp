#include "lines.h"

namespace basic {

std::vector<size_t> line_starts(const char* text, size_t size) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < size; i++) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') i++;
    starts.push_back(i + 1);
  }
  return starts;
}

size_t line_end(const char* text, size_t size, size_t start) {
  size_t end = start;
  while (end < size && text[end] != '\n' && text[end] != '\r') end++;
  return end;
}

}  // namespace basic
