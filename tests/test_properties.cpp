// Properties over time: conditions read into postfix and evaluated,
// every form's verdict at the exact step of its boundary (ticks here are
// milliseconds), and a property's failure as a whole run reports it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/exec.h"
#include "testbench/clock_words.h"
#include "testbench/names.h"
#include "testbench/properties/properties.h"
#include "testbench/run/watch.h"
#include "state/state.h"
#include "support.h"

namespace {

using basic::properties::check;
using basic::properties::list;

void set(const std::string& name, float value) {
  int8_t type, id;
  ASSERT_TRUE(basic::parse_point_name(name, type, id)) << name;
  basic::store_variable(type, id, value);
}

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
}

TEST_F(Properties, AlwaysAndNeverFailAtTheStepThatBreaksThem) {
  load("never relay1 = 1 and relay2 = 1");
  set("relay1", 1);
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
  basic::properties::begin_run();
  set("a", 1);
  EXPECT_TRUE(check(100, 0));
  set("a", 0);
  EXPECT_FALSE(check(200, 0)) << "the last tick of the interval is checked";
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
  EXPECT_TRUE(check(199, 0));
  EXPECT_TRUE(check(5000, 0));
}

TEST_F(Properties, ADutyIsCountedInWholeWindows) {
  struct Case {
    int64_t on_until;  // the condition holds from 0 to this tick
    bool holds;
  };
  for (const Case c : {Case{300, true}, Case{299, false}}) {
    basic::reset_scenario();
    basic::properties::quiet = true;
    load("relay1 = 1 for at least 300ms in every 1s");
    set("relay1", 1);
    EXPECT_TRUE(check(0, 0));
    set("relay1", 0);
    EXPECT_TRUE(check(c.on_until, 0));
    EXPECT_TRUE(check(999, 0));
    EXPECT_EQ(check(1000, 0), c.holds) << c.on_until;
  }
}

TEST_F(Properties, ChangesAreCountedInASlidingWindow) {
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
  EXPECT_NE(outcome.err.find("2 expectations, 0 passed, 2 failed"), std::string::npos) << outcome.err;
}

TEST_F(PropertyRun, APropertyThatHoldsPassesAndABadLineStopsTheRun) {
  const std::string program = write_file("quiet.bas", "do\nloop\nend\n");
  const std::string good = write_file("good.scenario", "for 1s\nnever relay1 = 1\nrelay1 changes at most 0 times in every 1s\n");
  testing_support::Outcome outcome =
      testing_support::run_words({"--fast", "--ci", "--scenario=" + good, program}, 10000000, 800);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("2 expectations, 2 passed, 0 failed"), std::string::npos) << outcome.err;
  const std::string bad = write_file("bad.scenario", "for 1s\nnever relay1 = 1 or\n");
  outcome = testing_support::run_words({"--fast", "--ci", "--scenario=" + bad, program}, 10000000, 800);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find(bad + ":2: error: the condition ends where a comparison was expected"), std::string::npos)
      << outcome.err;
}

}  // namespace
