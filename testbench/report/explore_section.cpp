// The document of an exploration: one test, its failure's diagram from
// the replay of the counterexample, the listing with the lines reached
// and the line that made the property false, and the section of figures.
#include "explore_section.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/driver.h"
#include "testbench/explore/findings.h"
#include "run_report.h"

namespace basic {

namespace {

using nlohmann::json;

// Times in this document, the diagram's bounds included, are nanoseconds from the start of the
// run.
constexpr int64_t NS = 1000000000;
constexpr int64_t BEFORE = 4 * NS;  // drawn before the failure
constexpr int64_t AFTER = NS;       // and after it

// Whether a program line is code: not blank, not a comment or a REM line.
bool is_code(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '\'') return false;
  // The character after the keyword decides: "REM note", "rem" alone and "Rem:x" are comments,
  // while "REMOTE = 1" is code because a letter follows. The length test comes first so that
  // line[first + 3] is read only when it exists.
  if (line.size() - first >= 3 && strncasecmp(line.c_str() + first, "rem", 3) == 0 &&
      (line.size() - first == 3 || !isalnum(static_cast<unsigned char>(line[first + 3])))) {
    return false;
  }
  return true;
}

// The diagram of one trace over [t0, t1], as run_report.h describes it.
json diagram_of(const FoundTrace& trace, const ExploreFindings& found, int64_t t0, int64_t t1) {
  json diagram;
  diagram["t0"] = t0;
  diagram["t1"] = t1;
  // The window opens and closes at the failure itself, so the renderer shades a thin bar there and
  // labels it "at this moment".
  diagram["fail"] = found.fail_ns;
  diagram["opens"] = found.fail_ns;
  diagram["closes"] = found.fail_ns;
  json signals = json::array();
  for (const FoundSignal& signal : trace.signals) {
    float initial = signal.initial;
    json changes = json::array();
    for (const auto& change : signal.changes) {
      // Changes up to and including t0 fold into the initial value, the last one winning, so they
      // must be in time order. With t0 at 2 s and changes at 1 s to 1, 2 s to 0 and 3 s to 1,
      // initial becomes 0 and only the change at 3 s is listed. The renderer skips changes before
      // t0 and relies on this.
      if (change.first <= t0) {
        initial = change.second;
      } else if (change.first <= t1) {
        changes.push_back({change.first, change.second});
      }
    }
    signals.push_back({{"name", signal.name}, {"digital", signal.digital}, {"from", t0}, {"initial", initial},
                       {"changes", changes}});
  }
  diagram["signals"] = signals;
  // The clock moves on by a second at each whole second of the run.
  json clock_values = json::array();
  // Starts at the whole second at or before t0, so that the window's left edge has a clock value
  // too. With t0 = 2.5 s and t1 = 4.2 s the samples are start + 2 at 2.5 s (moved up to t0), start
  // + 3 at 3 s and start + 4 at 4 s.
  for (int64_t second = t0 / NS; second * NS <= t1; second++) {
    clock_values.push_back({std::max(second * NS, t0), found.start_clock + static_cast<uint32_t>(second)});
  }
  diagram["clock"] = clock_values;
  return diagram;
}

// Only the name is escaped here. The value goes in as markup, so a caller must escape any text in
// it first, as code() does.
std::string figure(const std::string& name, const std::string& value) {
  return "<tr><th scope=\"row\">" + html_escape(name) + "</th><td>" + value + "</td></tr>";
}

std::string code(const std::string& text) { return "<code>" + html_escape(text) + "</code>"; }

// The section of figures, the stimulus, the counterexample and (--against)
// the two traces side by side.
std::string section_html(const ExploreFindings& found, const json& diagrams) {
  char rate[64];
  snprintf(rate, sizeof rate, "%.0f", found.seconds > 0 ? found.runs / found.seconds : 0.0);
  std::string html = "<style>div.side-by-side { display: grid; grid-template-columns: repeat(auto-fit, minmax(26rem, 1fr)); "
                     "gap: 1rem; } tr.mark.explore td.t { color: var(--fail); font-weight: 700; } "
                     "p.explore-verdict.passed { color: var(--pass); font-weight: 700; }</style>";
  html += "<table class=\"facts explore-figures\"><tbody>";
  html += figure("Scenario", code(found.scenario));
  html += figure("Program", code(found.program) + (found.against.empty() ? "" : " against " + code(found.against)));
  html += figure("Seed", "<span class=\"seed\">" + std::to_string(found.seed) + "</span>");
  html += figure("Runs", "<span class=\"runs\">" + std::to_string(found.runs) + "</span>");
  html += figure("Runs per second", "<span class=\"rate\">" + std::string(rate) + "</span>");
  html += figure("Lines covered", "<span class=\"covered\">" + std::to_string(found.lines_covered) + "</span> of " +
                                      std::to_string(found.program_lines));
  html += figure("Failed runs", "<span class=\"failed-runs\">" + std::to_string(found.failed_runs) + "</span>");
  html += "</tbody></table>";
  if (!found.found) {
    html += "<p class=\"explore-verdict passed\">No run broke a property";
    html += found.against.empty() ? std::string() : " or made the two programs disagree";
    return html + ".</p>";
  }
  html += "<p class=\"explore-verdict failed\"><code class=\"place\">" + html_escape(found.place) + "</code>: " +
          html_escape(found.what) + ": " + html_escape(found.message) + "</p>";
  if (!found.divergence.empty()) {
    html += "<ul class=\"divergence\">";
    for (const std::string& side : found.divergence) html += "<li>" + code(side) + "</li>";
    html += "</ul>";
  }
  if (found.program_line > 0) {
    html += "<p class=\"made-false\">Made false by <a href=\"#program-1-line-" + std::to_string(found.program_line) +
            "\">" + code(found.program + ":" + std::to_string(found.program_line)) + "</a>: " +
            code(found.program_line_text) + "</p>";
  }
  html += "<p class=\"meta\">Found in run " + std::to_string(found.found_run) + " (<span class=\"strategy\">" +
          html_escape(found.strategy) + "</span>); shrunk from " +
          std::to_string(found.found_changes) + " to " + std::to_string(found.stimulus.size()) + " stimulus changes.</p>";
  html += "<h3>The shrunk stimulus</h3><pre class=\"scenario stimulus\">";
  for (const std::string& line : found.stimulus) html += "<span>" + html_escape(line) + "</span>";
  html += "</pre>";
  if (!found.counterexample.empty()) {
    html += "<p class=\"counterexample\">Saved as <code class=\"counterexample-path\">" +
            html_escape(found.counterexample) + "</code>; it replays with " +
            code("basic --fast --ci --scenario=" + found.counterexample) + ".</p>";
  }
  if (diagrams.size() > 1) {
    html += "<h3>Both programs on the counterexample</h3><div class=\"side-by-side\">";
    for (size_t t = 0; t < diagrams.size() && t < found.traces.size(); t++) {
      html += "<figure class=\"trace\">" +
              render_diagram(diagrams[t].dump(-1, ' ', false, json::error_handler_t::replace),
                             found.traces[t].program + " on the counterexample") +
              "<figcaption class=\"meta\">" + code(found.traces[t].program) + "</figcaption></figure>";
    }
    html += "</div>";
  }
  return html;
}

}  // namespace

std::string explore_document(const Options& options, int status, const std::string& command, double seconds) {
  const ExploreFindings& found = explore_findings;
  json test;
  test["name"] = "explore " + (found.ended ? found.scenario : options.words.empty() ? std::string() : std::string(options.words[0]));
  test["description"] = "";
  test["status"] = status;
  test["outcome"] = status == EXIT_OK ? "passed" : status == EXIT_EXPECTATION ? "failed" : "error";
  test["seconds"] = seconds;
  test["program"] = found.program;
  test["reason"] = status == EXIT_OK ? std::string()
                   : found.found    ? found.place + ": " + found.what + ": " + found.message
                   : !found.replays_failing.empty() ? found.replays_failing[0] + ": counterexample fails again"
                   : status == EXIT_EXPECTATION ? std::string("a saved counterexample still fails")
                                                : "the exploration could not run (status " + std::to_string(status) + ")";
  json scenarios = json::array();
  std::string text;
  if (found.ended && read_whole_text(found.scenario, text)) scenarios.push_back({{"path", found.scenario}, {"lines", split_lines(text)}});
  if (!found.counterexample.empty()) {
    scenarios.push_back({{"path", found.counterexample}, {"lines", split_lines(found.counterexample_text)}});
  }
  test["scenarios"] = scenarios;
  json expectations = json::array();
  for (const auto& property : found.properties) {
    const bool failed = found.found && property.first == found.place;
    expectations.push_back({{"place", property.first}, {"shown", property.second}, {"state", failed ? "failed" : "passed"}});
  }
  test["expectations"] = found.ended ? expectations : json::array();
  json failures = json::array();
  json diagrams = json::array();
  if (found.found) {
    const int64_t t1 = std::max(std::min(found.length_ns, found.fail_ns + AFTER), found.fail_ns + 1);
    const int64_t t0 = std::max<int64_t>(0, found.fail_ns - BEFORE);
    for (const FoundTrace& trace : found.traces) diagrams.push_back(diagram_of(trace, found, t0, t1));
    json failure = {{"place", found.place}, {"what", found.what}, {"message", found.message}};
    if (!found.divergence.empty()) failure["divergence"] = found.divergence;
    if (!diagrams.empty()) failure["diagram"] = diagrams[0];
    failures.push_back(failure);
  }
  // A saved counterexample that fails again: its own replay tells how.
  for (const std::string& path : found.replays_failing) {
    failures.push_back({{"place", path},
                        {"what", "counterexample fails again"},
                        {"message", "nothing more was explored; replay it with basic --fast --ci --scenario=" + path}});
  }
  test["failures"] = failures;

  json document;
  document["format"] = "basic-report";
  document["version"] = 1;
  document["command"] = command;
  document["seconds"] = seconds;
  document["programs"] = json::array();
  std::string program_text;
  if (found.ended && read_whole_text(found.program, program_text)) {
    json lines = json::array();
    int number = 0;
    for (const std::string& line : split_lines(program_text)) {
      number++;
      const bool reached = std::binary_search(found.hit_lines.begin(), found.hit_lines.end(), number);
      json entry = {{"text", line}, {"code", is_code(line)}, {"count", reached ? 1 : 0}};
      if (found.found && number == found.program_line) {
        entry["marks"] = json::array({{{"line", number},
                                       {"text", "\u2191 made " + found.place + " false (" + found.what + ")"},
                                       {"kind", "explore"}}});
      }
      lines.push_back(entry);
    }
    document["programs"].push_back({{"path", found.program}, {"sha256", sha256_hex(program_text)}, {"lines", lines}});
  }
  document["tests"] = json::array({test});
  document["sections"] = json::array();
  if (found.ended) {
    document["sections"].push_back({{"id", "explore"}, {"title", "Exploration"}, {"html", section_html(found, diagrams)}});
  }
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace basic
