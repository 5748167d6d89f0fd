// The JUnit XML report of a single run (--junit), and the parts of a
// report that a single run and the suite runner share (junit.cpp), on
// pugixml.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "testbench/settings.h"
#include "testbench/scenario/outcome.h"

namespace basic {

// Writes the JUnit report of a single run to options.junit: one
// testsuite with one testcase. status is the run's exit status; seconds
// its real time. 0, or save_report's status after a message on standard
// error.
int write_single_report(const Options& options, int status, double seconds);

// Starts recording what a single run needs for its JUnit report (the
// console output, the failures); stop_recording puts the tap back.
void start_recording();
void stop_recording();

// The outcome of the recorded run for the suite runner: status and the
// failures recorded since start_recording.
TestOutcome recorded_outcome(int status);

// Starts a document: the declaration, <testsuites> and its one
// <testsuite name=...> with its timestamp and hostname; returns the suite.
pugi::xml_node begin_report(pugi::xml_document& document, const std::string& name);

// Counts the suite's testcases into the tests, failures, errors, skipped
// and time attributes of the suite and of <testsuites>. A testcase with
// an error element counts as an error, else one with a failure element as
// a failure.
void end_report(pugi::xml_node suite, double seconds);

// Writes the document to path whole (a temporary file beside it, renamed
// over it). 0; or after a message on standard error, EXIT_WRITE_ERROR
// when the write failed (the file is left as it was), EXIT_USAGE when the
// path cannot be written.
int save_report(const pugi::xml_document& document, const std::string& path);

// Adds the error element that an exit status other than 0 and 1 stands
// for (2 not run, 3 run-time error, 4 timeout; any other: its number).
// cause, when not empty, is what standard error said first (such as
// "rte.bas:2:1: error: SUBROUTINE NOT FOUND ..."): the element's message,
// and its text with the status.
void add_error(pugi::xml_node testcase, int status, double timeout_seconds, const std::string& cause = "");

// text as XML 1.0 may hold it, in UTF-8: control characters other than
// tab, line feed and carriage return are written as \xNN, and each byte
// that begins no well-formed character (nor U+FFFE, U+FFFF) becomes U+FFFD.
// Every text and attribute value of a report goes through it.
std::string xml_text(const std::string& text);

}  // namespace basic
