// The files a run reads and writes, kept safe from the run itself, through
// the built basic: records refused before the run when they are an input,
// another record or not a regular file; records that fail to be written
// whole leaving the old file (a file size limit in the child stands for a
// full disk: permission bits do not stop root); the suite runner refusing
// records that every test would write at once and keeping 1 MiB of each
// test's stream; --timeout ending the waits outside the run; JUnit reports
// that parse whatever the text holds. Every run has a deadline, so that a
// hang fails the test instead of stopping the suite.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "helpers.h"

namespace {

namespace fs = std::filesystem;

using Outcome = testing_support::BasicRun;
using testing_support::RunSettings;

// The settings of a run: a file size limit (-1 none), a deadline (every
// run has one, so that a hang fails the test), a SIGTERM after a while
// (-1 never).
RunSettings limits(long file_size = -1, int deadline_s = 30, double term_after_s = -1) {
  RunSettings settings;
  settings.file_size = file_size;
  settings.deadline_s = deadline_s;
  settings.term_after_s = term_after_s;
  return settings;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A program of many lines that changes a variable on each and prints on
// each pass: its records (dump, events, tracefile, report) all outgrow a
// few kilobytes.
std::string busy_program() {
  std::string text = "let b = 0\ndo while b = 0\n";
  for (int i = 0; i < 600; i++) text += "let a = a + 1\n";
  text += "print \"one more pass of the program, printed to make the report large\"\nprint newline\nloop\nend\n";
  return text;
}

// A scratch folder of the test, removed afterwards.
class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::TempDir() + "basic_safety_XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code code;
    fs::remove_all(dir_, code);
  }
  std::string put(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The names in the folder (not below it).
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
  Outcome run(const std::vector<std::string>& words, const RunSettings& settings = limits()) {
    return testing_support::run_basic(dir_, words, settings);
  }

  std::string dir_;
};

constexpr const char* kHeater =
    "let b = 0\ndo while b = 0\nif input1 = 1\nif relay1 = 0\nlet relay1 = 1\nprint \"on\"\nprint newline\nendif\n"
    "endif\nloop\nend\n";

// ---- A record that is an input or another record ----

TEST_F(Safety, ARecordThatIsAnInputOrAnotherRecordIsRefusedBeforeTheRun) {
  put("p.bas", kHeater);
  put("s.scenario", "at 1s set input1 = 1\nat 2s expect relay1 = 1\n");
  put("h.scenario", "program p.bas\nfor 5s\nat 1s set input1 = 1\n");
  ASSERT_EQ(symlink("p.bas", path("link.bas").c_str()), 0);
  fs::create_directories(path("sub"));
  struct Case {
    std::vector<std::string> words;
    std::string record;  // the record's path as given
    std::string other;   // the file it clashes with, as given
    std::string made;    // a file that must not be made; empty none
  };
  const std::vector<std::string> common = {"--fast", "--ci", "--for=1m", "--scenario=s.scenario"};
  const Case cases[] = {
      {{"--vcd=p.bas", "p.bas"}, "p.bas", "p.bas", ""},
      {{"--events=./p.bas", "p.bas"}, "./p.bas", "p.bas", ""},
      {{"--coverage=link.bas", "p.bas"}, "link.bas", "p.bas", ""},  // a symbolic link to the program
      {{"--junit=sub/../s.scenario", "p.bas"}, "sub/../s.scenario", "s.scenario", ""},
      {{"--vcd=" + path("s.scenario"), "p.bas"}, path("s.scenario"), "s.scenario", ""},
      {{"--vcd=out.x", "--events=./out.x", "p.bas"}, "out.x", "./out.x", "out.x"},  // two records, one new file
      {{"--coverage=c.info", "--junit=sub/../c.info", "p.bas"}, "c.info", "sub/../c.info", "c.info"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = common;
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.words[0]);
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_TRUE(contains(lines[0], c.record) && contains(lines[0], c.other)) << lines[0];
    EXPECT_EQ(o.out, "");  // refused before the run: not even the banner
    EXPECT_EQ(read_all(path("p.bas")), kHeater);
    EXPECT_EQ(read_all(path("s.scenario")), "at 1s set input1 = 1\nat 2s expect relay1 = 1\n");
    if (!c.made.empty()) {
      EXPECT_FALSE(fs::exists(path(c.made)));
    }
  }
  // The program that a scenario's header names is an input too.
  const Outcome header = run({"--fast", "--ci", "--scenario=h.scenario", "--vcd=p.bas"});
  EXPECT_EQ(header.status, 2);
  EXPECT_TRUE(contains(header.err, "--vcd: p.bas is the program")) << header.err;
  EXPECT_EQ(read_all(path("p.bas")), kHeater);
}

using testing_support::files_under;

TEST_F(Safety, ARecordOverAnyFileTheRunSuiteOrCampaignReadsIsRefusedBeforeAnythingRuns) {
  put("p.bas", kHeater);
  put("drive.csv", "time,input1\n0,0\n1,1\n");
  put("want.csv", "time,relay1\n0,0\n1,1\n");
  // The program and the field logs are named by the scenario alone.
  put("h.scenario", "program p.bas\nfor 3s\nreplay drive.csv\ncompare want.csv within 1s\n");
  put("suite/heat.bas", kHeater);
  put("suite/heat_on.scenario", "at 1s set input1 = 1\nat 2s expect relay1 = 1\n");
  put("suite/logged.scenario", "program ../p.bas\nfor 3s\nreplay ../drive.csv\n");
  struct Case {
    std::vector<std::string> words;  // without the record
    std::string record;              // the record's path: a file the words read
  };
  const std::vector<std::string> run = {"--fast", "--ci", "--scenario=h.scenario"};
  const std::vector<std::string> suite = {"--test", "suite"};
  const std::vector<std::string> campaign = {"--mutate", "p.bas", "--test", "suite"};
  const Case cases[] = {
      {run, "p.bas"},                       // the program of the scenario's program line
      {run, "drive.csv"},                   // a replay's log
      {run, "want.csv"},                    // a compare's log
      {suite, "suite/heat.bas"},            // a test's program, found beside its scenario
      {suite, "suite/heat_on.scenario"},    // a test found under the folder
      {suite, "p.bas"},                     // a test's program line's program
      {suite, "drive.csv"},                 // a test's replay log
      {campaign, "suite/heat_on.scenario"}, // a test of the campaign
      {campaign, "drive.csv"},
  };
  const char* records[] = {"--report", "--summary", "--wavedrom", "--junit", "--events", "--vcd", "--coverage",
                           "--mutation-report"};
  const std::map<std::string, std::string> before = files_under(dir_);
  for (const Case& c : cases) {
    for (const char* record : records) {
      const bool mutating = c.words[0] == "--mutate";
      // Each kind of run takes its own records; the others are refused anyway.
      const std::string option = record;
      if (mutating ? option != "--mutation-report" && option != "--report" : option == "--mutation-report") continue;
      // Under --test these are refused whatever they name (TheSuiteRefusesARecordThatEveryTestWouldWrite).
      if (c.words[0] == "--test" && (option == "--vcd" || option == "--events")) continue;
      std::vector<std::string> words = c.words;
      words.push_back(std::string(record) + "=" + c.record);
      SCOPED_TRACE(words.front() + " " + words.back());
      const Outcome o = testing_support::run_basic(dir_, words, limits());
      EXPECT_EQ(o.status, 2) << o.err;
      const std::vector<std::string> lines = lines_of(o.err);
      ASSERT_EQ(lines.size(), 1u) << o.err;
      EXPECT_TRUE(contains(lines[0], std::string(record) + ": " + c.record)) << lines[0];
      EXPECT_EQ(o.out, "");  // nothing ran
      EXPECT_EQ(files_under(dir_), before);
    }
  }
}

// ---- A record that cannot be written whole ----

TEST_F(Safety, ARecordCutShortLeavesTheOldFileSaysSoAndEndsWithStatus5) {
  const std::string program = put("busy.bas", busy_program());
  // An accumulated tracefile of the same program, for --coverage-merge.
  ASSERT_EQ(run({"--fast", "--ci", "--for=1s", "--coverage=acc.info", "busy.bas"}).status, 0);
  const std::string accumulated = read_all(path("acc.info"));
  ASSERT_GT(accumulated.size(), 4096u);  // larger than the limit below
  struct Case {
    std::vector<std::string> words;
    const char* option;
    std::string file;
  };
  const Case cases[] = {
      {{"--vcd=old.vcd"}, "--vcd", "old.vcd"},
      {{"--events=old.jsonl"}, "--events", "old.jsonl"},
      {{"--coverage=old.info"}, "--coverage", "old.info"},
      {{"--coverage=acc.info", "--coverage-merge"}, "--coverage", "acc.info"},
      {{"--junit=old.xml"}, "--junit", "old.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const std::string old = c.file == "acc.info" ? accumulated : "what an earlier run wrote\n";
    put(c.file, old);
    const std::set<std::string> before = listing();
    std::vector<std::string> words = {"--fast", "--ci", "--for=30s"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back("busy.bas");
    const Outcome o = run(words, limits(4096, 30));
    EXPECT_EQ(o.status, 5) << o.err;
    EXPECT_TRUE(contains(o.err, std::string("basic: ") + c.option + ": cannot write ")) << o.err;
    EXPECT_TRUE(contains(o.err, "the file is left as it was")) << o.err;
    EXPECT_EQ(read_all(path(c.file)), old);
    EXPECT_EQ(listing(), before);  // no temporary file left beside it
  }
  // Without the limit the same runs replace the files whole.
  const Outcome whole = run({"--fast", "--ci", "--for=2s", "--vcd=old.vcd", "--junit=old.xml", "busy.bas"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(read_all(path("old.vcd")).rfind("$date", 0), 0u);
  pugi::xml_document report;
  EXPECT_TRUE(report.load_file(path("old.xml").c_str()));
}

TEST_F(Safety, ARunEndedByASignalLeavesTheOldRecordsAndNoTemporaryFile) {
  put("busy.bas", busy_program());
  put("old.vcd", "an older dump\n");
  put("old.jsonl", "older events\n");
  const std::set<std::string> before = listing();
  // Real time: the run is still going when the signal comes.
  const Outcome o = run({"--ci", "--vcd=old.vcd", "--events=old.jsonl", "busy.bas"}, limits(-1, 20, 1.0));
  EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
  EXPECT_EQ(read_all(path("old.vcd")), "an older dump\n");
  EXPECT_EQ(read_all(path("old.jsonl")), "older events\n");
  EXPECT_EQ(listing(), before);
}

// ---- Records that every test of a suite would write at once ----

TEST_F(Safety, TheSuiteRefusesARecordThatEveryTestWouldWrite) {
  put("p.bas", kHeater);
  put("p_on.scenario", "at 1s set input1 = 1\nat 2s expect relay1 = 1\n");
  put("p_off.scenario", "at 2s expect relay1 = 0\n");
  for (const char* option : {"--vcd", "--events"}) {
    SCOPED_TRACE(option);
    const Outcome o = run({"--test", std::string(option) + "=all.rec", "."});
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_TRUE(contains(lines[0], option) && contains(lines[0], "all.rec")) << lines[0];
    EXPECT_EQ(o.out, "");  // no test ran
    EXPECT_FALSE(fs::exists(path("all.rec")));
  }
  // The records the runner merges stay allowed.
  EXPECT_EQ(run({"--test", "--coverage=all.info", "--junit=all.xml", "."}).status, 0);
  EXPECT_TRUE(fs::exists(path("all.info")));
}

// ---- Special files ----

TEST_F(Safety, ARecordOnSomethingOtherThanARegularFileIsRefusedAtOnce) {
  put("p.bas", kHeater);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // no reader: opening it to write would wait for ever
  fs::create_directories(path("folder"));
  struct Case {
    std::string path;
    const char* kind;
  };
  const Case cases[] = {{"/dev/full", "a device"}, {"/dev/zero", "a device"}, {"fifo", "a FIFO"}, {"folder", "a folder"}};
  for (const char* option : {"--vcd", "--events", "--coverage", "--junit"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(option) + "=" + c.path);
      const Outcome o = run({"--fast", "--ci", "--for=1s", std::string(option) + "=" + c.path, "p.bas"},
                            limits(-1, 10));
      EXPECT_EQ(o.status, 2) << o.err;
      EXPECT_TRUE(contains(o.err, std::string(option) + ": " + c.path + " is " + c.kind)) << o.err;
      EXPECT_LT(o.seconds, 5.0);
    }
  }
}

TEST_F(Safety, TimeoutEndsTheWaitForALockedTracefile) {
  put("p.bas", kHeater);
  ASSERT_EQ(run({"--fast", "--ci", "--for=1s", "--coverage=held.info", "p.bas"}).status, 0);
  const std::string held = read_all(path("held.info"));
  const std::set<std::string> before = listing();
  // Another merge holds the lock and never lets go.
  const int fd = open(path("held.info").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const Outcome o = run({"--fast", "--ci", "--for=1s", "--timeout=1s", "--coverage=held.info", "--coverage-merge",
                         "p.bas"},
                        limits(-1, 20));
  close(fd);
  EXPECT_EQ(o.status, 4) << o.err;
  EXPECT_TRUE(contains(o.err, "basic: timed out: a wait outside the run")) << o.err;
  EXPECT_LT(o.seconds, 10.0);
  EXPECT_EQ(read_all(path("held.info")), held);
  EXPECT_EQ(listing(), before);
}

// ---- JUnit reports of any text ----

// Whether xmllint (where the build found it) takes the file as well-formed.
bool xmllint_takes(const std::string& file) {
#ifdef BASIC_XMLLINT
  const std::string command = std::string(BASIC_XMLLINT) + " --noout '" + file + "' 2>/dev/null";
  return system(command.c_str()) == 0;
#else
  (void)file;
  return true;
#endif
}

TEST_F(Safety, JUnitReportsAreWellFormedWhateverTheTextHolds) {
  // Control characters, bytes that begin no character, a UTF-16 surrogate,
  // U+FFFF, a cut sequence; and a well-formed é that stays.
  const std::string bytes = "A\x01" "B\x1b" "C\xff" "D\xc3(E\xed\xa0\x80" "F\xef\xbf\xbf" "G\xc3\xa9H\xe2\x82";
  put("t.bas", "print \"" + bytes + "\"\nprint newline\nend\n");
  put("t_x.scenario", "description \"ctl\x02 and \xfe " + bytes + "\"\nat end expect a = 1\n");
  const std::string odd_name = std::string("t_odd\x01\xff") + ".scenario";
  put(odd_name, "at end expect output \"" + bytes + "Z\"\n");  // not printed: fails
  struct Case {
    std::vector<std::string> words;
    const char* report;
  };
  const Case cases[] = {
      {{"--fast", "--ci", "--scenario=t_x.scenario", "--junit=one.xml", "t.bas"}, "one.xml"},
      {{"--fast", "--ci", "--scenario=" + odd_name, "--junit=odd.xml", "t.bas"}, "odd.xml"},
      {{"--test", "--junit=suite.xml", "t.bas"}, "suite.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const Outcome o = run(c.words);
    EXPECT_EQ(o.status, 1) << o.err;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path(c.report).c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    EXPECT_TRUE(xmllint_takes(path(c.report))) << read_all(path(c.report));
    const std::string text = read_all(path(c.report));
    EXPECT_TRUE(contains(text, "A\\x01B\\x1bC\xef\xbf\xbd" "D\xef\xbf\xbd(E")) << text;
    EXPECT_TRUE(contains(text, "G\xc3\xa9H")) << text;
  }
}

// ---- The suite runner's share of a test's output ----

TEST_F(Safety, TheSuiteKeepsOneMebibyteOfEachStreamOfATest) {
  put("loud.bas", "let b = 0\ndo while b = 0\nlet a = a + 1\nloop\nend\n");
  put("loud.scenario", "for 10s\n");
  // --trace writes a line per step to standard error: megabytes.
  const Outcome o = run({"--test", "--trace", "--junit=r.xml", "loud.bas"});
  EXPECT_EQ(o.status, 0) << o.err;
  pugi::xml_document report;
  ASSERT_TRUE(report.load_file(path("r.xml").c_str()));
  const std::string err =
      report.child("testsuites").child("testsuite").child("testcase").child("system-err").text().get();
  EXPECT_GT(err.size(), 1000000u);
  EXPECT_LE(err.size(), (1u << 20) + 200u);
  EXPECT_TRUE(contains(err, "[cut: only the first 1 MiB is kept; ")) << err.substr(err.size() > 300 ? err.size() - 300 : 0);
}

}  // namespace
