// The parts of a JUnit XML report that a single run and the suite runner
// share (junit.cpp), on pugixml.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace basic {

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
void add_error(pugi::xml_node testcase, int status, double timeout_seconds);

// text as XML 1.0 may hold it, in UTF-8: control characters other than
// tab, line feed and carriage return are written as \xNN, and each byte
// that begins no well-formed character (nor U+FFFE, U+FFFF) becomes U+FFFD.
// Every text and attribute value of a report goes through it.
std::string xml_text(const std::string& text);

}  // namespace basic
