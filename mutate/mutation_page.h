// The campaign's HTML page (--mutate --report=FILE.html): a report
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
//             number, the status and OLD -> NEW.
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
};

// The report document (JSON text) of the campaign.
std::string mutation_document(const MutationPage& page);

// Draws the document and writes the page to path whole (a temporary file
// beside it, then renamed). false with the reason in why.
bool write_mutation_page(const std::string& path, const MutationPage& page, std::string& why);

}  // namespace basic
