// The campaign's HTML page (--mutate --report=FILE.html) and its
// Markdown summary for a CI job (--mutate --summary=FILE.md).
//
// The page is a report
// document as testbench/report/run_report.h describes it, drawn by its
// render_page, with the mutation campaign's part added through the
// document's section and listing marks.
//
// The document holds:
//   tests     each test of the suite as run on the program as it is (all
//             passed: the campaign refuses a suite that fails), with its
//             description, real seconds and scenario text;
//   programs  the program's listing, each line's count the runs of the
//             line over the whole suite (from the tests' coverage), and
//             at each line with a surviving or uncovered mutant a mark
//             {line, text "mutant N survived: 'OLD' -> 'NEW'", kind
//             "survived" or "nocoverage"};
//   sections  one, id "mutation", title "Mutation testing": the score and
//             a table of every surviving and uncovered mutant with its
//             FILE:LINE:COL (a link to its line of the listing), its
//             number, the status and OLD -> NEW;
//   headline  the page's title, "basic: mutation score: SCORE", and the
//             counts killed, timed out, survived, not covered.
//
// The summary: a heading with the score, the program, a table of the
// counts and one of every surviving and uncovered mutant (place, number,
// outcome, OLD -> NEW); every text from the program, its path or a test
// escaped for Markdown (mutation_markdown_text, mutation_markdown_code).
#pragma once

#include <string>
#include <vector>

#include "mutate.h"
#include "testbench/testbench.h"

namespace basic {

// What the page is made of; every field is read only.
struct MutationPage {
  std::string program;                   // the program's path as given
  const std::string* text = nullptr;     // its text (up to its first NUL)
  const std::vector<Mutant>* mutants = nullptr;     // this shard's mutants, with their outcomes
  const std::vector<SuiteTest>* tests = nullptr;    // the suite
  const std::vector<double>* seconds = nullptr;     // each test's real seconds on the program as it is
  const std::vector<std::string>* tracefiles = nullptr;  // each test's lcov tracefile of that run (DA:LINE,COUNT)
  double campaign_seconds = 0;           // real seconds of the whole campaign
  std::string score;                     // "K of N killed (P %)", or "nothing to mutate (WHY)"
};

// The report document (JSON text) of the campaign.
std::string mutation_document(const MutationPage& page);

// Draws the document and writes the page to path whole (a temporary file
// beside it, then renamed). false with the reason in why.
bool write_mutation_page(const std::string& path, const MutationPage& page, std::string& why);

// The campaign's Markdown summary (GitHub-flavoured).
std::string mutation_summary(const MutationPage& page);

// Appends the summary to path as --summary does for a suite: what a
// regular file holds is kept, a blank line between, the whole written
// again (a temporary file beside it, then renamed); a path that is not a
// regular file is written as it is. false with the reason in why.
bool write_mutation_summary(const std::string& path, const MutationPage& page, std::string& why);

// Text made literal in Markdown, also in a table's cell: every ASCII
// punctuation character backslash-escaped, a line break a space.
std::string mutation_markdown_text(const std::string& text);

// Text as one code span, also in a table's cell: fenced by one backtick
// more than its longest run of them, a space inside each fence when it
// begins or ends with a backtick or a space, '|' written "\|", a line
// break a space.
std::string mutation_markdown_code(const std::string& text);

}  // namespace basic
