// The mutators: which mutants a line gives, where they stand, what they
// change, which the syntax pass refuses; the --mutators list; the JSON
// report's shape; the Markdown summary's escapes and table. The campaign itself is tested through the built basic
// (tests/mutate.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "mutate/mutate.h"
#include "mutate/mutation_page.h"
#include "mutate/mutation_report.h"
#include "state/state.h"

namespace {

using basic::Mutant;

std::vector<Mutant> mutants_of(const std::string& text, const std::string& list = "") {
  bool chosen[basic::MUTATOR_COUNT];
  std::string bad;
  EXPECT_TRUE(basic::parse_mutator_list(list, chosen, bad)) << bad;
  return basic::make_mutants(text, chosen);
}

// "MUTATOR: BEFORE -> AFTER" for each mutant of the program's second line
// (the first is the line in front of it, the rest close it).
std::set<std::string> changes(const std::vector<Mutant>& mutants) {
  std::set<std::string> out;
  for (const Mutant& m : mutants) {
    out.insert(std::string(basic::mutator_names[m.mutator]) + ": " + m.before + " -> " + m.after);
  }
  return out;
}

struct LineCase {
  const char* line;                    // a statement inside "do ... loop / end"
  std::set<std::string> expected;      // its mutants
};

TEST(Mutators, EachStatementGivesItsMutants) {
  const std::vector<LineCase> cases = {
      {"if ana1 > 80",
       {"compare: ana1 > 80 -> ana1 >= 80", "compare: ana1 > 80 -> ana1 < 80", "negate: ana1 > 80 -> ana1 <= 80",
        "constant: ana1 > 80 -> ana1 > 81", "constant: ana1 > 80 -> ana1 > 79", "constant: ana1 > 80 -> ana1 > 0"}},
      // = to <> is both a comparison and the negation: one mutant.
      {"if a = 2.5",
       {"compare: a = 2.5 -> a <> 2.5", "constant: a = 2.5 -> a = 3.5", "constant: a = 2.5 -> a = 1.5",
        "constant: a = 2.5 -> a = 0"}},
      {"do while t0 <= 0", {"compare: t0 <= 0 -> t0 < 0", "constant: t0 <= 0 -> t0 <= 1", "constant: t0 <= 0 -> t0 <= -1"}},
      // A relay, a remote relay and an input take 0 and 1 only.
      {"let relay3 = 1", {"constant: relay3 = 1 -> relay3 = 0", "remove: let relay3 = 1 -> rem let relay3 = 1"}},
      {"if input2 = 0", {"compare: input2 = 0 -> input2 <> 0", "constant: input2 = 0 -> input2 = 1"}},
      {"let rmt_relay4 = 0", {"constant: rmt_relay4 = 0 -> rmt_relay4 = 1", "remove: let rmt_relay4 = 0 -> rem let rmt_relay4 = 0"}},
      // A timer's load is halved and doubled, not moved by one.
      {"let t2 = 1200", {"timer: t2 = 1200 -> t2 = 600", "timer: t2 = 1200 -> t2 = 2400", "remove: let t2 = 1200 -> rem let t2 = 1200"}},
      {"let count1 = count1 * 2",
       {"arith: count1 = count1 * 2 -> count1 = count1 / 2", "constant: count1 = count1 * 2 -> count1 = count1 * 3",
        "constant: count1 = count1 * 2 -> count1 = count1 * 1", "constant: count1 = count1 * 2 -> count1 = count1 * 0",
        "remove: let count1 = count1 * 2 -> rem let count1 = count1 * 2"}},
      {"let a = b - 1",
       {"arith: a = b - 1 -> a = b + 1", "constant: a = b - 1 -> a = b - 2", "constant: a = b - 1 -> a = b - 0",
        "remove: let a = b - 1 -> rem let a = b - 1"}},
      // FOR's TO is no arithmetic operator; its bounds are constants.
      {"for c = 1 to 3",
       {"constant: c = 1 to 3 -> c = 2 to 3", "constant: c = 1 to 3 -> c = 0 to 3", "constant: c = 1 to 3 -> c = 1 to 4",
        "constant: c = 1 to 3 -> c = 1 to 2", "constant: c = 1 to 3 -> c = 1 to 0"}},
      {"print \"it's on\" ' note", {"remove: print \"it's on\" ' note -> rem print \"it's on\" ' note"}},
      {"email relay3", {"remove: email relay3 -> rem email relay3"}},
      {"log", {"remove: log -> rem log"}},
      {"call fill", {"remove: call fill -> rem call fill"}},
      // Dates, times and odd number words are left as they are.
      {"let a = 12:00:00", {"remove: let a = 12:00:00 -> rem let a = 12:00:00"}},
      {"let a = 1-2", {"remove: let a = 1-2 -> rem let a = 1-2"}},
      {"rem if a > 1", {}},
      {"' let a = 1", {}},
      {"next c", {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("do\n  ") + c.line + "\nloop\nend\nsub fill\nend sub\n";
    EXPECT_EQ(changes(mutants_of(text)), c.expected);
  }
}

TEST(Mutators, MutantsStandWhereTheyChangeTheTextAndKeepTheLines) {
  const std::string text = "rem tank\ndo\r\n  if ana1 > 80\n    let relay1 = 0\n  endif\nloop\nend\n";
  const std::vector<Mutant> mutants = mutants_of(text);
  ASSERT_EQ(mutants.size(), 8u);
  for (size_t i = 0; i < mutants.size(); i++) {
    const Mutant& m = mutants[i];
    SCOPED_TRACE(m.id);
    EXPECT_EQ(m.id, static_cast<int>(i) + 1);
    EXPECT_EQ(m.status, basic::MS_PENDING);
    const std::string changed = basic::mutated_text(text, m);
    // Every mutant keeps the number of lines, so coverage and reports
    // name the program's own lines.
    EXPECT_EQ(std::count(changed.begin(), changed.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(m.lines, std::vector<int32_t>{m.line});
  }
  // The first: > to >= at line 3, column 11 (CR LF is one editor line).
  EXPECT_EQ(mutants[0].line, 3);
  EXPECT_EQ(mutants[0].column, 11);
  EXPECT_EQ(mutants[0].end_column, 12);
  EXPECT_EQ(basic::mutated_text(text, mutants[0]), "rem tank\ndo\r\n  if ana1 >= 80\n    let relay1 = 0\n  endif\nloop\nend\n");
  const Mutant& removed = mutants.back();
  EXPECT_EQ(removed.mutator, basic::MUT_REMOVE);
  EXPECT_EQ(removed.line, 4);
  EXPECT_EQ(removed.column, 5);
  EXPECT_EQ(basic::mutated_text(text, removed), "rem tank\ndo\r\n  if ana1 > 80\n    rem let relay1 = 0\n  endif\nloop\nend\n");
}

TEST(Mutators, AnElseBranchIsEmptiedWholeAndNestedBlocksWithIt) {
  const std::string text =
      "if a = 1\n  let b = 1\nelse\n  ' why\n  if c = 2\n    let b = 2\n  endif\n  print b\nendif\nend\n";
  const std::vector<Mutant> mutants = mutants_of(text, "else");
  ASSERT_EQ(mutants.size(), 1u);
  const Mutant& m = mutants[0];
  EXPECT_EQ(m.before, "else if c = 2 ...");
  EXPECT_EQ(m.after, "else");
  EXPECT_EQ(m.line, 5);
  EXPECT_EQ(m.end_line, 9);
  EXPECT_EQ((std::vector<int32_t>{5, 6, 7, 8}), m.lines);
  EXPECT_EQ(basic::mutated_text(text, m),
            "if a = 1\n  let b = 1\nelse\n  ' why\n  rem if c = 2\n    rem let b = 2\n  rem endif\n  rem print b\nendif\nend\n");
  // A branch of comments alone gives nothing.
  EXPECT_TRUE(mutants_of("if a = 1\nelse\n  ' none\nendif\nend\n", "else").empty());
}

TEST(Mutators, TheSyntaxPassRefusesSomeAndTheGlobalsStayAsTheyWere) {
  basic::restore_start_state();
  const basic::StateMachine before = basic::machine;
  // The only END stands in the ELSE branch: emptying it leaves no END.
  const std::vector<Mutant> mutants = mutants_of("if a = 1\n  let b = 1\nelse\n  end\nendif\n", "else,remove");
  ASSERT_EQ(mutants.size(), 2u);
  EXPECT_EQ(mutants[0].mutator, basic::MUT_REMOVE);
  EXPECT_EQ(mutants[0].status, basic::MS_PENDING);
  EXPECT_EQ(mutants[1].mutator, basic::MUT_ELSE);
  EXPECT_EQ(mutants[1].status, basic::MS_COMPILE_ERROR);
  EXPECT_EQ(basic::machine.code, before.code);
  EXPECT_EQ(basic::machine.line_pos, before.line_pos);
  EXPECT_EQ(basic::machine.code_size, before.code_size);
}

TEST(Mutators, TheListChoosesTheMutators) {
  struct Case {
    const char* list;
    bool good;
    std::set<std::string> chosen;  // mutator names
  };
  const std::vector<Case> cases = {
      {"", true, {"compare", "negate", "arith", "constant", "timer", "remove", "else"}},
      {"all", true, {"compare", "negate", "arith", "constant", "timer", "remove", "else"}},
      {"negate,timer", true, {"negate", "timer"}},
      {"negate,bogus", false, {}},
      {"compare,", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    bool chosen[basic::MUTATOR_COUNT];
    std::string bad;
    ASSERT_EQ(basic::parse_mutator_list(c.list, chosen, bad), c.good);
    if (!c.good) continue;
    std::set<std::string> names;
    for (int m = 0; m < basic::MUTATOR_COUNT; m++) {
      if (chosen[m]) names.insert(basic::mutator_names[m]);
    }
    EXPECT_EQ(names, c.chosen);
  }
  // Only the chosen mutators make mutants.
  EXPECT_EQ(changes(mutants_of("if a > 1\nend\n", "negate")), std::set<std::string>{"negate: a > 1 -> a <= 1"});
}

TEST(MutationReport, HoldsEveryMutantWithItsTests) {
  std::vector<Mutant> mutants = mutants_of("if a > 1\n  let b = 2\nendif\nend\n", "compare,remove");
  ASSERT_EQ(mutants.size(), 3u);
  mutants[0].status = basic::MS_KILLED;
  mutants[0].covered_by = {0, 1};
  mutants[0].killed_by = {1};
  mutants[1].status = basic::MS_SURVIVED;
  mutants[1].covered_by = {0};
  mutants[2].status = basic::MS_COMPILE_ERROR;
  const std::vector<basic::SuiteTest> tests = {{"t/one.scenario", "t/one.scenario"}, {"t/two.scenario", "t/two.scenario"}};
  const nlohmann::json report =
      nlohmann::json::parse(basic::mutation_report_text("p.bas", "if a > 1\n", mutants, tests, 75));
  EXPECT_EQ(report["schemaVersion"], "1");
  EXPECT_EQ(report["thresholds"]["low"], 75);
  const nlohmann::json& list = report["files"]["p.bas"]["mutants"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "1");
  EXPECT_EQ(list[0]["mutatorName"], "compare");
  EXPECT_EQ(list[0]["replacement"], ">=");
  EXPECT_EQ(list[0]["status"], "Killed");
  EXPECT_EQ(list[0]["coveredBy"], (nlohmann::json{"1", "2"}));
  EXPECT_EQ(list[0]["killedBy"], (nlohmann::json{"2"}));
  EXPECT_EQ(list[0]["location"]["start"]["line"], 1);
  EXPECT_EQ(list[0]["location"]["start"]["column"], 6);
  EXPECT_EQ(list[1]["status"], "Survived");
  EXPECT_EQ(list[2]["status"], "CompileError");
  EXPECT_FALSE(list[2].contains("coveredBy"));
  EXPECT_EQ(report["testFiles"]["t/two.scenario"]["tests"][0]["id"], "2");
}

TEST(MutationSummary, TextsAreEscapedForMarkdown) {
  struct Case {
    std::string text;
    std::string code;   // as a code span
    std::string plain;  // as text
  };
  const std::vector<Case> cases = {
      {"ana1 > 80", "`ana1 > 80`", "ana1 \\> 80"},
      {"a|b", "`a\\|b`", "a\\|b"},
      {"x`y", "``x`y``", "x\\`y"},
      {"`x", "`` `x ``", "\\`x"},
      {"a``b`", "``` a``b` ```", "a\\`\\`b\\`"},
      {" a ", "`  a  `", " a "},
      {"a\nb\r\nc", "`a b  c`", "a b  c"},
      {"<b>&amp;*_[x](y)#!", "`<b>&amp;*_[x](y)#!`", "\\<b\\>\\&amp\\;\\*\\_\\[x\\]\\(y\\)\\#\\!"},
      {"45.1 %", "`45.1 %`", "45\\.1 \\%"},
      {"", "` `", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(basic::mutation_markdown_code(c.text), c.code) << c.text;
    EXPECT_EQ(basic::mutation_markdown_text(c.text), c.plain) << c.text;
  }
}

// The summary of a campaign whose survivors' texts hold a table's pipe
// and backticks: every row of the table keeps its five cells.
TEST(MutationSummary, EachMutantIsOneRowOfFiveCells) {
  std::vector<Mutant> mutants = mutants_of("print \"a|b`c\"\nlet x = 1 | 2\nend\n", "remove");
  ASSERT_EQ(mutants.size(), 2u);
  mutants[0].status = basic::MS_SURVIVED;
  mutants[1].status = basic::MS_NO_COVERAGE;
  const std::vector<basic::SuiteTest> tests = {{"t|1.scenario", "t|1.scenario"}};
  const std::string text = "print \"a|b`c\"\nlet x = 1 | 2\nend\n";
  basic::MutationPage page;
  page.program = "p|q.bas";
  page.text = &text;
  page.mutants = &mutants;
  page.tests = &tests;
  page.score = "0 of 2 killed (0.0 %)";
  const std::string summary = basic::mutation_summary(page);
  EXPECT_EQ(summary.rfind("## basic: mutation score: 0 of 2 killed \\(0\\.0 \\%\\)\n", 0), 0u) << summary;
  int rows = 0;
  size_t at = 0;
  while ((at = summary.find("\n| `", at)) != std::string::npos) {
    at++;
    const std::string row = summary.substr(at, summary.find('\n', at) - at);
    if (row.find("p\\|q.bas:") == std::string::npos) continue;
    rows++;
    // Cells are split at a '|' that no backslash escapes.
    int pipes = 0;
    for (size_t i = 0; i < row.size(); i++) pipes += row[i] == '|' && (i == 0 || row[i - 1] != '\\');
    EXPECT_EQ(pipes, 6) << row;
  }
  EXPECT_EQ(rows, 2) << summary;
  EXPECT_NE(summary.find("``print \"a\\|b`c\"`` → ``rem print \"a\\|b`c\"``"), std::string::npos) << summary;
}

}  // namespace
