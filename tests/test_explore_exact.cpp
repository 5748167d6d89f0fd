// Every explored run is the run its scenario makes (fuzz/explore_exact.h):
// runs explored in this process from fixed seeds against the plain runs
// (--fast --ci --scenario) of the same stimulus, compared verdict by
// verdict and change by change, for the programs of examples/explore with
// their scenarios, small fixtures of loops that come back to the same
// state (a relay that chatters, a CALL, a timer, a FOR, a PRINT) and
// generated loop-shaped programs. With BASIC_LAX_IDLE_ROUNDS=1 in the
// environment every case runs with the blind passing-over
// (basic::explore::lax_idle_rounds), to see the comparison fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/explore_exact.h"
#include "scratch.h"
#include "testbench/explore/runs.h"

namespace {

const std::string kExamples = std::string(BASIC_SOURCE_DIR) + "/examples/explore";

class ExploreExact : public testing_support::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    const char* lax = getenv("BASIC_LAX_IDLE_ROUNDS");
    basic::explore::lax_idle_rounds = lax != nullptr && strcmp(lax, "1") == 0;
  }
  void TearDown() override {
    basic::explore::lax_idle_rounds = false;
    ScratchFolder::TearDown();
  }
  // Writes the program and a scenario that runs it, and compares runs.
  explore_exact::Outcome compare_case(const std::string& name, const std::string& program,
                                      const std::string& scenario_body, int runs) {
    const std::string program_path = write(name + ".bas", program);
    const std::string scenario_path = write(name + ".scenario", "program " + name + ".bas\n" + scenario_body);
    const std::string runs_folder = path("runs-" + name);
    std::filesystem::create_directories(runs_folder);
    return explore_exact::compare(program_path, scenario_path, runs_folder, 1, runs);
  }
};

// A small program, a scenario body (after its program line) and the runs to compare.
struct Case {
  const char* name;
  const char* program;
  const char* scenario;
  bool blind_caught;  // a round passed over changes what the properties read and back: the blind passing-over is caught
};

// TABLE: loops that come back to the same state at each jump back. (A
// CALL's return and a NEXT jump back too: their loops are never passed
// over, blind or not.)
const Case kFixtures[] = {
    {"chatter", "do\n  let relay1 = 1\n  let relay1 = 0\nloop\nend\n",
     "for 2s\nexplore input1 every 200ms to 1s\nrelay1 changes at most 10 times in every 1s\n", true},
    {"gated_chatter", "do\n  if input1 = 1\n    let relay1 = 1\n    let relay1 = 0\n  endif\nloop\nend\n",
     "for 4s\nexplore input1 every 300ms to 1500ms\nrelay1 changes at most 30 times in every 1s\n", true},
    {"call", "do\n  if input1 = 1\n    call blink\n  endif\nloop\nend\nsub blink\nlet relay2 = 1\nlet relay2 = 0\nend sub\n",
     "for 4s\nexplore input1, input2 every 200ms to 1s\nrelay2 = 1 for at least 300ms in every 1s\n"
     "never relay2 = 1 and input2 = 1\n",
     false},
    {"timer",
     "do\n  if input1 = 1\n    if b = 0\n      let t0 = 3\n      let b = 1\n    endif\n  else\n    let b = 0\n  endif\n"
     "  if b = 1\n    if t0 <= 0\n      let relay1 = 1\n    else\n      let relay1 = 0\n    endif\n  else\n"
     "    let relay1 = 0\n  endif\nloop\nend\n",
     "for 4s\nexplore input1 every 200ms to 1s\nwhenever input1 = 1 expect relay1 = 1 within 400ms\n"
     "relay1 changes at most 4 times in every 1s\n",
     false},
    {"for_loop",
     "do\n  for a = 1 to 3\n    if input1 = 1\n      let relay3 = 1\n    endif\n  next a\n  let relay3 = 0\nloop\nend\n",
     "for 4s\nexplore input1, input2 every 200ms to 1s\nrelay3 = 1 for at least 500ms in every 1s\n"
     "never relay3 = 1 and input2 = 1\n",
     false},
    {"clock_second", "do\n  let c = 0\n  let c = 0\n  if time >= 22:15:51\n    let relay2 = 1\n  endif\n  let c = 0\nloop\nend\n",
     "for 6s\nexplore input1 every 300ms to 2s\nnever relay3 = 1\n", false},
    {"print", "let b = 0\ndo\n  if input1 <> b\n    let b = input1\n    let relay1 = b\n    print b\n    print\n  endif\nloop\nend\n",
     "for 4s\nexplore input1 every 100ms to 600ms\nrelay1 changes at most 6 times in every 1s\n", false},
};

TEST_F(ExploreExact, FixturesRunAsTheirScenariosRunThem) {
  for (const Case& c : kFixtures) {
    const explore_exact::Outcome outcome = compare_case(c.name, c.program, c.scenario, 10);
    ASSERT_TRUE(outcome.loaded) << c.name;
    EXPECT_EQ(outcome.runs, 10) << c.name;
    EXPECT_TRUE(outcome.same) << c.name << ": " << outcome.difference;
  }
}

// The comparison sees a round passed over blind: where a round changes a
// value a property reads and brings it back, the old passing-over is not
// the plain run.
TEST_F(ExploreExact, TheBlindPassingOverIsCaught) {
  basic::explore::lax_idle_rounds = true;
  for (const Case& c : kFixtures) {
    if (!c.blind_caught) continue;
    const explore_exact::Outcome outcome = compare_case(c.name, c.program, c.scenario, 6);
    ASSERT_TRUE(outcome.loaded) << c.name;
    EXPECT_FALSE(outcome.same) << c.name << " passes over its rounds blind unseen";
  }
}

// The planted faults of perf/faults and their mended twins, with their
// scenarios: the clock explored, dwells per level, counts of events.
TEST_F(ExploreExact, ThePlantedFaultsRunAsTheirScenariosRunThem) {
  const std::string faults = std::string(BASIC_SOURCE_DIR) + "/perf/faults";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(faults)) {
    if (entry.path().extension() != ".scenario") continue;
    const std::string name = entry.path().stem().string();
    for (const std::string& program : {name + ".bas", name + "_ok.bas"}) {
      const std::string runs_folder = path("runs-" + program);
      std::filesystem::create_directories(runs_folder);
      const explore_exact::Outcome outcome =
          explore_exact::compare(faults + "/" + program, entry.path().string(), runs_folder, 1, 4);
      ASSERT_TRUE(outcome.loaded) << program;
      EXPECT_TRUE(outcome.same) << program << ": " << outcome.difference;
      compared++;
    }
  }
  EXPECT_GE(compared, 2);
}

TEST_F(ExploreExact, TheExamplesRunAsTheirScenariosRunThem) {
  struct Example {
    const char* program;
    const char* scenario;
    int runs;
  };
  const Example examples[] = {
      {"interlock.bas", "interlock.scenario", 6},
      {"interlock_mended.bas", "interlock_mended.scenario", 6},
      {"interlock_renamed.bas", "interlock.scenario", 3},
      {"boiler.bas", "boiler.scenario", 2},
  };
  for (const Example& e : examples) {
    const std::string runs_folder = path(std::string("runs-") + e.program);
    std::filesystem::create_directories(runs_folder);
    const explore_exact::Outcome outcome =
        explore_exact::compare(kExamples + "/" + e.program, kExamples + "/" + e.scenario, runs_folder, 1, e.runs);
    ASSERT_TRUE(outcome.loaded) << e.program;
    EXPECT_EQ(outcome.runs, e.runs) << e.program;
    EXPECT_TRUE(outcome.same) << e.program << ": " << outcome.difference;
  }
}

// --- Generated programs ---------------------------------------------------

// A small deterministic generator (xorshift), so that a failing seed replays.
class Generator {
 public:
  explicit Generator(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  int below(int n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<int>(state_ % static_cast<uint32_t>(n));
  }

  // A loop over relays 1 to 3, inputs 1 and 2, letters a to c and t0:
  // stores, IFs, a FOR, a timer, a CALL, now and then a PRINT.
  std::string program() {
    std::string text = "do\n";
    const int statements = 2 + below(6);
    bool calls = false;
    for (int i = 0; i < statements; i++) text += statement(1, calls);
    text += "loop\nend\n";
    if (calls) text += "sub s\n" + store() + store() + "end sub\n";
    return text;
  }

  // The scenario body: explore lines and two or three properties.
  std::string scenario() {
    static const char* const properties[] = {
        "relay1 changes at most 8 times in every 1s",
        "relay2 changes at most 3 times in every 500ms",
        "never relay1 = 1 and relay2 = 1",
        "always relay3 = 0 or input2 = 1",
        "whenever input1 = 1 expect relay1 = 1 within 300ms",
        "whenever input2 = 1 for 200ms expect relay2 = 0 within 100ms",
        "relay2 = 1 for at least 100ms in every 1s",
        "relay3 = 0 for at least 600ms in every 800ms",
        "from 1s to 2s always relay1 = 0",
        "never a > 5",
    };
    std::string text = "for 3s\nexplore input1, input2 every 100ms to 1s\n";
    const int count = 2 + below(2);
    for (int i = 0; i < count; i++) text += std::string(properties[below(10)]) + "\n";
    return text;
  }

 private:
  std::string store() {
    static const char* const values[] = {"0", "1", "input1", "input2", "a", "1"};
    return "let relay" + std::to_string(1 + below(3)) + " = " + values[below(6)] + "\n";
  }
  std::string statement(int depth, bool& calls) {
    const std::string pad(static_cast<size_t>(2 * depth), ' ');
    const int kind = depth > 2 ? below(3) : below(9);
    switch (kind) {
      case 0:
      case 1:
        return pad + store();
      case 2:
        return pad + "let a = " + (below(2) == 0 ? "input1" : "relay2") + "\n";
      case 3:
      case 4: {
        std::string text = pad + "if input" + std::to_string(1 + below(2)) + " = " + std::to_string(below(2)) + "\n";
        text += statement(depth + 1, calls) + statement(depth + 1, calls);
        if (below(2) == 0) text += pad + "else\n" + statement(depth + 1, calls);
        return text + pad + "endif\n";
      }
      case 5:
        return pad + "for b = 1 to " + std::to_string(1 + below(3)) + "\n" + statement(depth + 1, calls) + pad +
               "next b\n";
      case 6: {
        std::string text = pad + "if t0 <= 0\n" + pad + "  let t0 = " + std::to_string(1 + below(4)) + "\n";
        return text + statement(depth + 1, calls) + pad + "endif\n";
      }
      case 7:
        calls = true;
        return pad + "call s\n";
      default:
        return pad + "if input1 <> c\n" + pad + "  let c = input1\n" + pad + "  print c\n" + pad + "endif\n";
    }
  }
  uint32_t state_;
};

TEST_F(ExploreExact, GeneratedLoopsRunAsTheirScenariosRunThem) {
  for (uint32_t seed = 1; seed <= 80; seed++) {
    Generator generator(seed);
    const std::string program = generator.program();
    const std::string scenario = generator.scenario();
    const explore_exact::Outcome outcome = compare_case("generated" + std::to_string(seed), program, scenario, 3);
    ASSERT_TRUE(outcome.loaded) << program << scenario;
    EXPECT_TRUE(outcome.same) << "seed " << seed << ": " << outcome.difference << "\n" << program << scenario;
  }
}

}  // namespace
