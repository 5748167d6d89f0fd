// Borrowing the interpreter: the snapshot of its globals, and the syntax
// pass telling its failures to a caller instead of the console.
#include <gtest/gtest.h>

#include <cstring>

#include "parse/line_parser.h"
#include "state/snapshot.h"
#include "state/state.h"
#include "support.h"

namespace {

TEST(Snapshot, PutsBackEveryGlobalAStepCanChange) {
  testing_support::load("let a = 1\nend\n");
  // Each value differs from the one written after the snapshot is taken, so a global that is not
  // put back shows up as a mismatch.
  basic::letters[2] = 7.5f;
  basic::relays[19] = 1;
  basic::counters[0] = 42;
  basic::clock = 123456u;
  basic::machine.line_pos = 6;
  basic::command.fop1 = 3.0f;
  basic::Snapshot saved;
  basic::take_snapshot(saved);
  basic::PointSnapshot points_before;
  basic::take_point_snapshot(points_before);

  basic::letters[2] = -1.0f;
  basic::relays[19] = 0;
  basic::counters[0] = 0;
  // This element is not set before the snapshot, so what must come back is whatever loading left
  // in it.
  basic::event_dates[8] = 9.0f;
  basic::clock = 1u;
  basic::machine.line_pos = 0;
  basic::machine.error_code = basic::ERR_BAD_OPERAND;
  basic::command.fop1 = 0.0f;
  basic::put_snapshot(saved);

  basic::PointSnapshot points_after;
  basic::take_point_snapshot(points_after);
  // The relays, counters and event dates have no check of their own here; they rest on this
  // comparison.
  EXPECT_EQ(points_after, points_before);
  EXPECT_EQ(basic::letters[2], 7.5f);
  EXPECT_EQ(basic::clock, 123456u);
  EXPECT_EQ(basic::machine.line_pos, 6);
  EXPECT_EQ(basic::machine.error_code, saved.machine.error_code);
  EXPECT_EQ(basic::command.fop1, 3.0f);
  // The globals are shared by all tests in the process, so the changed state must not outlast this
  // one.
  basic::restore_start_state();
}

// Counts the failing lines and where each begins.
struct Failures {
  int count = 0;
  // -1 is no valid position, so a failure on the line at 0 can still be told from none.
  int16_t last_start = -1;
};
void count_failure(void* context) {
  Failures* failures = static_cast<Failures*>(context);
  failures->count++;
  // The position is read from the global command, so the callback must run while the failing line
  // is still current.
  failures->last_start = basic::command.line_start;
}

TEST(SyntaxPass, TellsEachFailingLineToItsCallerAndPrintsNothing) {
  const char* program = "let a = 1\ngoto 10\nend\nsub s\ncall\nend sub\n";
  testing_support::load(program);
  testing_support::capture();
  Failures failures;
  EXPECT_EQ(basic::check_syntax(count_failure, &failures), -1);
  const std::string quiet = testing_support::captured();
  testing_support::stop_capture();
  EXPECT_EQ(failures.count, 2);
  // The lines before "call" take 10 + 8 + 4 + 6 characters, so it begins at 28.
  EXPECT_EQ(failures.last_start, static_cast<int16_t>(std::strlen("let a = 1\ngoto 10\nend\nsub s\n")));
  EXPECT_EQ(quiet, "");

  // The printer is the default client: the same pass reports on the console.
  testing_support::load(program);
  testing_support::capture();
  EXPECT_EQ(basic::check_syntax(), -1);
  const std::string printed = testing_support::captured();
  testing_support::stop_capture();
  EXPECT_NE(printed.find("ERROR: "), std::string::npos);
  basic::restore_start_state();
}

}  // namespace
