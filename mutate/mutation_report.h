// The campaign's JSON report (--mutation-report=FILE) in the open
// mutation-testing-elements report schema (schemaVersion 1), which that
// project's HTML viewer and other tools read.
#pragma once

#include <string>
#include <vector>

#include "mutate.h"
#include "testbench/testbench.h"

namespace basic {

// The report of one program: its source, every mutant with its id,
// mutatorName, replacement, location (editor lines and columns, the end
// just after the text replaced), status and statusReason, and the ids of
// the tests that reach it (coveredBy) and that failed on it (killedBy);
// each test under testFiles with id its index + 1. threshold (-1 none)
// becomes the low threshold. Written whole: a temporary file beside path,
// then renamed over it. false with the reason in why.
bool write_mutation_report(const std::string& path, const std::string& program, const std::string& source,
                           const std::vector<Mutant>& mutants, const std::vector<SuiteTest>& tests, double threshold,
                           std::string& why);

// The report as text (what write_mutation_report writes).
std::string mutation_report_text(const std::string& program, const std::string& source,
                                 const std::vector<Mutant>& mutants, const std::vector<SuiteTest>& tests,
                                 double threshold);

}  // namespace basic
