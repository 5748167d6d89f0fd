// Mutants run inside the interpreter (the default of --mutate): each job
// is a worker process forked from the campaign, which loads every test's
// scenario once and then runs mutant after mutant on it, in virtual time
// on the lean loop, with the interpreter's globals and the scenario's
// records put back between two runs. A run gives the exit status that
// "basic --fast --ci --scenario=TEST --timeout=LIMIT -- MUTANT" gives in a
// child process of its own, so the outcomes are the same either way; only
// the cost of a new process per test run is saved.
//
// A test is run in process only when its scenario loads there and the
// program as it is passes it there too (tried once, in a process of its
// own); its mutants' runs of any other
// test go to child processes (campaign.cpp), as do all of them with
// --mutants-in-children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mutate.h"

namespace basic {

// ---- One process: the tests loaded once, then run on any text ----

// Loads each scenario as a run with the words "--fast --ci
// --scenario=PATH EXTRA... -- PROGRAM" would (extra: --set, --for,
// --until, --no-cache words) and keeps what was loaded; the globals of the
// interpreter as they are now are what every run starts from. Returns,
// per scenario, whether it loaded (a bad one is left to a child process).
std::vector<bool> load_in_process_tests(const std::vector<std::string>& scenarios, const std::vector<std::string>& extra);

// Runs the program text (whole, NUL after it) against the kept test
// (index into the scenarios loaded) with a real-time limit in seconds;
// its console output is dropped. Returns the exit status the child
// process would: 0 passed, 1 an expectation failed or was not reached,
// 2 the syntax pass refused the text or the test was not loaded, 3 a
// run-time error, 4 the limit was reached (EXIT_TIMEOUT).
// ticks, when not null, gets the virtual ticks the run lasted.
int run_in_process(size_t test, const char* text, double limit_seconds, int64_t* ticks = nullptr);

// Forgets the kept tests.
void forget_in_process_tests();

// ---- The campaign's workers ----

// What the workers need of the campaign. Every field is read only.
struct WorkerPlan {
  const std::string* text = nullptr;                   // the program as it is
  const std::vector<std::string>* scenarios = nullptr;  // each test's scenario file, by test index
  std::vector<std::string> extra;                      // option words every test run gets (see above)
  const std::vector<double>* limits = nullptr;         // each test's real-time limit in seconds
  int workers = 1;                                     // worker processes at once (-j)
};

// Tries the program as it is on every test in one process of its own:
// usable[t] is 1 when test t loads and passes in process, and ticks[t] the
// virtual ticks its run lasted (-1 when not usable), by which the campaign
// orders a mutant's tests, the same in every run. false when the process
// could not be started (then every test is 0 and -1).
bool try_tests_in_process(const WorkerPlan& plan, std::vector<char>& usable, std::vector<int64_t>& ticks);

// Runs each pending mutant (status MS_PENDING, index into mutants)
// against its tests in order (order[i], test indexes) in the workers,
// until one fails. A mutant that a test in process fails gets its status
// (MS_KILLED, MS_TIMEOUT) and that test in killed_by; tests_run counts
// the tests run. A mutant that every in-process test passes is left
// MS_PENDING with the tests still to run (those not run in process) in
// left[i], for child processes; MS_SURVIVED when none are left. A worker
// that passes twice its limit is stopped (the mutant is MS_TIMEOUT), one
// that dies is a kill, and another takes its place. Only the tests that
// usable marks run in process. false when no worker could be started or
// no test is usable: then nothing was changed. A usable test that a
// worker can no longer load (its scenario changed or removed since the
// trial) stops every worker with the reason in error, as does an ending
// signal (ending.h) without one: the outcomes are then not whole.
bool run_mutants_in_workers(const WorkerPlan& plan, const std::vector<char>& usable, std::vector<Mutant>& mutants,
                            const std::vector<std::vector<size_t>>& order, std::vector<std::vector<size_t>>& left,
                            std::string& error);

}  // namespace basic
