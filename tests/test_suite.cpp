// The suite runner (basic --test) as a CI job meets it: the built basic
// is run on the fixture folder tests/suite/ (tests that pass and fail on
// purpose) and on folders written here; its lines, summary and exit
// status, its JUnit report read back with pugixml, and its shards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <map>
#include <vector>

#include <pugixml.hpp>

#include "helpers.h"

namespace {

using testing_support::read_file;
using testing_support::lines_of;

namespace fs = std::filesystem;

// Each test hands a working folder and a word list to run_basic, which starts the binary in a
// child process and returns its exit status and both output streams as an Outcome. The assertions
// compare these with literal expectations. Run times vary, so without_times masks them before
// whole lines are compared, while names_of keeps just the names for the shard checks. The fixture
// supplies a fresh folder for generated scenarios and reports. Output files and that folder are
// named by process id, so runs within one process share paths and must follow one another.
const std::string kSuite = std::string(SOURCE_DIR) + "/tests/suite";

using Outcome = testing_support::BasicRun;
using testing_support::output_to;
using testing_support::run_basic;
using testing_support::with_environment;

// The test lines with the times of the passing tests taken out.
std::vector<std::string> without_times(const std::string& out) {
  std::vector<std::string> lines;
  // The pattern wants exactly two decimals and an s at the end of the line: "PASS a.scenario
  // 0.03s" becomes "PASS a.scenario T". A failure ending in "(run time 00:00:00.000)" and the
  // summary do not match and stay as they are.
  const std::regex time(" [0-9]+\\.[0-9][0-9]s$");
  for (const std::string& line : lines_of(out)) lines.push_back(std::regex_replace(line, time, " T"));
  return lines;
}

// The test names of the PASS and FAIL lines.
std::vector<std::string> names_of(const std::string& out) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(out)) {
    // The name starts behind the five characters of the prefix and ends at the next blank. In
    // "PASS many/t0.scenario 0.01s" that blank is at 21, so 16 characters are taken.
    if (line.rfind("PASS ", 0) == 0) names.push_back(line.substr(5, line.find(' ', 5) - 5));
    // Here the name ends at the colon before the reason. The summary starts with a digit and
    // matches neither prefix.
    if (line.rfind("FAIL ", 0) == 0) names.push_back(line.substr(5, line.find(':', 5) - 5));
  }
  return names;
}

const std::vector<std::string> kSuiteLines = {
    "FAIL broken/crash.scenario: run-time error (status 3): broken/../../testbench/failing.bas:3:1: error: the statement "
    "failed; the device shows an empty message (run time 00:00:00.000)",
    // The checker's warning of the program, once, under the first test that ran it.
    "broken/../../testbench/failing.bas:3:5: warning: 't9' names nothing (t0 to t4): LET fails when it runs "
    "[unknown-name]",
    "FAIL broken/typo.scenario: broken/typo.scenario:2: error: expected 'set', 'ramp', 'pulse', 'expect' or 'wait' "
    "after the time",
    "PASS pumps/schedule.scenario T",
    "FAIL pumps/schedule_fault.scenario: pumps/schedule_fault.scenario:4: expectation failed: relay1 = 0 (was 1) at "
    "00:00:12.000 (06/01/2024 06:00:02)",
    "PASS switch/switch_on.scenario T",
    "PASS switch/switch_stays.scenario T",
    "3 passed, 3 failed",
};

class Suite : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "suite_" + std::to_string(getpid());
    // A folder left by an aborted process with the same id would otherwise add its files to this
    // test.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Parent folders are created as needed, so a name such as slow/quick.scenario works directly.
  // The temporary stream closes at the end of its statement, so the content is written out before
  // a following run_basic reads it.
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = folder_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string folder_;
};

TEST_F(Suite, FolderOfPassingAndFailingTestsGivesALineEachTheSummaryAndStatusOne) {
  // Both job counts must give identical lines: with four jobs tests may finish in another order,
  // but the output has to keep the path order.
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const Outcome o = run_basic(kSuite, {"--test", jobs});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(without_times(o.out), kSuiteLines);
    EXPECT_EQ(o.err, "");
  }
  // Named from outside the folder, the names carry the path as given.
  const Outcome named = run_basic(SOURCE_DIR, {"--test", "tests/suite/switch"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(without_times(named.out),
            (std::vector<std::string>{"PASS tests/suite/switch/switch_on.scenario T",
                                      "PASS tests/suite/switch/switch_stays.scenario T", "2 passed, 0 failed"}));
}

TEST_F(Suite, PathsNameFoldersScenariosOrAProgramWithTheScenariosBesideIt) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a scenario file", {"--test", "switch/switch_on.scenario"}, 0,
       {"PASS switch/switch_on.scenario T", "1 passed, 0 failed"}},
      {"a program with its NAME*.scenario files", {"--test", "pumps/schedule.bas"}, 1,
       {"PASS pumps/schedule.scenario T",
        "FAIL pumps/schedule_fault.scenario: pumps/schedule_fault.scenario:4: expectation failed: relay1 = 0 (was 1) at "
        "00:00:12.000 (06/01/2024 06:00:02)",
        "1 passed, 1 failed"}},
      {"two folders, in the order given", {"--test", "switch", "pumps"}, 1,
       {"PASS switch/switch_on.scenario T", "PASS switch/switch_stays.scenario T", "PASS pumps/schedule.scenario T",
        "FAIL pumps/schedule_fault.scenario: pumps/schedule_fault.scenario:4: expectation failed: relay1 = 0 (was 1) at "
        "00:00:12.000 (06/01/2024 06:00:02)",
        "3 passed, 1 failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_basic(kSuite, c.words);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(without_times(o.out), c.lines);
  }
}

TEST_F(Suite, BadPathsAndFoldersWithoutTestsAreReported) {
  const Outcome missing = run_basic(kSuite, {"--test", "no_such_folder"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no_such_folder"), std::string::npos);
  EXPECT_EQ(missing.out, "");

  write("empty/notes.txt", "nothing here\n");
  const Outcome empty = run_basic(folder_, {"--test", "empty"});
  // A folder that exists but holds no tests gives 1, unlike the status 2 of a path that does not
  // exist.
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("no tests"), std::string::npos);

  const Outcome scenario = run_basic(kSuite, {"--test", "--scenario=x.scenario"});
  EXPECT_EQ(scenario.status, 2);
}

TEST_F(Suite, TestThatNeverEndsFailsByTheTimeoutGivenToEveryTest) {
  // --timeout is passed on to each test; the endless one ends with status
  // 4 and the runner names it.
  write("slow/forever.scenario", "program " + std::string(SOURCE_DIR) + "/tests/testbench/spin.bas\nat end expect a = 1\n");
  // This check is at 1s yet passes under a 300ms limit, so the limit does not count the scenario's
  // own clock.
  write("slow/quick.scenario", "program " + std::string(SOURCE_DIR) + "/tests/testbench/spin.bas\nat 1s expect a = 1\n");
  const Outcome o = run_basic(folder_, {"--test", "--timeout=300ms", "slow"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(without_times(o.out), (std::vector<std::string>{"FAIL slow/forever.scenario: timed out (status 4)",
                                                            "PASS slow/quick.scenario T", "1 passed, 1 failed"}));
}

TEST_F(Suite, JunitReportParsesBackWithItsCountsMessagesAndOutput) {
  const std::string report = folder_ + "/report.xml";
  const std::string scratch = folder_ + "/scratch";
  fs::create_directories(scratch);
  const Outcome o = run_basic(kSuite, {"--test", "--junit=" + report}, with_environment({"TMPDIR=" + scratch}));
  EXPECT_EQ(o.status, 1);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str())) << read_file(report);
  const pugi::xml_node suites = document.child("testsuites");
  const pugi::xml_node suite = suites.child("testsuite");
  EXPECT_EQ(std::distance(suites.children("testsuite").begin(), suites.children("testsuite").end()), 1);
  EXPECT_EQ(suite.attribute("tests").as_int(), 6);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  EXPECT_EQ(suite.attribute("errors").as_int(), 2);
  EXPECT_EQ(suites.attribute("tests").as_int(), 6);
  EXPECT_EQ(suites.attribute("failures").as_int(), 1);
  EXPECT_EQ(suites.attribute("errors").as_int(), 2);

  std::vector<std::string> names;
  for (pugi::xml_node testcase : suite.children("testcase")) {
    const std::string name = testcase.attribute("name").value();
    names.push_back(name);
    EXPECT_GE(testcase.attribute("time").as_double(), 0.0) << name;
    const std::string out = testcase.child("system-out").text().get();
    EXPECT_NE(out.find("Velk Basic Interpreter V1.3"), std::string::npos) << name;
    if (name == "pumps/schedule_fault.scenario") {
      const pugi::xml_node failure = testcase.child("failure");
      EXPECT_EQ(std::string(failure.attribute("message").value()),
                "pumps/schedule_fault.scenario:4: relay1 = 0 (was 1) at 00:00:12.000 (06/01/2024 06:00:02)");
      EXPECT_EQ(std::string(failure.attribute("type").value()), "expectation failed");
      EXPECT_FALSE(testcase.child("error"));
    } else if (name == "broken/crash.scenario") {
      EXPECT_EQ(std::string(testcase.child("error").attribute("type").value()), "run-time error");
    } else if (name == "broken/typo.scenario") {
      EXPECT_EQ(std::string(testcase.child("error").attribute("type").value()), "not run");
      EXPECT_NE(std::string(testcase.child("system-err").text().get()).find("typo.scenario:2: error:"),
                std::string::npos);
    } else {
      EXPECT_FALSE(testcase.child("failure")) << name;
      EXPECT_FALSE(testcase.child("error")) << name;
    }
    if (name == "switch/switch_on.scenario") {
      EXPECT_EQ(std::string(testcase.child("properties").child("property").attribute("value").value()),
                "relay1 follows the switch");
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"broken/crash.scenario", "broken/typo.scenario", "pumps/schedule.scenario",
                                             "pumps/schedule_fault.scenario", "switch/switch_on.scenario",
                                             "switch/switch_stays.scenario"}));
  // The runner leaves none of its tests' reports behind.
  size_t left = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
    (void)entry;
    left++;
  }
  EXPECT_EQ(left, 0u);
}

TEST_F(Suite, EveryTestRunsInExactlyOneShard) {
  // A generated suite of 10 passing tests, in 1, 3 and 4 shards, by the
  // option and by the environment's convention (index from 0).
  for (int i = 0; i < 10; i++) {
    write("many/t" + std::to_string(i) + ".scenario",
          "program " + std::string(SOURCE_DIR) + "/tests/testbench/spin.bas\nat 10ms expect a = 1\n");
  }
  const Outcome all = run_basic(folder_, {"--test", "many"});
  EXPECT_EQ(all.status, 0);
  std::vector<std::string> everything = names_of(all.out);
  ASSERT_EQ(everything.size(), 10u);
  for (int shards : {1, 3, 4}) {
    SCOPED_TRACE(shards);
    std::multiset<std::string> seen_by_option;
    std::multiset<std::string> seen_by_environment;
    for (int k = 0; k < shards; k++) {
      const Outcome by_option =
          run_basic(folder_, {"--test", "--shard=" + std::to_string(k + 1) + "/" + std::to_string(shards), "many"});
      EXPECT_EQ(by_option.status, 0);
      for (const std::string& name : names_of(by_option.out)) seen_by_option.insert(name);

      const std::string status_file = folder_ + "/shard_status_" + std::to_string(k);
      const Outcome by_environment =
          run_basic(folder_, {"--test", "many"},
                    with_environment({"TEST_TOTAL_SHARDS=" + std::to_string(shards),
                                      "TEST_SHARD_INDEX=" + std::to_string(k), "TEST_SHARD_STATUS_FILE=" + status_file}));
      EXPECT_EQ(by_environment.status, 0);
      EXPECT_EQ(names_of(by_environment.out), names_of(by_option.out));
      EXPECT_TRUE(fs::exists(status_file));
      for (const std::string& name : names_of(by_environment.out)) seen_by_environment.insert(name);
    }
    const std::multiset<std::string> expected(everything.begin(), everything.end());
    EXPECT_EQ(seen_by_option, expected);
    EXPECT_EQ(seen_by_environment, expected);
  }
  // A shard that names none is refused.
  const Outcome bad = run_basic(folder_, {"--test", "many"}, with_environment({"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=3"}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(run_basic(folder_, {"--test", "--shard=4/3", "many"}).status, 2);
}

TEST_F(Suite, JunitReportOfASingleCiRunIsWrittenToo) {
  const std::string report = folder_ + "/single.xml";
  const Outcome o = run_basic(kSuite, {"--fast", "--ci", "--junit=" + report, "--scenario=pumps/schedule_fault.scenario"});
  EXPECT_EQ(o.status, 1);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str()));
  const pugi::xml_node testcase = document.child("testsuites").child("testsuite").child("testcase");
  EXPECT_EQ(std::string(testcase.attribute("name").value()), "pumps/schedule_fault.scenario");
  EXPECT_EQ(std::string(testcase.child("failure").attribute("message").value()),
            "pumps/schedule_fault.scenario:4: relay1 = 0 (was 1) at 00:00:12.000 (06/01/2024 06:00:02)");
  // The report must hold the run's whole standard output, character for character, after the XML
  // has been parsed back.
  EXPECT_EQ(std::string(testcase.child("system-out").text().get()), o.out);
}

}  // namespace

namespace {

// The DA counts of an lcov tracefile: line -> hits, summed over records.
std::map<int, long> line_hits(const std::string& text) {
  // Records DA:3,2 and DA:3,5 give hits[3] = 7. A line with count 0 still gets an entry, so lines
  // that never ran take part in comparisons too. Source file names are ignored, so the sums make
  // sense for one program at a time.
  std::map<int, long> hits;
  for (const std::string& line : lines_of(text)) {
    int number = 0;
    long count = 0;
    if (sscanf(line.c_str(), "DA:%d,%ld", &number, &count) == 2) hits[number] += count;
  }
  return hits;
}

}  // namespace

TEST_F(Suite, CoverageOfASuiteIsTheSumOfItsTestsAndReplacesTheFile) {
  const std::string dir = ::testing::TempDir();
  const std::string one = dir + "suite_cov_one.info";
  const std::string two = dir + "suite_cov_two.info";
  const std::string all = dir + "suite_cov_all.info";
  // The two single runs provide the reference counts, so they must succeed before the suite's file
  // can be judged against them.
  ASSERT_EQ(run_basic(kSuite, {"--fast", "--ci", "--scenario=switch/switch_on.scenario", "--coverage=" + one, "switch/switch.bas"}).status, 0);
  ASSERT_EQ(run_basic(kSuite, {"--fast", "--ci", "--scenario=switch/switch_stays.scenario", "--coverage=" + two, "switch/switch.bas"}).status,
            0);
  std::map<int, long> expected = line_hits(read_file(one));
  for (const auto& [line, count] : line_hits(read_file(two))) expected[line] += count;
  // Without this, empty files would compare equal to an empty expectation and prove nothing.
  ASSERT_FALSE(expected.empty());
  // Twice: the second run replaces what the first wrote; the parts are gone.
  for (int round = 0; round < 2; round++) {
    const Outcome o = run_basic(kSuite, {"--test", "-j2", "switch", "--coverage=" + all});
    EXPECT_EQ(o.status, 0) << o.err;
    // If the second round added to the file instead, each nonzero count would come out doubled
    // here.
    EXPECT_EQ(line_hits(read_file(all)), expected);
  }
  // The suffixes 0 and 1 stand for the two tests in switch.
  EXPECT_FALSE(fs::exists(all + ".test-0"));
  EXPECT_FALSE(fs::exists(all + ".test-1"));
  // With --coverage-merge the suite adds to what the file holds.
  const Outcome added = run_basic(kSuite, {"--test", "switch", "--coverage=" + all, "--coverage-merge"});
  EXPECT_EQ(added.status, 0) << added.err;
  std::map<int, long> doubled = expected;
  // The file already holds one full suite and the merge adds another, so a line hit 5 times must
  // now show 10. The reference in auto& is what changes the map's own values.
  for (auto& [line, count] : doubled) count *= 2;
  EXPECT_EQ(line_hits(read_file(all)), doubled);
  // These files lie directly in the temporary directory, outside the folder that TearDown removes.
  for (const std::string& path : {one, two, all}) std::remove(path.c_str());
}

namespace {

// The first line of a single run's standard error that holds text; empty none.
std::string line_with(const std::string& err, const std::string& text) {
  for (const std::string& line : lines_of(err)) {
    if (line.find(text) != std::string::npos) return line;
  }
  return "";
}

// A program whose sixth nested IF is in a subroutine no line calls: the
// checker warns of it (stack-depth), and its tests pass.
const char kDeepProgram[] =
    "let relay2 = 1\ndo\nloop\nend\nsub deep\n"
    "if input1 = 1\nif input1 = 1\nif input1 = 1\nif input1 = 1\nif input1 = 1\nif input1 = 1\n"
    "let relay1 = 1\nendif\nendif\nendif\nendif\nendif\nendif\nend sub\n";
const char kDeepWarning[] =
    "deep.bas:11:1: warning: a sixth nested IF: the device holds five, and it fails when it runs [stack-depth]";

}  // namespace

TEST_F(Suite, FailLineAndAnnotationGiveTheFailureWithItsLineAsASingleRunDoes) {
  write("on.bas", "let relay1 = 1\ndo\nloop\nend\n");
  struct Case {
    const char* name;      // the scenario file
    const char* scenario;  // its text
    const char* what;      // the kind of failure the line names
  };
  const Case cases[] = {
      {"property.scenario", "program on.bas\nfor 2s\nalways relay1 = 0\n", "property failed"},
      {"never.scenario", "program on.bas\nfor 2s\n# relay1 stays off\nnever relay1 = 1\n", "property failed"},
      {"value.scenario", "program on.bas\nat 1s expect relay1 = 1\nat 1s expect relay1 = 0\n", "expectation failed"},
      {"late.scenario", "program on.bas\nfor 1s\nat 1h expect relay1 = 1\n", "expectation not reached"},
      // A failure that quotes a warning is no warning of the program.
      {"quote.scenario", "program on.bas\nfor 1s\nat end expect output \"a: warning: b [stack-depth]\"\n",
       "expectation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.scenario);
    const Outcome single = run_basic(folder_, {"--fast", "--ci", std::string("--scenario=") + c.name});
    const Outcome annotated = run_basic(folder_, {"--fast", "--ci", "--format=github", std::string("--scenario=") + c.name});
    const std::string reported = line_with(single.err, std::string(": ") + c.what + ": ");
    ASSERT_EQ(reported.rfind(std::string(c.name) + ":", 0), 0u) << single.err;
    // The annotation a single run writes for the failure, with its line=
    // (a single run writes a property's failure in the gcc form only).
    const std::string place = reported.substr(0, reported.find(": "));
    const std::string annotation = "::error file=" + std::string(c.name) + ",line=" + place.substr(place.rfind(':') + 1) +
                                   ",title=" + c.what + "::" + reported.substr(place.size() + 2 + strlen(c.what) + 2);
    if (std::string(c.what) != "property failed") {
      EXPECT_NE(line_with(annotated.err, annotation), "") << annotated.err;
    }

    const Outcome suite = run_basic(folder_, {"--test", "--format=github", c.name});
    EXPECT_EQ(suite.status, 1) << suite.err;
    EXPECT_EQ(lines_of(suite.out),
              (std::vector<std::string>{"FAIL " + std::string(c.name) + ": " + reported, annotation, "0 passed, 1 failed"}));
  }
}

TEST_F(Suite, EachProgramsWarningsAreShownOnceUnderTheFirstTestThatRanIt) {
  write("deep.bas", kDeepProgram);
  write("deep.scenario", "at 1s expect relay2 = 1\n");
  write("deep_late.scenario", "at 2s expect relay2 = 1\n");
  write("on.bas", "let relay1 = 1\nend\n");
  write("on.scenario", "at end expect relay1 = 1\n");
  const std::string report = folder_ + "/report.xml";
  const Outcome o = run_basic(folder_, {"--test", "-j3", "deep.bas", "on.bas", "--junit=" + report});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(without_times(o.out),
            (std::vector<std::string>{"PASS deep.scenario T", kDeepWarning, "PASS deep_late.scenario T",
                                      "PASS on.scenario T", "3 passed, 0 failed"}));
  // In the JUnit report: a property of the first testcase that ran it.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str())) << read_file(report);
  std::vector<std::vector<std::string>> warnings;
  for (pugi::xml_node testcase : document.child("testsuites").child("testsuite").children("testcase")) {
    warnings.emplace_back();
    for (pugi::xml_node property : testcase.child("properties").children("property")) {
      if (std::string(property.attribute("name").value()) == "warning") warnings.back().push_back(property.attribute("value").value());
    }
  }
  EXPECT_EQ(warnings, (std::vector<std::vector<std::string>>{{kDeepWarning}, {}, {}}));
  // Under --format=github the warning is an annotation on its line.
  const Outcome github = run_basic(folder_, {"--test", "deep.bas", "--format=github"});
  EXPECT_EQ(without_times(github.out),
            (std::vector<std::string>{"PASS deep.scenario T",
                                      "::warning file=deep.bas,line=11,col=1,title=stack-depth::a sixth nested IF: the "
                                      "device holds five, and it fails when it runs",
                                      "PASS deep_late.scenario T", "2 passed, 0 failed"}));
  // Under --werror each test fails naming the warning, in its FAIL line
  // and in its JUnit error.
  const Outcome werror = run_basic(folder_, {"--test", "--werror", "deep.bas", "--junit=" + report});
  EXPECT_EQ(werror.status, 1);
  const std::string reason = std::string(kDeepWarning) + " (an error under --werror: the test did not start)";
  EXPECT_EQ(lines_of(werror.out), (std::vector<std::string>{"FAIL deep.scenario: " + reason,
                                                            "FAIL deep_late.scenario: " + reason, "0 passed, 2 failed"}));
  ASSERT_TRUE(document.load_file(report.c_str())) << read_file(report);
  for (pugi::xml_node testcase : document.child("testsuites").child("testsuite").children("testcase")) {
    EXPECT_EQ(std::string(testcase.child("error").attribute("message").value()), reason);
  }
}

TEST_F(Suite, AFailedWriteOfTheLinesIsStatusFiveWithAMessage) {
  // Whatever the tests' outcome, as --ci and --check tell it; the report
  // is written all the same.
  const std::string report = folder_ + "/report.xml";
  for (const char* path : {"switch", "pumps"}) {
    SCOPED_TRACE(path);
    std::remove(report.c_str());
    const Outcome o = run_basic(kSuite, {"--test", path, "--junit=" + report}, output_to("/dev/full"));
    EXPECT_EQ(o.status, 5);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_EQ(lines[0].rfind("basic: write error: standard output: ", 0), 0u) << o.err;
    EXPECT_TRUE(fs::exists(report));
  }
}

TEST_F(Suite, ATemporaryFolderThatCannotBeUsedIsOneErrorBeforeAnyTest) {
  const std::string missing = folder_ + "/no_such_folder";
  const std::string file = write("plain_file", "not a folder\n");
  struct Case {
    const char* name;
    std::string folder;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"missing, with --junit", missing, {"--test", "switch", "--junit=" + folder_ + "/report.xml"}},
      {"missing", missing, {"--test", "switch"}},
      {"a file", file, {"--test", "switch", "--junit=" + folder_ + "/report.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_basic(kSuite, c.words, with_environment({"TMPDIR=" + c.folder}));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_EQ(lines[0].rfind("basic: --test: cannot make a temporary file in '" + c.folder + "' (TMPDIR): ", 0), 0u)
        << lines[0];
    EXPECT_FALSE(fs::exists(folder_ + "/report.xml"));
  }
}
