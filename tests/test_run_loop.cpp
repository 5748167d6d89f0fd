// The timed run loop and the whole program from its command line, run
// in-process with the scripted host: a counter that advances by a fixed
// number of ticks per reading and keys that arrive at given readings.
//
// With an advance of A ticks per reading, pass p of the loop reads the
// counter at 2(p-1)A and (2p-1)A; every pass after the first measures 2A
// ticks (from one pass's first reading to the next one's), and the
// keyboard of pass p sees the counter at (2p-1)A.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "exec/exec.h"
#include "host/host.h"
#include "parse/line_parser.h"
#include "state/marks.h"
#include "driver/run_loop.h"
#include "state/state.h"
#include "support.h"

namespace {

using testing_support::captured;
using testing_support::script;

// What the keyboard step of each pass sees: the state after the step, the
// clock and the timers of that pass.
struct Pass {
  uint32_t clock;
  std::array<float, 5> timers;
  float a;
  int16_t line_pos;
  size_t output_size;
};
std::vector<Pass> passes;
int (*scripted_key_waiting)() = nullptr;
int recording_key_waiting() {
  passes.push_back({basic::clock,
                    {basic::timers[0], basic::timers[1], basic::timers[2], basic::timers[3], basic::timers[4]},
                    basic::letters[0],
                    basic::machine.line_pos,
                    captured().size()});
  return scripted_key_waiting();
}

// The counter reading at which a key is seen by the keyboard of pass p.
int64_t at_pass(int p, int64_t advance) { return (2 * p - 1) * advance; }

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    basic::run_step = basic::step;
    basic::run_watch = nullptr;
    basic::run_watch_at = std::numeric_limits<int64_t>::max();
    passes.clear();
  }
  void TearDown() override {
    testing_support::restore_host();
    testing_support::stop_capture();
  }
  // Installs the scripted host, loads and checks text, resets, and records
  // every pass that reaches the keyboard.
  ::testing::AssertionResult start(const std::string& text, int64_t frequency, int64_t advance) {
    testing_support::install_scripted_host(frequency, advance);
    basic::derive_timing(frequency);
    scripted_key_waiting = basic::host.key_waiting;
    basic::host.key_waiting = recording_key_waiting;
    testing_support::capture();
    if (testing_support::load(text) != 1) return ::testing::AssertionFailure() << "the text does not attach";
    if (basic::check_syntax() != 1) return ::testing::AssertionFailure() << captured();
    basic::reset_interpreter();
    testing_support::capture();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(RunLoopTest, TimeConstantsFollowTheFrequency) {
  struct Case {
    int64_t freq;
    int64_t ticks_per_ms;
    int64_t step_period;
    int64_t tenth_threshold;
  };
  const std::vector<Case> cases = {
      {10000000, 10000, 1600, 1000000},
      {3579545, 3579, 572, 357900},  // 3579 * 0.16 = 572.64
      {1000000000, 1000000, 160000, 100000000},
      {7000, 7, 1, 700},
      {6999, 6, 0, 600},  // below 7000 ticks per second the period is 0
      {1000, 1, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    basic::derive_timing(c.freq);
    EXPECT_EQ(basic::timing.freq, c.freq);  // the one-second threshold
    EXPECT_EQ(basic::timing.ticks_per_ms, c.ticks_per_ms);
    EXPECT_EQ(basic::timing.step_period, c.step_period);
    EXPECT_EQ(basic::timing.tenth_threshold, c.tenth_threshold);
  }
}

TEST_F(RunLoopTest, TheFirstPassNeverStepsAndEndLeavesBeforeClockTimersAndKeyboard) {
  // One second and ten tenths pass between readings.
  ASSERT_TRUE(start("end\n", 10000000, 10000000));
  basic::timers[0] = 5.0f;
  script.keys = {{0, 'x'}};  // waiting from the start
  EXPECT_EQ(basic::run_loop(), basic::RUN_END);
  ASSERT_EQ(passes.size(), 1u);  // only the first pass reached the keyboard
  EXPECT_EQ(passes[0].line_pos, 0);
  EXPECT_EQ(script.now, 3 * 10000000);  // two readings in pass 1, one in pass 2
  EXPECT_EQ(basic::clock, basic::CLOCK_START);
  EXPECT_EQ(basic::timers[0], 5.0f);
  EXPECT_EQ(captured(), "x");  // echoed in pass 1; END prints nothing of its own
}

TEST_F(RunLoopTest, AStepPeriodOfZeroStepsInEveryPassFromTheFirst) {
  struct Case {
    int64_t freq;
    size_t output_after_first_pass;
    size_t recorded_passes;
  };
  const std::vector<Case> cases = {
      {6999, 1, 2},  // period 0: "a" in pass 1, "b" in pass 2, END in pass 3
      {7000, 0, 3},  // period 1: nothing in pass 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    passes.clear();
    ASSERT_TRUE(start("print \"a\"\nprint \"b\"\nend\n", c.freq, 1));
    EXPECT_EQ(basic::run_loop(), basic::RUN_END);
    ASSERT_EQ(passes.size(), c.recorded_passes);
    EXPECT_EQ(passes[0].output_size, c.output_after_first_pass);
    EXPECT_EQ(captured(), "ab");
  }
}

TEST_F(RunLoopTest, AtMostOneStepPerPassAndTheStepAccumulatorIsReset) {
  struct Case {
    const char* what;
    int64_t advance;
    int esc_pass;
    float a;  // each third step adds 1
  };
  const std::vector<Case> cases = {
      // 1000 ticks per pass against a period of 1600: a step every second
      // pass (3, 5, ..., 19); the 400 beyond the period are dropped.
      {"passes shorter than the period", 500, 20, 3.0f},
      // Ten periods per pass still make one step per pass (2 to 10).
      {"passes longer than the period", 8000, 10, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(start("do\nlet a = a + 1\nloop\nend\n", 10000000, c.advance));
    script.keys = {{at_pass(c.esc_pass, c.advance), 27}};
    EXPECT_EQ(basic::run_loop(), basic::RUN_ESC);
    EXPECT_EQ(basic::letters[0], c.a);
    EXPECT_EQ(basic::machine.line_pos, 0);  // the ninth step was a LOOP
  }
}

TEST_F(RunLoopTest, ClockSecondsAndTimerTenthsAtAFrequencyThatIsNoMultipleOf1000) {
  // At 3579545 ticks per second and 1000 ticks per pass, a second takes
  // 3580 passes and a tenth (357900 ticks) 358 passes, each counted from 0
  // again. Passes 2 to 35798 measure 35797 passes.
  const int64_t advance = 500;
  ASSERT_TRUE(start("let t0 = 1000\ndo\nloop\nend\n", 3579545, advance));
  script.keys = {{at_pass(35798, advance), 27}};
  EXPECT_EQ(basic::run_loop(), basic::RUN_ESC);
  ASSERT_EQ(passes.size(), 35798u);
  EXPECT_EQ(passes[3579].clock, basic::CLOCK_START);      // pass 3580
  EXPECT_EQ(passes[3580].clock, basic::CLOCK_START + 1);  // pass 3581
  EXPECT_EQ(passes[357].timers[0], 1000.0f);              // pass 358
  EXPECT_EQ(passes[358].timers[0], 999.0f);               // pass 359
  EXPECT_EQ(basic::clock, basic::CLOCK_START + 9);
  EXPECT_EQ(basic::timers[0], 901.0f);
  EXPECT_EQ(captured(), "\x1b");
}

TEST_F(RunLoopTest, TheClockWrapsAt32Bits) {
  // 1000 ticks per second and per pass: one second in every pass from 2.
  ASSERT_TRUE(start("do\nloop\nend\n", 1000, 500));
  basic::clock = std::numeric_limits<uint32_t>::max();
  script.keys = {{at_pass(3, 500), 27}};
  EXPECT_EQ(basic::run_loop(), basic::RUN_ESC);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].clock, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(passes[1].clock, 0u);
  EXPECT_EQ(passes[2].clock, 1u);
}

TEST_F(RunLoopTest, NoTickIsLostBetweenPasses) {
  // The counter moves as much between one pass's second reading and the
  // next pass's first as inside a pass, as when a pass does almost
  // nothing: 1000 passes span 2000000 ticks, two seconds at 1000000 ticks
  // per second, and the clock and the timers keep that time.
  ASSERT_TRUE(start("let t0 = 100\ndo\nloop\nend\n", 1000000, 1000));
  script.keys = {{at_pass(1001, 1000), 27}};
  EXPECT_EQ(basic::run_loop(), basic::RUN_ESC);
  ASSERT_EQ(passes.size(), 1001u);
  EXPECT_EQ(basic::run_ticks, 2000000);
  EXPECT_EQ(basic::clock, basic::CLOCK_START + 2);
  EXPECT_EQ(basic::timers[0], 80.0f);  // set in pass 2, then 20 tenths
}

TEST_F(RunLoopTest, TimersCountDownByOneAndStopAtOrBelowZero) {
  // One tenth threshold per pass: the timers drop once in every pass from 2.
  ASSERT_TRUE(start("let t0 = 2.5\nlet t1 = 3\nlet t2 = 0.5\nlet t4 = -2\ndo\nloop\nend\n", 10000000, 500000));
  script.keys = {{at_pass(8, 500000), 27}};
  EXPECT_EQ(basic::run_loop(), basic::RUN_ESC);
  ASSERT_EQ(passes.size(), 8u);
  // Pass by pass: t0 set in pass 2, t1 in 3, t2 in 4, t4 in 5.
  const std::vector<std::array<float, 5>> expected = {
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},   {1.5f, 0.0f, 0.0f, 0.0f, 0.0f},   {0.5f, 2.0f, 0.0f, 0.0f, 0.0f},
      {-0.5f, 1.0f, -0.5f, 0.0f, 0.0f}, {-0.5f, 0.0f, -0.5f, 0.0f, -2.0f}, {-0.5f, 0.0f, -0.5f, 0.0f, -2.0f},
      {-0.5f, 0.0f, -0.5f, 0.0f, -2.0f}, {-0.5f, 0.0f, -0.5f, 0.0f, -2.0f},
  };
  for (size_t p = 0; p < expected.size(); ++p) {
    SCOPED_TRACE("pass " + std::to_string(p + 1));
    for (size_t t = 0; t < 5; ++t) EXPECT_EQ(passes[p].timers[t], expected[p][t]) << "t" << t;
  }
  // Eight passes measure 7 * 100 ms: no second yet.
  EXPECT_EQ(basic::clock, basic::CLOCK_START);
}

TEST_F(RunLoopTest, KeysAreEchoedOneAPassAndOnlyEscEndsTheRun) {
  const int64_t advance = 1600;
  ASSERT_TRUE(start("do\nlet a = a + 1\nloop\nend\n", 10000000, advance));
  script.keys = {{0, 'x'}, {0, 255}, {at_pass(4, advance), '\r'}, {at_pass(4, advance), 27}, {0, 'y'}};
  EXPECT_EQ(basic::run_loop(), basic::RUN_ESC);
  // x in pass 1, 255 in pass 2, the line end in pass 4, ESC in pass 5.
  ASSERT_EQ(passes.size(), 5u);
  EXPECT_EQ(captured(), "x\xff\r\x1b");
  EXPECT_EQ(script.next_key, 4u);  // the key after ESC is never read
  EXPECT_EQ(basic::letters[0], 1.0f);  // the run went on: DO, LET, LOOP, DO in passes 2 to 5
}

// The virtual-time loop against run_loop under a counter that advances
// one step period per pass: the same passes, pass by pass (the keyboard
// looked at on every pass in both), the same watch calls and the same end.
struct WatchCall {
  int64_t ticks;
  uint32_t clock;
  float a;
  bool operator==(const WatchCall&) const = default;
};
std::vector<WatchCall> watch_calls;
int64_t watch_every = 0;  // ticks between two calls; the watch sets b each time
int watch_stop_after = 0; // calls before it ends the run; 0: never
int64_t recording_watch(int64_t ticks) {
  watch_calls.push_back({ticks, basic::clock, basic::letters[0]});
  basic::letters[1] = static_cast<float>(watch_calls.size() % 3);
  if (watch_stop_after > 0 && static_cast<int>(watch_calls.size()) >= watch_stop_after) return -1;
  return ticks + watch_every;
}
int esc_at_look = 0;  // the look (from 1) that finds ESC; 0: none
int looks = 0;
int esc_key_waiting() {
  recording_key_waiting();
  return ++looks == esc_at_look ? 1 : 0;
}
int esc_read_key() { return 27; }

bool same_pass(const Pass& x, const Pass& y) {
  return x.clock == y.clock && x.timers == y.timers && x.a == y.a && x.line_pos == y.line_pos &&
         x.output_size == y.output_size;
}

TEST_F(RunLoopTest, TheVirtualLoopRunsTheSamePassesAsRunLoop) {
  struct Case {
    const char* what;
    const char* text;
    int64_t freq;
    int64_t period;       // ticks per pass: the step period (even)
    int64_t watch_first;  // first watch call at these ticks; -1: no watch
    int64_t watch_every;
    int watch_stop_after;
    int esc_at_look;
  };
  const Case cases[] = {
      {"END after timers", "let t0 = 3\ndo while t0 > 0\nlet a = a + 1\nloop\nprint a\nend\n", 1000000000, 160000, -1, 0,
       0, 0},
      {"a failing step", "let t1 = 2\ndo while t1 > 0\nloop\nlet a < 1\nend\n", 10000000, 1600, -1, 0, 0, 0},
      {"ESC", "do\nlet a = a + 1\nloop\nend\n", 10000000, 1600, -1, 0, 0, 700},
      {"a watch ends the run", "do\nlet a = a + b\nloop\nend\n", 1000000000, 160000, 0, 1000000, 40, 0},
      {"watch due at once and then in mid-period", "do\nlet a = a + 1\nloop\nend\n", 10000000, 1600, 0, 2401, 30, 0},
      {"period no divisor of the second", "let t0 = 50\ndo\nlet a = time\nloop\nend\n", 3579545, 1000, 5, 999999, 3, 0},
      {"a watch late in the run", "do\nlet a = t0\nlet t0 = t0 + 1\nloop\nend\n", 10000000, 1600, 3000000, 7, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Result {
      basic::RunEnd end;
      int64_t ticks;
      std::vector<Pass> passes;
      std::vector<WatchCall> watch;
      std::string output;
      std::array<float, 10> letters;
    };
    Result results[2];
    for (int way = 0; way < 2; way++) {
      // run_loop measures a pass from its first reading to the next pass's
      // first: two readings, so half a period each makes one period a pass.
      ASSERT_TRUE(start(c.text, c.freq, way == 0 ? c.period / 2 : c.period));
      basic::timing.step_period = c.period;  // as derived, for these frequencies
      basic::host.key_waiting = esc_key_waiting;
      basic::host.read_key = esc_read_key;
      esc_at_look = c.esc_at_look;
      looks = 0;
      watch_calls.clear();
      watch_every = c.watch_every;
      watch_stop_after = c.watch_stop_after;
      basic::run_watch = c.watch_first >= 0 ? recording_watch : nullptr;
      basic::run_watch_at = c.watch_first >= 0 ? c.watch_first : std::numeric_limits<int64_t>::max();
      const basic::RunEnd end =
          way == 0 ? basic::run_loop() : basic::run_loop_virtual(basic::PassKeyboard{1, esc_key_waiting});
      results[way] = {end, basic::run_ticks, passes, watch_calls, captured(), basic::letters};
      passes.clear();
    }
    const Result& real = results[0];
    const Result& lean = results[1];
    EXPECT_EQ(lean.end, real.end);
    EXPECT_EQ(lean.ticks, real.ticks);
    EXPECT_EQ(lean.output, real.output);
    EXPECT_EQ(lean.letters, real.letters);
    EXPECT_EQ(lean.watch, real.watch);
    ASSERT_EQ(lean.passes.size(), real.passes.size());
    for (size_t p = 0; p < real.passes.size(); p++) {
      ASSERT_TRUE(same_pass(lean.passes[p], real.passes[p])) << "pass " << p + 1;
    }
    EXPECT_GT(real.passes.size(), 50u);
  }
  basic::run_watch = nullptr;
}

// A watch that names elements in watch_marks and is otherwise never due:
// it clears their marks and notes when it was called and what it saw.
struct MarkedCall {
  int64_t ticks;
  float a;
  float t0;
  bool operator==(const MarkedCall&) const = default;
};
std::vector<MarkedCall> marked_calls;
int64_t marks_watch(int64_t ticks) {
  marked_calls.push_back({ticks, basic::letters[0], basic::timers[0]});
  for (int row = 0; row < basic::POINT_ARRAY_COUNT; row++) {
    basic::change_marks.elements[static_cast<size_t>(row)] &= ~basic::watch_marks.elements[static_cast<size_t>(row)];
  }
  return std::numeric_limits<int64_t>::max();
}
int8_t wrapped_step() { return basic::step(); }

// A store into an element of watch_marks (by a step, or by the timers'
// tenth) calls the watch at the very next pass, in run_loop and in the
// virtual loop through the line cache, the reparse and a wrapped step
// alike; other stores call nothing.
TEST_F(RunLoopTest, AStoreIntoAWatchedElementCallsTheWatchAtTheNextPass) {
  struct Case {
    const char* what;
    const char* text;
    int row;       // the row of the watched element (ROW_*)
    int element;   // its element
    size_t calls;  // calls expected in the run
    float a;       // the a each call sees; -1: any
  };
  const Case cases[] = {
      // c is stored once in 7 passes of the loop; the step after it sets a
      // back to 0, so the watch sees a = 7 each time.
      {"a step's store", "do\nlet a = a + 1\nif a = 7\nlet c = 1\nlet a = 0\nendif\nlet b = a\nloop\nend\n",
       basic::ROW_LETTERS, 2, 0, 7.0f},
      // t0 is stored once, then each tenth marks it down to 0: 1 + 3 calls.
      {"the timers' tenth", "let t0 = 3\ndo\nlet a = a + 1\nloop\nend\n", basic::ROW_TIMERS, 0, 4, -1.0f},
  };
  constexpr int64_t kFreq = 10000000;
  constexpr int64_t kPeriod = 1600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MarkedCall> results[4];
    for (int way = 0; way < 4; way++) {
      SCOPED_TRACE(way);
      ASSERT_TRUE(start(c.text, kFreq, way == 0 ? kPeriod / 2 : kPeriod));
      basic::timing.step_period = kPeriod;
      basic::use_decoded_lines = way != 2;
      basic::run_step = way == 3 ? wrapped_step : basic::step;
      marked_calls.clear();
      basic::clear_marks();
      basic::watch_marks = basic::ChangeMarks{};
      basic::watch_marks.rows = 1u << c.row;
      basic::watch_marks.elements[static_cast<size_t>(c.row)] = 1u << c.element;
      basic::run_watch = marks_watch;
      basic::run_watch_at = std::numeric_limits<int64_t>::max();
      // The watch ends nothing: the run stops at the 2500th look (ESC),
      // past three tenths of a second.
      basic::host.key_waiting = esc_key_waiting;
      basic::host.read_key = esc_read_key;
      esc_at_look = 2500;
      looks = 0;
      way == 0 ? basic::run_loop() : basic::run_loop_virtual(basic::PassKeyboard{1, esc_key_waiting});
      results[way] = marked_calls;
      basic::watch_marks = basic::ChangeMarks{};
      basic::use_decoded_lines = true;
      basic::run_step = basic::step;
      passes.clear();
    }
    ASSERT_FALSE(results[0].empty());
    if (c.calls > 0) {
      EXPECT_EQ(results[0].size(), c.calls);
    }
    for (const MarkedCall& call : results[0]) {
      if (c.a >= 0) {
        EXPECT_EQ(call.a, c.a) << "at " << call.ticks;
      }
    }
    for (int way = 1; way < 4; way++) EXPECT_EQ(results[way], results[0]) << "way " << way;
  }
  basic::run_watch = nullptr;
}

// Looked at once every n passes, the keyboard sees passes 1, n + 1, 2n + 1...
TEST_F(RunLoopTest, TheVirtualLoopLooksAtTheKeyboardEveryNPasses) {
  ASSERT_TRUE(start("do\nlet a = a + 1\nloop\nend\n", 10000000, 1600));
  esc_at_look = 4;
  looks = 0;
  basic::host.read_key = esc_read_key;
  EXPECT_EQ(basic::run_loop_virtual(basic::PassKeyboard{62, esc_key_waiting}), basic::RUN_ESC);
  ASSERT_EQ(passes.size(), 4u);
  EXPECT_EQ(basic::run_ticks, 3 * 62 * 1600);  // ESC in pass 187, which adds its time before the keyboard
  EXPECT_EQ(captured(), "\x1b");
}

TEST_F(RunLoopTest, AFailingStepPrintsOneReportWithBothDumpsAndEndsTheRun) {
  ASSERT_TRUE(start("let a = 5\nlet a < 5\nend\n", 10000000, 1600));
  EXPECT_EQ(basic::run_loop(), basic::RUN_ERROR);
  EXPECT_EQ(passes.size(), 2u);  // the failing pass does not reach the keyboard
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(basic::machine.code)));
  const std::string head = std::string() +
      "\n\nERROR: \n"
      "   let a < 5\n"
      "\nCurrent command struct:\n"
      "   statement code = 1\n"
      "   fop1 = 5.000000 fop2 = -1.000000\n"
      "   var_id = 0 var_type = 1\n"
      "   comp_assign_op = 2 op = -1\n"
      "   str_start = -1 str_end = -1\n"
      "\nCurrent state machine:\n"
      "   code pointer = " + pointer + " code size = 24\n"
      "   code_index = 19\n"
      "   call_sp = -1 if_sp = -1 for_sp = -1 do_sp = -1\n"
      "\nMemory dump:\n"
      "a = 5.000000\n"
      "b = 0.000000\n";
  const std::string& out = captured();
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.find("ERROR"), out.rfind("ERROR"));  // one report
  const std::string tail = "count19 = 0.000000\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// ---------------------------------------------------------------------------
// The whole program from its command line.

const std::string kBanner = "\n\nVelk Basic Interpreter V1.3\n";
const std::string kPause = "Press any key to continue . . . \n";
const std::string kPassed = "Checking syntax...\nSyntax check passed. Running program:\nPress ESC to quit.\n\n\n\n";

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    basic::restore_start_state();
    basic::run_watch = nullptr;
    basic::run_watch_at = std::numeric_limits<int64_t>::max();
    testing_support::install_scripted_host(10000000, 1600);
    testing_support::capture();
  }
  void TearDown() override {
    testing_support::restore_host();
    testing_support::stop_capture();
    if (!path_.empty()) std::remove(path_.c_str());
    basic::restore_start_state();
  }
  // Writes the program file (bytes as given) and returns its path.
  const std::string& write_file(const std::string& bytes) {
    if (!path_.empty()) std::remove(path_.c_str());
    char name[] = "/tmp/basic_driver_test_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    path_ = name;
    return path_;
  }
  int run(std::vector<std::string> words) {
    words.insert(words.begin(), "basic");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return basic::run_basic(static_cast<int>(words.size()), argv.data());
  }
  std::string loading() const { return "\nLoading file " + path_ + "\nInit Basic Interpreter.\n"; }
  std::string path_;
};

TEST_F(DriverTest, WithoutWordsItPrintsTheUsageAndPauses) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(captured(), kBanner +
                            "\nUsage: basic <filename> <mm/dd/yyyy> <hh:mm:ss>\n"
                            "\nSpecifying the date and time is optional, but useful for some testing.\n"
                            "If the date and time is not specified, then the date and time of the\n"
                            "computer will be used.\n\n" +
                            kPause);
  EXPECT_EQ(script.pauses, 1);
}

TEST_F(DriverTest, AFileThatCannotBeOpenedIsNotFound) {
  for (const std::string path : {"/nonexistent/x.bas", "/tmp"}) {
    SCOPED_TRACE(path);
    testing_support::capture();
    script.pauses = 0;
    EXPECT_EQ(run({path, "08/04/2009"}), 0);
    EXPECT_EQ(captured(), kBanner + "\nLoading file " + path + "\nFile not found.\n" + kPause);
    EXPECT_EQ(script.pauses, 1);
  }
}

TEST_F(DriverTest, ARunPrintsTheProgressTheOutputAndTheCommonExit) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"line feeds", "print \"hi\"\nprint x\nend\n", "hi\n"},
      {"carriage returns and line feeds", "print \"hi\"\r\nend\r\n", "hi"},
      {"the text ends at its first NUL", std::string("print \"a\"\nend\n\0print \"b\"\n", 25), "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::capture();
    script.pauses = 0;
    write_file(c.bytes);
    EXPECT_EQ(run({path_}), 0);
    EXPECT_EQ(captured(), kBanner + loading() + kPassed + c.output + "\n\n" + kPause);
    EXPECT_EQ(script.pauses, 1);
    EXPECT_EQ(basic::machine.code, nullptr);  // the text was freed
  }
}

TEST_F(DriverTest, AFailedSyntaxPassIsReportedOnceMore) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reports;
  };
  const std::vector<Case> cases = {
      {"no END: the last line is shown", "let a = xyz\nprint \"x\"\n",
       "\n\nERROR: BAD OPERAND\n   let a = xyz\n\n\nERROR: MISSING END STATEMENT\n   print \"x\"\n"},
      {"with END: the last failing line again", "let a = xyz\nend\nlet b = 5 x\n",
       "\n\nERROR: BAD OPERAND\n   let a = xyz\n\n\nERROR: BAD OPERATOR\n   let b = 5 x\n"
       "\n\nERROR: BAD OPERATOR\n   let b = 5 x\n"},
      {"an empty file", "", "\n\nERROR: MISSING END STATEMENT\n"},
      {"END cut off by a NUL", std::string("print \"a\"\n\0end\n", 15),
       "\n\nERROR: MISSING END STATEMENT\n   print \"a\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::capture();
    script.pauses = 0;
    write_file(c.bytes);
    EXPECT_EQ(run({path_}), 0);
    EXPECT_EQ(captured(), kBanner + loading() + "Checking syntax...\n" + c.reports + "\n\n" + kPause);
    EXPECT_EQ(script.pauses, 1);
  }
}

TEST_F(DriverTest, ARunTimeErrorEndsWithTheReportAndTheCommonExit) {
  write_file("let a < 5\nend\n");
  EXPECT_EQ(run({path_}), 0);
  const std::string& out = captured();
  const std::string head = kBanner + loading() + kPassed + "\n\nERROR: \n   let a < 5\n\nCurrent command struct:\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  const std::string tail = "count19 = 0.000000\n\n\n" + kPause;
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(script.pauses, 1);
}

TEST_F(DriverTest, EscEndsARunThatNeverEnds) {
  write_file("do\nloop\nend\n");
  script.keys = {{at_pass(5, 1600), 'q'}, {at_pass(9, 1600), 27}};
  EXPECT_EQ(run({path_}), 0);
  EXPECT_EQ(captured(), kBanner + loading() + kPassed + "q\x1b\n\n" + kPause);
  EXPECT_EQ(script.pauses, 1);
}

TEST_F(DriverTest, TheDateAndTimeWordsSetTheClock) {
  struct Case {
    std::vector<std::string> words;  // after the file name
    uint32_t clock;
  };
  const std::vector<Case> cases = {
      {{}, 1249424148u},
      {{"08/04/2009", "22:15:48"}, 1249424148u},
      {{"01/01/1970"}, 1249424148u},           // a date of 0 is ignored
      {{"1/1/2009", "10:00:00"}, 1249460148u},  // a bad date, the time still adds
      {{"06/01/2009", "00:00:00"}, 1243814400u},
      {{"01/01/2040"}, 2208988800u},            // exactly
      {{"08/04/2009", "99:99:99"}, 1249706439u},
      {{"02/06/2106", "99:99:99"}, 339143u},    // wraps at 32 bits
      {{"13/01/1969", "01:00:00"}, 1249427748u},  // the date carries to 01/01/1970: 0, ignored
      {{"x", "12:00"}, 1249424148u},
      {{"08/04/2009", "22:15:48", "extra", "words"}, 1249424148u},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    basic::clock = basic::CLOCK_START;
    testing_support::capture();
    write_file("print date\nprint x\nprint time\nend\n");
    std::vector<std::string> words = {path_};
    words.insert(words.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(run(words), 0);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%u.000000\n%u.000000", c.clock / 86400u, c.clock % 86400u);
    EXPECT_EQ(captured(), kBanner + loading() + kPassed + shown + "\n\n" + kPause);
  }
}

TEST_F(DriverTest, TextsBeyondTheDeviceAndBeyondThePositions) {
  // 2100 characters: a warning, and the program runs all the same.
  const std::string text = "rem " + std::string(2081, 'x') + "\nprint \"ok\"\nend\n";
  ASSERT_EQ(text.size(), 2101u);
  write_file(text);
  EXPECT_EQ(run({path_}), 0);
  EXPECT_EQ(captured(), kBanner + loading() +
                            "Warning: the program has 2101 characters; the device holds at most 2048.\n" + kPassed +
                            "ok\n\n" + kPause);

  // 40000 characters: refused before anything is attached.
  testing_support::capture();
  script.pauses = 0;
  write_file(std::string(40000 - 4, 'x') + "\nend");
  EXPECT_EQ(run({path_}), 0);
  EXPECT_EQ(captured(), kBanner + "\nLoading file " + path_ + "\nProgram too large: 40000 characters; at most 32767.\n" +
                            kPause);
  EXPECT_EQ(script.pauses, 1);
}

}  // namespace
