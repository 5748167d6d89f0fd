// The reports for people: the hash of a program, the document kept in a
// page, the Markdown summary, and whole runs with --report and --summary
// (the page and the summary as written, the inputs never written over).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testbench/report/run_report.h"
#include "support.h"
#include "testbench/testbench.h"

namespace {

using nlohmann::json;

// Checks the reports at two levels. The first tests hand a small JSON document, built in memory,
// to the renderers and compare the text that comes back. The ReportRun tests write a program and a
// scenario to disk, run the whole command line, and read the page or summary file back. The
// document embedded in a page is the link between both levels: read_page_document takes it out
// again, so a test can check fields instead of HTML. The run tests need basic::report_view
// installed first, which their fixture does before each test and undoes afterwards.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One message and its expected SHA-256 in lowercase hex. Both are NUL-terminated, so a message
// with a NUL inside cannot be a case here.
struct Digest {
  const char* bytes;
  const char* hex;
};

TEST(ReportHash, MatchesTheKnownDigests) {
  const Digest cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding needs a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Digest& c : cases) EXPECT_EQ(basic::sha256_hex(c.bytes), c.hex) << "'" << c.bytes << "'";
}

// A document of two tests, one failing with text that looks like markup.
json two_tests() {
  // The pipe in the name would split a Markdown table cell, and the closing script tag in the
  // message could end a script element early if a page held it raw. Both renderers are tested
  // against this one entry.
  json failing = {{"name", "a|b.scenario"},          {"description", "pipes | and <tags>"},
                  {"status", 1},                      {"outcome", "failed"},
                  {"reason", ""},                     {"seconds", 0.5},
                  {"program", "p.bas"},               {"scenarios", json::array()},
                  {"expectations", json::array()},
                  {"failures", json::array({{{"place", "a|b.scenario:3"},
                                             {"what", "expectation failed"},
                                             {"message", "output \"</script><b>x & y</b>\" at 00:00:01.000"}}})}};
  // This test is slower than the failing one (2.0 s against 0.5 s) but comes second in the
  // document, so a summary that kept the document's order would not put the slowest first.
  json passing = {{"name", "ok.scenario"}, {"description", ""},  {"status", 0},
                  {"outcome", "passed"},   {"reason", ""},       {"seconds", 2.0},
                  {"program", "p.bas"},    {"scenarios", json::array()}, {"expectations", json::array()},
                  {"failures", json::array()}};
  // The braces around failing and passing give a JSON array, because the elements are objects and
  // not pairs that start with a string. The outer braces hold such pairs and give an object.
  return {{"format", "basic-report"}, {"version", 1},          {"command", "basic --test"}, {"seconds", 2.5},
          {"programs", json::array()}, {"tests", {failing, passing}}, {"sections", json::array()}};
}

TEST(ReportPage, KeepsItsDocumentWhateverTheTextHolds) {
  const json document = two_tests();
  std::string page;
  // Stops here on failure, since the checks below would only search a page that was not made.
  ASSERT_TRUE(basic::render_page(document.dump(), page));
  // The text is shown as text, never as markup.
  EXPECT_EQ(page.find("<b>x"), std::string::npos);
  // Each special character is escaped exactly once; an ampersand escaped twice would not match.
  EXPECT_NE(page.find("&lt;/script&gt;&lt;b&gt;x &amp; y&lt;/b&gt;"), std::string::npos);
  // With exceptions off, text that does not parse gives a discarded value, so a damaged document
  // shows as a failed comparison and not as a thrown exception.
  const json back = json::parse(basic::read_page_document(page), nullptr, false);
  EXPECT_EQ(back, document);
  // The tools that come later add a section each: it is listed and shown.
  json extended = document;
  // The section's html goes into the page as it stands, unlike the failure message, while its id
  // serves both as the link's target and as the id of the section element.
  extended["sections"].push_back({{"id", "mutants"}, {"title", "Mutation survivors"}, {"html", "<p>none</p>"}});
  ASSERT_TRUE(basic::render_page(extended.dump(), page));
  EXPECT_NE(page.find("<a href=\"#mutants\">Mutation survivors</a>"), std::string::npos);
  EXPECT_NE(page.find("<section class=\"extra\" id=\"mutants\"><h2>Mutation survivors</h2><p>none</p></section>"),
            std::string::npos);
}

TEST(ReportPage, RefusesWhatIsNotADocument) {
  std::string out;
  // The cases go from no JSON at all, through an object without fields and an array, to an object
  // that has a tests array but names another format. The last shows that the format itself is
  // checked, not just the shape.
  for (const char* text : {"", "not json", "{}", "[1, 2]", "{\"format\": \"other\", \"tests\": []}"}) {
    EXPECT_FALSE(basic::render_page(text, out)) << text;
    EXPECT_FALSE(basic::render_summary(text, out)) << text;
    EXPECT_FALSE(basic::render_wavedrom(text, out)) << text;
  }
}

TEST(ReportSummary, OneRowPerFailureWithItsPlaceAndTheSlowestFirst) {
  std::string markdown;
  ASSERT_TRUE(basic::render_summary(two_tests().dump(), markdown));
  const std::vector<std::string> lines = testing_support::lines_of(markdown);
  const std::vector<std::string> expected = {
      "## basic: 1 passed, 1 failed",
      "",
      "| Tests | Passed | Failed | Could not tell | Time |",
      "|---:|---:|---:|---:|---:|",
      "| 2 | 1 | 1 | 0 | 2.50 s |",
      "",
      "### Failed tests",
      "",
      "| Test | Where | What |",
      "|---|---|---|",
      // Markup in the texts is escaped: GitHub shows it as written.
      "| `a\\|b.scenario` | `a\\|b.scenario:3` | expectation failed: output \"\\</script\\>\\<b\\>x \\& y\\</b\\>\" at "
      "00:00:01.000 |",
      "",
      "### Slowest tests",
      "",
      "| Test | Time | Outcome |",
      "|---|---:|---|",
      "| `ok.scenario` | 2.00 s | passed |",
      "| `a\\|b.scenario` | 0.50 s | failed |",
  };
  EXPECT_EQ(lines, expected);
}

// Whole runs, with the reports installed as the program installs them.
class ReportRun : public testing_support::RunFixture {
 protected:
  ReportRun() : RunFixture("report_") {}
  void SetUp() override { basic::report_view = basic::report(); }
  // Empties the global hook before the base class cleans up, so that a later test in the same
  // process does not run with the reports still installed.
  void TearDown() override {
    basic::report_view = basic::ReportView{};
    RunFixture::TearDown();
  }
  testing_support::Outcome run(const std::vector<std::string>& words) {
    return testing_support::run_words(words, 10000000, 1600);
  }
};

// relay1 is set to 1 once and then the loop spins forever, so END is never reached and the
// scenario has to end the run. The five lines give the listing checks a line that ran, one that is
// no code and one that never ran.
constexpr const char* kProgram =
    "let relay1 = 1\n"
    "rem waits\n"
    "do\n"
    "loop\n"
    "end\n";

TEST_F(ReportRun, AFailingRunGivesAPageWithItsFailureAndDiagram) {
  const std::string program = write_file("p.bas", kProgram);
  const std::string scenario = write_file("t.scenario", "at 1s expect relay1 = 0\nat 2s expect relay1 = 1\n");
  const std::string page = write_file("page.html", "");
  const auto outcome = run({"--fast", "--ci", "--scenario=" + scenario, "--report=" + page, program});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  // Parsing without exceptions lets the next assertion print the start of the page when no
  // document can be read from it.
  const json document = json::parse(basic::read_page_document(slurp(page)), nullptr, false);
  ASSERT_TRUE(document.is_object()) << slurp(page).substr(0, 400);
  ASSERT_EQ(document["tests"].size(), 1u);
  const json& test = document["tests"][0];
  EXPECT_EQ(test["outcome"], "failed");
  ASSERT_EQ(test["failures"].size(), 1u);
  EXPECT_EQ(test["failures"][0]["place"], scenario + ":1");
  const json& diagram = test["failures"][0]["diagram"];
  // Times in a diagram are in nanoseconds, so the expectation at 1s gives 1000000000.
  EXPECT_EQ(diagram["fail"], 1000000000);
  ASSERT_EQ(diagram["signals"].size(), 1u);
  EXPECT_EQ(diagram["signals"][0]["name"], "relay1");
  EXPECT_EQ(diagram["signals"][0]["initial"], 1);  // set by the first step, long before the window opens
  // The listing: line 1 ran once, the REM is no code, END never ran.
  const json& lines = document["programs"][0]["lines"];
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["count"], 1);
  EXPECT_FALSE(lines[1]["code"].get<bool>());
  EXPECT_TRUE(lines[4]["code"].get<bool>());
  // A count of 0 on a line that is code means it was never reached; the REM line differs by its
  // code flag, not by its count.
  EXPECT_EQ(lines[4]["count"], 0);
  // The hash covers the program's text exactly as written to the file, line ends included.
  EXPECT_EQ(document["programs"][0]["sha256"], basic::sha256_hex(kProgram));
}

// A passing test's whole run, on request: a point that changes at every
// step is thinned to at most 8192 samples, and a peak of one step stays.
TEST_F(ReportRun, APassingRunShowsItsWholeRunThinnedWithItsPeak) {
  // a grows by 1 each time round until it is 10000, jumps to 1000000 for a single step, and goes
  // on from 10001. It never equals 10000 again, so the peak occurs once.
  const std::string program = write_file("dense.bas",
                                         "do\n"
                                         "let a = a + 1\n"
                                         "if a = 10000\n"
                                         "let a = 1000000\n"
                                         "let a = 10001\n"
                                         "endif\n"
                                         "loop\n"
                                         "end\n");
  const std::string scenario = write_file("t.scenario", "at 20s expect a > 0\n");
  const std::string page = write_file("page.html", "");
  const auto outcome =
      run({"--fast", "--ci", "--scenario=" + scenario, "--report=" + page, "--report-passing", program});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const json document = json::parse(basic::read_page_document(slurp(page)), nullptr, false);
  ASSERT_TRUE(document.is_object());
  const json& diagram = document["tests"][0]["diagram"];
  // Nothing failed, so there is no moment to mark and fail is -1.
  EXPECT_EQ(diagram["fail"], -1);
  // An expectation at a single moment gives a window that starts and ends there, here at 20 s.
  EXPECT_EQ(diagram["windows"], json::array({json::array({20000000000, 20000000000})}));
  ASSERT_EQ(diagram["signals"].size(), 1u);
  const json& changes = diagram["signals"][0]["changes"];
  // The lower bound catches thinning that throws away far too much, the upper one thinning that
  // does not happen.
  EXPECT_GT(changes.size(), 1000u);
  EXPECT_LE(changes.size(), 8192u);
  double most = 0;
  // Starts below zero so that a change at time 0 passes the strict comparison; two samples at the
  // same time would fail it.
  int64_t last = -1;
  for (const json& change : changes) {
    EXPECT_GT(change[0].get<int64_t>(), last);
    last = change[0].get<int64_t>();
    // Taking every nth sample could miss a value held for one step, so finding 1000000 among the
    // kept samples shows that the thinning looks at the values.
    most = std::max(most, change[1].get<double>());
  }
  EXPECT_EQ(most, 1000000.0);
  // Without the option a passing test has no diagram.
  const auto plain = run({"--fast", "--ci", "--scenario=" + scenario, "--report=" + page, program});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The second run writes to the same path, so this also needs the earlier page, which had a
  // diagram, to be replaced.
  EXPECT_FALSE(json::parse(basic::read_page_document(slurp(page)))["tests"][0].contains("diagram"));
}

TEST_F(ReportRun, TheSummaryIsAppendedToWhatTheFileHolds) {
  const std::string program = write_file("p.bas", kProgram);
  const std::string scenario = write_file("t.scenario", "at 1s expect relay1 = 1\n");
  // There is no line end after the last word. The run has to add one and a blank line, or its
  // heading would run on from the earlier text.
  const std::string summary = write_file("summary.md", "# Build\nearlier step");
  for (int i = 0; i < 2; i++) {
    const auto outcome = run({"--fast", "--ci", "--scenario=" + scenario, "--summary=" + summary, program});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
  const std::string text = slurp(summary);
  // A search from the back limited to position 0 matches only at the start, so this asks whether
  // the file begins with the old text followed by the first summary.
  EXPECT_EQ(text.rfind("# Build\nearlier step\n\n## basic: 1 passed, 0 failed\n", 0), 0u) << text;
  // Searching from one past the first heading finds only a second one, which the second run must
  // have added.
  EXPECT_NE(text.find("## basic: 1 passed, 0 failed", text.find("## basic") + 1), std::string::npos) << text;
}

TEST_F(ReportRun, AnInputOrAFolderIsNeverWrittenOver) {
  const std::string program = write_file("p.bas", kProgram);
  const std::string scenario = write_file("t.scenario", "at 1s expect relay1 = 1\n");
  // The same files spelt otherwise: through "/./" and through a symbolic link.
  const std::string program_again = program.substr(0, program.rfind('/')) + "/." + program.substr(program.rfind('/'));
  const std::string scenario_link = scenario + ".link";
  unlink(scenario_link.c_str());
  ASSERT_EQ(symlink(scenario.c_str(), scenario_link.c_str()), 0);
  struct Case {
    std::vector<std::string> options;
    std::string says;
  };
  const Case cases[] = {
      {{"--report=" + scenario}, "basic: --report: " + scenario + " is the scenario " + scenario},
      {{"--summary=" + program}, "basic: --summary: " + program + " is the program " + program},
      {{"--wavedrom=" + program_again}, "basic: --wavedrom: " + program_again + " is the program " + program},
      {{"--report=" + scenario_link}, "basic: --report: " + scenario_link + " is the scenario " + scenario},
      {{"--wavedrom=" + ::testing::TempDir()}, "basic: --wavedrom: cannot write " + ::testing::TempDir() + ": Is a directory"},
      {{"--report=/nonexistent-folder/r.html"}, "basic: --report: cannot write /nonexistent-folder/r.html"},
      {{"--report=" + program + ".x", "--wavedrom=" + program + ".x"},
       "basic: --wavedrom: " + program + ".x is the file of --report " + program + ".x"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"--fast", "--ci", "--scenario=" + scenario};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back(program);
    const auto outcome = run(words);
    EXPECT_EQ(outcome.status, 2) << c.says;
    EXPECT_EQ(outcome.err.rfind(c.says, 0), 0u) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  }
  EXPECT_EQ(slurp(scenario), "at 1s expect relay1 = 1\n");
  EXPECT_EQ(slurp(program), kProgram);
}

}  // namespace
