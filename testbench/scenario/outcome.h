// The outcome of one test of a suite, as the test's own process tells it
// to the suite runner: a small file, written whole by the test at its end
// and read by the runner once the test's process has ended. The runner
// names the file in the test's environment (OUTCOME_VARIABLE); a run
// without it writes nothing.
#pragma once

#include <string>
#include <vector>

namespace basic {

// The environment variable that names the outcome file of a test.
inline constexpr const char* OUTCOME_VARIABLE = "BASIC_TEST_OUTCOME";

// One failed or unreached expectation, failed property or timed-out
// wait, as the test reported it.
struct OutcomeFailure {
  std::string place;    // "FILE:LINE" of the scenario line
  std::string what;     // "expectation failed", "property failed", "wait timed out", "expectation not reached", ...
  std::string message;  // the expectation, the value and the moment
};

struct TestOutcome {
  int status = -1;                        // the exit status the test returned; -1 none told
  std::vector<OutcomeFailure> failures;   // in the order they were reported
};

// Writes outcome to path whole (a temporary file beside it, then renamed):
// "status N", then one "failure PLACE<TAB>WHAT<TAB>MESSAGE" line per
// failure, each field with its backslash, tab, line feed and carriage
// return written \\, \t, \n and \r. false when it could not be written
// (the runner then knows no more than the status).
bool write_outcome(const std::string& path, const TestOutcome& outcome);

// Reads the file that write_outcome wrote into outcome; false, with
// outcome left empty, when there is none or it is not one.
bool read_outcome(const std::string& path, TestOutcome& outcome);

// The failure a failing test's line names, for a test that ended with
// status 1: the first failed expectation or property (any failure but a
// timed-out wait or an unreached expectation), else the first timed-out
// wait, else the first unreached expectation; null when the outcome holds
// none. Points into outcome.
const OutcomeFailure* reason_failure(const TestOutcome& outcome);

// What the failing test's line says after its name: reason_failure as a
// single run reports it, "FILE:LINE: WHAT: MESSAGE"; empty when the
// outcome holds none.
std::string expectation_reason(const TestOutcome& outcome);

}  // namespace basic
