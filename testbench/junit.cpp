// The JUnit XML report of a single run (--junit): one testsuite holding
// one testcase, with a failure element for every failed or unreached
// expectation and timed-out wait, an error element when the run could
// not tell (a usage, file, syntax or scenario error, a run-time error, a
// timeout), and the console output in system-out. Written with pugixml.
// The suite runner merges the testcases of its tests into one report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "state/console.h"
#include "driver/driver.h"
#include "testbench/junit.h"

#include "testbench/cause.h"
#include "testbench/records/observe.h"
#include "testbench/safety/safety.h"
#include "testbench/settings.h"
#include "testbench/clock_words.h"
#include "testbench/scenario/failures.h"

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

void record_output(const char* bytes, size_t n) {
  if (!recording) return;
  const size_t room = OUTPUT_LIMIT - output.size();
  output.append(bytes, n < room ? n : room);
  if (n > room) output_cut = true;
}

void record_failure(const char* place, const char* what, const char* message, const char* detail) {
  failures.push_back(Failure{place, what, message, detail});
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at bytes[at] of a character
// that XML 1.0 allows (not a surrogate, not U+FFFE or U+FFFF, at most
// U+10FFFF, no overlong form); 0 when there is none.
size_t utf8_length(const std::string& bytes, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(bytes[at]);
  size_t length = 0;
  uint32_t code = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (size_t k = 1; k < length; k++) {
    const unsigned char next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) {
    return 0;
  }
  return length;
}

}  // namespace

std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char u = static_cast<unsigned char>(text[at]);
    if (u < 0x80) {
      if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02x", u);
        out += escaped;
      } else {
        out += static_cast<char>(u);
      }
      at++;
      continue;
    }
    const size_t length = utf8_length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD in place of a byte that begins no character
      at++;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

void start_recording() {
  output.clear();
  output_cut = false;
  failures.clear();
  recording = true;
  listen_console(record_output);
  scenario_report_hook = record_failure;
}

void stop_recording() {
  recording = false;
  unlisten_console(record_output);
  scenario_report_hook = nullptr;
}

TestOutcome recorded_outcome(int status) {
  TestOutcome outcome;
  outcome.status = status;
  for (const Failure& failure : failures) outcome.failures.push_back(OutcomeFailure{failure.place, failure.what, failure.message});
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
  suites.append_attribute("name") = xml_text(name).c_str();
  pugi::xml_node suite = suites.append_child("testsuite");
  suite.append_attribute("name") = xml_text(name).c_str();
  suite.append_attribute("timestamp") = iso_timestamp().c_str();
  char host[256] = "localhost";
  gethostname(host, sizeof host - 1);
  suite.append_attribute("hostname") = xml_text(host).c_str();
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

int save_report(const pugi::xml_document& document, const std::string& path) {
  std::ostringstream text;
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  std::string why;
  const int result = replace_file(path, text.str(), why);
  if (result == REPLACE_OK) return 0;
  out_flush();
  if (result == REPLACE_WRITE_FAILED) {
    fprintf(stderr, "basic: --junit: cannot write '%s': %s; the file is left as it was\n", path.c_str(), why.c_str());
    return EXIT_WRITE_ERROR;
  }
  fprintf(stderr, "basic: --junit: cannot write '%s'\n", path.c_str());
  return EXIT_USAGE;
}

void add_error(pugi::xml_node testcase, int status, double timeout_seconds, const std::string& cause) {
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
  if (!cause.empty()) {
    // What standard error said first: the message, and the text with the status.
    error.append_attribute("message") = xml_text(cause).c_str();
    error.append_attribute("type") = type;
    error.append_child(pugi::node_pcdata).set_value(xml_text(cause + "\n" + message).c_str());
    return;
  }
  error.append_attribute("message") = message.c_str();
  error.append_attribute("type") = type;
}

int write_single_report(const Options& options, int status, double seconds) {
  pugi::xml_document document;
  pugi::xml_node suite = begin_report(document, "basic");
  std::string name = !options.scenarios.empty() ? options.scenarios[0]
                     : !options.words.empty()   ? std::string(options.words[0])
                                                : std::string("basic");
  pugi::xml_node testcase = suite.append_child("testcase");
  testcase.append_attribute("name") = xml_text(name).c_str();
  testcase.append_attribute("classname") = "basic";
  char time_text[32];
  snprintf(time_text, sizeof time_text, "%.3f", seconds);
  testcase.append_attribute("time") = time_text;
  if (!options.description.empty()) {
    pugi::xml_node property = testcase.append_child("properties").append_child("property");
    property.append_attribute("name") = "description";
    property.append_attribute("value") = xml_text(options.description).c_str();
  }
  for (const Failure& failure : failures) {
    pugi::xml_node element = testcase.append_child("failure");
    const std::string message = failure.place + ": " + failure.message;
    element.append_attribute("message") = xml_text(message).c_str();
    element.append_attribute("type") = xml_text(failure.what).c_str();
    const std::string body = failure.place + ": " + failure.what + ": " + failure.message + failure.detail;
    element.append_child(pugi::node_pcdata).set_value(xml_text(body).c_str());
  }
  if (status != EXIT_OK && status != EXIT_EXPECTATION) add_error(testcase, status, options.timeout_seconds, first_cause());
  if (status == EXIT_EXPECTATION && failures.empty()) add_error(testcase, status, options.timeout_seconds, first_cause());
  std::string shown = output;
  if (output_cut) shown += "\n[the output goes on; only its first 1 MiB is kept here]\n";
  testcase.append_child("system-out").append_child(pugi::node_pcdata).set_value(xml_text(shown).c_str());
  end_report(suite, seconds);
  return save_report(document, options.junit);
}

}  // namespace basic
