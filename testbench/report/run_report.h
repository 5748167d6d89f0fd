// The reports for people: one self-contained HTML page of a run or a
// suite (--report), a Markdown summary for a CI job (--summary) and the
// timing diagrams of the failures in WaveDrom's JSON (--wavedrom).
//
// A run is seen through the observation layer (records/observe.h): an
// observer keeps the recent history of every point an expectation names
// and of the points the stimulus drives (and of the clock), reading them
// after each step, and when an expectation fails it captures that
// history over a window around the failure, then goes on filling the
// capture until the window closes. It also counts the runs of each line
// for the listing. At the end the run becomes one report document (JSON,
// below), and the page, the summary and the WaveDrom file are each drawn
// from that document alone.
//
// Under --test every test is run with --report=PART (a page of its own);
// the runner's suite record hands the parts back, the document of each is
// read out of its page, and the suite's page is drawn from the documents.
//
// The document (format "basic-report", version 1):
//   command   the command line as given
//   seconds   real seconds of the whole run or suite
//   programs  [{path, sha256, lines: [{text, code, count}]}]: the listing;
//             code false for blank, comment and REM lines; count the runs
//             of the line (added over every test of the same program)
//   tests     [{name, description, status, outcome ("passed", "failed",
//             "error"), reason, seconds, program, scenario: {path, lines},
//             expectations: [{place, shown, state}], failures: [{place,
//             what, message, diagram}]}]
//   diagram   {t0, t1, fail, opens, closes (ns from the start of the run),
//             signals: [{name, digital, initial, changes: [[ns, value]]}],
//             clock: [[ns, clock]]}: the clock's value from each moment on
//   sections  [{id, title, html}]: further sections of the page, in order
//   headline  optional {title, counts: [{value, label, kind}]}: the page's
//             title and the counts under it (kind a class: "passed",
//             "failed", "error" or none) in place of the tests' counts
//
// Tools that come later (the explorer's counterexample, the mutation
// campaign's survivors) add a section each: an entry of "sections" with
// an id, a title for the table of contents and a block of HTML (escape
// with html_escape), appended to the document before render_page; a part
// that belongs at a line of the listing adds "marks" to that program's
// line ({"line": N, "text": ..., "kind": ...}), which the listing shows.
// Under --explore the document is the explorer's (explore_section.h).
#pragma once

#include <string>
#include <vector>

#include "testbench/testbench.h"

namespace basic {

// The report's ReportView, for testbench's report_view.
ReportView report();

// Text made safe inside HTML elements and attribute values.
std::string html_escape(const std::string& text);

// The SHA-256 of bytes, as 64 lowercase hex digits.
std::string sha256_hex(const std::string& bytes);

// ---- Drawing (render.cpp): from a document (JSON text) to a file's text ----

// The whole page: a summary, one section per test (the failed ones and
// those that could not tell first, each part in the document's order)
// with its failures' timing diagrams as inline SVG, the listings with
// coverage shaded, then the further sections. Refers to nothing outside itself; the document
// is kept in it (read_page_document reads it back). false when the
// document is not one.
bool render_page(const std::string& document, std::string& page);

// One timing diagram (a document's "diagram", JSON text) as inline SVG,
// drawn as render_page draws a failure's, with title as its label; empty
// when diagram is not one.
std::string render_diagram(const std::string& diagram, const std::string& title);

// The document kept in a page written by render_page; empty when there is
// none.
std::string read_page_document(const std::string& page);

// GitHub-flavoured Markdown: a heading, the counts, a table of the failed
// tests with FILE:LINE, the slowest tests; names and texts escaped so
// that they read as written (no markup, link or image comes from them).
// false when not a document.
bool render_summary(const std::string& document, std::string& markdown);

// WaveDrom JSON: {"signal": [...]} groups, one per failure, named by its
// FILE:LINE; digital points as waves, others as data lanes. false when not
// a document.
bool render_wavedrom(const std::string& document, std::string& json);

// Writes text to path whole (a temporary file beside it, then renamed
// over it); a path that is there and is not a regular file (a terminal, a
// pipe, /dev/stdout) is written as it is. false with the reason in why.
bool write_whole_file(const std::string& path, const std::string& text, std::string& why);

// Helpers for the sections (the explorer's, the mutation page): a whole
// file read (false when it cannot be), a text cut into lines (CR LF and
// LF; no empty last line), and this process's command line as the page
// shows it (the program's bare name, words quoted where they need it).
bool read_whole_text(const std::string& path, std::string& text);
std::vector<std::string> split_lines(const std::string& text);
std::string command_line();

}  // namespace basic
