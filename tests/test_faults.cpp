// The planted-fault set of perf/faults, which bench_explore_faults
// measures the explorer on, kept from rotting: every program with a
// planted fault and its mended twin passes basic --check; every mended
// program holds its scenario: its scripted lines and properties under
// --scenario, and no property of it fails in a short exploration (a mended
// program that is not correct for every input its explore lines allow
// would count as a false alarm in the benchmark); and each fault's witness
// fails the fault and passes the mend. A scenario that basic --check
// refuses (it uses a form the explorer does not take yet) has its runs
// skipped, with the line refused as the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFaults = fs::path(SOURCE_DIR) / "perf" / "faults";

// The faults of the set: each NAME.scenario of the folder.
std::vector<std::string> fault_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kFaults)) {
    if (entry.path().extension() == ".scenario") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FaultSet : public testing_support::ScratchFolder, public ::testing::WithParamInterface<std::string> {
 public:
  using ScratchFolder::run;
  using ScratchFolder::write;
  std::string file(const std::string& suffix) const { return (kFaults / (GetParam() + suffix)).string(); }
};

TEST_P(FaultSet, BothProgramsPassTheCheck) {
  for (const std::string& program : {file(".bas"), file("_ok.bas")}) {
    ASSERT_TRUE(fs::is_regular_file(program)) << program << " is missing";
    const testing_support::BasicRun checked = run({"--check", program});
    EXPECT_EQ(checked.status, 0) << program << ":\n" << checked.err;
  }
}

// The lines of the scenario that basic --check refuses, each "LINE: TEXT
// (the error)"; it checks a copy in the scratch folder (its program named
// by its full path) with each refused line blanked in turn, so that it
// fails when anything else is refused: the rest of the scenario, its
// program.
std::vector<std::string> refused_lines(const FaultSet& test, const std::string& scenario) {
  std::vector<std::string> lines = testing_support::lines_of(testing_support::read_file(scenario));
  for (std::string& line : lines) {
    if (line.rfind("program ", 0) == 0) line = "program " + (kFaults / line.substr(8)).string();
  }
  std::vector<std::string> refused;
  for (size_t round = 0; round <= lines.size(); round++) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::string copy = test.write("copy.scenario", text);
    const testing_support::BasicRun check = test.run({"--check", copy});
    if (check.status == 0) return refused;
    const std::smatch found = [&] {
      std::smatch m;
      std::regex_search(check.err, m, std::regex("copy\\.scenario:([0-9]+): error: (.*)"));
      return m;
    }();
    const size_t number = found.empty() ? 0 : std::stoul(found[1]);
    EXPECT_TRUE(number >= 1 && number <= lines.size() && !lines[number - 1].empty())
        << "basic --check refuses more than a line of the scenario:\n" << check.err;
    if (number < 1 || number > lines.size() || lines[number - 1].empty()) return refused;
    refused.push_back(std::to_string(number) + ": " + lines[number - 1] + " (" + found[2].str() + ")");
    lines[number - 1].clear();
  }
  return refused;
}

TEST_P(FaultSet, MendedProgramHoldsItsScenario) {
  const std::vector<std::string> refused = refused_lines(*this, file(".scenario"));
  if (HasFailure()) return;
  if (!refused.empty()) {
    std::string reason;
    for (const std::string& line : refused) reason += "\n  " + GetParam() + ".scenario:" + line;
    GTEST_SKIP() << "basic --check does not take these lines yet:" << reason;
  }
  const testing_support::BasicRun scripted = run({"--fast", "--ci", "--scenario", file(".scenario"), file("_ok.bas")});
  EXPECT_EQ(scripted.status, 0) << scripted.err;
  const testing_support::BasicRun explored =
      run({"--explore", file(".scenario"), file("_ok.bas"), "--runs=300", "-j", "2", "--save=" + path("saved")});
  EXPECT_EQ(explored.status, 0) << explored.err;
  EXPECT_NE(explored.err.find(" 0 failed"), std::string::npos) << explored.err;
}

// The witness of a fault (witnesses/NAME.scenario, a plain scenario of
// the path to it in today's forms) fails the program with the fault, by a
// property or an expectation (status 1) or a run-time error (3), and
// passes its mended twin: the fault is there, and the mend mends it.
TEST_P(FaultSet, WitnessFailsTheFaultAndPassesTheMend) {
  const std::string witness = (kFaults / "witnesses" / (GetParam() + ".scenario")).string();
  ASSERT_TRUE(fs::is_regular_file(witness)) << witness << " is missing";
  const testing_support::BasicRun faulty = run({"--fast", "--ci", "--scenario", witness, file(".bas")});
  EXPECT_TRUE(faulty.status == 1 || faulty.status == 3) << "status " << faulty.status << "\n" << faulty.err;
  const testing_support::BasicRun mended = run({"--fast", "--ci", "--scenario", witness, file("_ok.bas")});
  EXPECT_EQ(mended.status, 0) << mended.err;
}

INSTANTIATE_TEST_SUITE_P(Planted, FaultSet, ::testing::ValuesIn(fault_names()),
                         [](const ::testing::TestParamInfo<std::string>& fault) { return fault.param; });

}  // namespace
