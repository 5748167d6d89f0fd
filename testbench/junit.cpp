// The JUnit XML report of a single run (--junit): one testsuite holding
// one testcase, with a failure element for every failed or unreached
// expectation and timed-out wait, an error element when the run could
// not tell (a usage, file, syntax or scenario error, a run-time error, a
// timeout), and the console output in system-out. Written with pugixml.
// The suite runner merges the testcases of its tests into one report.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "console.h"
#include "driver.h"
#include "junit.h"
#include "testbench.h"

namespace basic {

namespace {

// At most this much of the console output goes into system-out.
constexpr size_t OUTPUT_LIMIT = 1 << 20;

struct Failure {
  std::string place;    // "FILE:LINE"
  std::string what;     // "expectation failed", "expectation not reached", "wait timed out"
  std::string message;  // the expectation, the value and the moment
  std::string detail;   // the output's tail, for output expectations
};

bool recording = false;
std::string output;          // the console output so far, up to OUTPUT_LIMIT
bool output_cut = false;     // more was printed than output holds
std::vector<Failure> failures;
void (*chained)(const char*, size_t) = nullptr;  // the tap in place before ours

void record_output(const char* bytes, size_t n) {
  if (chained != nullptr) chained(bytes, n);
  if (!recording) return;
  const size_t room = OUTPUT_LIMIT - output.size();
  output.append(bytes, n < room ? n : room);
  if (n > room) output_cut = true;
}

void record_failure(const char* place, const char* what, const char* message, const char* detail) {
  failures.push_back(Failure{place, what, message, detail});
}

}  // namespace

std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

void start_recording() {
  output.clear();
  output_cut = false;
  failures.clear();
  recording = true;
  if (console.tap != record_output) {
    chained = console.tap;
    console.tap = record_output;
  }
  scenario_report_hook = record_failure;
}

void stop_recording() {
  recording = false;
  if (console.tap == record_output) {
    console.tap = chained;
    chained = nullptr;
  }
  scenario_report_hook = nullptr;
}

TestOutcome recorded_outcome(int status) {
  TestOutcome outcome;
  outcome.status = status;
  for (const Failure& failure : failures) outcome.failures.push_back(OutcomeFailure{failure.what, failure.message});
  return outcome;
}

std::string iso_timestamp() {
  const time_t now = time(nullptr);
  tm parts;
  gmtime_r(&now, &parts);
  char buffer[32];
  strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
  return buffer;
}

pugi::xml_node begin_report(pugi::xml_document& document, const std::string& name) {
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node suites = document.append_child("testsuites");
  suites.append_attribute("name") = name.c_str();
  pugi::xml_node suite = suites.append_child("testsuite");
  suite.append_attribute("name") = name.c_str();
  suite.append_attribute("timestamp") = iso_timestamp().c_str();
  char host[256] = "localhost";
  gethostname(host, sizeof host - 1);
  suite.append_attribute("hostname") = host;
  return suite;
}

void end_report(pugi::xml_node suite, double seconds) {
  int tests = 0;
  int failed = 0;
  int errors = 0;
  for (pugi::xml_node testcase : suite.children("testcase")) {
    tests++;
    if (testcase.child("error")) {
      errors++;
    } else if (testcase.child("failure")) {
      failed++;
    }
  }
  // The counts first, as readers expect them.
  for (pugi::xml_node node : {suite.parent(), suite}) {
    for (const char* name : {"tests", "failures", "errors", "skipped", "time"}) node.remove_attribute(name);
    pugi::xml_attribute after = node.attribute("name");
    after = node.insert_attribute_after("tests", after);
    after.set_value(tests);
    after = node.insert_attribute_after("failures", after);
    after.set_value(failed);
    after = node.insert_attribute_after("errors", after);
    after.set_value(errors);
    if (node == suite) {
      after = node.insert_attribute_after("skipped", after);
      after.set_value(0);
    }
    char time_text[32];
    snprintf(time_text, sizeof time_text, "%.3f", seconds);
    node.insert_attribute_after("time", after).set_value(time_text);
  }
}

bool save_report(const pugi::xml_document& document, const std::string& path) {
  if (!document.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
    fprintf(stderr, "basic: --junit: cannot write '%s'\n", path.c_str());
    return false;
  }
  return true;
}

void add_error(pugi::xml_node testcase, int status, double timeout_seconds) {
  const char* type = "error";
  std::string message;
  switch (status) {
    case EXIT_USAGE:
      type = "not run";
      message = "the test could not run: a usage, file, syntax or scenario error (status 2)";
      break;
    case EXIT_RUN_ERROR:
      type = "run-time error";
      message = "the program stopped at a run-time error (status 3)";
      break;
    case EXIT_TIMEOUT:
      type = "timeout";
      message = "the run was stopped by --timeout";
      if (timeout_seconds > 0) message += " after " + format_ticks(static_cast<int64_t>(timeout_seconds * 1000.0), 1000);
      message += " (status 4)";
      break;
    default: message = "the run ended with status " + std::to_string(status); break;
  }
  pugi::xml_node error = testcase.append_child("error");
  error.append_attribute("message") = message.c_str();
  error.append_attribute("type") = type;
}

bool write_single_report(const Options& options, int status, double seconds) {
  pugi::xml_document document;
  pugi::xml_node suite = begin_report(document, "basic");
  std::string name = !options.scenarios.empty() ? options.scenarios[0]
                     : !options.words.empty()   ? std::string(options.words[0])
                                                : std::string("basic");
  pugi::xml_node testcase = suite.append_child("testcase");
  testcase.append_attribute("name") = name.c_str();
  testcase.append_attribute("classname") = "basic";
  char time_text[32];
  snprintf(time_text, sizeof time_text, "%.3f", seconds);
  testcase.append_attribute("time") = time_text;
  if (!options.description.empty()) {
    pugi::xml_node property = testcase.append_child("properties").append_child("property");
    property.append_attribute("name") = "description";
    property.append_attribute("value") = options.description.c_str();
  }
  for (const Failure& failure : failures) {
    pugi::xml_node element = testcase.append_child("failure");
    const std::string message = failure.place + ": " + failure.message;
    element.append_attribute("message") = xml_text(message).c_str();
    element.append_attribute("type") = failure.what.c_str();
    const std::string body = failure.place + ": " + failure.what + ": " + failure.message + failure.detail;
    element.append_child(pugi::node_pcdata).set_value(xml_text(body).c_str());
  }
  if (status != EXIT_OK && status != EXIT_EXPECTATION) add_error(testcase, status, options.timeout_seconds);
  if (status == EXIT_EXPECTATION && failures.empty()) add_error(testcase, status, options.timeout_seconds);
  std::string shown = output;
  if (output_cut) shown += "\n[the output goes on; only its first 1 MiB is kept here]\n";
  testcase.append_child("system-out").append_child(pugi::node_pcdata).set_value(xml_text(shown).c_str());
  end_report(suite, seconds);
  return save_report(document, options.junit);
}

}  // namespace basic
