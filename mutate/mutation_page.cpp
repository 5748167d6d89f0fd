// The campaign's HTML page: the suite, the listing with the suite's
// coverage and the mutants' marks, and the mutation section; and its
// Markdown summary.
#include "mutation_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "testbench/report/run_report.h"
#include "testbench/run/files.h"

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

// "FILE:LINE:COL" of a mutant.
std::string place_of(const std::string& program, const Mutant& m) {
  return program + ":" + std::to_string(m.line) + ":" + std::to_string(m.column);
}

// Why an uncovered or surviving mutant counts against the score.
std::string why_of(const Mutant& m) {
  return m.status == MS_SURVIVED ? std::string("no test failed")
                                 : "no test reaches line " + std::to_string(m.lines.empty() ? m.line : m.lines[0]);
}

}  // namespace

std::string mutation_document(const MutationPage& page) {
  const std::vector<Mutant>& mutants = *page.mutants;
  json tests = json::array();
  for (size_t t = 0; t < page.tests->size(); t++) {
    const SuiteTest& test = (*page.tests)[t];
    ScenarioHeader header;
    read_scenario_headers({test.path}, header);
    std::string text;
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
    const long number = static_cast<long>(listing.size()) + 1;
    const auto found = counts.find(number);
    listing.push_back({{"text", line}, {"code", found != counts.end()}, {"count", found != counts.end() ? found->second : 0}});
  }
  const MutationTally tally = tally_mutants(mutants);
  std::string rows;
  for (const Mutant& m : mutants) {
    if (m.status != MS_SURVIVED && m.status != MS_NO_COVERAGE) continue;
    const bool lives = m.status == MS_SURVIVED;
    const std::string place = place_of(page.program, m);
    const std::string change = "'" + m.before + "' -> '" + m.after + "'";
    const std::string kind = lives ? "survived" : "nocoverage";
    const std::string said = lives ? "survived" : "not covered";
    if (m.line >= 1 && static_cast<size_t>(m.line) <= listing.size()) {
      json& at = listing[static_cast<size_t>(m.line - 1)];
      if (!at.contains("marks")) at["marks"] = json::array();
      at["marks"].push_back({{"line", m.line}, {"text", "mutant " + std::to_string(m.id) + " " + said + ": " + change},
                             {"kind", kind}});
    }
    rows += "<tr class=\"" + kind + "\" id=\"mutant-" + std::to_string(m.id) + "\"><td><a href=\"#program-1-line-" +
            std::to_string(m.line) + "\"><code class=\"place\">" + html_escape(place) + "</code></a></td><td>" +
            std::to_string(m.id) + "</td><td class=\"status\">" + said + "</td><td><code class=\"before\">" +
            html_escape(m.before) + "</code> &rarr; <code class=\"after\">" + html_escape(m.after) + "</code></td><td>" +
            why_of(m) + "</td></tr>";
  }
  std::string html = "<p class=\"score\">mutation score: " + html_escape(page.score) + "</p>";
  html += "<p class=\"meta\">" + std::to_string(mutants.size()) + " mutants: " + std::to_string(tally.killed) +
          " killed, " + std::to_string(tally.timeouts) + " timed out, " + std::to_string(tally.survived) + " survived, " +
          std::to_string(tally.uncovered) + " not covered, " + std::to_string(tally.refused) +
          " refused by the syntax pass. A surviving mutant is a change of the program that no test noticed.</p>";
  if (tally.counted() == 0) {
    html += "<p>Nothing to mutate.</p>";
  } else if (rows.empty()) {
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
  document["headline"] = {
      {"title", "basic: mutation score: " + page.score},
      {"counts", json::array({{{"value", std::to_string(tally.killed)}, {"label", "killed"}, {"kind", "passed"}},
                              {{"value", std::to_string(tally.timeouts)}, {"label", "timed out"}, {"kind", "passed"}},
                              {{"value", std::to_string(tally.survived)}, {"label", "survived"}, {"kind", "failed"}},
                              {{"value", std::to_string(tally.uncovered)}, {"label", "not covered"}, {"kind", "error"}}})}};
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

std::string mutation_markdown_text(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string mutation_markdown_code(const std::string& text) {
  std::string inside;
  size_t run = 0;
  size_t longest = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
    if (c == '\n' || c == '\r') {
      inside += ' ';
    } else if (c == '|') {
      inside += "\\|";
    } else {
      inside += c;
    }
  }
  if (inside.empty()) return "` `";
  const bool pad = inside.front() == '`' || inside.back() == '`' || (inside.front() == ' ' && inside.back() == ' ');
  const std::string fence(longest + 1, '`');
  return fence + (pad ? " " : "") + inside + (pad ? " " : "") + fence;
}

std::string mutation_summary(const MutationPage& page) {
  const std::vector<Mutant>& mutants = *page.mutants;
  const MutationTally tally = tally_mutants(mutants);
  std::string md = "## basic: mutation score: " + mutation_markdown_text(page.score) + "\n\n";
  md += "Program " + mutation_markdown_code(page.program) + ", " + std::to_string(page.tests->size()) +
        (page.tests->size() == 1 ? " test" : " tests") + "\n\n";
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.2f s", page.campaign_seconds);
  md += "| Mutants | Killed | Timed out | Survived | Not covered | Refused | Time |\n"
        "|---:|---:|---:|---:|---:|---:|---:|\n";
  md += "| " + std::to_string(mutants.size()) + " | " + std::to_string(tally.killed) + " | " +
        std::to_string(tally.timeouts) + " | " + std::to_string(tally.survived) + " | " +
        std::to_string(tally.uncovered) + " | " + std::to_string(tally.refused) + " | " + seconds + " |\n";
  if (tally.survived + tally.uncovered == 0) return md;
  md += "\n### Surviving and uncovered mutants\n\n| Place | Mutant | Outcome | Change | Why |\n|---|---:|---|---|---|\n";
  for (const Mutant& m : mutants) {
    if (m.status != MS_SURVIVED && m.status != MS_NO_COVERAGE) continue;
    md += "| " + mutation_markdown_code(place_of(page.program, m)) + " | " + std::to_string(m.id) + " | " +
          (m.status == MS_SURVIVED ? "survived" : "not covered") + " | " + mutation_markdown_code(m.before) + " → " +
          mutation_markdown_code(m.after) + " | " + why_of(m) + " |\n";
  }
  return md;
}

bool write_mutation_summary(const std::string& path, const MutationPage& page, std::string& why) {
  std::string before;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !read_whole_text(path, before)) {
    why = strerror(errno);
    return false;
  }
  if (!before.empty() && before.back() != '\n') before += '\n';
  if (!before.empty()) before += '\n';
  return write_whole_file(path, before + mutation_summary(page), why);
}

}  // namespace basic
