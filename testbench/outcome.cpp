/*
 * Turns a test's status and failures into lines of text, parses them back, and picks one failure
 * as the reason to show. The writer and the reader each spell out the line layout, so a change to
 * it must be made in both. The reason is found by exact match on the failure's what string.
 */
#include "outcome.h"

#include <cstdio>
#include <cstring>

namespace basic {

bool write_outcome(const std::string& path, const TestOutcome& outcome) {
  const std::string temporary = path + ".partial";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  fprintf(file, "status %d\n", outcome.status);
  for (const OutcomeFailure& failure : outcome.failures) {
    fprintf(file, "failure %s\t%s\n", failure.what.c_str(), failure.message.c_str());
  }
  const bool written = fflush(file) == 0 && ferror(file) == 0;
  // The close comes first so that it happens even after a failed write; the rename runs only when
  // all bytes went out, so path never names a half-written file.
  if (fclose(file) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool read_outcome(const std::string& path, TestOutcome& outcome) {
  outcome = TestOutcome{};
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  bool good = sscanf(text.c_str(), "status %d\n", &outcome.status) == 1;
  size_t at = text.find('\n');
  while (good && at != std::string::npos && at + 1 < text.size()) {
    const size_t from = at + 1;
    at = text.find('\n', from);
    const std::string line = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    const size_t tab = line.find('\t');
    // The prefix holds no tab, so tab is at least 8 here and tab - 8 cannot wrap: "failure wait
    // timed out<TAB>x" has its tab at 22, giving 14 characters. Later tabs stay in the message.
    good = line.compare(0, 8, "failure ") == 0 && tab != std::string::npos;
    if (good) outcome.failures.push_back(OutcomeFailure{line.substr(8, tab - 8), line.substr(tab + 1)});
  }
  // One malformed line also discards the status and failures already read.
  if (!good) outcome = TestOutcome{};
  return good;
}

std::string expectation_reason(const TestOutcome& outcome) {
  // TABLE: the kinds of failure in the order they give the reason, and
  // what the reason says before the message.
  static constexpr const char* kinds[][2] = {
      {"expectation failed", ""},
      {"wait timed out", "wait timed out: "},
      {"expectation not reached", "not reached: "},
  };
  // Kinds form the outer loop, so a failed expectation reported after a timeout still wins.
  for (const auto& kind : kinds) {
    for (const OutcomeFailure& failure : outcome.failures) {
      if (failure.what == kind[0]) return kind[1] + failure.message;
    }
  }
  return "";
}

}  // namespace basic
