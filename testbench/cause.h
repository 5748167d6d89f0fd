// The cause of a run's status as standard error first told it: every
// error the bench reports (the checker's and the run-time error's
// diagnostics, a bad scenario line, a program that cannot be found) is
// noted here too, so that a report written after the run (the JUnit
// error element) can say what went wrong instead of only the status.
#pragma once

#include <string>

namespace basic {

// Keeps line (one line, without its line break) as the cause when none is
// kept yet; later ones are dropped.
void note_cause(const std::string& line);

// The first error noted since forget_cause; empty none.
const std::string& first_cause();

// Forgets the cause (at the start of a run).
void forget_cause();

}  // namespace basic
