#include "testbench/scenario/outcome.h"

#include <cstdio>
#include <cstring>

#include "testbench/scenario/failures.h"

namespace basic {

namespace {

// TABLE: the characters a field of a failure line cannot hold as they
// are, and the letter after the backslash that stands for each.
constexpr char escapes[][2] = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}};

std::string escaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    const char* letter = nullptr;
    for (const auto& e : escapes) {
      if (e[0] == c) letter = &e[1];
    }
    if (letter == nullptr) {
      out += c;
    } else {
      out += '\\';
      out += *letter;
    }
  }
  return out;
}

// field with its escapes undone; false for a backslash that stands for
// nothing.
bool unescaped(const std::string& field, std::string& out) {
  out.clear();
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    bool known = false;
    for (const auto& e : escapes) {
      if (e[1] == field[i]) {
        out += e[0];
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

// One failure line's fields ("failure PLACE<TAB>WHAT<TAB>MESSAGE"); false
// when the line is not one.
bool read_failure(const std::string& line, OutcomeFailure& failure) {
  if (line.compare(0, 8, "failure ") != 0) return false;
  const size_t first = line.find('\t', 8);
  if (first == std::string::npos) return false;
  const size_t second = line.find('\t', first + 1);
  if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) return false;
  return unescaped(line.substr(8, first - 8), failure.place) &&
         unescaped(line.substr(first + 1, second - first - 1), failure.what) &&
         unescaped(line.substr(second + 1), failure.message);
}

}  // namespace

bool write_outcome(const std::string& path, const TestOutcome& outcome) {
  const std::string temporary = path + ".partial";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  fprintf(file, "status %d\n", outcome.status);
  for (const OutcomeFailure& failure : outcome.failures) {
    fprintf(file, "failure %s\t%s\t%s\n", escaped(failure.place).c_str(), escaped(failure.what).c_str(),
            escaped(failure.message).c_str());
  }
  const bool written = fflush(file) == 0 && ferror(file) == 0;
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
    OutcomeFailure failure;
    good = read_failure(line, failure);
    if (good) outcome.failures.push_back(failure);
  }
  if (!good) outcome = TestOutcome{};
  return good;
}

const OutcomeFailure* reason_failure(const TestOutcome& outcome) {
  // TABLE: the kinds of failure that come after the others, in the order
  // they give the reason; nullptr: any other kind (a failed expectation,
  // property or comparison), which comes first.
  static constexpr const char* later[] = {nullptr, "wait timed out", "expectation not reached"};
  for (const char* kind : later) {
    for (const OutcomeFailure& failure : outcome.failures) {
      const bool is_later = failure.what == later[1] || failure.what == later[2];
      if (kind == nullptr ? !is_later : failure.what == kind) return &failure;
    }
  }
  return nullptr;
}

std::string expectation_reason(const TestOutcome& outcome) {
  const OutcomeFailure* failure = reason_failure(outcome);
  return failure == nullptr ? "" : failure_report_line(failure->place, failure->what, failure->message, false);
}

}  // namespace basic
