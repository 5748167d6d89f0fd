// The world around the device: plant models (model, noise), field logs
// (replay, compare) and the CSV reader. The models are run in-process in
// virtual time and checked against their exact solutions at given steps;
// the records of the run (--events) give the moments of the changes.
//
// In virtual time a step period is 0.16 ms: 6250 steps make a second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support.h"
#include "testbench/world/csv.h"
#include "testbench/world/models.h"
#include "testbench/world/world.h"
#include "state/snapshot.h"
#include "exec/exec.h"
#include "testbench/names.h"
#include "state/state.h"

namespace {

using testing_support::Outcome;

constexpr int64_t kFrequency = 10000000;
constexpr int64_t kAdvance = 800;
constexpr double kStep = 0.00016;  // seconds of one step

class World : public testing_support::RunFixture {
 protected:
  World() : RunFixture("world_") {}
  Outcome run(const std::vector<std::string>& words) { return testing_support::run_words(words, kFrequency, kAdvance); }

  // The changes of name in an events file: (offset, new value, cause).
  struct Seen {
    double offset;
    double value;
    std::string cause;
  };
  std::vector<Seen> changes_of(const std::string& events, const std::string& name) {
    std::vector<Seen> seen;
    std::ifstream in(events);
    std::string line;
    while (std::getline(in, line)) {
      const nlohmann::json j = nlohmann::json::parse(line);
      if (j["event"] == "change" && j["name"] == name) {
        seen.push_back({j["offset"].get<double>(), j["new"].get<double>(), j["cause"].get<std::string>()});
      }
    }
    return seen;
  }
  // The summary line's counts must be all passed.
  static std::string all_passed(int n) {
    return std::to_string(n) + " expectations, " + std::to_string(n) + " passed, 0 failed";
  }
};

// A program that does nothing for ever: the models alone move the values.
constexpr const char* kIdle = "do\nloop\nend\n";

// ---- Expressions ----

TEST(WorldExpr, ExpressionsEvaluateWithPrecedenceAndParentheses) {
  testing_support::load(kIdle);
  int8_t type, id;
  ASSERT_TRUE(basic::parse_point_name("relay1", type, id));
  basic::store_variable(type, id, 1);
  ASSERT_TRUE(basic::parse_point_name("a", type, id));
  basic::store_variable(type, id, 4);
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"10 + 20 * relay1", 30}, {"(10 + 20) * relay1", 30}, {"1 - 2 - 3", -4},   {"8 / 2 / 2", 2},
      {"-2 * 3", -6},           {"2 * -3", -6},             {"-(a - 1)", -3},    {"a * a - a / 4", 15},
      {"1 / 0", 0},             {"1.5e1", 15},              {"((a))", 4},        {"a+relay1*2", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    basic::world::Expr expr;
    ASSERT_EQ(basic::world::parse_expr(c.text, expr), "");
    EXPECT_DOUBLE_EQ(basic::world::eval_expr(expr), c.value);
  }
}

TEST(WorldExpr, BadExpressionsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "the expression is empty"},
      {"1 +", "the expression ends where a value is expected"},
      {"(1 + 2", "a '(' without its ')'"},
      {"1 + 2)", "a ')' without its '('"},
      {"1 + foo", "unknown name 'foo'"},
      {"1 2", "expected + - * / or ')' at '2'"},
      {"1 % 2", "expected + - * / or ')' at '% 2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    basic::world::Expr expr;
    EXPECT_EQ(basic::world::parse_expr(c.text, expr), c.why);
  }
  std::string long_text = "1";
  for (int i = 0; i < basic::world::EXPR_MOST_CODES; i++) long_text += "+1";
  basic::world::Expr expr;
  EXPECT_NE(basic::world::parse_expr(long_text, expr).find("longer than"), std::string::npos);
}

// ---- Models against their exact solutions ----

TEST_F(World, LagFollowsTheExactExponentialAtEveryCheckedStep) {
  // From 10 toward 30 with a time constant of 5 minutes: 30 - 20 exp(-t/300).
  std::string scenario = "set temp1 = 10\nset relay1 = 1\nmodel temp1 follows 10 + 20 * relay1 with lag 5m\n";
  const double times[] = {kStep, 1, 60, 300, 600, 1500};
  for (double t : times) {
    const double exact = 30 - 20 * std::exp(-t / 300);
    char line[160];
    snprintf(line, sizeof line, "at %.5fs expect temp1 > %.6f\nat %.5fs expect temp1 < %.6f\n", t, exact - 1e-4, t,
             exact + 1e-4);
    scenario += line;
  }
  // One time constant: 30 - 20/e, within 0.05.
  scenario += "at 5m expect temp1 > " + std::to_string(30 - 20 / M_E - 0.05) + "\n";
  scenario += "at 5m expect temp1 < " + std::to_string(30 - 20 / M_E + 0.05) + "\n";
  const std::string program = write_file("idle.bas", kIdle);
  const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("lag.scenario", scenario), program});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find(all_passed(14)), std::string::npos) << o.err;
}

TEST_F(World, AStepLongerThanTheLagStillGivesTheExactValue) {
  // The same lag with a time constant of one step: after 10 steps the
  // exact value is 30 - 20 e^-10, not what Euler's steps would give (30).
  const std::string scenario =
      "set temp1 = 10\nset relay1 = 1\nmodel temp1 follows 10 + 20 * relay1 with lag 0.16ms\n"
      "at 1.6ms expect temp1 < 29.9995\nat 1.6ms expect temp1 > 29.999\n";
  const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("fast.scenario", scenario),
                         write_file("idle.bas", kIdle)});
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(World, IntegratorIsClampedToItsRangeAndASetMovesItsState) {
  const std::string scenario =
      "set ana1 = 10\nset relay1 = 1\nmodel ana1 rate 2 * relay1 - 0.5 per s between 0 and 100\n"
      "at 10s expect ana1 = 25\n"          // 10 + 1.5 * 10
      "at 70s expect ana1 = 100\n"         // clamped at the top
      "at 70s set relay1 = 0\n"
      "at 80s expect ana1 = 95\n"          // drains 0.5 %/s
      "at 80s set ana1 = 3\n"              // the set moves the state
      "at 84s expect ana1 = 1\n"
      "at 90s expect ana1 = 0\n";          // clamped at the bottom
  const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("rate.scenario", scenario),
                         write_file("idle.bas", kIdle)});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find(all_passed(5)), std::string::npos) << o.err;
}

TEST_F(World, StoresGoThroughLetARelayTruncatesACounterClamps) {
  const std::string scenario =
      "set a = 0.75\n"
      "model relay2 = a after 0s\nmodel count1 = a * -10 after 0s\n"
      "at 1s expect relay2 = 0\nat 1s expect count1 = 0\n"
      "at 1s set a = 1.9\nat 2s expect relay2 = 1\n";
  const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("let.scenario", scenario),
                         write_file("idle.bas", kIdle)});
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(World, TankSwitchesThePumpAtTheMomentsArithmeticGives) {
  // Fed at 2 %/s while the pump runs, drained at 0.5 %/s; the pump starts
  // below 20 % and stops above 80 %. From 50 %: down to 20 in 60 s, up to
  // 80 in 40 s (1.5 %/s net), down to 20 in 120 s, and so on.
  const std::string program =
      "do\nif ana1 < 20\nlet relay1 = 1\nendif\nif ana1 > 80\nlet relay1 = 0\nendif\nloop\nend\n";
  const std::string scenario = "for 7m30s\nset ana1 = 50\nmodel ana1 rate 2 * relay1 - 0.5 per s between 0 and 100\n";
  const std::string path = write_file("tank.scenario", scenario);
  const Outcome o = run({"--fast", "--ci", "--trace=relay1", "--scenario=" + path,
                         write_file("tank.bas", program)});
  ASSERT_EQ(o.status, 0) << o.err;
  // "[+60.000] relay1: 0.000000 -> 1.000000 (line 3)"
  std::vector<std::pair<double, double>> relay;
  for (const std::string& line : testing_support::lines_of(o.err)) {
    const size_t close = line.find("] ");
    if (line.rfind("[+", 0) != 0 || close == std::string::npos) continue;
    if (line.compare(close + 2, 8, "relay1: ") == 0) {
      relay.emplace_back(std::stod(line.substr(2, close - 2)), std::stod(line.substr(line.find("-> ") + 3)));
    }
  }
  // Each switch comes up to one pass of the loop (6 steps, 1 ms) late,
  // and the level's overshoot in that pass carries into the later times:
  // a few milliseconds over six switchings, where a wrong rate or range
  // would be seconds off.
  const double expected[] = {60, 100, 220, 260, 380, 420};
  ASSERT_EQ(relay.size(), std::size(expected)) << o.err;
  for (size_t i = 0; i < relay.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(relay[i].first, expected[i], 0.02);
    EXPECT_EQ(relay[i].second, i % 2 == 0 ? 1 : 0);
  }
  // The level's changes are the scenario's set, then the model's.
  const Outcome level = run({"--fast", "--ci", "--for=1ms", "--trace=ana1", "--scenario=" + path,
                             write_file("tank.bas", program)});
  std::vector<std::string> causes;
  for (const std::string& line : testing_support::lines_of(level.err)) {
    if (line.rfind("[+", 0) == 0) causes.push_back(line.substr(line.rfind('(')));
  }
  ASSERT_GE(causes.size(), 3u) << level.err;
  EXPECT_EQ(causes[0], "(scenario)");
  EXPECT_EQ(causes[1], "(model)");
  EXPECT_EQ(causes[2], "(model)");
}

TEST_F(World, ContactThatFollowsARelayAfter200msIsReadAtTheRightStep) {
  // The coil at 1 s; the contact input2 closes 200 ms (1250 steps) later,
  // and the program answers on relay2 in the pass of its loop that reads it.
  const std::string program = "do\nif input1 = 1\nlet relay1 = 1\nendif\nif input2 = 1\nlet relay2 = 1\nendif\nloop\nend\n";
  const std::string scenario = "for 2s\nmodel input2 = relay1 after 200ms\nat 1s set input1 = 1\n";
  // In virtual time and in real time (the scripted counter gives a step
  // period per pass) alike.
  for (const char* mode : {"--fast", "--no-pause"}) {
    SCOPED_TRACE(mode);
    const std::string events = write_file("contact.jsonl", "");
    const Outcome o = run({mode, "--ci", "--events=" + events, "--scenario=" + write_file("contact.scenario", scenario),
                           write_file("contact.bas", program)});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<Seen> coil = changes_of(events, "relay1");
    const std::vector<Seen> contact = changes_of(events, "input2");
    const std::vector<Seen> answer = changes_of(events, "relay2");
    ASSERT_EQ(coil.size(), 1u);
    ASSERT_EQ(contact.size(), 1u);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(contact[0].cause, "model");
    EXPECT_NEAR(contact[0].offset - coil[0].offset, 0.2, 1e-9);
    // The loop is 7 steps long: relay2 follows within one pass of it.
    EXPECT_GT(answer[0].offset, contact[0].offset);
    EXPECT_LE(answer[0].offset - contact[0].offset, 7 * kStep + 1e-9);
  }
}

// ---- The closed loop ----

std::string thermostat(double off_above) {
  return "do\nif temp1 < 19\nif relay1 = 0\nlet relay1 = 1\nlet count1 = count1 + 1\nendif\nendif\n"
         "if temp1 > " + std::to_string(off_above) + "\nlet relay1 = 0\nendif\nloop\nend\n";
}

TEST_F(World, ClosedLoopThermostatHoldsTheRoomAndAWrongLimitFails) {
  // The room follows 10 + 20 * relay1 with a lag of 5 minutes. From 20
  // degrees it cools to 19 in 300 ln(10/9) s; then each cycle heats from
  // 19 to 21 in 300 ln(11/9) s and cools back in as long: switch-ons at
  // 31.6 s + k * 120.4 s.
  const double first = 300 * std::log(10.0 / 9);
  const double cycle = 2 * 300 * std::log(11.0 / 9);
  auto switch_ons = [&](double seconds) { return static_cast<int>(std::floor((seconds - first) / cycle)) + 1; };
  // Three hours, as examples/heating.scenario expects (CTest runs it
  // through --test as examples.heating); here half an hour of the loop.
  ASSERT_EQ(switch_ons(3 * 3600), 90);
  ASSERT_EQ(switch_ons(1800), 15);
  const std::string scenario = "for 30m\nset temp1 = 20\nmodel temp1 follows 10 + 20 * relay1 with lag 5m\n"
                               "from 0s to 30m expect temp1 > 18.5\nfrom 0s to 30m expect temp1 < 21.5\n"
                               "at end expect count1 = " + std::to_string(switch_ons(1800)) + "\n";
  const std::string path = write_file("room.scenario", scenario);
  const Outcome good = run({"--fast", "--ci", "--scenario=" + path, write_file("good.bas", thermostat(21))});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.err.find(all_passed(3)), std::string::npos) << good.err;
  // The wrong limit overshoots in the first cycle and starts less often.
  const Outcome wrong = run({"--fast", "--ci", "--scenario=" + path, write_file("wrong.bas", thermostat(22))});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("expectation failed: temp1 < 21.5 from 0s to 30m"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("expectation failed: count1 = 15 (was 10)"), std::string::npos) << wrong.err;
}

// ---- Noise ----

TEST_F(World, NoiseIsBoundedAndTheSameForTheSameSeed) {
  const std::string scenario = "for 1s\nset temp1 = 20\nnoise temp1 0.5\n"
                               "from 0s to 1s expect temp1 >= 19.5\nfrom 0s to 1s expect temp1 <= 20.5\n";
  const std::string path = write_file("noise.scenario", scenario);
  const std::string program = write_file("idle.bas", kIdle);
  std::vector<std::vector<Seen>> runs;
  for (const char* seed : {"--seed=7", "--seed=7", "--seed=8"}) {
    const std::string events = write_file(std::string("noise") + seed + ".jsonl", "");
    const Outcome o = run({"--fast", "--ci", seed, "--events=" + events, "--scenario=" + path, program});
    EXPECT_EQ(o.status, 0) << o.err;
    runs.push_back(changes_of(events, "temp1"));
  }
  ASSERT_GT(runs[0].size(), 1000u);  // a new value at almost every step
  ASSERT_EQ(runs[0].size(), runs[1].size());
  bool same = true;
  bool other = false;
  double lowest = 20, highest = 20;
  for (size_t i = 0; i < runs[0].size(); i++) {
    same = same && runs[0][i].value == runs[1][i].value;
    other = other || i >= runs[2].size() || runs[0][i].value != runs[2][i].value;
    lowest = std::min(lowest, runs[0][i].value);
    highest = std::max(highest, runs[0][i].value);
  }
  EXPECT_TRUE(same);
  EXPECT_TRUE(other);
  // Spread over the band, not stuck at one side.
  EXPECT_LT(lowest, 19.6);
  EXPECT_GT(highest, 20.4);
}

TEST_F(World, BadSeedsAreUsageErrors) {
  const std::string program = write_file("idle.bas", kIdle);
  for (const char* seed : {"x", "", "-1", "1.5", "12a"}) {
    SCOPED_TRACE(seed);
    const Outcome o = run({"--fast", "--ci", "--for=1s", std::string("--seed=") + seed, program});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(std::string("--seed: '") + seed + "' is not a whole number"), std::string::npos) << o.err;
  }
  // Past the largest seed: refused, not taken as the largest.
  for (const char* seed : {"18446744073709551616", "99999999999999999999999"}) {
    SCOPED_TRACE(seed);
    const Outcome o = run({"--fast", "--ci", "--for=1s", std::string("--seed=") + seed, program});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(std::string("--seed: '") + seed + "' is larger than the largest seed, 18446744073709551615"),
              std::string::npos)
        << o.err;
  }
  // The largest seed itself is a seed.
  EXPECT_EQ(run({"--fast", "--ci", "--for=1s", "--seed=18446744073709551615", program}).status, 0);
}

// ---- Snapshots of the world ----

// A world put back to its snapshot moves as it did from then: the lag, the
// delay with changes in flight, the noise's numbers and the replay's rows.
// Moved by hand, as the watch moves it, with relay1 switched as a program
// would; each pass gives (input2, temp1, temp2).
TEST_F(World, AWorldPutBackToItsSnapshotMovesAsItDidFromThen) {
  using basic::world::WorldSnapshot;
  testing_support::load(kIdle);
  basic::world::reset_world();
  constexpr int64_t kTicks = 1000000;  // ticks of a second here
  const std::string field = write_file("outside.csv", "time,temp2\n0,5\n0.003,6\n0.006,7.5\n0.009,4\n");
  const std::string scenario = write_file("snap.scenario", "");
  const std::vector<std::string> lines = {"model input2 = relay1 after 2ms",
                                          "model temp1 follows temp2 + 20 * relay1 with lag 5ms", "noise temp1 0.5",
                                          "replay " + field};
  for (const std::string& line : lines) {
    std::string place;
    ASSERT_EQ(basic::world::parse_world_line(line, scenario, 0, kTicks, place), "") << line;
  }
  basic::world::finish_world_lines(7);
  int8_t relay_type, relay_id, input_type, input_id, temp_type, temp_id, outside_type, outside_id;
  ASSERT_TRUE(basic::parse_point_name("relay1", relay_type, relay_id));
  ASSERT_TRUE(basic::parse_point_name("input2", input_type, input_id));
  ASSERT_TRUE(basic::parse_point_name("temp1", temp_type, temp_id));
  ASSERT_TRUE(basic::parse_point_name("temp2", outside_type, outside_id));
  constexpr int kPasses = 80;  // 160 us each
  auto run = [&](int first) {
    std::vector<std::vector<float>> seen;
    for (int k = first; k < kPasses; k++) {
      const int64_t now = k * 160;
      basic::world::world_before(now, kTicks);
      if (k % 17 == 3) basic::store_variable(relay_type, relay_id, k % 2 == 0 ? 0.0f : 1.0f);  // the program's LET
      if (k == 38) basic::store_variable(outside_type, outside_id, 100);  // held until the log's next row
      basic::world::world_after(now);
      seen.push_back({basic::read_variable(input_type, input_id), basic::read_variable(temp_type, temp_id),
                      basic::read_variable(outside_type, outside_id)});
    }
    return seen;
  };
  basic::Snapshot globals_start, globals_middle;
  WorldSnapshot world_start, world_middle;
  basic::take_snapshot(globals_start);
  basic::world::take_world_snapshot(world_start);
  const std::vector<std::vector<float>> first_half = run(0);
  // Again from the start, stopping halfway (with a delay in flight) to take a snapshot there.
  basic::put_snapshot(globals_start);
  basic::world::put_world_snapshot(world_start);
  EXPECT_EQ(run(0), first_half) << "the same run from the snapshot at the start";
  basic::put_snapshot(globals_start);
  basic::world::put_world_snapshot(world_start);
  for (int k = 0; k < kPasses / 2; k++) {
    basic::world::world_before(k * 160, kTicks);
    if (k % 17 == 3) basic::store_variable(relay_type, relay_id, k % 2 == 0 ? 0.0f : 1.0f);
    if (k == 38) basic::store_variable(outside_type, outside_id, 100);
    basic::world::world_after(k * 160);
  }
  basic::take_snapshot(globals_middle);
  basic::world::take_world_snapshot(world_middle);
  ASSERT_FALSE(world_middle.models.models.empty());
  EXPECT_FALSE(world_middle.models.models[0].in_flight.empty()) << "relay1 changed within 2 ms of the middle";
  const std::vector<std::vector<float>> second_half = run(kPasses / 2);
  EXPECT_EQ(second_half, std::vector<std::vector<float>>(first_half.begin() + kPasses / 2, first_half.end()));
  basic::put_snapshot(globals_middle);
  basic::world::put_world_snapshot(world_middle);
  EXPECT_EQ(run(kPasses / 2), second_half) << "the same from the snapshot in the middle";
  basic::world::reset_world();
}

// ---- Field logs ----

// The heater of examples/heater.bas: on below 19.5, off above 20.5, while
// the switch input1 is on.
constexpr const char* kHeater =
    "do\nif input1 = 1\nif temp1 < 19.5\nlet relay1 = 1\nendif\nif temp1 > 20.5\nlet relay1 = 0\nendif\n"
    "else\nlet relay1 = 0\nendif\nloop\nend\n";

TEST_F(World, ALogDrivesTheProgramAndItsOutputsMatchARecordedLog) {
  // Semicolons, a decimal comma, quoted names, CRLF, an empty cell that keeps the value.
  const std::string field = write_file("field.csv",
                                       "\"time\";\"input1\";\"temp1\"\r\n0;0;18\r\n10s;1;\r\n40;;21,5\r\n"
                                       "01/01/2024 00:01:10;;19\r\n100;0;\r\n");
  const std::string recorded = write_file("recorded.csv", "time,relay1\n0,0\n10,1\n40,0\n70,1\n100,0\n");
  const std::string shifted = write_file("shifted.csv", "time,relay1\n0,0\n20,1\n50,0\n80,1\n110,0\n");
  const std::string program = write_file("heater.bas", kHeater);
  struct Case {
    const std::string* log;
    int status;
    const char* err;
  } cases[] = {
      {&recorded, 0, "1 expectation, 1 passed, 0 failed"},
      {&shifted, 1, ":3: compare failed: relay1 = 1 expected at 00:00:20.000 within 2s; the run had 1 then, and it took it at 00:00:10.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.log);
    const std::string scenario = "start 01/01/2024 00:00:00\nfor 2m\nreplay " + field + "\ncompare " + *c.log +
                                 " within 2s\n";
    const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("replay.scenario", scenario), program});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
  // The shifted log also names the change it lacks.
  const std::string scenario = "start 01/01/2024 00:00:00\nfor 2m\nreplay " + field + "\ncompare " + shifted +
                               " within 2s\n";
  const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("replay.scenario", scenario), program});
  EXPECT_NE(o.err.find("relay1 changed to 1 at 00:00:10.001"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("a change the log lacks"), std::string::npos) << o.err;
}

TEST_F(World, CompareJudgesTimesWithinDAndValuesWithinV) {
  // The program copies input1 to relay1 and doubles temp1 into a; the
  // replay switches input1 on at 10 s and sets temp1 to 5 at 20 s.
  const std::string program = write_file("copy.bas", "do\nlet relay1 = input1\nlet a = temp1 * 2\nloop\nend\n");
  const std::string field = write_file("drive.csv", "time,input1,temp1\n0,0,0\n10,1,\n20,,5\n");
  struct Case {
    const char* name;
    const char* log;
    const char* within;
    int status;
    const char* err;  // a part of standard error
  } cases[] = {
      {"the same moments", "time,relay1,a\n0,0,0\n10,1,\n20,,10\n", "within 10ms", 0, "2 expectations, 2 passed"},
      {"a value within V", "time,a\n0,0.4\n20,10.4\n", "within 10ms and 0.5", 0, "1 expectation, 1 passed"},
      {"a value beyond V", "time,a\n0,0\n20,10.6\n", "within 10ms and 0.5", 1,
       ":3: compare failed: a = 10.6 expected at 00:00:20.000 within 10ms; the run had 0 then, and it never took it"},
      {"a change 1 s late in the log", "time,relay1\n0,0\n11,1\n", "within 500ms", 1,
       ":3: compare failed: relay1 = 1 expected at 00:00:11.000 within 500ms"},
      {"a change the log lacks", "time,relay1\n0,0\n", "within 1s", 1,
       ":2: compare failed: relay1 changed to 1 at 00:00:10.000, a change the log lacks (it has 0 from 00:00:00.000)"},
      {"a row after the end", "time,relay1\n0,0\n10,1\n40,0\n", "within 1s", 1,
       ":4: compare failed: relay1 = 0 at 00:00:40.000 not reached: the run ended at 00:00:30.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = write_file("judged.csv", c.log);
    const std::string scenario = "for 30s\nreplay " + field + "\ncompare " + log + " " + c.within + "\n";
    const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("judge.scenario", scenario), program});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
}

TEST_F(World, ACompareAloneEndsTheRunAfterItsLastRow) {
  const std::string log = write_file("end.csv", "time,relay1\n0,0\n30,0\n");
  const std::string scenario = "compare " + log + " within 1s\n";
  const Outcome o = run({"--fast", "--ci", "--for=1h", "--scenario=" + write_file("end.scenario", scenario),
                         write_file("idle.bas", kIdle)});
  EXPECT_EQ(o.status, 0) << o.err;
  const Outcome alone = run({"--fast", "--ci", "--scenario=" + write_file("end.scenario", scenario),
                             write_file("idle.bas", kIdle)});
  EXPECT_EQ(alone.status, 0) << alone.err;
}

TEST_F(World, InterpolatedReplayDrawsStraightLinesBetweenRows) {
  const std::string log = write_file("ramp.csv", "time,temp1\n0,10\n10,20\n20,20\n");
  const std::string scenario = "replay " + log + " interpolate\n"
                               "at 2.5s expect temp1 = 12.5\nat 5s expect temp1 = 15\nat 15s expect temp1 = 20\n";
  const std::string held = "replay " + log + "\nat 5s expect temp1 = 10\nat 10s expect temp1 = 20\n";
  for (const std::string& text : {scenario, held}) {
    const Outcome o = run({"--fast", "--ci", "--scenario=" + write_file("ramp.scenario", text),
                           write_file("idle.bas", kIdle)});
    EXPECT_EQ(o.status, 0) << o.err;
  }
}

TEST_F(World, BadLogsAndModelLinesAreErrorsWithTheirPlaceAndStatus2) {
  struct Case {
    const char* csv;
    const char* line;  // the world's line; FILE is the CSV's path
    const char* err;   // after "FILE"
  } cases[] = {
      {"time,relay1,bogus\n0,0,0\n", "replay FILE", ":1: error: unknown column 'bogus'"},
      {"time,relay1\n0,0\n5,1\n4,0\n", "replay FILE", ":4: error: the time 4 goes backwards"},
      {"time,relay1\n0,zero\n", "replay FILE", ":2: error: 'zero' in column 'relay1' is not a number"},
      {"time,relay1\n0,0,1\n", "replay FILE", ":2: error: the row has 3 fields, the header 2"},
      {"time,relay1\n0,\"open\n", "replay FILE", ":2: error: a quoted field is not closed"},
      {"stamp,relay1\n0,0\n", "replay FILE", ":1: error: the first column is 'time', not 'stamp'"},
      {"time,input1\n0,0\n", "compare FILE within 1s", ":1: error: the column 'input1' is not an output"},
      {"", "replay FILE", ": error: the file is empty: it needs a header row"},
  };
  const std::string program = write_file("idle.bas", kIdle);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    const std::string csv = write_file("bad.csv", c.csv);
    std::string line = c.line;
    line.replace(line.find("FILE"), 4, csv);
    const Outcome o = run({"--fast", "--ci", "--for=1s", "--scenario=" + write_file("bad.scenario", line + "\n"), program});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(csv + c.err), std::string::npos) << o.err;
  }
  // A field is quoted at most 40 bytes long, its control bytes escaped;
  // a day the calendar lacks is said so; a fraction of a second is read.
  const struct {
    std::string csv;
    int status;
    std::string err;  // after "FILE"; empty: no error
  } fields[] = {
      {std::string("time,relay1\n0,ab\0cd\n", 19), 2, ":2: error: 'ab\\x00cd' in column 'relay1' is not a number"},
      {"time,relay1\n0," + std::string(5000000, 'x') + "\n", 2,
       ":2: error: '" + std::string(40, 'x') + "...' (5000000 bytes) in column 'relay1' is not a number"},
      {"time,relay1\n02/30/2009 22:16:05,1\n", 2, ":2: error: '02/30/2009 22:16:05' is no day and time of the calendar"},
      {"time,relay1\n08/04/2009 22:15:48.5,1\n22:15:49.25,0\n", 0, ""},
  };
  for (const auto& c : fields) {
    SCOPED_TRACE(c.err);
    const std::string csv = write_file("field.csv", c.csv);
    const Outcome o = run({"--fast", "--ci", "--for=2s", "--scenario=" + write_file("f.scenario", "replay " + csv + "\n"),
                           program});
    EXPECT_EQ(o.status, c.status) << o.err.substr(0, 300);
    if (c.err.empty()) {
      EXPECT_EQ(o.err.find("error"), std::string::npos) << o.err;
    } else {
      EXPECT_NE(o.err.find(csv + c.err), std::string::npos) << o.err.substr(0, 300);
      EXPECT_LT(o.err.size(), 1000u);
    }
  }
  // A file too large.
  const std::string big = write_file("big.csv", "time,relay1\n" + std::string(basic::world::CSV_MOST_BYTES, '\n'));
  const Outcome o = run({"--fast", "--ci", "--for=1s", "--scenario=" + write_file("big.scenario", "replay " + big + "\n"),
                         program});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(big + ": error: the file is larger than 16 MiB"), std::string::npos) << o.err;
  // A folder, a device and a missing file.
  const char* files[][2] = {{"/tmp", "the log is a directory, not a file"},
                            {"/dev/zero", "the log is not a regular file or a pipe"},
                            {"/nonexistent/x.csv", "cannot read the file"}};
  for (const auto& [file, err] : files) {
    SCOPED_TRACE(file);
    const Outcome refused = run({"--fast", "--ci", "--for=1s",
                                 "--scenario=" + write_file("f.scenario", std::string("replay ") + file + "\n"), program});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(std::string(file) + ": error: " + err), std::string::npos) << refused.err;
  }
  // Lines of the world that are wrong themselves.
  const char* lines[][2] = {
      {"model temp1 follows 1 + with lag 5m", ":1: error: the expression ends where a value is expected"},
      {"model temp1 follows 1 with lag 0s", ":1: error: '0s' is not a duration above 0 after 'with lag'"},
      {"model ana1 rate 1 per s between 5 and 1", ":1: error: the range 5 to 1 is empty"},
      {"model bogus = 1 after 1s", ":1: error: unknown name 'bogus'"},
      {"model a = 1 after 1s\nmodel a = 2 after 1s", ":2: error: 'a' has a model already"},
      {"noise temp1 -1", ":1: error: 'noise NAME V' takes a number V of at least 0, not '-1'"},
      {"compare x.csv within", ":1: error: '' is not a duration after 'within'"},
  };
  for (const auto& [text, err] : lines) {
    SCOPED_TRACE(text);
    const std::string path = write_file("line.scenario", std::string(text) + "\n");
    const Outcome bad = run({"--fast", "--ci", "--for=1s", "--scenario=" + path, program});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(path + err), std::string::npos) << bad.err;
  }
}

TEST_F(World, ALogOnAFifoIsWaitedForUntilItsWriterComes) {
  char folder[] = "/tmp/world_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/field.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer comes a little after the run has begun; it gives up after
  // 10 s without a reader rather than wait for ever.
  std::thread writer([&fifo] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; i++) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    const char text[] = "time,input1\n0,1\n";
    if (write(fd, text, sizeof text - 1) < 0) ADD_FAILURE() << "write";
    close(fd);
  });
  const std::string program = write_file("idle.bas", kIdle);
  const Outcome o = run({"--fast", "--ci", "--for=1s",
                         "--scenario=" + write_file("fifo.scenario", "replay " + fifo + "\nat 1s expect input1 = 1\n"),
                         program});
  writer.join();
  unlink(fifo.c_str());
  rmdir(folder);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("1 expectation, 1 passed, 0 failed"), std::string::npos) << o.err;
}

// ---- The CSV reader ----

TEST(WorldCsv, SpreadsheetFormsAreRead) {
  struct Case {
    const char* name;
    std::string text;
    char separator;
    std::vector<std::vector<std::string>> rows;  // the header, then the rows
    std::vector<int> lines;                      // each row's line
  } cases[] = {
      {"commas, LF", "time,a\n1,2\n", ',', {{"time", "a"}, {"1", "2"}}, {2}},
      {"semicolons, CRLF, BOM", "\xEF\xBB\xBFtime;a\r\n1;2,5\r\n", ';', {{"time", "a"}, {"1", "2,5"}}, {2}},
      {"quoted separators and quotes", "time,\"a\"\n1,\"x, \"\"y\"\"\"\n", ',', {{"time", "a"}, {"1", "x, \"y\""}}, {2}},
      {"a line end inside quotes", "time,a\n\"1\",\"two\nlines\"\n3,4\n", ',',
       {{"time", "a"}, {"1", "two\nlines"}, {"3", "4"}}, {2, 4}},
      {"blank lines, blanks, missing cells", "\ntime , a\n\n 1 \n2,3", ',', {{"time", "a"}, {"1", ""}, {"2", "3"}},
       {4, 5}},
      {"a semicolon in a quoted header", "\"t;x\",a\n1,2\n", ',', {{"t;x", "a"}, {"1", "2"}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    basic::world::CsvTable table;
    int line = -1;
    ASSERT_EQ(basic::world::parse_csv(c.text, table, line), "");
    EXPECT_EQ(table.separator, c.separator);
    EXPECT_EQ(table.header, c.rows[0]);
    ASSERT_EQ(table.rows.size(), c.rows.size() - 1);
    for (size_t r = 0; r < table.rows.size(); r++) {
      EXPECT_EQ(table.rows[r].cells, c.rows[r + 1]);
      EXPECT_EQ(table.rows[r].line, c.lines[r]);
    }
  }
}

TEST(WorldCsv, NumbersFollowTheSeparatorsDecimalMark) {
  struct Case {
    const char* cell;
    char separator;
    bool ok;
    double value;
  } cases[] = {
      {"2.5", ',', true, 2.5}, {"2,5", ';', true, 2.5}, {"-1e3", ',', true, -1000}, {"2,5", ',', false, 0},
      {"", ',', false, 0},     {"x1", ',', false, 0},   {"inf", ',', false, 0},     {"0x10", ',', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    double value = 0;
    EXPECT_EQ(basic::world::csv_number(c.cell, c.separator, value), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

}  // namespace
