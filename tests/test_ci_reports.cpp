// What a CI job reads: the JUnit report of a single run, parsed back
// (in-process), and through the built basic the real cause of an error in
// the JUnit report and on the FAIL line, and GitHub's annotations
// (--format=github) of failed expectations and properties.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "bench.h"
#include "helpers.h"
#include "scratch.h"
#include "state/console.h"
#include "host/host.h"
#include "state/state.h"
#include "support.h"
#include "testbench/testbench.h"

// In-process runs (bench.h).
namespace in_process {
namespace {

using namespace bench_testing;

class JunitReport : public ScenarioRunTest {
 protected:
  JunitReport() : ScenarioRunTest("junit_report_") {}
};

TEST_F(JunitReport, JunitReportOfASingleRunParsesBackWithItsCountsAndMessages) {
  const std::string report = ::testing::TempDir() + "junit_report_" + std::to_string(getpid()) + "_report.xml";
  struct Case {
    const char* name;
    std::string lines;
    const char* program;
    int status;
    int failures;       // failure elements
    bool error;         // an error element
  };
  const Case cases[] = {
      {"passing", "description \"all is well\"\nat 1s expect a = 1\n", "spin.bas", 0, 0, false},
      {"two failures", "at 1s expect a = 2\nat 5s expect a = 3\nat 2s expect relay1 = 1 within 1s\n", "hello.bas", 1, 3,
       false},
      {"a run-time error", "at end expect a = 1\n", "failing.bas", 3, 0, true},
      {"a bad scenario", "at 1s poke\n", "hello.bas", 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_scenario(c.lines, c.program, {"--junit=" + report});
    EXPECT_EQ(o.status, c.status) << o.err;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(report.c_str()));
    const pugi::xml_node suites = document.child("testsuites");
    const pugi::xml_node suite = suites.child("testsuite");
    EXPECT_EQ(suite.attribute("tests").as_int(), 1);
    EXPECT_EQ(suite.attribute("failures").as_int(), c.failures > 0 && !c.error ? 1 : 0);
    EXPECT_EQ(suite.attribute("errors").as_int(), c.error ? 1 : 0);
    EXPECT_EQ(suites.attribute("tests").as_int(), 1);
    const pugi::xml_node testcase = suite.child("testcase");
    EXPECT_EQ(std::string(testcase.attribute("name").value()), last_scenario_);
    int failures = 0;
    for (pugi::xml_node failure : testcase.children("failure")) {
      failures++;
      EXPECT_EQ(std::string(failure.attribute("message").value()).rfind(last_scenario_ + ":", 0), 0u);
    }
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(static_cast<bool>(testcase.child("error")), c.error);
    // The console output is there, as the run printed it.
    EXPECT_EQ(std::string(testcase.child("system-out").text().get()), o.out);
    if (c.failures == 3) {
      const pugi::xml_node first = testcase.child("failure");
      EXPECT_EQ(std::string(first.attribute("message").value()),
                last_scenario_ + ":1: a = 2 at 00:00:01.000; the run ended at 00:00:00.000 (08/04/2009 22:15:48)");
      EXPECT_EQ(std::string(first.attribute("type").value()), "expectation not reached");
    }
    if (c.status == 0) {
      EXPECT_EQ(std::string(testcase.child("properties").child("property").attribute("value").value()), "all is well");
    }
  }
  std::remove(report.c_str());
}

}  // namespace
}  // namespace in_process

// Runs of the built basic in a folder of the test's own.
namespace through_basic {
namespace {

using testing_support::lines_of;
using testing_support::read_file;
using Outcome = testing_support::BasicRun;

namespace fs = std::filesystem;

class CiReport : public testing_support::ScratchFolder {};

const char* const kHello = "print \"hello\"\nprint newline\nend\n";

// The error element of the only testcase of a JUnit report: its message
// attribute and its text.
std::pair<std::string, std::string> junit_error(const std::string& xml) {
  const size_t open = xml.find("<error ");
  if (open == std::string::npos) return {"", ""};
  const size_t message = xml.find("message=\"", open) + 9;
  const size_t message_end = xml.find('"', message);
  const size_t text = xml.find('>', open) + 1;
  const size_t text_end = xml.find("</error>", text);
  return {xml.substr(message, message_end - message),
          text_end == std::string::npos ? "" : xml.substr(text, text_end - text)};
}

TEST_F(CiReport, TheRealCauseReachesTheJunitErrorAndTheFailLine) {
  write("rte.bas", "let a = 1\ncall nothere\nend\nsub there\nend sub\n");
  write("rte.scenario", "program rte.bas\nat 1s expect a = 1\n");
  write("typo.scenario", "program rte.bas\nat 1s expct a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--junit=rte.xml", "--scenario=rte.scenario"});
  EXPECT_EQ(o.status, 3);
  const auto [message, text] = junit_error(read_file(path("rte.xml")));
  EXPECT_EQ(message.rfind("rte.bas:2:1: error: SUBROUTINE NOT FOUND", 0), 0u) << message;
  EXPECT_NE(text.find("rte.bas:2:1: error: SUBROUTINE NOT FOUND"), std::string::npos) << text;
  EXPECT_NE(text.find("status 3"), std::string::npos) << text;
  const Outcome typo = run({"--fast", "--ci", "--junit=typo.xml", "--scenario=typo.scenario"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(junit_error(read_file(path("typo.xml"))).first.rfind("typo.scenario:2: error: ", 0), 0u)
      << read_file(path("typo.xml"));
  // The suite: the FAIL line and the report made from the tests' parts.
  const Outcome suite = run({"--test", "--junit=suite.xml", "rte.scenario", "typo.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL rte.scenario: run-time error (status 3): rte.bas:2:1: error: SUBROUTINE NOT FOUND"),
            std::string::npos)
      << suite.out;
  EXPECT_NE(suite.out.find("FAIL typo.scenario: typo.scenario:2: error: "), std::string::npos) << suite.out;
  EXPECT_NE(read_file(path("suite.xml")).find("message=\"rte.bas:2:1: error: SUBROUTINE NOT FOUND"), std::string::npos);
}

TEST_F(CiReport, GithubFormatCoversFailedExpectationsAndTheSuite) {
  write("p.bas", kHello);
  write("p.scenario", "at end expect output \"goodbye\"\nat 1h expect a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--format=github", "--scenario=p.scenario", "p.bas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("::error file=p.scenario,line=1,title=expectation failed::output \"goodbye\""), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("::error file=p.scenario,line=2,title=expectation not reached::a = 1"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("p.scenario:1: expectation failed"), std::string::npos) << o.err;
  const Outcome suite = run({"--test", "--format=github", "p.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL p.scenario: p.scenario:1: expectation failed: output \"goodbye\""), std::string::npos)
      << suite.out;
  EXPECT_NE(suite.out.find("\n::error file=p.scenario,line=1,title=expectation failed::output \"goodbye\""),
            std::string::npos)
      << suite.out;
  // Without it, no annotation.
  EXPECT_EQ(run({"--test", "p.scenario"}).out.find("::error"), std::string::npos);
}

TEST_F(CiReport, GithubFormatCoversAFailedPropertyOfASingleRun) {
  write("p.bas", kHello);
  write("p.scenario", "for 1s\nnever a = 0\n");
  const Outcome o = run({"--fast", "--ci", "--format=github", "--scenario=p.scenario", "p.bas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("::error file=p.scenario,line=2,title=property failed::never a = 0 at "), std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("p.scenario:2: property failed"), std::string::npos) << o.err;
  // Without it, the line as the checker writes one.
  const Outcome plain = run({"--fast", "--ci", "--scenario=p.scenario", "p.bas"});
  EXPECT_NE(plain.err.find("p.scenario:2: property failed: never a = 0 at "), std::string::npos) << plain.err;
}

}  // namespace
}  // namespace through_basic
