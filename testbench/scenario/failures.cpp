// The failure reports of a scenario: each failed or unreached
// expectation on standard error (with the output's tail for an output
// expectation), to the report hook and to the observers of the run, and
// the summary at the end.
#include "testbench/scenario/failures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "exec/exec.h"
#include "testbench/lint/lint.h"
#include "testbench/records/observe.h"

namespace basic {

using namespace scenario;

namespace {

// The last bytes of the output, for the reports of output expectations.
constexpr size_t TAIL_BYTES = 1024;
constexpr int TAIL_LINES = 10;
char tail[TAIL_BYTES];
size_t tail_written = 0;  // bytes ever written into tail (the ring's position)

// A number as the reports show it: short, and exact when it must be.
void show_number(float value, char (&buffer)[32]) {
  snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  if (strtof(buffer, nullptr) != value && !std::isnan(value)) {
    snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  }
}

void report_to_stderr(const std::string& line) {
  out_flush();
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

// The lines of the output's tail: at most TAIL_LINES, from at most
// TAIL_BYTES bytes, the last one possibly unfinished.
std::vector<std::string> tail_lines() {
  const size_t kept = tail_written < TAIL_BYTES ? tail_written : TAIL_BYTES;
  std::vector<std::string> lines(1);
  for (size_t i = tail_written - kept; i < tail_written; i++) {
    const char c = tail[i % TAIL_BYTES];
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // A line end closes its line; it begins none after the last.
  if (lines.back().empty()) lines.pop_back();
  // The first line may have begun before the kept bytes: drop it when more follow.
  if (kept == TAIL_BYTES && lines.size() > 1) lines.erase(lines.begin());
  if (lines.size() > static_cast<size_t>(TAIL_LINES)) lines.erase(lines.begin(), lines.end() - TAIL_LINES);
  return lines;
}

// Edit distance of two short texts (the reports' nearest line).
size_t distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// A text with its control characters escaped, in double quotes.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

// After a failed output expectation: the nearest line of the output to
// the text looked for, and the last lines of the output, indented.
std::string output_detail(const Event& event) {
  const std::vector<std::string> lines = tail_lines();
  std::string detail;
  if (event.kind == EVENT_EXPECT_OUTPUT) {
    const std::string& wanted = matchers[event.matcher].text;
    const std::string first = wanted.substr(0, wanted.find('\n'));
    size_t best = 0;
    size_t best_distance = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < lines.size(); i++) {
      const size_t d = distance(first, lines[i]);
      if (d <= best_distance) {
        best = i;
        best_distance = d;
      }
    }
    if (!lines.empty()) detail += "\n  nearest line: " + quoted_text(lines[best]);
  }
  if (lines.empty()) return detail + "\n  the run printed nothing";
  detail += "\n  last lines of the output:";
  for (const std::string& line : lines) detail += "\n  | " + line;
  return detail;
}

// What a failed expectation read: " (was VALUE)" for a value, else nothing.
void show_was(const Event& event, char (&was)[48]) {
  was[0] = '\0';
  if (event.kind == EVENT_EXPECT_OUTPUT && event.times >= 0) {
    const long long seen = static_cast<long long>(matchers[event.matcher].count - event.counted_from);
    snprintf(was, sizeof was, " (seen %lld time%s)", seen, seen == 1 ? "" : "s");
    return;
  }
  if (event.kind != EVENT_EXPECT_VALUE) return;
  char number[32];
  show_number(read_variable(event.var_type, event.var_id), number);
  snprintf(was, sizeof was, " (was %s)", number);
}

}  // namespace

void (*scenario_report_hook)(const char* place, const char* what, const char* message, const char* detail) = nullptr;
bool annotate_failures = false;


std::string failure_report_line(const std::string& place, const std::string& what, const std::string& message,
                                bool annotated) {
  if (!annotated) return place + ": " + what + ": " + message;
  const size_t colon = place.rfind(':');
  const bool has_line = colon != std::string::npos && colon + 1 < place.size() &&
                        place.find_first_not_of("0123456789", colon + 1) == std::string::npos;
  std::string line = "::error file=" + annotation_escaped(has_line ? place.substr(0, colon) : place, true);
  if (has_line) line += ",line=" + place.substr(colon + 1);
  return line + ",title=" + annotation_escaped(what, true) + "::" + annotation_escaped(message, false);
}

namespace {

// "FILE:LINE: WHAT: MESSAGE", or its annotation under --format=github.
std::string failure_line(const std::string& place, const char* what, const std::string& message) {
  return failure_report_line(place, what, message, annotate_failures);
}

}  // namespace

namespace scenario {

void show_moment(int64_t ticks, uint32_t reading, char (&buffer)[MOMENT_TEXT_SIZE]) {
  char offset[TICKS_TEXT_SIZE];
  write_ticks(ticks, frequency_used, offset);
  char clock_text[CLOCK_TEXT_SIZE];
  write_clock(reading, clock_text);
  snprintf(buffer, sizeof buffer, "%s (%s)", offset, clock_text);
}

void keep_output_tail(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) tail[(tail_written + i) % TAIL_BYTES] = bytes[i];
  tail_written += n;
}

void forget_output_tail() { tail_written = 0; }

void observe_settled(Event& event, bool ok) {
  event.outcome = ok ? EXPECTATION_PASSED : EXPECTATION_FAILED;
  ExpectationSeen seen{event.place.c_str(), event.shown.c_str(), true, ok, false, 0.0f};
  if (event.kind == EVENT_EXPECT_VALUE) {
    seen.has_actual = true;
    seen.actual = read_variable(event.var_type, event.var_id);
  }
  observe_expectation(seen);
}

void report_failure(Event& event, const char* what, int64_t now) {
  failed++;
  observe_settled(event, false);
  char was[48];
  show_was(event, was);
  char moment[MOMENT_TEXT_SIZE];
  show_moment(now, clock, moment);
  char message[640];
  snprintf(message, sizeof message, "%s%s at %s", event.shown.c_str(), was, moment);
  out_flush();
  fprintf(stderr, "%s\n", failure_line(event.place, what, message).c_str());
  std::string detail;
  if (event.kind == EVENT_EXPECT_OUTPUT || event.kind == EVENT_EXPECT_NO_OUTPUT) {
    detail = output_detail(event);
    fprintf(stderr, "%s\n", detail.c_str() + 1);
  }
  fflush(stderr);
  if (scenario_report_hook != nullptr) scenario_report_hook(event.place.c_str(), what, message, detail.c_str());
}

void report_not_reached(Event& event, const std::string& when) {
  if (event.kind == EVENT_SET || event.kind == EVENT_SET_CLOCK || is_stimulus(event)) {
    report_to_stderr(event.place + ": note: not reached: " + (event.kind == EVENT_SET || event.kind == EVENT_SET_CLOCK ? "set " : "") +
                     event.shown + when);
    return;
  }
  failed++;
  event.outcome = EXPECTATION_NOT_REACHED;
  observe_expectation({event.place.c_str(), event.shown.c_str(), false, false, false, 0.0f});
  report_to_stderr(failure_line(event.place, "expectation not reached", event.shown + when));
  if (scenario_report_hook != nullptr) {
    scenario_report_hook(event.place.c_str(), "expectation not reached", (event.shown + when).c_str(), "");
  }
}

void report_summary() {
  if (expectations > 0) {
    report_to_stderr(std::to_string(expectations) + (expectations == 1 ? " expectation, " : " expectations, ") +
                     std::to_string(passed) + " passed, " +
                     std::to_string(failed) + " failed");
  }
}

}  // namespace scenario

}  // namespace basic
