// The first error of a run, kept for the reports written after it.
#include "cause.h"

namespace basic {

namespace {

std::string kept;  // the first error noted; empty none

}  // namespace

void note_cause(const std::string& line) {
  if (kept.empty()) kept = line.substr(0, line.find('\n'));
}

const std::string& first_cause() { return kept; }

void forget_cause() { kept.clear(); }

}  // namespace basic
