// The first error of a run, kept for the reports written after it.
#include "testbench/cause.h"

namespace basic {

namespace {

std::string kept;  // the first error noted; empty none

}  // namespace

void note_cause(const std::string& line) {
  if (!kept.empty()) return;
  // Up to the first line break, by a bounded walk (the line is at most what
  // a report line holds).
  size_t end = 0;
  while (end < line.size() && line[end] != '\n') end++;
  kept.assign(line, 0, end);
}

const std::string& first_cause() { return kept; }

void forget_cause() { kept.clear(); }

}  // namespace basic
