// Mutation testing (--mutate): small changes of a program that a
// programmer could have got wrong (the mutants), each run against the
// tests that reach its line, to find the changes that no test notices.
//
// A mutant is one change of one statement: an operator, a constant, a
// statement made a REM, an IF's condition negated, an ELSE branch emptied.
// Lines keep their numbers, so coverage and reports speak of the
// program's own lines. A mutant is kept only when the syntax pass accepts
// it; the others are CompileError and are not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testbench/testbench.h"

namespace basic {

// TABLE: the mutators, in the order --mutators lists them (mutator_names).
enum Mutator : int8_t {
  MUT_COMPARE,   // IF, DO WHILE: < to <= and >, > to >= and <, <= to <, >= to >, = to <>, <> to =
  MUT_NEGATE,    // IF: the condition negated (= <>, < >=, > <=)
  MUT_ARITH,     // LET, IF, DO WHILE: + to -, - to +, * to /, / to *
  MUT_CONSTANT,  // a number operand c to c + 1, c - 1, 0; a relay, remote relay or input value 0 to 1 and back
  MUT_TIMER,     // a timer's load (let tN = c) halved and doubled
  MUT_REMOVE,    // a LET, CALL, PRINT, LOG or EMAIL line made a REM
  MUT_ELSE,      // every statement of an ELSE branch made a REM
  MUTATOR_COUNT,
};

// The names that --mutators and the JSON report use, by Mutator.
extern const char* const mutator_names[MUTATOR_COUNT];

// Reads a --mutators list ("NAME,NAME", "all"; empty: all) into chosen.
// false with the offending item in bad.
bool parse_mutator_list(const std::string& list, bool (&chosen)[MUTATOR_COUNT], std::string& bad);

// How a mutant's run ended.
enum MutantStatus : int8_t {
  MS_PENDING,        // not run (yet)
  MS_KILLED,         // a test failed
  MS_SURVIVED,       // every test that reaches it passed
  MS_TIMEOUT,        // a test ran past its time limit: counted as killed
  MS_NO_COVERAGE,    // no test reaches its lines
  MS_COMPILE_ERROR,  // the syntax pass refused it: not counted
};

// The report schema's name of a status ("Killed", ...).
const char* status_name(MutantStatus status);

struct Mutant {
  int id = 0;                     // from 1, in the order of the text; the same in every shard
  Mutator mutator = MUT_COMPARE;  // what made it
  int start = 0;                  // text position of the first character replaced
  int end = 0;                    // text position just after the last one replaced
  std::string replacement;        // what stands there in the mutant
  int32_t line = 0;               // editor line of start, from 1
  int32_t column = 0;             // editor column of start, from 1
  int32_t end_line = 0;           // editor line of end
  int32_t end_column = 0;         // editor column of end
  std::string before;             // the statement's changed part as written ("ana1 > 80")
  std::string after;              // the same part in the mutant ("ana1 >= 80")
  std::vector<int32_t> lines;     // the editor lines whose coverage reaches it
  MutantStatus status = MS_PENDING;      // the outcome
  std::vector<size_t> covered_by;        // indexes of the tests that reach it
  std::vector<size_t> killed_by;         // indexes of the tests that failed on it
  int tests_run = 0;                     // tests run against it
};

// The program text with the mutant's change made.
std::string mutated_text(const std::string& text, const Mutant& mutant);

// The outcomes of a campaign's mutants, counted.
struct MutationTally {
  int killed = 0;     // MS_KILLED
  int timeouts = 0;   // MS_TIMEOUT: counted as killed
  int survived = 0;   // MS_SURVIVED
  int uncovered = 0;  // MS_NO_COVERAGE
  int refused = 0;    // MS_COMPILE_ERROR: not counted
  int detected() const { return killed + timeouts; }                        // the score's K
  int counted() const { return killed + timeouts + survived + uncovered; }  // the score's N: 0, nothing to mutate
  double score() const { return counted() == 0 ? 0.0 : 100.0 * detected() / counted(); }  // percent; 0 when N is 0
};

// The mutants' outcomes counted (a pending mutant is not).
MutationTally tally_mutants(const std::vector<Mutant>& mutants);

// Every mutant of the program text (the device's text: up to its first
// NUL) that the chosen mutators make, in text order, ids from 1; a change
// that gives the same text as an earlier one is left out. Each mutant the
// syntax pass refuses has status MS_COMPILE_ERROR, the others
// MS_PENDING. Leaves the interpreter's globals as it found them.
std::vector<Mutant> make_mutants(const std::string& text, const bool (&chosen)[MUTATOR_COUNT]);

// The campaign (--mutate): options.words[0] is the program; the tests are
// those under options.words[1...] with --test, else the program's own
// NAME*.scenario files. Runs every test once on the program as it is (with
// coverage, each must pass), then each mutant of this shard against the
// tests that reach its lines (mutant ids as when every mutator is
// chosen), in virtual time, -j at once: inside the interpreter in worker
// processes where a test can run there (in_process.h), else (and with
// --mutants-in-children) in child processes of this binary, with the same
// outcomes. Prints each surviving and uncovered mutant and the score on
// standard output ("nothing to mutate" and why when no mutant counts),
// writes --mutation-report and, with --report, the campaign's HTML page
// and, with --summary, its Markdown summary (mutation_page.h). Returns 0;
// 1 when --mutation-threshold is not met: the score is below it, or
// there is nothing to mutate; 2 on a usage error, a program that cannot
// be read or fails the syntax pass, a test that fails on the program as
// it is, or a run that tells nothing of its mutant (a test that can no
// longer run, a temporary folder that takes no more): then no score. An
// ending signal (SIGTERM, SIGINT, SIGHUP) ends the worker and child
// processes and removes the temporary folder, then ends the campaign as
// the signal says.
int run_mutation_campaign(const Options& options);

}  // namespace basic
