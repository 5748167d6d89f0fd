// Properties over time: conditions read into postfix and evaluated,
// every form's verdict at the exact step of its boundary (ticks here are
// milliseconds), and a property's failure as a whole run reports it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/exec.h"
#include "testbench/clock_words.h"
#include "testbench/names.h"
#include "testbench/properties/properties.h"
#include "testbench/run/watch.h"
#include "state/state.h"
#include "helpers.h"
#include "support.h"

namespace {

using basic::properties::check;
using basic::properties::list;

// Drives properties by hand: a line is read, a run begun, variables are set, and check is called
// with rising ticks, returning false at the step where a property breaks. The variables and the
// property list are global, so the fixture resets them around each test. The last two tests
// instead run a small program with a scenario file and look at the exit status and the error text.
void set(const std::string& name, float value) {
  // Filled in by the parse. The ASSERT leaves this helper before the store if the name is unknown,
  // but the calling test goes on.
  int8_t type, id;
  ASSERT_TRUE(basic::parse_point_name(name, type, id)) << name;
  basic::store_variable(type, id, value);
}

// Resets on both sides, so a test neither inherits variables or properties from an earlier one nor
// leaves its own behind.
class Properties : public ::testing::Test {
 protected:
  void SetUp() override {
    basic::restore_start_state();
    basic::reset_scenario();
    basic::properties::quiet = true;
  }
  void TearDown() override {
    basic::reset_scenario();
    basic::restore_start_state();
  }
  // Reads one property line (ticks of 1 ms) and begins a run.
  void load(const std::string& line) {
    std::string why;
    // The result has three values: 1 for a property taken, 0 for a line that is no property, -1
    // for a bad one with the reason in why. The 1000 is the number of ticks in a second, so 1s in
    // a line means 1000 ticks.
    ASSERT_EQ(basic::properties::read_property_line(line, "p:1", 1000, why), 1) << why;
    basic::properties::begin_run();
  }
};

TEST_F(Properties, ConditionsJoinAsWrittenWithNotAboveAndAboveOr) {
  struct Case {
    const char* condition;
    float a, b, c;
    int truth;
  };
  // In the last pair only the values differ. With 0, 0, 1 the left side fails on a, and the right
  // side fails too because a = 0 is true and gets negated; with 1, 1, 0 the left side alone
  // carries it.
  const Case cases[] = {
      {"a = 1 or b = 1 and c = 1", 1, 0, 0, 1},   // and binds closer: a or (b and c)
      {"(a = 1 or b = 1) and c = 1", 1, 0, 0, 0},
      {"not a = 1 and b = 1", 0, 1, 0, 1},        // (not a) and b
      {"not (a = 1 and b = 1)", 1, 1, 0, 0},
      {"not not a = 1", 1, 0, 0, 1},
      {"a < b", 1, 2, 0, 1},                       // a value may be a name
      {"a>=b and b<>c", 2, 2, 3, 1},               // blanks optional around the operator
      {"((a = 1))", 1, 0, 0, 1},
      {"a = 1 and b = 1 or c = 1 and not a = 0", 0, 0, 1, 0},
      {"a = 1 and b = 1 or c = 1 and not a = 0", 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    basic::properties::Program program;
    std::string why;
    // The condition is read before the variables are set, so the result is right only if evaluate
    // looks the names up when it runs rather than keeping values from the reading.
    ASSERT_TRUE(basic::properties::read_condition(c.condition, program, why)) << c.condition << ": " << why;
    set("a", c.a);
    set("b", c.b);
    set("c", c.c);
    EXPECT_EQ(basic::properties::evaluate(program), c.truth) << c.condition;
  }
}

TEST_F(Properties, BadConditionsAndLinesSayWhatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"always a = 1 and", "the condition ends where a comparison was expected"},
      {"always (a = 1", "'(' without its ')'"},
      {"always a = 1)", "')' without its '('"},
      {"always a = 1 b = 2", "expected one value after 'a ='"},
      {"never frog = 1", "unknown name 'frog'"},
      {"always a == 1", "'==' is not one of = < > <= >= <>"},
      {"always a = banana", "'banana' is neither a value nor a name"},
      {"always and a = 1", "'and' where a comparison was expected"},
      {"whenever a = 1 expect b = 1", "expected 'whenever CONDITION [for DURATION] expect CONDITION within DURATION'"},
      {"whenever a = 1 expect b = 1 within soon", "'soon' is not a duration after 'within'"},
      {"relay1 changes at most 65 times in every 1s", "N of 'changes at most N times' is from 0 to 64"},
      {"a = 1 for at least 2s in every 1s", "'for at least' asks for more than the window holds"},
      {"from 2s to 1s always a = 1", "the interval ends before it begins"},
      {"never count rises of frog > 1", "unknown name 'frog' after 'count rises of'"},
      {"never count rises of", "expected a name after 'count rises of'"},
      {"never count rises of > 1", "expected a name after 'count rises of'"},
      {"never count rises input1 > 1", "expected 'count rises of NAME', 'count falls of NAME' or 'count changes of NAME'"},
      {"never count > 1", "expected 'count rises of NAME', 'count falls of NAME' or 'count changes of NAME'"},
      {"always a - > 5", "'-' is missing a value after it"},
      {"always a * * 2 > 1", "'*' is missing a value after it"},
      {"always * a > 1", "'*' is missing a value before it"},
      {"always a + b >", "expected a value after 'a + b >'"},
      {"always a - b > 5 -", "'-' is missing a value after it"},
      {"always a + 1", "expected a comparison, not the value 'a + 1'"},
      {"always (a = 1) + 1 > 0", "'+' takes values, not a comparison"},
      {"always a = 1 = 1", "'=' compares values, not a comparison"},
      {"always a > 1 and b", "expected a comparison, not the value 'b'"},
      {"always not a", "expected a comparison, not the value 'a'"},
      {"at end, no response", "expected 'at end, no response pending'"},
  };
  for (const auto& [line, message] : cases) {
    std::string why;
    EXPECT_EQ(basic::properties::read_property_line(line, "p:1", 1000, why), -1) << line;
    EXPECT_EQ(why, message) << line;
  }
  // Timed lines and intervals of expectations are not properties.
  std::string why;
  EXPECT_EQ(basic::properties::read_property_line("at 1s expect a = 1", "p:1", 1000, why), 0);
  EXPECT_EQ(basic::properties::read_property_line("from 1s to 2s expect a = 1", "p:1", 1000, why), 0);
  EXPECT_TRUE(list.empty());
  // Sixteen comparisons fit, seventeen do not.
  std::string sixteen = "always a = 0";
  for (int i = 1; i < 16; i++) sixteen += " or a = " + std::to_string(i);
  EXPECT_EQ(basic::properties::read_property_line(sixteen, "p:1", 1000, why), 1) << why;
  EXPECT_EQ(basic::properties::read_property_line(sixteen + " or a = 16", "p:1", 1000, why), -1);
  EXPECT_EQ(why, "a condition holds at most 16 comparisons");
  // Thirty-two values of arithmetic fit, thirty-three do not.
  std::string sum = "always a";
  for (int i = 1; i < 31; i++) sum += " + a";
  EXPECT_EQ(basic::properties::read_property_line(sum + " > 0", "p:1", 1000, why), 1) << why;
  EXPECT_EQ(basic::properties::read_property_line(sum + " + a > 0", "p:1", 1000, why), -1);
  EXPECT_EQ(why, "a condition holds at most 32 values (names, counts and numbers)");
  // Sixteen counts of events in a run fit, the same count twice is one,
  // and the seventeenth does not fit.
  list.clear();
  const char* edges[] = {"rises", "falls", "changes"};
  for (int i = 0; i < 16; i++) {
    const std::string count = std::string("count ") + edges[i % 3] + " of input" + std::to_string(i + 1);
    EXPECT_EQ(basic::properties::read_property_line("never " + count + " > 2 or " + count + " < 0", "p:1", 1000, why), 1)
        << why;
  }
  EXPECT_EQ(basic::properties::read_property_line("never count rises of input1 > 3", "p:1", 1000, why), 1) << why;
  EXPECT_EQ(basic::properties::read_property_line("never count rises of input20 > 3", "p:1", 1000, why), -1);
  EXPECT_EQ(why, "a run counts at most 16 kinds of event (count rises, falls or changes of a name)");
  EXPECT_EQ(list.size(), 17u);
}

TEST_F(Properties, ArithmeticTakesTheUsualPrecedenceOnEitherSide) {
  struct Case {
    const char* condition;
    float a, b, c;
    int truth;
  };
  const Case cases[] = {
      {"a - b > 5", 10, 4, 0, 1},
      {"a - b > 5", 9, 4, 0, 0},              // the boundary: 5 is not above 5
      {"a + b + c < 2", 1, 0, 0, 1},
      {"a + b + c < 2", 1, 1, 0, 0},
      {"a * 2 >= b", 2, 4, 0, 1},
      {"a * 2 >= b", 2, 4.5f, 0, 0},
      {"a + b * c = 7", 1, 2, 3, 1},          // * binds closer than +
      {"(a + b) * c = 9", 1, 2, 3, 1},
      {"a - b - c = 0", 6, 3, 3, 1},          // left to right: (a - b) - c
      {"a / b / c = 1", 8, 4, 2, 1},
      {"a + 1 < b - 1", 1, 4, 0, 1},          // arithmetic on both sides
      {"c = a / b", 1, 0, 0, 1},              // a division by zero gives 0
      {"a / b > 0 or a / b < 0", 1, 0, 0, 0},
      {"a = -1", -1, 0, 0, 1},                // a signed number
      {"-a = 1", -1, 0, 0, 1},                // a negated name
      {"a - -1 = 2", 1, 0, 0, 1},
      {"a-b=1", 3, 2, 0, 1},                  // blanks optional
      {"(a = 1 or b = 1) and a + b = 1", 1, 0, 0, 1},
      {"(a = 1 or b = 1) and a + b = 1", 1, 1, 0, 0},
      {"not a + b > 1 and (c) = 0", 1, 0, 0, 1},  // not takes the comparison
      {"a < 08/04/2009", 14000, 0, 0, 1},     // a date is one value, not a division
      {"a < 08/04/2009", 15000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    basic::properties::Program program;
    std::string why;
    ASSERT_TRUE(basic::properties::read_condition(c.condition, program, why)) << c.condition << ": " << why;
    set("a", c.a);
    set("b", c.b);
    set("c", c.c);
    EXPECT_EQ(basic::properties::evaluate(program), c.truth) << c.condition << " with a = " << c.a << ", b = " << c.b;
  }
}

TEST_F(Properties, AComparisonSaysWhetherItIsAPlainNameOpValue) {
  struct Case {
    const char* condition;
    bool plain;
    const char* other;  // the name compared with; nullptr the constant
    float value;
  };
  const Case cases[] = {
      {"a > 5", true, nullptr, 5},
      {"a <= -2.5", true, nullptr, -2.5f},
      {"a = b", true, "b", 0},
      {"a - b > 5", false, nullptr, 0},
      {"a > b + 1", false, nullptr, 0},
      {"5 < a", false, nullptr, 0},
      {"count rises of a > 1", false, nullptr, 0},
      {"(a) > 5", true, nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    basic::properties::Program program;
    std::string why;
    ASSERT_TRUE(basic::properties::read_condition(c.condition, program, why)) << why;
    ASSERT_EQ(program.atom_count, 1);
    const basic::properties::Atom& atom = program.atoms[0];
    EXPECT_EQ(atom.plain, c.plain);
    if (!c.plain) {
      EXPECT_EQ(atom.var_type, -1) << "a comparison that is not plain names no single point";
      continue;
    }
    int8_t type, id;
    ASSERT_TRUE(basic::parse_point_name("a", type, id));
    EXPECT_EQ(atom.var_type, type);
    EXPECT_EQ(atom.var_id, id);
    if (c.other == nullptr) {
      EXPECT_EQ(atom.other_type, -1);
      EXPECT_EQ(atom.value, c.value);
    } else {
      ASSERT_TRUE(basic::parse_point_name(c.other, type, id));
      EXPECT_EQ(atom.other_type, type);
      EXPECT_EQ(atom.other_id, id);
    }
  }
}

TEST_F(Properties, CountsOfEventsChangeAtTheStepOfTheEvent) {
  struct Case {
    const char* line;
    std::vector<float> values;  // a after the steps at 10, 20, 30, ...
    int64_t fails_at;           // -1 never
  };
  const std::vector<Case> cases = {
      {"never count rises of a = 2", {1, 0, 1}, 30},
      {"never count rises of a = 2", {1, 1, 0, 0}, -1},
      {"never count falls of a = 1", {1, 1, 0}, 30},
      {"never count changes of a = 3", {1, 0, 0, 1}, 40},
      {"never count rises of a = 2", {1, 2}, 20},  // a rise is a change to a larger value
      {"never count falls of a > 0", {1, 2, 3}, -1},
      {"never count rises of a > count falls of a", {1}, 10},
      {"never count rises of a > count falls of a", {0, 0}, -1},
      {"never count rises of a + count falls of a * 2 = 4", {1, 0, 1}, 30},  // 2 + 1 * 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    list.clear();
    set("a", 0);
    load(c.line);
    int64_t failed_at = -1;
    for (size_t i = 0; i < c.values.size() && failed_at < 0; i++) {
      set("a", c.values[i]);
      if (!check(static_cast<int64_t>(i + 1) * 10, 0)) failed_at = static_cast<int64_t>(i + 1) * 10;
    }
    EXPECT_EQ(failed_at, c.fails_at);
  }
  // A whenever over a count opens at the step of the sixth rise.
  list.clear();
  set("input1", 0);
  set("relay3", 0);
  load("whenever count rises of input1 = 6 expect relay3 = 1 within 100ms");
  for (int i = 1; i <= 6; i++) {
    set("input1", 1);
    EXPECT_TRUE(check(i * 20, 0));
    set("input1", 0);
    EXPECT_TRUE(check(i * 20 + 10, 0));
  }
  EXPECT_EQ(list[0].deadline, 220) << "asked at the sixth rise, at 120";
  EXPECT_FALSE(check(220, 0));
  EXPECT_EQ(basic::properties::values_read(list[0]), "count rises of input1 = 6, relay3 = 0");
}

TEST_F(Properties, ACountIsExactForChangesFromOutsideTheProgram) {
  using basic::properties::maker_of_step;
  using basic::properties::note_before_step;
  // The stimulus stores a before a step and the step stores it back: the
  // check after the step finds a as it was, yet it rose once and fell once.
  struct Case {
    const char* line;
    bool fails;
  };
  const Case cases[] = {
      {"never count rises of a = 1", true},
      {"never count falls of a = 1", true},
      {"never count changes of a = 2", true},
      {"never count changes of a = 3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    list.clear();
    set("a", 0);
    load(c.line);
    EXPECT_TRUE(check(10, 0));
    set("a", 1);  // from outside, between the steps
    note_before_step();
    set("a", 0);  // by the step's line
    EXPECT_EQ(check(20, maker_of_step(3)), !c.fails);
  }
}

TEST_F(Properties, AResponseStillDueAtTheEndFailsThereWhenTheLineAsks) {
  struct Case {
    const char* what;
    bool asked;       // the scenario has "at end, no response pending"
    bool answered;    // relay1 came before the end
    int64_t end;      // the run's last tick (due by 1100)
    bool fails;
    int64_t failed_at;
  };
  const Case cases[] = {
      {"still due at the end", true, false, 1099, true, 1099},
      {"not asked", false, false, 1099, false, 0},
      {"answered", true, true, 1099, false, 0},
      {"due at the end's tick: late, not pending", true, false, 1100, true, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    basic::reset_scenario();
    basic::properties::quiet = true;
    set("input1", 0);
    set("relay1", 0);
    std::string why;
    if (c.asked) {
      ASSERT_EQ(basic::properties::read_property_line("at end, no response pending", "p:1", 1000, why), 1) << why;
    }
    load("whenever input1 = 1 expect relay1 = 1 within 1s");
    set("input1", 1);
    EXPECT_TRUE(check(100, 0));
    if (c.answered) set("relay1", 1);
    const bool late = !check(c.end, 0);
    basic::properties::finish_at(c.end);
    EXPECT_EQ(list.back().failed, c.fails);
    if (c.fails) {
      EXPECT_EQ(list.back().failed_at, c.failed_at);
      EXPECT_EQ(list.back().pending_at_end, !late);
      EXPECT_EQ(basic::properties::first_failed, 0);
    }
  }
  // A response whose trigger has not yet held for its hold asks for nothing.
  basic::reset_scenario();
  basic::properties::quiet = true;
  std::string why;
  ASSERT_EQ(basic::properties::read_property_line("at end no response pending", "p:1", 1000, why), 1) << why;
  load("whenever input1 = 1 for 500ms expect relay1 = 1 within 1s");
  set("input1", 1);
  EXPECT_TRUE(check(100, 0));
  EXPECT_TRUE(check(599, 0));
  basic::properties::finish_at(599);
  EXPECT_FALSE(list.back().failed);
}

TEST_F(Properties, AlwaysAndNeverFailAtTheStepThatBreaksThem) {
  load("never relay1 = 1 and relay2 = 1");
  set("relay1", 1);
  // The arguments are the step's tick and program line. The failing call below passes 11 and 7,
  // which the property then keeps as failed_at and failed_line.
  EXPECT_TRUE(check(10, 5));
  set("relay2", 1);
  EXPECT_FALSE(check(11, 7));
  EXPECT_EQ(list[0].failed_at, 11);
  EXPECT_EQ(list[0].failed_line, 7);
  EXPECT_EQ(basic::properties::values_read(list[0]), "relay1 = 1, relay2 = 1");
  EXPECT_TRUE(check(12, 8)) << "a property fails once per run";
}

TEST_F(Properties, FromToAlwaysHoldsOnlyInsideItsInterval) {
  load("from 100ms to 200ms always a = 1");
  EXPECT_TRUE(check(99, 0));
  EXPECT_FALSE(check(100, 0)) << "the first tick of the interval is checked";
  // A property that has failed stays silent for the rest of its run, so a new run is needed before
  // the other end of the interval can be tried.
  basic::properties::begin_run();
  set("a", 1);
  EXPECT_TRUE(check(100, 0));
  set("a", 0);
  EXPECT_FALSE(check(200, 0)) << "the last tick of the interval is checked";
  // The variable a is still 0 here. Without the new run the next check would pass merely because
  // the property had already failed; with it, only the end of the interval explains the pass.
  basic::properties::begin_run();
  EXPECT_TRUE(check(201, 0));
}

TEST_F(Properties, FromToAlwaysTakesEveryTimeAnIntervalTakes) {
  // Ticks of 1 ms; the run starts at 01/01/2027 00:00:00, the line before is at 5 s.
  uint32_t start = 0;
  ASSERT_EQ(basic::parse_moment("01/01/2027 00:00:00", start), basic::MOMENT_OK);
  const basic::properties::Placing placing{start, 5000};
  struct Case {
    const char* line;
    int64_t from, to;
  };
  const Case cases[] = {
      {"from 1s to 2s always a = 1", 1000, 2000},
      {"from 0s to +1h always a = 1", 0, 3600000},
      {"from 01/01/2027 00:00:10 to 01/01/2027 01:00:00 always a = 1", 10000, 3600000},
      {"from 01/01/2027 00:00:10 to +1s always a = 1", 10000, 11000},
      {"from 10s to 01/01/2027 00:01:00 always a = 1", 10000, 60000},
      {"from +2s to +1s always a = 1", 7000, 8000},
  };
  for (const Case& c : cases) {
    list.clear();
    std::string why;
    ASSERT_EQ(basic::properties::read_property_line(c.line, "p:1", 1000, why, placing), 1) << c.line << ": " << why;
    EXPECT_EQ(list[0].from, c.from) << c.line;
    EXPECT_EQ(list[0].to, c.to) << c.line;
    EXPECT_EQ(list[0].shown, c.line);
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"from +2s to 10s always a = 1", "when 'from' is relative, 'to' is written +D too"},
      {"from 12/31/2026 23:59:59 to +1s always a = 1", "the moment 12/31/2026 23:59:59 is before the start of the run after 'from'"},
      {"from 1s 2s always a = 1", "expected 'from TIME to TIME always CONDITION'"},
  };
  for (const auto& [line, message] : bad) {
    std::string why;
    EXPECT_EQ(basic::properties::read_property_line(line, "p:1", 1000, why, placing), -1) << line;
    EXPECT_EQ(why, message) << line;
  }
  std::string why;
  EXPECT_EQ(basic::properties::read_property_line("from +1s to +1s always a = 1", "p:1", 1000, why,
                                                  basic::properties::Placing{start, -1}),
            -1);
  EXPECT_EQ(why, "a property after a wait cannot count from the line before: write its 'from' as a time from the start");
}

TEST_F(Properties, AFailureNamesTheLineThatMadeItFalseOrNone) {
  // An always whose window opens on a condition made false before it:
  // the line of that step, not the line that runs as the window opens.
  load("from 100ms to 200ms always a = 1");
  set("a", 1);
  EXPECT_TRUE(check(10, 3));
  set("a", 0);
  EXPECT_TRUE(check(20, 5)) << "before the window";
  EXPECT_TRUE(check(30, 6));
  EXPECT_FALSE(check(100, 9));
  EXPECT_EQ(list[0].failed_line, 5);
  EXPECT_FALSE(list[0].false_at_open);
  // False from before any step seen, nothing changed as it opens: no line.
  basic::properties::begin_run();
  EXPECT_FALSE(check(100, 9));
  EXPECT_EQ(list[0].failed_line, -1);
  EXPECT_TRUE(list[0].false_at_open);
  // Made false by the very step at the opening: that step's line.
  basic::properties::begin_run();
  set("a", 1);
  EXPECT_TRUE(check(50, 2));
  set("a", 0);
  EXPECT_FALSE(check(100, 4));
  EXPECT_EQ(list[0].failed_line, 4);
  // A response that did not come: no line made it false.
  list.clear();
  load("whenever a = 1 expect b = 1 within 10ms");
  set("b", 0);
  set("a", 1);
  EXPECT_TRUE(check(0, 1));
  EXPECT_FALSE(check(10, 8));
  EXPECT_EQ(list[0].failed_line, -1);
}

TEST_F(Properties, AStoreBetweenStepsIsMadeOutsideTheProgram) {
  using basic::properties::LINE_OUTSIDE;
  using basic::properties::maker_of_step;
  using basic::properties::note_before_step;
  struct Case {
    const char* what;
    bool stored_before;  // the scenario or the world stores a before the step
    bool stored_by_step; // the step stores b
    int16_t maker;
  };
  const Case cases[] = {
      {"the step's own store", false, true, 7},
      {"a store before the step, none by it", true, false, LINE_OUTSIDE},
      {"both: the step may have done it", true, true, 7},
      {"nothing stored", false, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.clear();
    load("never a = 1 or b = 1");
    set("a", 0);
    set("b", 0);
    EXPECT_TRUE(check(1, 0));
    if (c.stored_before) set("a", 1);
    note_before_step();
    if (c.stored_by_step) set("b", 1);
    EXPECT_EQ(maker_of_step(7), c.maker);
  }
  // The failure is told so.
  list.clear();
  load("never a = 1");
  set("a", 0);
  EXPECT_TRUE(check(1, 0));
  set("a", 1);
  note_before_step();
  EXPECT_FALSE(check(2, maker_of_step(4)));
  EXPECT_EQ(list[0].failed_line, LINE_OUTSIDE);
  EXPECT_FALSE(list[0].false_at_open);
}

TEST_F(Properties, AResponseIsDueAtTheLastTickOfItsWindow) {
  // Both passes are the same up to tick 1499. The answer comes between 1499 and 1500, so it counts
  // only if the last tick belongs to the window.
  for (const bool answered : {false, true}) {
    load("whenever input1 = 1 expect relay1 = 1 within 1s");
    set("input1", 0);
    set("relay1", 0);
    EXPECT_TRUE(check(1, 0));
    set("input1", 1);
    EXPECT_TRUE(check(500, 0));    // the window opens: due by 1500
    EXPECT_TRUE(check(1499, 0));
    if (answered) set("relay1", 1);
    EXPECT_EQ(check(1500, 0), answered);
    if (!answered) {
      EXPECT_EQ(list.back().failed_at, 1500);
    }
    // The second pass must start without the property of the first, which has already failed; the
    // relay and the input are put back to 0 at the top of the loop.
    basic::reset_scenario();
    basic::properties::quiet = true;
  }
}

TEST_F(Properties, AResponseWithAHoldCountsFromWhenTheConditionHasHeld) {
  load("whenever input1 = 1 for 200ms expect relay1 = 1 within 100ms");
  set("input1", 1);
  EXPECT_TRUE(check(0, 0));
  EXPECT_TRUE(check(199, 0));  // not held long enough: nothing asked
  EXPECT_TRUE(check(200, 0));  // held 200 ms: asked now, due by 300
  EXPECT_TRUE(check(299, 0));
  EXPECT_FALSE(check(300, 0));
  // A spell shorter than the hold asks for nothing.
  basic::properties::begin_run();
  set("input1", 1);
  EXPECT_TRUE(check(0, 0));
  set("input1", 0);
  // The condition held from 0 to 199, one tick short of the hold. Since relay1 is never set, a
  // response asked for by mistake would be long overdue at 5000 and fail the next check.
  EXPECT_TRUE(check(199, 0));
  EXPECT_TRUE(check(5000, 0));
}

TEST_F(Properties, ADutyIsCountedInWholeWindows) {
  struct Case {
    int64_t on_until;  // the condition holds from 0 to this tick
    bool holds;
  };
  // One tick on either side of the limit: 300 of 1000 ticks is just enough, 299 is one too few.
  for (const Case c : {Case{300, true}, Case{299, false}}) {
    basic::reset_scenario();
    basic::properties::quiet = true;
    load("relay1 = 1 for at least 300ms in every 1s");
    set("relay1", 1);
    EXPECT_TRUE(check(0, 0));
    set("relay1", 0);
    // The time since the previous check goes to the value seen there. The relay was on at 0 and is
    // found off now, so the window is credited with on_until ticks.
    EXPECT_TRUE(check(c.on_until, 0));
    EXPECT_TRUE(check(999, 0));
    // The verdict falls when the window is over: at 999 a duty of 299 still passes, at 1000 it
    // fails.
    EXPECT_EQ(check(1000, 0), c.holds) << c.on_until;
  }
}

TEST_F(Properties, ChangesAreCountedInASlidingWindow) {
  // Two changes are allowed, so it takes a third within 1000 ticks to fail. The third change comes
  // exactly 1000 ticks after the first, which shows that the old end of the window is open: only
  // 200 and 1100 count then.
  load("relay1 changes at most 2 times in every 1s");
  set("relay1", 1);
  EXPECT_TRUE(check(100, 0));
  set("relay1", 0);
  EXPECT_TRUE(check(200, 0));
  set("relay1", 1);
  EXPECT_TRUE(check(1100, 0)) << "the change at 100 left the window (100, 1100]";
  set("relay1", 0);
  EXPECT_FALSE(check(1199, 0)) << "200, 1100 and 1199 are three in (199, 1199]";
}

// A property as a whole run reports it, counted in the summary.
class PropertyRun : public testing_support::RunFixture {
 protected:
  PropertyRun() : RunFixture("property_") {}
};

TEST_F(PropertyRun, AFailedPropertyIsReportedAsAnExpectationIs) {
  const std::string program = write_file("relays.bas",
                                         "do\n"
                                         "  if input1 = 1\n"
                                         "    let relay1 = 1\n"
                                         "    let relay2 = 1\n"
                                         "  endif\n"
                                         "loop\n"
                                         "end\n");
  const std::string scenario = write_file("relays.scenario",
                                          "for 2s\n"
                                          "never relay1 = 1 and relay2 = 1\n"
                                          "always relay1 = relay2 or input1 = 0\n"
                                          "at 1s set input1 = 1\n");
  const testing_support::Outcome outcome =
      testing_support::run_words({"--fast", "--ci", "--scenario=" + scenario, program}, 10000000, 800);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(scenario + ":2: property failed: never relay1 = 1 and relay2 = 1 at 00:00:01.00"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("; read relay1 = 1, relay2 = 1; made false by line 4\n"), std::string::npos) << outcome.err;
  // relay2 follows relay1 one step later: the step between the two lets
  // breaks the second property.
  EXPECT_NE(outcome.err.find(scenario + ":3: property failed: always relay1 = relay2 or input1 = 0"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("made false by line 3\n"), std::string::npos) << outcome.err;
  // Each property counts as one expectation, however often the loop sets the relays again after
  // the failure.
  EXPECT_NE(outcome.err.find("2 expectations, 0 passed, 2 failed"), std::string::npos) << outcome.err;
}

TEST_F(PropertyRun, APropertyThatHoldsPassesAndABadLineStopsTheRun) {
  const std::string program = write_file("quiet.bas", "do\nloop\nend\n");
  // Zero is the lowest limit that can be written, and it holds here because the empty loop never
  // touches relay1.
  const std::string good = write_file("good.scenario", "for 1s\nnever relay1 = 1\nrelay1 changes at most 0 times in every 1s\n");
  testing_support::Outcome outcome =
      testing_support::run_words({"--fast", "--ci", "--scenario=" + good, program}, 10000000, 800);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("2 expectations, 2 passed, 0 failed"), std::string::npos) << outcome.err;
  const std::string bad = write_file("bad.scenario", "for 1s\nnever relay1 = 1 or\n");
  outcome = testing_support::run_words({"--fast", "--ci", "--scenario=" + bad, program}, 10000000, 800);
  // A scenario that cannot be read ends with 2, apart from the 1 of a property that failed in a
  // run.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find(bad + ":2: error: the condition ends where a comparison was expected"), std::string::npos)
      << outcome.err;
}

TEST_F(PropertyRun, CountsAndArithmeticAreJudgedThroughAWholeRun) {
  const std::string program = write_file("follow.bas",
                                         "do\n"
                                         "  if input1 = 1\n"
                                         "    let relay1 = 1\n"
                                         "  else\n"
                                         "    let relay1 = 0\n"
                                         "  endif\n"
                                         "loop\n"
                                         "end\n");
  const std::string scenario = write_file("follow.scenario",
                                          "for 3s\n"
                                          "at 0.5s set input1 = 1\n"
                                          "at 1s set input1 = 0\n"
                                          "at 1.5s set input1 = 1\n"
                                          "at 2.5s set ana1 = 7\n"
                                          "never count rises of relay1 > count rises of input1\n"
                                          "always count rises of input1 - count falls of input1 <= 1\n"
                                          "whenever count rises of input1 = 2 expect relay3 = 1 within 100ms\n"
                                          "never ana1 - ana2 * 2 > 6\n");
  const testing_support::Outcome outcome =
      testing_support::run_words({"--fast", "--ci", "--scenario=" + scenario, program}, 10000000, 800);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.find(scenario + ":6:"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find(scenario + ":7:"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(scenario + ":8: property failed: whenever count rises of input1 = 2 expect relay3 = 1 within "
                                        "100ms at 00:00:01.60"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("read count rises of input1 = 2, relay3 = 0; the response did not come within its bound"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(scenario + ":9: property failed: never ana1 - ana2 * 2 > 6 at 00:00:02.50"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("read ana1 = 7, ana2 = 0; made false outside the program"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("4 expectations, 2 passed, 2 failed"), std::string::npos) << outcome.err;
}

TEST_F(PropertyRun, AResponseStillPendingAtTheEndFailsOnlyWhenTheLineAsks) {
  const std::string program = write_file("deaf.bas", "do\nloop\nend\n");
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    const std::string scenario = write_file(asked ? "asked.scenario" : "plain.scenario",
                                            std::string("for 2s\n"
                                                        "at 1.5s set input1 = 1\n"
                                                        "whenever input1 = 1 expect relay1 = 1 within 1s\n") +
                                                (asked ? "at end, no response pending\n" : ""));
    const testing_support::Outcome outcome =
        testing_support::run_words({"--fast", "--ci", "--scenario=" + scenario, program}, 10000000, 800);
    if (!asked) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_NE(outcome.err.find("1 expectation, 1 passed, 0 failed"), std::string::npos) << outcome.err;
      continue;
    }
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(scenario + ":3: property failed: whenever input1 = 1 expect relay1 = 1 within 1s at "
                                          "00:00:02.00"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("; read input1 = 1, relay1 = 0; the response was still pending when the run ended\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("1 expectation, 0 passed, 1 failed"), std::string::npos) << outcome.err;
  }
}

TEST_F(PropertyRun, TheCheckerTakesTheNewFormsAndSaysWhatIsWrongWithABadOne) {
  const std::string program = write_file("check.bas", "do\n  let relay1 = input1\nloop\nend\n");
  const std::string name = program.substr(program.find_last_of('/') + 1);
  const std::string good = write_file("good.scenario",
                                      "program " + name + "\n"
                                      "for 2s\n"
                                      "never count rises of relay1 > count rises of input1\n"
                                      "whenever count changes of input1 = 6 expect relay1 * 2 = input1 + 1 within 1s\n"
                                      "at end, no response pending\n");
  testing_support::Outcome outcome = testing_support::run_words({"--check", good}, 10000000, 800);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"never count rises of relay99 > 1", "unknown name 'relay99' after 'count rises of'"},
      {"never count rises of", "expected a name after 'count rises of'"},
      {"never relay1 + > 1", "'+' is missing a value after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string bad = write_file("bad.scenario", "program " + name + "\nfor 2s\n" + c.line + "\n");
    outcome = testing_support::run_words({"--check", bad}, 10000000, 800);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(bad + ":3: error: " + c.error + "\n"), std::string::npos) << outcome.err;
  }
}

// The explorer judges a response still pending at the end of each run
// (its counterexample keeps the line that asks for it), and counts a
// change of the scenario's stimulus at the start as a replay does.
TEST(PropertyExplore, JudgesAsTheReplayOfItsCounterexampleDoes) {
  std::string base = ::testing::TempDir() + "property_explore_XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const std::string dir = name.data();
  auto write = [&](const std::string& file, const std::string& text) {
    FILE* f = fopen((dir + "/" + file).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  };
  write("deaf.bas", "do\n  let a = input1\nloop\nend\n");
  struct Case {
    const char* what;
    const char* lines;
    const char* failure;  // what the exploration and the replay say; nullptr nothing fails
    const char* replay;   // what both say besides
  };
  const Case cases[] = {
      {"a response still due, not asked", "whenever input1 = 1 expect relay1 = 1 within 10s\n", nullptr, nullptr},
      {"a response still due, asked",
       "whenever input1 = 1 expect relay1 = 1 within 10s\nat end, no response pending\n",
       "property failed: whenever input1 = 1 expect relay1 = 1 within 10s at ",
       "the response was still pending when the run ended"},
      {"a rise at the start", "at 0s set input2 = 1\nnever count rises of input2 = 1\n",
       "property failed: never count rises of input2 = 1 at 00:00:00.0", "read count rises of input2 = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/counterexamples");
    write("deaf.scenario", std::string("program deaf.bas\nfor 2s\nexplore input1 every 200ms to 1s\n") + c.lines);
    const testing_support::BasicRun run = testing_support::run_basic(dir, {"--explore", "deaf.scenario", "--runs=20", "-j", "1"});
    if (c.failure == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.replay), std::string::npos) << run.err;
    const testing_support::BasicRun replay =
        testing_support::run_basic(dir, {"--fast", "--ci", "--scenario=counterexamples/deaf-1.scenario"});
    EXPECT_EQ(replay.status, 1) << replay.err;
    EXPECT_NE(replay.err.find(c.failure), std::string::npos) << replay.err;
    EXPECT_NE(replay.err.find(c.replay), std::string::npos) << replay.err;
    // Each line of the scenario once in the counterexample.
    const std::string saved = testing_support::read_file(dir + "/counterexamples/deaf-1.scenario");
    for (const std::string& line : testing_support::lines_of(c.lines)) {
      const size_t at = saved.find(line + "\n");
      EXPECT_NE(at, std::string::npos) << line << "\n" << saved;
      EXPECT_EQ(saved.find(line + "\n", at + 1), std::string::npos) << line << "\n" << saved;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
