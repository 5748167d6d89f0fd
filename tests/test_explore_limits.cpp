// The explorer's limits reader (testbench/explore/limits.h) on a table of
// program lines: the constants each point is compared with, through
// letters and arithmetic, the timers' loads, and what the properties
// compare; then the values and dwells drawn from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "exec/exec.h"
#include "state/state.h"
#include "support.h"
#include "testbench/explore/limits.h"
#include "testbench/explore/runs.h"
#include "testbench/records/observe.h"
#include "testbench/properties/properties.h"

namespace {

using basic::ExplorePoint;
using basic::explore::ProgramLimits;

struct LimitCase {
  const char* text;            // the program
  const char* name;            // the point looked at
  int8_t var_type;             // its kind and index
  int8_t var_id;
  std::vector<float> limits;   // what it is compared with; empty: nothing
};

TEST(ExploreLimits, ReadsTheConstantsEachPointIsComparedWith) {
  const LimitCase cases[] = {
      {"if ana1 > 95\n", "ana1", basic::VT_IO, basic::IO_ANALOG, {95}},
      {"  IF Ana1 >= 95.5 ' the cut-out\n", "ana1 (case, blanks, comment)", basic::VT_IO, basic::IO_ANALOG, {95.5f}},
      {"do while temp2 < -4\nloop\n", "temp2 (DO WHILE, a negative)", basic::VT_IO, basic::IO_TEMP + 1, {-4}},
      {"let c = 30\nif temp1 < c\nlet c = 12\n", "temp1 < c (c assigned later too)", basic::VT_IO, basic::IO_TEMP, {0, 12, 30}},
      {"if ana1 > b + 5\nlet b = 10\n", "ana1 > b + 5", basic::VT_IO, basic::IO_ANALOG, {5, 15}},
      {"for a = 1 to 3\nif ana2 = a\nnext a\n", "ana2 = a (FOR's values)", basic::VT_IO, basic::IO_ANALOG + 1, {0, 1, 3}},
      {"let d = 40\nif d < ana1\n", "d < ana1 (a letter on the left)", basic::VT_IO, basic::IO_ANALOG, {0, 40}},
      {"rem if ana1 > 95\n' if ana1 > 95\n", "a comment", basic::VT_IO, basic::IO_ANALOG, {}},
      {"if ana1 > ana2\n", "another point", basic::VT_IO, basic::IO_ANALOG, {}},
      {"print ana1 > 95\nlet ana1 = 95\n", "no comparison", basic::VT_IO, basic::IO_ANALOG, {}},
      {"if ana1 > 95\nif ana1 < 5\nif ana1 > 95\n", "ascending, each once", basic::VT_IO, basic::IO_ANALOG, {5, 95}},
  };
  const std::array<float, basic::LETTER_COUNT> letters{};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramLimits found;
    basic::explore::read_limits(c.text, letters, nullptr, found);
    const std::vector<float>* limits = basic::explore::limits_of(found, c.var_type, c.var_id);
    if (c.limits.empty()) {
      EXPECT_EQ(limits, nullptr);
    } else {
      ASSERT_NE(limits, nullptr);
      EXPECT_EQ(*limits, c.limits);
    }
  }
}

TEST(ExploreLimits, ALetterStandsForItsValueAtTheStartToo) {
  std::array<float, basic::LETTER_COUNT> letters{};
  letters[2] = 21;  // c, set by the scenario's header
  ProgramLimits found;
  basic::explore::read_limits("if temp1 < c\n", letters, nullptr, found);
  const std::vector<float>* limits = basic::explore::limits_of(found, basic::VT_IO, basic::IO_TEMP);
  ASSERT_NE(limits, nullptr);
  EXPECT_EQ(*limits, std::vector<float>({21}));
}

struct TimerCase {
  const char* text;
  std::vector<int32_t> tenths;
};

TEST(ExploreLimits, ReadsTheTimersLoads) {
  const TimerCase cases[] = {
      {"let t1 = 30\n", {30}},
      {"t0 = 5\nlet t4 = 12.5\n", {5, 13}},
      {"let e = 20\nlet t2 = e\n", {20}},
      {"let t1 = 30\nif t1 < 10\n", {20, 30}},  // compared with 10: 2 s after its load
      {"let t1 = 0\nlet t1 = t1 - 1\nlet a = 30\n", {}},
  };
  const std::array<float, basic::LETTER_COUNT> letters{};
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.text);
    ProgramLimits found;
    basic::explore::read_limits(c.text, letters, nullptr, found);
    EXPECT_EQ(found.timer_tenths, c.tenths);
  }
}

TEST(ExploreLimits, ReadsWhatThePropertiesCompare) {
  std::string why;
  basic::properties::reset();
  basic::properties::list.clear();
  ASSERT_EQ(basic::properties::read_property_line("whenever ana1 >= 80 expect relay1 = 1 within 100ms", "p:1",
                                                  1000000000, why),
            1)
      << why;
  ASSERT_EQ(basic::properties::read_property_line("never temp3 > c", "p:2", 1000000000, why), 1) << why;
  const std::vector<basic::properties::Property> properties = basic::properties::list;
  basic::properties::list.clear();
  ProgramLimits found;
  basic::explore::read_limits("let c = 7\nif ana1 > 95\n", std::array<float, basic::LETTER_COUNT>{}, &properties, found);
  const std::vector<float>* ana1 = basic::explore::limits_of(found, basic::VT_IO, basic::IO_ANALOG);
  ASSERT_NE(ana1, nullptr);
  EXPECT_EQ(*ana1, std::vector<float>({80, 95}));
  const std::vector<float>* relay1 = basic::explore::limits_of(found, basic::VT_IO, basic::IO_RELAY);
  ASSERT_NE(relay1, nullptr);
  EXPECT_EQ(*relay1, std::vector<float>({1}));
  const std::vector<float>* temp3 = basic::explore::limits_of(found, basic::VT_IO, basic::IO_TEMP + 2);
  ASSERT_NE(temp3, nullptr);
  EXPECT_EQ(*temp3, std::vector<float>({0, 7}));
}

ExplorePoint value_point(float low, float high, float step) {
  ExplorePoint point;
  point.binary = false;
  point.low = low;
  point.high = high;
  point.step = step;
  return point;
}

TEST(ExploreLimits, DrawsAtJustBelowAndJustAboveEachLimitInTheRange) {
  struct Case {
    const char* name;
    ExplorePoint point;
    std::vector<float> limits;
    std::vector<float> values;
  } cases[] = {
      {"hundredths", value_point(0, 100, 0), {95}, {94.99f, 95, 95.01f}},
      {"the grid's step", value_point(-10, 40, 2.5f), {30}, {27.5f, 30, 32.5f}},
      {"off the grid: the grid's values around it", value_point(-10, 40, 2.5f), {32}, {30, 32.5f}},
      {"the grid's last value", value_point(-10, 41, 2.5f), {40, 50}, {37.5f, 40}},
      {"clamped to the range", value_point(0, 100, 0), {100, 0}, {0, 0.01f, 99.99f, 100}},
      {"outside the range", value_point(0, 10, 0), {50}, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(basic::explore::limit_values(c.point, c.limits), c.values);
  }
  ExplorePoint binary;
  EXPECT_TRUE(basic::explore::limit_values(binary, {1}).empty());
}

TEST(ExploreLimits, DrawsDwellsJustShorterAndJustLongerThanEachTimerInTheDwellRange) {
  const int64_t ms = 1000000;  // ticks of a millisecond at 1 GHz
  ExplorePoint point;
  point.dwell_low = 200 * ms;
  point.dwell_high = 3000 * ms;
  EXPECT_EQ(basic::explore::dwell_boundaries(point, {5, 30}, 100 * ms, ms),
            std::vector<int64_t>({400 * ms, 600 * ms, 2900 * ms}));  // 3.1 s is past the range
  EXPECT_TRUE(basic::explore::dwell_boundaries(point, {}, 100 * ms, ms).empty());
}

// A property's wait is a boundary too: a response shows only once its
// condition held its hold and its window ran out.
TEST(ExploreLimits, DrawsDwellsJustShorterAndJustLongerThanEachWaitOfTheProperties) {
  const int64_t ms = 1000000;
  ExplorePoint point;
  point.dwell_low = 200 * ms;
  point.dwell_high = 10000 * ms;
  EXPECT_EQ(basic::explore::dwell_boundaries(point, {}, 100 * ms, ms, {5500 * ms, 6000 * ms}),
            std::vector<int64_t>({5400 * ms, 5600 * ms, 5900 * ms, 6100 * ms}));
}

// Varied runs keep the explore lines' least dwells: however often a
// stimulus is varied (changes moved, added, dropped, given other values),
// no point changes sooner after its change before than its line allows;
// otherwise a faster input than the line promises could fail a correct
// program.
TEST(ExploreLimits, AVariedStimulusKeepsTheLeastDwellOfEachLevel) {
  namespace ex = basic::explore;
  const int64_t ms = 1000;
  const int64_t frequency = 1000 * ms;
  std::string why;
  basic::forget_explore_lines();
  ASSERT_EQ(basic::read_explore_line("explore input1 every 300ms to 2s", frequency, why), 1) << why;
  ASSERT_EQ(basic::read_explore_line("explore input2 high 50ms to 200ms low 1s to 3s", frequency, why), 1) << why;
  ASSERT_EQ(basic::read_explore_line("explore ana1 from 0 to 100 every 500ms to 1s", frequency, why), 1) << why;
  const int64_t saved_length = ex::run_length, saved_ms = ex::milliseconds;
  const std::vector<float> saved_values = ex::start_values;
  ex::run_length = 20000 * ms;
  ex::milliseconds = ms;
  ex::start_values.assign(basic::explore_points.size(), 0.0f);
  ex::Random random{7};
  ex::Stimulus stimulus = ex::random_stimulus(random);
  EXPECT_TRUE(ex::keeps_dwells(stimulus));
  for (int round = 0; round < 3000; round++) {
    stimulus = ex::varied(stimulus, random);
    ASSERT_TRUE(ex::keeps_dwells(stimulus)) << "after " << round + 1 << " variations";
    if (stimulus.empty()) stimulus = ex::random_stimulus(random);
  }
  // The check itself: a change of input1 100 ms after its change before.
  EXPECT_FALSE(ex::keeps_dwells({ex::Change{1000 * ms, 0, 1.0f}, ex::Change{1100 * ms, 0, 0.0f}}));
  // input2 may be high for 50 ms, but low for 1 s at least.
  EXPECT_TRUE(ex::keeps_dwells({ex::Change{1000 * ms, 1, 1.0f}, ex::Change{1050 * ms, 1, 0.0f}}));
  EXPECT_FALSE(ex::keeps_dwells({ex::Change{1000 * ms, 1, 0.0f}, ex::Change{1500 * ms, 1, 1.0f}}));
  ex::run_length = saved_length;
  ex::milliseconds = saved_ms;
  ex::start_values = saved_values;
  basic::forget_explore_lines();
}

// What the guidance hears of each step through the observation layer:
// the comparison of an IF, and of a DO WHILE that held, with both sides;
// nothing for the other lines, nor for a DO WHILE that scanned past its
// LOOP. Through the decoded lines and the reparse alike.
TEST(ExploreLimits, TheObservationLayerTellsEachStepsComparison) {
  struct Seen {
    bool compared;
    float left, right;
    bool holds;
  };
  const Seen expected[] = {
      {false, 0, 0, false},  // let a = 3
      {true, 3, 5, true},    // if a < 5
      {false, 0, 0, false},  // let b = 1
      {false, 0, 0, false},  // endif
      {true, 3, 2.5f, true}, // do while a > 2.5 (a = 3)
      {false, 0, 0, false},  // let a = a - 1
      {false, 0, 0, false},  // loop
      {false, 0, 0, false},  // do while a > 2.5 (a = 2): past its LOOP
      {true, 2, 2, false},   // if a <> b + 1
  };
  for (const bool decoded : {true, false}) {
    SCOPED_TRACE(decoded ? "decoded" : "reparsed");
    basic::use_decoded_lines = decoded;
    ASSERT_EQ(testing_support::load("let a = 3\nif a < 5\nlet b = 1\nendif\ndo while a > 2.5\nlet a = a - 1\nloop\n"
                                    "if a <> b + 1\nendif\nend\n"),
              1);
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; i++) {
      SCOPED_TRACE("step " + std::to_string(i));
      ASSERT_EQ(basic::step(), 1);
      basic::ComparisonSeen seen{-1, -1, true};
      ASSERT_EQ(basic::step_comparison(seen), expected[i].compared);
      if (!expected[i].compared) continue;
      EXPECT_EQ(seen.left, expected[i].left);
      EXPECT_EQ(seen.right, expected[i].right);
      EXPECT_EQ(seen.holds, expected[i].holds);
    }
  }
  basic::use_decoded_lines = true;
}

// Which runs a block keeps: one that reaches a new edge, a new outcome
// of a comparison (the lines of an IF's branch are stepped whether it is
// taken or not, so the edges alone do not see it), or a comparison closer
// to flipping than before; not one that reaches only what was reached.
TEST(ExploreLimits, ABlockKeepsARunThatReachedANewEdgeOutcomeOrCloserComparison) {
  using basic::explore::EDGE_BYTES;
  using basic::explore::SITE_SLOTS;
  struct Run {
    const char* name;
    int edge;       // an edge the run reached, besides edge 7; -1 none
    int slot;       // a comparison slot it noted, besides slot 3 at 5; -1 none
    float distance; // its distance there
    bool kept;
  };
  const Run runs[] = {
      {"the first run", -1, -1, 0, true},
      {"the same again", -1, -1, 0, false},
      {"a new edge", 9, -1, 0, true},
      {"a new outcome, the same edges", -1, 2 * 40 + 1, 4, true},
      {"that outcome no closer", -1, 2 * 40 + 1, 4, false},
      {"that outcome farther", -1, 2 * 40 + 1, 6, false},
      {"that outcome closer", -1, 2 * 40 + 1, 0.5f, true},
  };
  static basic::explore::Reached reached;
  reached.clear();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    uint8_t edges[EDGE_BYTES] = {};
    float closest[2 * SITE_SLOTS];
    std::fill(std::begin(closest), std::end(closest), INFINITY);
    edges[7] = 1;
    closest[3] = 5;
    if (run.edge >= 0) edges[run.edge] = 1;
    if (run.slot >= 0) closest[run.slot] = run.distance;
    EXPECT_EQ(reached.add(edges, closest), run.kept);
  }
}

}  // namespace
