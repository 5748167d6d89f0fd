// The campaign's HTML page: the suite, the listing with the suite's
// coverage and the mutants' marks, and the mutation section.
#include "mutation_page.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "testbench/report/run_report.h"
#include "testbench/scenario/files.h"

namespace basic {

namespace {

using json = nlohmann::json;

// The runs of each line over every tracefile (DA:LINE,COUNT); a line
// with an entry is code.
std::map<long, long> line_counts(const std::vector<std::string>& tracefiles) {
  std::map<long, long> counts;
  for (const std::string& tracefile : tracefiles) {
    for (const std::string& line : split_lines(tracefile)) {
      if (line.compare(0, 3, "DA:") != 0) continue;
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      // atol stops at the first character that is no digit: for "DA:12,3" the read from offset 3
      // gives 12 and the read after the comma gives 3.
      counts[atol(line.c_str() + 3)] += atol(line.c_str() + comma + 1);
    }
  }
  return counts;
}

std::string percent(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

// Builds the page's data in one pass over the tests, the program's lines and the mutants. The
// pointers in page are followed unchecked, so each must be set, and seconds needs an entry for
// every test.
std::string mutation_document(const MutationPage& page) {
  const std::vector<Mutant>& mutants = *page.mutants;
  json tests = json::array();
  for (size_t t = 0; t < page.tests->size(); t++) {
    const SuiteTest& test = (*page.tests)[t];
    ScenarioHeader header;
    read_scenario_headers({test.path}, header);
    std::string text;
    // Starts as an explicit array because a default json value is null: a scenario that is empty
    // or cannot be read then still gives an empty list, and its test stays in the document.
    json lines = json::array();
    if (read_whole_text(test.path, text)) {
      for (const std::string& line : split_lines(text)) lines.push_back(line);
    }
    tests.push_back({{"name", test.shown},
                     {"description", header.description},
                     {"status", 0},
                     {"outcome", "passed"},
                     {"reason", ""},
                     {"seconds", (*page.seconds)[t]},
                     {"program", page.program},
                     {"scenarios", json::array({{{"path", test.shown}, {"lines", lines}}})},
                     {"expectations", json::array()},
                     {"failures", json::array()}});
  }

  // The listing, with each finding marked at its line.
  const std::map<long, long> counts = line_counts(*page.tracefiles);
  json listing = json::array();
  for (const std::string& line : split_lines(*page.text)) {
    // Taken before the push, so the first line is number 1, as in the tracefiles and in
    // Mutant::line.
    const long number = static_cast<long>(listing.size()) + 1;
    const auto found = counts.find(number);
    listing.push_back({{"text", line}, {"code", found != counts.end()}, {"count", found != counts.end() ? found->second : 0}});
  }
  int killed = 0, timeouts = 0, survived = 0, uncovered = 0, refused = 0;
  std::string rows;
  for (const Mutant& m : mutants) {
    // A continue here goes on to the next mutant, while a break leaves only the switch. So just
    // the surviving and uncovered mutants reach the code below that makes a mark and a table row.
    switch (m.status) {
      case MS_KILLED: killed++; continue;
      case MS_TIMEOUT: timeouts++; continue;
      case MS_COMPILE_ERROR: refused++; continue;
      case MS_PENDING: continue;
      case MS_SURVIVED: survived++; break;
      case MS_NO_COVERAGE: uncovered++; break;
    }
    const bool lives = m.status == MS_SURVIVED;
    const std::string place = page.program + ":" + std::to_string(m.line) + ":" + std::to_string(m.column);
    const std::string change = "'" + m.before + "' -> '" + m.after + "'";
    const std::string kind = lives ? "survived" : "nocoverage";
    const std::string said = lives ? "survived" : "not covered";
    // Keeps the index below inside the listing; a mutant whose line lies outside it gets no mark
    // but still its table row.
    if (m.line >= 1 && static_cast<size_t>(m.line) <= listing.size()) {
      json& at = listing[static_cast<size_t>(m.line - 1)];
      // Made at the first mark, so lines without findings carry no such key and several mutants on
      // one line share the array.
      if (!at.contains("marks")) at["marks"] = json::array();
      at["marks"].push_back({{"line", m.line}, {"text", "mutant " + std::to_string(m.id) + " " + said + ": " + change},
                             {"kind", kind}});
    }
    // The row is raw HTML, so the path and the changed text are escaped: a comparison such as
    // "ana1 < 80" would otherwise break the markup. The link relies on the listing's line ids
    // having the form program-1-line-N.
    rows += "<tr class=\"" + kind + "\" id=\"mutant-" + std::to_string(m.id) + "\"><td><a href=\"#program-1-line-" +
            std::to_string(m.line) + "\"><code class=\"place\">" + html_escape(place) + "</code></a></td><td>" +
            std::to_string(m.id) + "</td><td class=\"status\">" + said + "</td><td><code class=\"before\">" +
            html_escape(m.before) + "</code> &rarr; <code class=\"after\">" + html_escape(m.after) + "</code></td><td>" +
            (lives ? std::string("no test failed")
                   : "no test reaches line " + std::to_string(m.lines.empty() ? m.line : m.lines[0])) +
            "</td></tr>";
  }
  // Refused and pending mutants stay out of the score. With 6 killed, 1 timed out, 2 survived and
  // 1 uncovered, counted is 10 and the score 70.0; with nothing counted it is 100, which also
  // avoids a division by zero.
  const int counted = killed + timeouts + survived + uncovered;
  const double score = counted == 0 ? 100.0 : 100.0 * (killed + timeouts) / counted;
  std::string html = "<p class=\"score\">mutation score: " + std::to_string(killed + timeouts) + " of " +
                     std::to_string(counted) + " killed (" + percent(score) + " %)</p>";
  html += "<p class=\"meta\">" + std::to_string(mutants.size()) + " mutants: " + std::to_string(killed) + " killed, " +
          std::to_string(timeouts) + " timed out, " + std::to_string(survived) + " survived, " +
          std::to_string(uncovered) + " not covered, " + std::to_string(refused) +
          " refused by the syntax pass. A surviving mutant is a change of the program that no test noticed.</p>";
  if (rows.empty()) {
    html += "<p>Every mutant was killed.</p>";
  } else {
    html += "<table class=\"mutants\"><thead><tr><th scope=\"col\">Place</th><th scope=\"col\">Mutant</th>"
            "<th scope=\"col\">Outcome</th><th scope=\"col\">Change</th><th scope=\"col\">Why</th></tr></thead><tbody>" +
            rows + "</tbody></table>";
  }

  json document;
  document["format"] = "basic-report";
  document["version"] = 1;
  document["command"] = command_line();
  document["seconds"] = page.campaign_seconds;
  document["programs"] = json::array({{{"path", page.program}, {"sha256", sha256_hex(*page.text)}, {"lines", listing}}});
  document["tests"] = tests;
  document["sections"] = json::array({{{"id", "mutation"}, {"title", "Mutation testing"}, {"html", html}}});
  // Compact output with no indentation. The replace handler puts U+FFFD for bytes that are not
  // valid UTF-8, where the default handler would throw on a program or scenario holding such
  // bytes.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The page is rendered in memory first, so when that fails nothing has been written to path.
bool write_mutation_page(const std::string& path, const MutationPage& page, std::string& why) {
  std::string html;
  if (!render_page(mutation_document(page), html)) {
    why = "the report document is not one";
    return false;
  }
  return write_whole_file(path, html, why);
}

}  // namespace basic
