// Drawing a report document: the HTML page with its inline SVG timing
// diagrams, the Markdown summary and the WaveDrom JSON. Everything here
// reads the document alone, so that a run and a suite draw the same way.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_report.h"
#include "testbench/testbench.h"
#include "testbench/clock_words.h"

namespace basic {

namespace {

using nlohmann::json;

constexpr int64_t NS = 1000000000;
// render_page writes this exact text and read_page_document searches for it, so a change here
// makes pages written before it unreadable to the reader.
constexpr const char* DOCUMENT_OPEN = "<script type=\"application/json\" id=\"basic-report-document\">";
constexpr const char* DOCUMENT_CLOSE = "</script>";

// The diagram's geometry, in SVG user units.
constexpr double PLOT_LEFT = 120;       // x of the window's first moment
constexpr double PLOT_WIDTH = 760;      // x from the first to the last moment
constexpr double TOP = 28;              // y of the first lane
constexpr double DIGITAL_LANE = 40;     // height of a digital lane
constexpr double ANALOG_LANE = 96;      // height of an analog lane
constexpr double LANE_GAP = 12;         // space between lanes
constexpr double AXIS_HEIGHT = 46;      // the time axis under the lanes
constexpr int AXIS_TICKS = 4;           // intervals of the axis
constexpr size_t MAX_VERTICES = 4000;   // a polyline beyond this is drawn per column
constexpr double LABEL_LINE = 14;       // height of a line of the failure's label, under the axis
constexpr double LABEL_CHAR = 7.2;      // width of a character of the label (bold 11px), at most, in any font
constexpr double EDGE = 4;              // space kept between a text and the drawing's edges

// The pattern must hold exactly one conversion, for a double. Results longer than 63 characters
// are cut off.
std::string format(const char* pattern, double value) {
  char text[64];
  snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string number(double value) { return format("%.6g", value); }
// Two decimals keep the SVG short and are far finer than a pixel at the diagram's normal size.
std::string coordinate(double value) { return format("%.2f", value); }
std::string integer(int64_t value) { return std::to_string(value); }

std::string seconds_text(double seconds) { return format("%.2f s", seconds); }

// "HH:MM:SS.mmm" of nanoseconds from the start.
std::string offset_text(int64_t ns) { return format_ticks(ns, NS); }

// The clock's "hh:mm:ss" at ns, from the diagram's clock values.
std::string clock_at(const json& clock_values, int64_t ns) {
  // A negative value means no sample at or before ns was found, and the caller then leaves the
  // label out. The loop stops at the first later sample, so the samples must be in time order.
  double value = -1;
  for (const json& sample : clock_values) {
    if (sample[0].get<int64_t>() > ns) break;
    value = sample[1].get<double>();
  }
  if (value < 0) return "";
  const std::string full = format_clock(static_cast<uint32_t>(value));
  // Drops the first 11 characters, the date and the space after it, and keeps a shorter text
  // whole.
  return full.size() > 11 ? full.substr(11) : full;
}

// The value of a signal at ns.
double value_at(const json& signal, int64_t ns) {
  // A change at exactly ns already counts, so the values printed beside a failure are those after
  // the changes of that moment. The changes must be in time order.
  double value = signal["initial"].get<double>();
  for (const json& change : signal["changes"]) {
    if (change[0].get<int64_t>() > ns) break;
    value = change[1].get<double>();
  }
  return value;
}

// Maps time to x for the waves, the shaded windows, the grid and the failure line alike, which is
// what keeps them aligned.
struct Scale {
  int64_t t0, t1;   // ns at the left and right ends
  double x(int64_t ns) const {
    // At least 1 ns, so that a window whose ends coincide does not divide by zero.
    const double span = static_cast<double>(std::max<int64_t>(t1 - t0, 1));
    // Times outside the window land on its nearer edge. Inside it, with t0 = 0 and t1 = 4 s, the
    // moment 1 s gives 120 + 0.25 * 760 = 310.
    const double clipped = static_cast<double>(std::clamp(ns, t0, t1) - t0);
    return PLOT_LEFT + clipped / span * PLOT_WIDTH;
  }
};

// The staircase of a signal over the window: its value holds from each
// change to the next. Dense signals are drawn per column of the plot:
// the first, least, greatest and last value of each.
std::string wave_points(const json& signal, const Scale& scale, double lo, double hi, double top, double bottom) {
  // SVG's y grows downward, so hi maps to top and lo to bottom: with lo = 0, hi = 10, top = 32 and
  // bottom = 120 the value 5 lies at 76. The division needs hi > lo, which diagram_svg sees to.
  // The clamp keeps a digital value such as 2 inside its lane.
  auto y = [&](double v) {
    const double clamped = std::clamp(v, lo, hi);
    return bottom - (clamped - lo) / (hi - lo) * (bottom - top);
  };
  std::vector<std::pair<double, double>> vertices;
  double value = signal["initial"].get<double>();
  // A signal may begin later than the window, and its line then starts at that moment instead of
  // the left edge.
  const int64_t from = std::max(signal["from"].get<int64_t>(), scale.t0);
  vertices.push_back({scale.x(from), y(value)});
  const json& changes = signal["changes"];
  // Each change costs two vertices, so up to 2000 changes are drawn exactly.
  if (changes.size() * 2 <= MAX_VERTICES) {
    for (const json& change : changes) {
      const int64_t ns = change[0].get<int64_t>();
      // A change before t0 is skipped without being applied, so initial must already be the value
      // that holds when the window opens.
      if (ns < scale.t0 || ns > scale.t1) continue;
      const double x = scale.x(ns);
      // The old and then the new value at the same x draw the vertical edge. With the new value
      // alone the polyline would slope from one change to the next.
      vertices.push_back({x, y(value)});
      value = change[1].get<double>();
      vertices.push_back({x, y(value)});
    }
  } else {
    // k moves on through the changes across all columns, so each is looked at once however many
    // there are.
    size_t k = 0;
    const int columns = static_cast<int>(PLOT_WIDTH);
    for (int column = 0; column < columns && k < changes.size(); column++) {
      // Multiplying before dividing makes the last column end exactly at t1, so rounding leaves no
      // change of the window out.
      const int64_t end = scale.t0 + (scale.t1 - scale.t0) * (column + 1) / columns;
      // Both start from the value held on entry, so the column's stroke also covers the step away
      // from it.
      double least = value, most = value;
      bool any = false;
      const double x = PLOT_LEFT + column;
      while (k < changes.size() && changes[k][0].get<int64_t>() <= end) {
        value = changes[k][1].get<double>();
        least = std::min(least, value);
        most = std::max(most, value);
        any = true;
        k++;
      }
      // A column without changes adds no vertices; the polyline runs on to the next column that
      // has some.
      if (!any) continue;
      // The stroke goes through both extremes, so a short spike stays visible, and ends at the
      // last value, from which the line continues. If a column starts at 3 and sees 9, 1 and 4,
      // its vertices are 1, 9 and 4.
      vertices.push_back({x, y(least)});
      vertices.push_back({x, y(most)});
      vertices.push_back({x, y(value)});
    }
  }
  // Carries the last value on to the right edge; without it the line would stop at the last
  // change.
  vertices.push_back({scale.x(scale.t1), y(value)});
  std::string points;
  for (const auto& [x, yy] : vertices) {
    if (!points.empty()) points += ' ';
    points += coordinate(x) + "," + coordinate(yy);
  }
  return points;
}

// The failure's label cut into lines that each fit in room (SVG units):
// "failed +OFFSET:" and the values of the points then, "NAME = VALUE",
// never cut inside one (a piece longer than room is cut at its end).
std::vector<std::string> label_lines(const std::string& head, const std::vector<std::string>& values, double room) {
  const size_t fits = static_cast<size_t>(std::max(room / LABEL_CHAR, 8.0));
  std::vector<std::string> pieces;
  pieces.push_back(head + (values.empty() ? "" : ":"));
  for (size_t k = 0; k < values.size(); k++) pieces.push_back(values[k] + (k + 1 < values.size() ? "," : ""));
  std::vector<std::string> lines;
  for (std::string piece : pieces) {
    if (piece.size() > fits) piece = piece.substr(0, fits - 1) + "~";
    if (!lines.empty() && lines.back().size() + 1 + piece.size() <= fits) {
      lines.back() += " " + piece;
    } else {
      lines.push_back(piece);
    }
  }
  return lines;
}

// The timing diagram of one failure as inline SVG.
std::string diagram_svg(const json& diagram, const std::string& title) {
  const Scale scale{diagram["t0"].get<int64_t>(), diagram["t1"].get<int64_t>()};
  const json& signals = diagram["signals"];
  double height = TOP;
  for (const json& signal : signals) height += (signal["digital"].get<bool>() ? DIGITAL_LANE : ANALOG_LANE) + LANE_GAP;
  const double axis_y = height;
  height += AXIS_HEIGHT;
  const double width = PLOT_LEFT + PLOT_WIDTH + 40;
  // The failure's label goes under the axis, beside the moment of the
  // failure on the side with more room, in as many lines as it needs.
  const int64_t fail = diagram["fail"].get<int64_t>();
  const double fx = scale.x(fail);
  const bool right_half = fx > PLOT_LEFT + PLOT_WIDTH / 2;
  std::vector<std::string> label;
  if (fail >= 0) {
    std::vector<std::string> values;
    for (const json& signal : signals) {
      values.push_back(signal["name"].get<std::string>() + " = " + number(value_at(signal, fail)));
    }
    const double room = right_half ? fx - 2 * EDGE : width - fx - 2 * EDGE;
    label = label_lines("failed +" + offset_text(fail), values, room);
    height += LABEL_LINE * static_cast<double>(label.size()) + EDGE;
  }
  std::string svg = "<svg class=\"timing\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" viewBox=\"0 0 " +
                    coordinate(width) + " " + coordinate(height) + "\" width=\"" + coordinate(width) + "\" height=\"" +
                    coordinate(height) + "\" data-t0=\"" + integer(scale.t0) + "\" data-t1=\"" + integer(scale.t1) +
                    "\" data-x0=\"" + coordinate(PLOT_LEFT) + "\" data-x1=\"" + coordinate(PLOT_LEFT + PLOT_WIDTH) +
                    "\" aria-label=\"" + html_escape("timing diagram: " + title) + "\">";
  svg += "<title>" + html_escape(title) + "</title>";
  // The expectation's window or moment, shaded under everything.
  // A failure's own window, labelled; a whole run's every window, plain.
  const int64_t opens = diagram["opens"].get<int64_t>();
  const int64_t closes = diagram["closes"].get<int64_t>();
  auto shade = [&](int64_t from, int64_t to, const char* kind) {
    const double wx0 = scale.x(from);
    const double wx1 = scale.x(to);
    svg += "<rect class=\"" + std::string(kind) + "\" data-from=\"" + integer(from) + "\" data-to=\"" + integer(to) +
           "\" x=\"" + coordinate(wx0 - (wx1 - wx0 < 2 ? 1 : 0)) + "\" y=\"" + coordinate(TOP - 10) + "\" width=\"" +
           coordinate(std::max(wx1 - wx0, 2.0)) + "\" height=\"" + coordinate(axis_y - TOP + 10) + "\"/>";
  };
  if (opens >= 0) {
    shade(opens, closes, "window");
    const double wx0 = scale.x(opens);
    const double wx1 = scale.x(closes);
    const bool label_left = wx0 > PLOT_LEFT + PLOT_WIDTH / 2;
    svg += "<text class=\"window-label\" text-anchor=\"" + std::string(label_left ? "end" : "start") + "\" x=\"" +
           coordinate(label_left ? wx1 - 3 : wx0 + 3) + "\" y=\"" + coordinate(TOP - 14) + "\">expected " +
           (closes > opens ? "over this window" : "at this moment") + "</text>";
  }
  if (diagram.contains("windows")) {
    for (const json& window : diagram["windows"]) shade(window[0].get<int64_t>(), window[1].get<int64_t>(), "window expectation");
  }
  // The axis: grid lines, the offset and the clock.
  for (int k = 0; k <= AXIS_TICKS; k++) {
    const int64_t ns = scale.t0 + (scale.t1 - scale.t0) * k / AXIS_TICKS;
    const double x = scale.x(ns);
    const char* anchor = k == 0 ? "start" : k == AXIS_TICKS ? "end" : "middle";
    svg += "<line class=\"grid\" x1=\"" + coordinate(x) + "\" y1=\"" + coordinate(TOP - 4) + "\" x2=\"" +
           coordinate(x) + "\" y2=\"" + coordinate(axis_y + 4) + "\"/>";
    svg += "<text class=\"tick\" text-anchor=\"" + std::string(anchor) + "\" x=\"" + coordinate(x) + "\" y=\"" +
           coordinate(axis_y + 18) + "\">+" + offset_text(ns) + "</text>";
    const std::string clock_text = clock_at(diagram["clock"], ns);
    if (!clock_text.empty()) {
      svg += "<text class=\"clock\" text-anchor=\"" + std::string(anchor) + "\" x=\"" + coordinate(x) + "\" y=\"" +
             coordinate(axis_y + 36) + "\">" + clock_text + "</text>";
    }
  }
  svg += "<text class=\"axis-name\" x=\"4\" y=\"" + coordinate(axis_y + 18) + "\">offset</text>";
  svg += "<text class=\"axis-name\" x=\"4\" y=\"" + coordinate(axis_y + 36) + "\">clock</text>";
  // The lanes.
  double y = TOP;
  for (const json& signal : signals) {
    const bool digital = signal["digital"].get<bool>();
    const double lane = digital ? DIGITAL_LANE : ANALOG_LANE;
    double lo = 0, hi = 1;
    if (!digital) {
      lo = hi = signal["initial"].get<double>();
      for (const json& change : signal["changes"]) {
        const int64_t ns = change[0].get<int64_t>();
        if (ns < scale.t0 || ns > scale.t1) continue;
        lo = std::min(lo, change[1].get<double>());
        hi = std::max(hi, change[1].get<double>());
      }
      if (hi - lo < 1e-9) {
        lo -= 1;
        hi += 1;
      }
    }
    const double top = y + 4;
    const double bottom = y + lane - 4;
    const std::string name = signal["name"].get<std::string>();
    svg += "<g class=\"signal " + std::string(digital ? "digital" : "analog") + "\" data-name=\"" + html_escape(name) +
           "\" data-lo=\"" + number(lo) + "\" data-hi=\"" + number(hi) + "\" data-top=\"" + coordinate(top) +
           "\" data-bottom=\"" + coordinate(bottom) + "\">";
    svg += "<text class=\"name\" x=\"4\" y=\"" + coordinate(y + lane / 2 + 5) + "\">" + html_escape(name) + "</text>";
    if (!digital) {
      svg += "<text class=\"range\" x=\"" + coordinate(PLOT_LEFT - 6) + "\" text-anchor=\"end\" y=\"" +
             coordinate(top + 9) + "\">" + number(hi) + "</text>";
      svg += "<text class=\"range\" x=\"" + coordinate(PLOT_LEFT - 6) + "\" text-anchor=\"end\" y=\"" +
             coordinate(bottom) + "\">" + number(lo) + "</text>";
    } else {
      svg += "<text class=\"range\" x=\"" + coordinate(PLOT_LEFT - 6) + "\" text-anchor=\"end\" y=\"" +
             coordinate(top + 9) + "\">1</text>";
      svg += "<text class=\"range\" x=\"" + coordinate(PLOT_LEFT - 6) + "\" text-anchor=\"end\" y=\"" +
             coordinate(bottom) + "\">0</text>";
    }
    svg += "<line class=\"baseline\" x1=\"" + coordinate(PLOT_LEFT) + "\" y1=\"" + coordinate(bottom) + "\" x2=\"" +
           coordinate(PLOT_LEFT + PLOT_WIDTH) + "\" y2=\"" + coordinate(bottom) + "\"/>";
    svg += "<polyline class=\"wave\" points=\"" + wave_points(signal, scale, lo, hi, top, bottom) + "\"/>";
    svg += "</g>";
    y += lane + LANE_GAP;
  }
  // The moment of failure over everything, with the values then.
  if (fail < 0) return svg + "</svg>";
  svg += "<g class=\"failure-mark\" data-t=\"" + integer(fail) + "\">";
  svg += "<line x1=\"" + coordinate(fx) + "\" y1=\"" + coordinate(TOP - 8) + "\" x2=\"" + coordinate(fx) + "\" y2=\"" +
         coordinate(axis_y) + "\"/>";
  for (size_t k = 0; k < label.size(); k++) {
    svg += "<text class=\"failure-label\" x=\"" + coordinate(right_half ? fx - EDGE : fx + EDGE) + "\" y=\"" +
           coordinate(axis_y + AXIS_HEIGHT + LABEL_LINE * static_cast<double>(k + 1) - 3) + "\" text-anchor=\"" +
           (right_half ? "end" : "start") + "\">" + html_escape(label[k]) + "</text>";
  }
  svg += "</g></svg>";
  return svg;
}

// FILE and LINE of "FILE:LINE"; line 0 when it has no line.
void split_place(const std::string& place, std::string& file, int& line) {
  // The last colon is taken, so a path may hold colons itself: "a:b.txt:12" gives "a:b.txt" and
  // 12.
  const size_t colon = place.rfind(':');
  file = place;
  line = 0;
  if (colon == std::string::npos) return;
  const std::string digits = place.substr(colon + 1);
  // When something other than digits follows the colon, the whole text is the file and the line
  // stays 0. Lines are counted from 1, so such a place matches none of them.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return;
  file = place.substr(0, colon);
  line = std::stoi(digits);
}

// Any outcome other than the two known ones counts as an error, as it does in count().
const char* badge_text(const std::string& outcome) {
  return outcome == "passed" ? "PASS" : outcome == "failed" ? "FAIL" : "ERROR";
}

// The selectors must match the class names the functions below write. Several words the reader
// sees come from here and not from the markup, such as "passed" before an expectation and "failed"
// after a scenario line. The colour variables are also used by sections that bring their own
// style.
constexpr const char* STYLE = R"(
:root { --pass: #0072b2; --fail: #d55e00; --error: #8a3ea8; --ink: #1b1b1b; --soft: #5b5b5b; --rule: #c8c8c8;
  --run: #dcebf7; --notrun: #fbe2cf; }
* { box-sizing: border-box; }
body { font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; color: var(--ink); margin: 0 auto;
  max-width: 1000px; padding: 1rem 1.5rem 3rem; background: #fff; }
h1 { font-size: 1.6rem; margin: .4rem 0; }
h2 { font-size: 1.25rem; margin: 0 0 .3rem; }
h3 { font-size: 1rem; margin: 1rem 0 .3rem; }
code, pre, .listing { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: 13px; }
a { color: #004f7c; }
a:focus, summary:focus { outline: 3px solid #f0b000; outline-offset: 2px; }
.counts { display: flex; gap: 1rem; flex-wrap: wrap; margin: .6rem 0; }
.count { border: 2px solid var(--rule); border-radius: 6px; padding: .3rem .8rem; min-width: 7rem; }
.count b { display: block; font-size: 1.6rem; }
.count.passed { border-color: var(--pass); } .count.failed { border-color: var(--fail); }
.count.error { border-color: var(--error); }
table.facts td, table.facts th { text-align: left; padding: .1rem .8rem .1rem 0; vertical-align: top; }
.badge { display: inline-block; min-width: 3.6rem; text-align: center; font-weight: 700; color: #fff;
  border-radius: 4px; padding: 0 .35rem; margin-right: .4rem; }
.badge.passed { background: var(--pass); } .badge.failed { background: var(--fail); }
.badge.error { background: var(--error); }
nav ol { padding-left: 1.4rem; columns: 2; }
section.test { border-left: 6px solid var(--rule); padding: .6rem 0 .6rem 1rem; margin: 1.4rem 0; }
section.test.passed { border-color: var(--pass); } section.test.failed { border-color: var(--fail); }
section.test.error { border-color: var(--error); }
.meta { color: var(--soft); margin: 0; }
.failure { margin: .6rem 0 1rem; }
.failure .message { margin: .2rem 0; }
.failure .place { font-weight: 700; }
figure { margin: .4rem 0; overflow-x: auto; }
svg.timing { max-width: 100%; height: auto; background: #fff; border: 1px solid var(--rule); }
svg.timing .window { fill: #0072b2; fill-opacity: .13; stroke: #0072b2; stroke-dasharray: 4 3; }
svg.timing .window-label, svg.timing .tick, svg.timing .clock, svg.timing .range, svg.timing .axis-name {
  font: 11px sans-serif; fill: var(--soft); }
svg.timing .name { font: 700 12px sans-serif; fill: var(--ink); }
svg.timing .grid { stroke: #e3e3e3; }
svg.timing .baseline { stroke: #b0b0b0; stroke-dasharray: 2 3; }
svg.timing .wave { fill: none; stroke: #1b1b1b; stroke-width: 2; }
svg.timing .analog .wave { stroke: #0072b2; }
svg.timing .failure-mark line { stroke: var(--fail); stroke-width: 2; stroke-dasharray: 6 3; }
svg.timing .failure-mark text { font: 700 11px sans-serif; fill: var(--fail); }
ul.expectations { list-style: none; padding-left: 0; margin: 0; }
ul.expectations li::before { display: inline-block; width: 7.5rem; font-weight: 700; }
ul.expectations li.passed::before { content: "\2713 passed"; color: var(--pass); }
ul.expectations li.failed::before { content: "\2717 failed"; color: var(--fail); }
ul.expectations li.not-reached::before { content: "\2717 not reached"; color: var(--fail); }
ul.expectations li.pending::before { content: "\2026 pending"; color: var(--soft); }
pre.scenario { border: 1px solid var(--rule); padding: .4rem 0; overflow-x: auto; margin: 0; }
pre.scenario > span { display: block; padding: 0 .6rem; }
pre.scenario > span.failing { background: var(--notrun); border-left: 4px solid var(--fail); font-weight: 700; }
pre.scenario > span.failing::after { content: "  \2190 failed"; color: var(--fail); }
.ln { color: var(--soft); display: inline-block; min-width: 2.5rem; text-align: right; margin-right: .8rem;
  user-select: none; }
table.listing { border-collapse: collapse; width: 100%; }
table.listing td { padding: 0 .5rem; white-space: pre; vertical-align: top; }
table.listing td.n, table.listing td.c { text-align: right; color: var(--soft); width: 1%; }
table.listing tr.run td.t { background: var(--run); }
table.listing tr.notrun td.t { background: var(--notrun); }
table.listing tr.notrun td.c { color: var(--fail); font-weight: 700; }
table.listing tr.mark td.t { font-style: italic; color: var(--fail); }
table.mutants { border-collapse: collapse; } table.mutants td, table.mutants th { text-align: left; padding: .1rem .8rem .1rem 0; }
p.score { font-size: 1.25rem; font-weight: 700; }
.legend span { display: inline-block; padding: 0 .5rem; margin-right: .6rem; }
.legend .run { background: var(--run); } .legend .notrun { background: var(--notrun); }
@media print {
  body { max-width: none; padding: 0; font-size: 11pt; }
  nav { display: none; }
  section.test, .failure, figure { break-inside: avoid; }
  pre.scenario, table.listing td { white-space: pre-wrap; overflow: visible; }
  a { color: inherit; text-decoration: none; }
}
)";

// Anchors count from 1 while indexes count from 0. The list of tests and the test's section must
// pass the same index for the links to work.
std::string test_anchor(size_t index) { return "test-" + std::to_string(index + 1); }

// Also the stem of the row ids in render_program, to which the exploration's section links as
// "program-1-line-N".
std::string program_anchor(size_t index) { return "program-" + std::to_string(index + 1); }

// Scalar fields may be absent and then take a default. The arrays "failures", "expectations" and
// "scenarios" are read directly and must be present, if only empty.
std::string render_test(const json& test, size_t index) {
  const std::string outcome = test.value("outcome", "error");
  std::string html = "<section class=\"test " + outcome + "\" id=\"" + test_anchor(index) + "\" aria-labelledby=\"" +
                     test_anchor(index) + "-name\">";
  html += "<h2 id=\"" + test_anchor(index) + "-name\"><span class=\"badge " + outcome + "\">" + badge_text(outcome) +
          "</span><span class=\"test-name\">" + html_escape(test.value("name", "")) + "</span></h2>";
  const std::string description = test.value("description", "");
  if (!description.empty()) html += "<p class=\"description\">" + html_escape(description) + "</p>";
  html += "<p class=\"meta\">" + std::string(outcome == "passed" ? "passed" : outcome == "failed" ? "failed" : "could not tell") +
          " in " + seconds_text(test.value("seconds", 0.0)) + ", exit status " + std::to_string(test.value("status", -1));
  const std::string program = test.value("program", "");
  if (!program.empty()) html += ", program <code>" + html_escape(program) + "</code>";
  html += "</p>";
  const std::string reason = test.value("reason", "");
  // A failed test is explained by its failures below, so the reason is printed only when the test
  // could not be judged.
  if (outcome == "error" && !reason.empty()) html += "<p class=\"reason\">" + html_escape(reason) + "</p>";
  const json& failures = test["failures"];
  if (!failures.empty()) {
    html += "<h3>Failures</h3>";
    for (size_t f = 0; f < failures.size(); f++) {
      const json& failure = failures[f];
      const std::string place = failure.value("place", "");
      html += "<div class=\"failure\" id=\"" + test_anchor(index) + "-failure-" + std::to_string(f + 1) + "\">";
      html += "<p class=\"message\"><code class=\"place\">" + html_escape(place) + "</code>: " +
              html_escape(failure.value("what", "")) + ": " + html_escape(failure.value("message", "")) + "</p>";
      // A failure without a diagram, or with one that names no signal, is told in words alone. The
      // order of the two tests matters, as the second reads a key the first has confirmed.
      if (failure.contains("diagram") && !failure["diagram"]["signals"].empty()) {
        html += "<figure>" + diagram_svg(failure["diagram"], place + ": " + failure.value("message", "")) +
                "<figcaption class=\"meta\">The points the expectations name, from +" +
                offset_text(failure["diagram"]["t0"].get<int64_t>()) + " to +" +
                offset_text(failure["diagram"]["t1"].get<int64_t>()) +
                "; shaded: when the expectation was looked at; dashed line: the failure.</figcaption></figure>";
      }
      html += "</div>";
    }
  }
  if (test.contains("diagram") && !test["diagram"]["signals"].empty()) {
    html += "<h3>The whole run</h3><figure>" + diagram_svg(test["diagram"], test.value("name", "") + ": the whole run") +
            "<figcaption class=\"meta\">The points the expectations name over the whole run; shaded: when each "
            "expectation was looked at.</figcaption></figure>";
  }
  const json& expectations = test["expectations"];
  if (!expectations.empty()) {
    html += "<h3>Expectations</h3><ul class=\"expectations\">";
    for (const json& expectation : expectations) {
      std::string state = expectation.value("state", "pending");
      // A class name cannot hold a space: "not reached" becomes "not-reached", the name the style
      // sheet uses.
      std::replace(state.begin(), state.end(), ' ', '-');
      html += "<li class=\"" + state + "\"><code>" + html_escape(expectation.value("place", "")) + "</code> " +
              html_escape(expectation.value("shown", "")) + "</li>";
    }
    html += "</ul>";
  }
  for (const json& scenario : test["scenarios"]) {
    const std::string path = scenario.value("path", "");
    html += "<h3>Scenario <code>" + html_escape(path) + "</code></h3><pre class=\"scenario\">";
    int number = 0;
    for (const json& line : scenario["lines"]) {
      number++;
      bool failing = false;
      // A line is marked when a failure's place names this very path and number. The paths are
      // compared as text, so two spellings of the same file do not match. Several failures on one
      // line mark it once.
      for (const json& failure : failures) {
        std::string file;
        int at = 0;
        split_place(failure.value("place", ""), file, at);
        if (file == path && at == number) failing = true;
      }
      html += std::string("<span") + (failing ? " class=\"failing\"" : "") + "><span class=\"ln\">" +
              std::to_string(number) + "</span>" + html_escape(line.get<std::string>()) + "</span>";
    }
    html += "</pre>";
  }
  html += "</section>";
  return html;
}

std::string render_program(const json& program, size_t index) {
  int code = 0;
  int run = 0;
  for (const json& line : program["lines"]) {
    // Blank lines and comments count neither as covered nor as missed. With 10 lines of which 8
    // are code and 6 of those ran, the page shows "6 of 8 lines (75.0%)".
    if (!line.value("code", false)) continue;
    code++;
    // The default's type decides what value() returns, so int64_t{0} keeps a large count from
    // being narrowed to int.
    if (line.value("count", int64_t{0}) > 0) run++;
  }
  std::string html = "<section class=\"program\" id=\"" + program_anchor(index) + "\"><h2>Program <code>" +
                     html_escape(program.value("path", "")) + "</code></h2>";
  // A program without a line of code gets no percentage, which would divide by zero.
  html += "<p class=\"meta\">line coverage " + std::to_string(run) + " of " + std::to_string(code) + " lines" +
          (code > 0 ? format(" (%.1f%%)", 100.0 * run / code) : std::string()) + "; sha256 <code>" +
          html_escape(program.value("sha256", "")) + "</code></p>";
  html += "<p class=\"legend\"><span class=\"run\">ran</span><span class=\"notrun\">never ran</span>"
          "count: runs of the line</p>";
  html += "<table class=\"listing\"><tbody>";
  int number = 0;
  for (const json& line : program["lines"]) {
    number++;
    const bool is_code = line.value("code", false);
    const int64_t count = line.value("count", int64_t{0});
    // "nocode" has no rule in the style sheet, so such lines stay unshaded and their count cell is
    // empty.
    const char* kind = !is_code ? "nocode" : count > 0 ? "run" : "notrun";
    html += "<tr class=\"" + std::string(kind) + "\" id=\"" + program_anchor(index) + "-line-" + std::to_string(number) +
            "\"><td class=\"n\">" + std::to_string(number) + "</td><td class=\"c\">" +
            (is_code ? (count > 0 ? std::to_string(count) : std::string("0")) : std::string()) + "</td><td class=\"t\">" +
            html_escape(line.value("text", "")) + "</td></tr>";
    // Marks are extra rows without a number or an id, so the numbering and the links of the lines
    // after them are not shifted.
    if (line.contains("marks")) {
      for (const json& mark : line["marks"]) {
        html += "<tr class=\"mark " + html_escape(mark.value("kind", "")) + "\"><td></td><td></td><td class=\"t\">" +
                html_escape(mark.value("text", "")) + "</td></tr>";
      }
    }
  }
  html += "</tbody></table></section>";
  return html;
}

bool parse_document(const std::string& text, json& document) {
  // With exceptions turned off, bad JSON gives a discarded value instead of a throw.
  document = json::parse(text, nullptr, false);
  // The tests run from left to right for a reason: value() throws on anything but an object, so
  // is_object() must come before it.
  return !document.is_discarded() && document.is_object() && document.value("format", "") == "basic-report" &&
         document.contains("tests") && document["tests"].is_array();
}

struct Counts {
  int passed = 0, failed = 0, errors = 0;
};

Counts count(const json& document) {
  Counts counts;
  for (const json& test : document["tests"]) {
    // A test without an outcome counts as an error, never as passed.
    const std::string outcome = test.value("outcome", "error");
    (outcome == "passed" ? counts.passed : outcome == "failed" ? counts.failed : counts.errors)++;
  }
  return counts;
}

// Text in a Markdown table cell, read as written: one line, every
// character that Markdown or GitHub would read as markup (emphasis,
// code, links, images, raw HTML, entities, strikethrough, the cell's
// pipe) escaped with a backslash, and the bare addresses GitHub would
// make links of ("http://", "www.", "name@host") broken by an escape.
std::string md_text(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); k++) {
    const char c = text[k];
    const bool address = (c == ':' && text.compare(k + 1, 2, "//") == 0) ||
                         (c == '.' && k >= 3 && strncasecmp(text.c_str() + k - 3, "www", 3) == 0) || c == '@';
    if (c == '\n' || c == '\r') out += ' ';
    else if (address || strchr("\\`*_[]<>&~|!", c) != nullptr) out += std::string("\\") + c;
    else out += c;
  }
  return out;
}

// Text as a Markdown code span in a table cell, read as written: the
// fence one backtick longer than the longest run inside, a space inside
// it when the text begins or ends with a backtick or a space (one is
// taken off each side), pipes escaped for the table, one line. Empty
// text gives nothing.
std::string md_code(const std::string& text) {
  if (text.empty()) return "";
  std::string body;
  size_t run = 0, longest = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
    if (c == '|') body += "\\|";
    else if (c == '\n' || c == '\r') body += ' ';
    else body += c;
  }
  const std::string fence(longest + 1, '`');
  const bool pad = body.front() == '`' || body.front() == ' ' || body.back() == '`' || body.back() == ' ';
  return fence + (pad ? " " : "") + body + (pad ? " " : "") + fence;
}

// "FILE:LINE" at the start of a message such as "FILE:LINE: error: ...";
// empty when it has none.
std::string leading_place(const std::string& text) {
  // The first colon is taken here, unlike in split_place, because the message after the place may
  // hold more of them: "a.bas:12: error: x" gives "a.bas:12".
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  size_t end = colon + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
  // At least one digit and a closing colon are required, so "error: no such file" gives no place.
  if (end == colon + 1 || end >= text.size() || text[end] != ':') return "";
  return text.substr(0, end);
}

// Characters of a WaveDrom wave for a digital value.
char wave_char(double value) { return value == 0.0 ? '0' : value == 1.0 ? '1' : 'x'; }

}  // namespace

// Both kinds of quote are escaped, so the result fits in text and in an attribute quoted either
// way. Each input character is replaced once, so the & of an inserted entity is not escaped again.
// Text that is already escaped would be escaped twice.
std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

bool render_page(const std::string& text, std::string& page) {
  json document;
  if (!parse_document(text, document)) return false;
  const Counts counts = count(document);
  const json& tests = document["tests"];
  std::string title = "basic: " + std::to_string(counts.passed) + " passed, " +
                      std::to_string(counts.failed + counts.errors) + " failed";
  // A tool's own headline (the mutation campaign's score) in place of the
  // tests' counts.
  const bool headline = document.contains("headline") && document["headline"].is_object();
  if (headline) title = document["headline"].value("title", title);
  page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" + html_escape(title) + "</title><style>" + STYLE + "</style></head><body>\n";
  page += "<header><h1>" + html_escape(title) + "</h1><div class=\"counts\">";
  if (headline && document["headline"].contains("counts") && document["headline"]["counts"].is_array()) {
    for (const json& shown : document["headline"]["counts"]) {
      if (!shown.is_object()) continue;
      const std::string kind = shown.value("kind", "");
      page += "<div class=\"count" + (kind.empty() ? std::string() : " " + html_escape(kind)) + "\"><b>" +
              html_escape(shown.value("value", "")) + "</b>" + html_escape(shown.value("label", "")) + "</div>";
    }
  } else {
    page += "<div class=\"count passed\"><b>" + std::to_string(counts.passed) + "</b>passed</div>";
    page += "<div class=\"count failed\"><b>" + std::to_string(counts.failed) + "</b>failed</div>";
    if (counts.errors > 0) page += "<div class=\"count error\"><b>" + std::to_string(counts.errors) + "</b>could not tell</div>";
  }
  page += "<div class=\"count\"><b>" + format("%.2f", document.value("seconds", 0.0)) + "</b>seconds</div></div>";
  page += "<table class=\"facts\"><tbody><tr><th scope=\"row\">Command</th><td><code>" +
          html_escape(document.value("command", "")) + "</code></td></tr>";
  const json& programs = document["programs"];
  for (size_t p = 0; p < programs.size(); p++) {
    page += "<tr><th scope=\"row\">Program</th><td><a href=\"#" + program_anchor(p) + "\"><code>" +
            html_escape(programs[p].value("path", "")) + "</code></a> sha256 <code>" +
            html_escape(programs[p].value("sha256", "")) + "</code></td></tr>";
  }
  page += "</tbody></table></header>\n";
  // The failed tests (and those that could not tell) first, each part in
  // the order of the run; a test keeps its anchor.
  std::vector<size_t> order;
  for (int passed = 0; passed < 2; passed++) {
    for (size_t t = 0; t < tests.size(); t++) {
      if ((tests[t].value("outcome", "error") == "passed") == (passed == 1)) order.push_back(t);
    }
  }
  page += "<nav aria-label=\"Tests\"><h2>Tests</h2><ol>";
  for (size_t t : order) {
    const std::string outcome = tests[t].value("outcome", "error");
    page += "<li><a href=\"#" + test_anchor(t) + "\"><span class=\"badge " + outcome + "\">" + badge_text(outcome) +
            "</span>" + html_escape(tests[t].value("name", "")) + "</a></li>";
  }
  for (const json& section : document["sections"]) {
    page += "<li><a href=\"#" + html_escape(section.value("id", "")) + "\">" + html_escape(section.value("title", "")) +
            "</a></li>";
  }
  page += "</ol></nav>\n<main>\n";
  for (size_t t : order) page += render_test(tests[t], t) + "\n";
  for (size_t p = 0; p < programs.size(); p++) page += render_program(programs[p], p) + "\n";
  for (const json& section : document["sections"]) {
    page += "<section class=\"extra\" id=\"" + html_escape(section.value("id", "")) + "\"><h2>" +
            html_escape(section.value("title", "")) + "</h2>" + section.value("html", "") + "</section>\n";
  }
  page += "</main>\n";
  // The document itself, for the suite runner and other tools: every "<"
  // (found only inside strings) is written \u003c, so that nothing in it
  // can end the element or read as markup.
  const std::string dumped = document.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string kept;
  kept.reserve(dumped.size());
  for (char c : dumped) kept += c == '<' ? std::string("\\u003c") : std::string(1, c);
  page += std::string(DOCUMENT_OPEN) + kept + DOCUMENT_CLOSE + "\n</body></html>\n";
  return true;
}

// Gives one diagram's SVG to code that builds its own section. Text that is not a diagram gives an
// empty string, which adds nothing to the page; the title is escaped inside.
std::string render_diagram(const std::string& text, const std::string& title) {
  const json diagram = json::parse(text, nullptr, false);
  if (diagram.is_discarded() || !diagram.is_object() || !diagram.contains("signals") || !diagram.contains("clock")) return "";
  return diagram_svg(diagram, title);
}

std::string read_page_document(const std::string& page) {
  // Searches from the end, because render_page writes the document as the last element of the
  // page.
  const size_t open = page.rfind(DOCUMENT_OPEN);
  if (open == std::string::npos) return "";
  const size_t from = open + std::string(DOCUMENT_OPEN).size();
  const size_t close = page.find(DOCUMENT_CLOSE, from);
  if (close == std::string::npos) return "";
  return page.substr(from, close - from);
}

bool render_summary(const std::string& text, std::string& markdown) {
  json document;
  if (!parse_document(text, document)) return false;
  const Counts counts = count(document);
  const json& tests = document["tests"];
  markdown = "## basic: " + std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed + counts.errors) +
             " failed\n\n";
  markdown += "| Tests | Passed | Failed | Could not tell | Time |\n|---:|---:|---:|---:|---:|\n";
  markdown += "| " + std::to_string(tests.size()) + " | " + std::to_string(counts.passed) + " | " +
              std::to_string(counts.failed) + " | " + std::to_string(counts.errors) + " | " +
              seconds_text(document.value("seconds", 0.0)) + " |\n";
  if (counts.failed + counts.errors > 0) {
    markdown += "\n### Failed tests\n\n| Test | Where | What |\n|---|---|---|\n";
    for (const json& test : tests) {
      if (test.value("outcome", "") == "passed") continue;
      const std::string name = md_code(test.value("name", ""));
      if (test["failures"].empty()) {
        const std::string reason = test.value("reason", "");
        markdown += "| " + name + " | " + md_code(leading_place(reason)) + " | " + md_text(reason) + " |\n";
        continue;
      }
      for (const json& failure : test["failures"]) {
        markdown += "| " + name + " | " + md_code(failure.value("place", "")) + " | " + md_text(failure.value("what", "")) +
                    ": " + md_text(failure.value("message", "")) + " |\n";
      }
    }
  }
  std::vector<size_t> order(tests.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return tests[a].value("seconds", 0.0) > tests[b].value("seconds", 0.0);
  });
  if (order.size() > 5) order.resize(5);
  markdown += "\n### Slowest tests\n\n| Test | Time | Outcome |\n|---|---:|---|\n";
  for (size_t i : order) {
    markdown += "| " + md_code(tests[i].value("name", "")) + " | " + seconds_text(tests[i].value("seconds", 0.0)) + " | " +
                md_text(tests[i].value("outcome", "error")) + " |\n";
  }
  return true;
}

bool render_wavedrom(const std::string& text, std::string& out) {
  json document;
  if (!parse_document(text, document)) return false;
  constexpr int CELLS = 40;       // cells across one failure's window
  constexpr int LABEL_EVERY = 10;  // cells between two time labels
  json groups = json::array();
  for (const json& test : document["tests"]) {
    for (const json& failure : test["failures"]) {
      if (!failure.contains("diagram")) continue;
      const json& diagram = failure["diagram"];
      const int64_t t0 = diagram["t0"].get<int64_t>();
      const int64_t t1 = diagram["t1"].get<int64_t>();
      // cell_start(CELLS) is t1 itself. For a window from 6 s to 11 s a cell is 125 ms wide, and
      // the time labels stand 1.25 s apart.
      auto cell_start = [&](int k) { return t0 + (t1 - t0) * k / CELLS; };
      // In WaveDrom an array whose first element is a string is a group of lanes with that name;
      // the lanes are appended below.
      json group = json::array({failure.value("place", "") + " " + failure.value("what", "")});
      std::string time_wave;
      json time_data = json::array();
      for (int k = 0; k < CELLS; k++) {
        if (k % LABEL_EVERY == 0) {
          // In a WaveDrom wave "=" opens a box that takes the next entry of "data", and "."
          // continues the cell before. Each "=" must therefore have exactly one entry, in the same
          // order.
          time_wave += '=';
          time_data.push_back("+" + offset_text(cell_start(k)));
        } else {
          time_wave += '.';
        }
      }
      group.push_back({{"name", "time"}, {"wave", time_wave}, {"data", time_data}});
      for (const json& signal : diagram["signals"]) {
        const bool digital = signal["digital"].get<bool>();
        std::string wave;
        json data = json::array();
        double last = 0;
        for (int k = 0; k < CELLS; k++) {
          // The signal is sampled at the start of each cell, so a pulse that begins and ends
          // between two samples does not appear. The SVG diagram on the page is the exact view.
          const double value = value_at(signal, cell_start(k));
          // The first cell has no predecessor, so k > 0 keeps a signal that starts at 0, the value
          // last begins with, from opening on a ".".
          if (k > 0 && value == last) {
            wave += '.';
          } else if (digital) {
            wave += wave_char(value);
          } else {
            wave += '=';
            data.push_back(number(value));
          }
          last = value;
        }
        json lane = {{"name", signal["name"]}, {"wave", wave}};
        // Digital lanes use the characters 0, 1 and x, which take no data.
        if (!digital) lane["data"] = data;
        group.push_back(lane);
      }
      // The expectation's window and the failure as lanes of their own.
      std::string window;
      std::string failed;
      char last_window = 0;
      const int64_t opens = diagram["opens"].get<int64_t>();
      const int64_t closes = diagram["closes"].get<int64_t>();
      const int64_t fail = diagram["fail"].get<int64_t>();
      for (int k = 0; k < CELLS; k++) {
        const int64_t from = cell_start(k);
        const int64_t to = cell_start(k + 1);
        // A cell covers its start but not its end, while the window includes both of its ends. A
        // window that is the single moment 10 s, between 6 s and 11 s, lights cell 32 alone (10 s
        // to 10.125 s), as cell 31 ends at 10 s. The last cell also takes in t1, which no cell
        // would hold otherwise.
        const bool inside = (from <= closes && to > opens) || (k == CELLS - 1 && opens >= from);
        const char w = inside ? '1' : '0';
        window += k > 0 && w == last_window ? '.' : w;
        last_window = w;
        // Marks the one cell that holds the failure, and the last one for a failure at t1 or
        // later.
        failed += fail >= from && (fail < to || k == CELLS - 1) ? '1' : '0';
      }
      group.push_back({{"name", "expected"}, {"wave", window}});
      group.push_back({{"name", "failed"}, {"wave", failed}});
      groups.push_back(group);
    }
  }
  json wavedrom = {{"signal", groups},
                   {"head", {{"text", "basic: the failures of " + std::to_string(document["tests"].size()) + " test(s)"}}},
                   {"config", {{"hscale", 1}}}};
  // Indented by two spaces, unlike the document inside the page, so that people can read and edit
  // the file.
  out = wavedrom.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  return true;
}

}  // namespace basic
