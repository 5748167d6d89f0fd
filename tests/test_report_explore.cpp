// The explorer's document for the reports: what an exploration found
// (explore/findings.h) becomes one test, its diagram over the window
// around the failure, the listing's marks and the section of figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testbench/explore/findings.h"
#include "testbench/report/explore_section.h"
#include "testbench/testbench.h"

namespace {

using nlohmann::json;
using basic::explore_findings;

// Checks how the findings of an exploration become a report document, without running an
// exploration. A test writes a small scenario and program through Files, fills the global
// explore_findings with found_one, and lets document_of build and parse the JSON. Since found_one
// starts from empty findings, a test makes its own changes after it and before document_of. Times
// in the findings and diagrams are in nanoseconds, and S is one second.
constexpr int64_t S = 1000000000;

// Keeps the two input files on disk for as long as the object lives. The names are fixed, so two
// objects alive at once would share the files, and the first one destroyed would remove them for
// both.
struct Files {
  std::string scenario = testing::TempDir() + "report_explore.scenario";
  std::string program = testing::TempDir() + "report_explore.bas";
  Files() {
    std::ofstream(scenario) << "program report_explore.bas\nfor 20s\nexplore input1 every 1s to 2s\nnever relay1 = 1\n";
    std::ofstream(program) << "rem the relay follows the input\ndo\n  let relay1 = input1\nloop\n";
  }
  ~Files() {
    std::remove(scenario.c_str());
    std::remove(program.c_str());
  }
};

// An exploration that ended and found the property at scenario line 4
// false at 10 s, made so by program line 3.
void found_one(const Files& files) {
  // Clears whatever an earlier test left in the global, such as a second trace or a failed replay.
  explore_findings = basic::ExploreFindings{};
  basic::ExploreFindings& f = explore_findings;
  f.ended = true;
  f.scenario = files.scenario;
  f.program = files.program;
  f.seed = 7;
  f.runs = 300;
  f.seconds = 0.5;
  f.lines_covered = 3;
  f.program_lines = 4;
  f.failed_runs = 12;
  f.hit_lines = {2, 3, 4};
  f.properties = {{files.scenario + ":4", "never relay1 = 1"}};
  f.found = true;
  f.place = files.scenario + ":4";
  f.what = "property failed";
  f.message = "never relay1 = 1 at 00:00:10.000 (08/04/2009 22:15:58); read relay1 = 1";
  f.program_line = 3;
  f.program_line_text = "  let relay1 = input1";
  f.stimulus = {"at 1s set input1 = 1", "at 5s set input1 = 0", "at 7s set input1 = 1"};
  f.counterexample = "counterexamples/report_explore-7.scenario";
  f.counterexample_text = "program ../report_explore.bas\nfor 11s\nat 7s set input1 = 1\nnever relay1 = 1\n";
  f.fail_ns = 10 * S;
  f.length_ns = 11 * S;
  // The clock's value at time 0; at 6 s into the run it reads 1006.
  f.start_clock = 1000;
  basic::FoundSignal signal;
  signal.name = "input1";
  signal.initial = 0;
  // The changes fall on both sides of the window from 6 s to 11 s: two before it, two inside and
  // one after. The one at 10.5 s comes after the failure but before the end, so it has to be kept.
  signal.changes = {{1 * S, 1}, {5 * S, 0}, {7 * S, 1}, {10 * S + S / 2, 0}, {12 * S, 1}};
  f.traces = {basic::FoundTrace{files.program, {signal}}};
}

// The findings are not passed in: explore_document takes them from the global, so they must be set
// before this call. Text that is not JSON makes the parse throw, which fails the test.
json document_of(int status) {
  basic::Options options;
  return json::parse(basic::explore_document(options, status, "basic --explore x", 1.5));
}

TEST(ReportExplore, TheFailureIsOneTestWithItsDiagramOverTheWindowAroundIt) {
  Files files;
  found_one(files);
  const json document = document_of(1);
  ASSERT_EQ(document["tests"].size(), 1u);
  const json& test = document["tests"][0];
  EXPECT_EQ(test["outcome"], "failed");
  ASSERT_EQ(test["failures"].size(), 1u);
  EXPECT_EQ(test["failures"][0]["place"], files.scenario + ":4");
  const json& diagram = test["failures"][0]["diagram"];
  // Four seconds before the failure to the end of the shrunk run.
  EXPECT_EQ(diagram["t0"], 6 * S);
  // The end is the run's length of 11 s, not a fixed distance after the failure at 10 s.
  EXPECT_EQ(diagram["t1"], 11 * S);
  EXPECT_EQ(diagram["fail"], 10 * S);
  const json& signal = diagram["signals"][0];
  // The value at t0 is the last change before it; changes past t1 are left out.
  EXPECT_EQ(signal["initial"], 0.0);
  // Of the five changes only those at 7 s and 10.5 s remain. The one at 5 s has become the initial
  // value and the one at 12 s lies past the end.
  EXPECT_EQ(signal["changes"], json::parse("[[7000000000, 1.0], [10500000000, 0.0]]"));
  // The clock at each whole second from t0.
  EXPECT_EQ(diagram["clock"][0], json::parse("[6000000000, 1006]"));
  // The last entry falls on the end of the window itself: 1000 + 11 = 1011.
  EXPECT_EQ(diagram["clock"].back(), json::parse("[11000000000, 1011]"));
  // The explored scenario, then the counterexample's text.
  ASSERT_EQ(test["scenarios"].size(), 2u);
  EXPECT_EQ(test["scenarios"][1]["path"], "counterexamples/report_explore-7.scenario");
  // Index 2 is the third line of the counterexample's text, which shows that the text is split
  // into lines.
  EXPECT_EQ(test["scenarios"][1]["lines"][2], "at 7s set input1 = 1");
  EXPECT_EQ(test["expectations"][0]["state"], "failed");
}

TEST(ReportExplore, TheListingShadesTheLinesReachedAndMarksTheLineThatMadeItFalse) {
  Files files;
  found_one(files);
  const json document = document_of(1);
  ASSERT_EQ(document["programs"].size(), 1u);
  const json& lines = document["programs"][0]["lines"];
  ASSERT_EQ(lines.size(), 4u);
  // The findings say only which lines were reached, not how often, so a reached line counts 1.
  const int counts[] = {0, 1, 1, 1};
  const bool code[] = {false, true, true, true};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(lines[i]["count"], counts[i]) << "line " << i + 1;
    EXPECT_EQ(lines[i]["code"], code[i]) << "line " << i + 1;
    EXPECT_EQ(lines[i].contains("marks"), i == 2) << "line " << i + 1;
  }
  EXPECT_NE(lines[2]["marks"][0]["text"].get<std::string>().find(files.scenario + ":4"), std::string::npos);
}

TEST(ReportExplore, TheSectionGivesTheFiguresTheStimulusAndWithAgainstBothTraces) {
  Files files;
  found_one(files);
  std::string html = document_of(1)["sections"][0]["html"];
  for (const char* part : {"<span class=\"seed\">7</span>", "<span class=\"runs\">300</span>",
                           "<span class=\"rate\">600</span>", "<span class=\"covered\">3</span> of 4",
                           "<span class=\"failed-runs\">12</span>", "<span>at 5s set input1 = 0</span>",
                           "counterexamples/report_explore-7.scenario", "href=\"#program-1-line-3\""}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(html.find("<svg"), std::string::npos);  // one program: its diagram is the failure's
  explore_findings.against = "other.bas";
  // The second trace is a copy of the first under another program's name, since only the number of
  // diagrams and their captions matter here. Appending a vector's own element is allowed even when
  // the vector has to grow.
  explore_findings.traces.push_back(explore_findings.traces[0]);
  explore_findings.traces[1].program = "other.bas";
  html = document_of(1)["sections"][0]["html"].get<std::string>();
  const size_t first = html.find("<svg");
  // Must stop when nothing is found: adding 1 to npos wraps to 0, and the next search would start
  // again from the beginning.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(html.find("<svg", first + 1), std::string::npos);
  EXPECT_NE(html.find("other.bas on the counterexample"), std::string::npos);
}

TEST(ReportExplore, TheSectionSaysWhichStrategyFoundTheFailure) {
  Files files;
  for (const char* strategy : {"uniform", "limit values", "guided"}) {
    found_one(files);
    explore_findings.found_run = 42;
    explore_findings.strategy = strategy;
    const std::string html = document_of(1)["sections"][0]["html"];
    EXPECT_NE(html.find("Found in run 42 (<span class=\"strategy\">" + std::string(strategy) + "</span>)"),
              std::string::npos)
        << html;
  }
}

// One way an exploration can end, with the document expected for it. The reason is compared as a
// whole, and only in rows where nothing was found; otherwise the test builds it from the
// scenario's path.
struct Ending {
  const char* name;
  bool ended;
  bool found;
  int status;
  const char* outcome;
  const char* reason;  // the start of the test's reason
  size_t sections;
};

TEST(ReportExplore, EachEndingGivesItsOutcomeAndReason) {
  const Ending endings[] = {
      {"nothing found", true, false, 0, "passed", "", 1},
      {"a saved counterexample fails again", false, false, 1, "failed", "cx/a-1.scenario: counterexample fails again", 0},
      {"a property failed", true, true, 1, "failed", "", 1},
      {"bad input", false, false, 2, "error", "the exploration could not run (status 2)", 0},
  };
  for (const Ending& e : endings) {
    Files files;
    found_one(files);
    explore_findings.ended = e.ended;
    // Only these two fields are taken back. The place, message and stimulus from found_one stay
    // set, so the document has to go by found and not by whether they are filled.
    if (!e.found) {
      explore_findings.found = false;
      explore_findings.counterexample.clear();
    }
    // Status 1 with nothing found happens in one row only, the saved counterexample that fails
    // again.
    const bool replayed = e.status == 1 && !e.found;
    if (replayed) explore_findings.replays_failing = {"cx/a-1.scenario"};
    const json document = document_of(e.status);
    const json& test = document["tests"][0];
    EXPECT_EQ(test["outcome"], e.outcome) << e.name;
    if (e.found) {
      // The reason joins the place, the kind of failure and the message with colons.
      EXPECT_EQ(test["reason"], files.scenario + ":4: property failed: " + explore_findings.message) << e.name;
    } else {
      EXPECT_EQ(test["reason"], e.reason) << e.name;
      // A failed replay is the one failure, named by the counterexample.
      EXPECT_EQ(test["failures"].size(), replayed ? 1u : 0u) << e.name;
      if (replayed) {
        EXPECT_EQ(test["failures"][0]["place"], "cx/a-1.scenario") << e.name;
      }
    }
    EXPECT_EQ(document["sections"].size(), e.sections) << e.name;
    // The listing appears only when the exploration ended; a failed replay or bad input leaves it
    // out, like the section of figures.
    EXPECT_EQ(document["programs"].size(), e.ended ? 1u : 0u) << e.name;
    if (e.ended && !e.found) {
      EXPECT_NE(document["sections"][0]["html"].get<std::string>().find("No run broke a property"), std::string::npos)
          << e.name;
    }
  }
  // Leaves the global empty for the tests that run after this one in the same process.
  explore_findings = basic::ExploreFindings{};
}

}  // namespace
