// The decoded lines against the reparse, in lockstep (fuzz/lockstep.h):
// every golden program, every example, the fuzz corpus and its kept
// regressions, and ten thousand generated programs, valid and broken, each
// run for thousands of steps with the whole state compared after each.
// Also: the decoded lines are kept per program and forgotten with it, and
// use_decoded_lines selects the reparse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exec/line_cache.h"
#include "exec/exec.h"
#include "parse/line_parser.h"
#include "fuzz/lockstep.h"
#include "state/state.h"
#include "support.h"

namespace {

// ---------------------------------------------------------------------------
// The program generator

// A small deterministic generator, so that a failing seed replays.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

 private:
  uint32_t state_;
};

// Names of every family the three decoders know, in and out of range, in
// both cases, and words that name nothing. Each table comes in two parts:
// what the syntax pass accepts, and what it refuses.
const char* const kTargets[] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "A", "J", "t0", "t1", "t4", "T3", "t5", "t9", "time", "date",
    "TIME", "tree", "done", "et1", "et9", "et0", "ed1", "ed9", "ed0", "extvar0", "extvar4", "extvar9", "EXTVAR2",
    "count1", "count20", "count21", "count0", "relay1", "relay05", "relay20", "relay21", "relay", "relay1x",
    "rmt_relay1", "rmt_relay20", "input1", "input20", "temp1", "temp20", "temperature", "ana1", "ana20", "apple",
    "timer"};
const char* const kBadTargets[] = {"k", "b1", "eta", "xyzzyxyzzyxyzzyxyzzy", "", "5"};
const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
const char* const kNumbers[] = {"0",   "1",   "2",  "3",  "5",   "10",    "-1",    "-5",    "0.5",
                                "2.5", "1.5", "100", ".", "-",   "1-2",   "1.2.3", "12345678901234567890",
                                "7",   "86400", "90000", "200000", "-3600", "16777217"};
const char* const kLiterals[] = {"08/04/2009", "12/25/09", "22:15:48", "12:00:00:00"};
const char* const kOperandNames[] = {"a",      "b",       "c",      "j",     "t0",    "t4",     "ed1",   "et9",
                                     "extvar0", "extVar2", "count1", "count20", "relay1", "relay05", "input3",
                                     "temp1",  "temp20",  "ana2",   "time",  "timer", "date",   "dates"};
const char* const kBadOperands[] = {"t5", "et0", "extvar5", "count21", "tone", "rmt_relay1", "A", "zz", "relay21",
                                    "1e3", "+5", "1/2/2009", "12:00"};
const char* const kArithmetic[] = {"+", "-", "*", "/", "%", "to", "TO", "t", "+=", "more"};
const char* const kBadArithmetic[] = {"x", "ab", "="};
const char* const kCompare[] = {"=", "<", ">", "<=", ">=", "<>"};
const char* const kBadCompare[] = {"==", "=<", "><", "<<<", ""};
const char* const kPrintItems[] = {"\"hello\"", "\"it's\"", "\"\"",  "\"open", "a",     "apple", "b12",  "j",
                                   "A",         "t0",       "t9",    "time",  "Time",  "TIME", "tree",
                                   "date",      "et0",      "ed9",   "extvar2", "extvar7", "input1",
                                   "count20",   "ana1",     "temp20", "relay123", "relay1x",
                                   "rmt_relay20", "Relay1", "5",     "x",      ""};
const char* const kBadPrintItems[] = {"tx", "et", "input21", "temp0", "relay21"};
const char* const kEmailItems[] = {"temp1", "TEMP8", "temp0", "input20", "ana3",
                                   "relay12", "rmt_relay1", "extvar1", "hello", ""};
const char* const kBadEmailItems[] = {"temp9", "input21"};
const char* const kSubNames[] = {"pump", "blink", "Pump", "x", "toggle", "it's", "abcdefghijklmnopqrstu"};
const char* const kJunk[] = {"goto 10", "10 let a = 1", "xyzzy", "abcdefghijklmnopqrstuvwxyz", "let", "if a",
                             "if a == 1", "let a = 5 x", "let a = 5 +", "call", "call'x", "do while"};
// Lines that pass the syntax pass but fail or surprise when they run.
const char* const kOdd[] = {"letter a = 1", "iffy a = 1", "format a = 1 to 2", "printer a", "elseif", "endsub",
                            "end now", "do until", "do wh", "caller pump", "for a = 1 + 10", "next a = 1",
                            "let a < 5", "for t1 = 1 to 5", "let time = 5", "let relay81 = 1", "if a = -1",
                            "do while a = -1", "for a = -1 to 3", "let apple = 5"};

class Generator {
 public:
  Generator(uint32_t seed, int bad_percent) : r(seed), bad(bad_percent) {}

  // An item of the good table, or at times of the bad one.
  template <size_t N, size_t M>
  std::string item(const char* const (&good)[N], const char* const (&wrong)[M]) {
    return r.chance(bad) ? r.pick(wrong) : r.pick(good);
  }

  std::string operand() {
    const int kind = r.below(10);
    if (kind < 4) return r.pick(kNumbers);
    if (kind == 4) return r.pick(kLiterals);
    return item(kOperandNames, kBadOperands);
  }

  std::string expression() {
    std::string e = operand();
    if (r.chance(40)) e += " " + item(kArithmetic, kBadArithmetic) + " " + operand();
    return e;
  }

  std::string condition() { return item(kTargets, kBadTargets) + " " + item(kCompare, kBadCompare) + " " + expression(); }

  Random r;
  int bad;  // percent of items drawn from the bad tables
};

// A word in any mix of cases: keywords are not case-sensitive.
std::string keyword(Random& r, const char* word) {
  std::string k = word;
  if (r.chance(10)) {
    for (char& ch : k) {
      if (r.chance(50) && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    }
  }
  return k;
}

// Decorations that the scanner must skip: tabs, runs of blanks, comments.
std::string decorate(Random& r, const std::string& line) {
  std::string out = line;
  if (r.chance(5)) out = "\t" + out;
  if (r.chance(5)) out = "   " + out;
  if (r.chance(6)) out += " ' note";
  if (r.chance(3)) out += "'x";
  if (r.chance(3)) out += " more words";
  return out;
}

// Builds programs line by line: a main loop with nested blocks (IF, FOR,
// DO, DO WHILE, calls) of random depth, beyond the stacks' depth at times,
// then END and the subroutines; some lines broken, some blocks left open.
class ProgramBuilder {
 public:
  // A third of the programs are broken: some of their items come from the
  // bad tables.
  explicit ProgramBuilder(uint32_t seed) : g_(seed, seed % 3 == 0 ? 6 : 0), r_(g_.r) {}

  std::string build() {
    const bool endless = r_.chance(80);
    if (r_.chance(30)) line("let t0 = " + std::string(r_.pick(kNumbers)));
    if (endless) line(keyword(r_, "do"));
    body(r_.below(6) + 2, 0);
    if (endless) line(keyword(r_, "loop"));
    line(keyword(r_, "end"));
    const int subs = r_.below(4);
    for (int i = 0; i < subs; i++) {
      line(keyword(r_, "sub") + " " + r_.pick(kSubNames));
      body(r_.below(3) + 1, 3);
      line(keyword(r_, "end sub"));
    }
    if (r_.chance(g_.bad)) line(r_.pick(kJunk));
    std::string text;
    for (size_t i = 0; i < lines_.size(); i++) {
      text += lines_[i];
      const bool last = i + 1 == lines_.size();
      if (last && r_.chance(5)) break;  // a last line without a terminator
      const int ending = r_.below(40);
      text += ending == 0 ? "\r\n" : ending == 1 ? "\r" : "\n";
    }
    return text;
  }

 private:
  void line(const std::string& text) { lines_.push_back(decorate(r_, text)); }

  void body(int count, int depth) {
    for (int i = 0; i < count; i++) statement(depth);
  }

  void statement(int depth) {
    const bool nest = depth < 7 && r_.chance(depth < 3 ? 45 : 20);
    const int kind = r_.below(nest ? 5 : 11);
    if (nest) {
      switch (kind) {
        case 0:
          line(keyword(r_, "if") + " " + g_.condition());
          body(r_.below(3) + 1, depth + 1);
          if (r_.chance(50)) {
            line(keyword(r_, "else"));
            body(r_.below(3) + 1, depth + 1);
          }
          if (r_.chance(95)) line(r_.chance(80) ? keyword(r_, "endif") : keyword(r_, "end if"));
          return;
        case 1: {
          const std::string v = r_.pick(kLetters);
          line(keyword(r_, "for") + " " + v + " = " + std::to_string(r_.below(4) - 1) + " " + keyword(r_, "to") + " " +
               std::to_string(r_.below(5) - 1));
          body(r_.below(3), depth + 1);
          if (r_.chance(95)) line(keyword(r_, "next") + " " + (r_.chance(90) ? v : r_.pick(kLetters)));
          return;
        }
        case 2: {
          const std::string v = r_.pick(kLetters);
          line("let " + v + " = 0");
          line(keyword(r_, "do while") + " " + v + " " + g_.item(kCompare, kBadCompare) + " " + std::to_string(r_.below(5) - 1));
          line("let " + v + " = " + v + " + 1");
          body(r_.below(3), depth + 1);
          if (r_.chance(95)) line(keyword(r_, "loop"));
          return;
        }
        case 3:
          line(keyword(r_, "do while") + " " + g_.condition());
          body(r_.below(3), depth + 1);
          if (r_.chance(95)) line(keyword(r_, "loop"));
          return;
        default:
          line(keyword(r_, "do"));
          body(r_.below(2), depth + 1);
          line(keyword(r_, "if") + " " + g_.condition());
          line(r_.chance(20) ? keyword(r_, "end") : "let c = c - 1");
          line(keyword(r_, "endif"));
          if (r_.chance(95)) line(keyword(r_, "loop"));
          return;
      }
    }
    switch (kind) {
      case 0:
      case 1:
      case 2: line(keyword(r_, "let") + " " + g_.item(kTargets, kBadTargets) + " = " + g_.expression()); return;
      case 3: line(keyword(r_, "print") + " " + g_.item(kPrintItems, kBadPrintItems)); return;
      case 4: line(keyword(r_, "call") + " " + r_.pick(kSubNames)); return;
      case 5: line(r_.chance(50) ? keyword(r_, "log") : keyword(r_, "email") + " " + g_.item(kEmailItems, kBadEmailItems)); return;
      case 6: line(r_.chance(50) ? std::string("") : keyword(r_, "rem") + " a remark ' with = signs"); return;
      case 7: line(r_.chance(g_.bad * 5) ? r_.pick(kJunk) : r_.chance(20) ? r_.pick(kOdd) : "let c = c + 1"); return;
      case 8:
        // Block ends without their openers fail the step: now and then.
        if (r_.chance(80)) {
          line("let d = d + 1");
        } else {
          line(r_.chance(50) ? keyword(r_, "next") + " " + r_.pick(kLetters) : keyword(r_, "loop"));
        }
        return;
      case 9:
        if (r_.chance(80)) {
          line("print \"tick\"");
        } else {
          line(r_.chance(50) ? keyword(r_, "else") : keyword(r_, "end sub"));
        }
        return;
      default: line(keyword(r_, "if") + " " + g_.condition()); return;
    }
  }

  Generator g_;
  Random& r_;
  std::vector<std::string> lines_;
};

// ---------------------------------------------------------------------------
// Runs

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The text up to its first NUL, as the driver attaches it.
std::string as_text(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

std::vector<std::filesystem::path> programs_in(const std::string& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name[0] != '.' && entry.path().extension() == ".bas") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Lockstep, EveryGoldenExampleAndCorpusProgramRunsAlike) {
  const std::string root = BASIC_SOURCE_DIR;
  size_t count = 0;
  for (const char* directory : {"/tests/golden", "/examples", "/fuzz/corpus/program", "/fuzz/regressions/program"}) {
    for (const auto& path : programs_in(root + directory)) {
      SCOPED_TRACE(path.string());
      const std::string text = as_text(read_file(path));
      for (uint32_t seed = 1; seed <= 3; seed++) {
        lockstep::Pacing pacing;
        pacing.tenth_steps = static_cast<int>(seed * 3);
        pacing.second_steps = static_cast<int>(seed * 17);
        pacing.stimulus_steps = seed == 1 ? 0 : static_cast<int>(seed * 11);
        pacing.seed = seed;
        const lockstep::Outcome o = lockstep::run(text.c_str(), 20000, pacing);
        ASSERT_TRUE(o.same) << o.difference;
      }
      count++;
    }
  }
  EXPECT_GT(count, 40u);
}

// The same programs in the run loop's batches: runs of lines passed over
// in a branch not taken are crossed at once, and every cut of a batch
// (any length from 1 up, ending before each pacing event) must leave
// what as many single reparsed steps leave.
TEST(Lockstep, EveryGoldenExampleAndCorpusProgramRunsAlikeInBatches) {
  const std::string root = BASIC_SOURCE_DIR;
  size_t count = 0;
  for (const char* directory : {"/tests/golden", "/examples", "/fuzz/corpus/program", "/fuzz/regressions/program"}) {
    for (const auto& path : programs_in(root + directory)) {
      SCOPED_TRACE(path.string());
      const std::string text = as_text(read_file(path));
      for (const int batch : {3, 40, 700}) {
        lockstep::Pacing pacing;
        pacing.tenth_steps = batch == 700 ? 625 : 13;
        pacing.second_steps = batch == 700 ? 6250 : 97;
        pacing.stimulus_steps = batch == 40 ? 29 : 0;
        pacing.seed = static_cast<uint32_t>(batch);
        pacing.batch_steps = batch;
        const lockstep::Outcome o = lockstep::run(text.c_str(), 20000, pacing);
        ASSERT_TRUE(o.same) << o.difference;
      }
      count++;
    }
  }
  EXPECT_GT(count, 40u);
}

// Branches not taken of every kind of line that the skip rule passes
// over (blank, comment, LET, FOR, NEXT, DO, DO WHILE, LOOP, CALL, END SUB,
// PRINT, a line without a number of words the reparse would refuse
// outside), nested and side by side, cut by batches of every length.
TEST(Lockstep, RunsOfSkippedLinesAreCrossedAsSteppedAtEveryCut) {
  const char* const branches[] = {
      // a plain run, then the ELSE branch taken
      "do\nlet a = a + 1\nif a < 0\nlet b = 1\n\n' note\nrem more\nlet c = b * 2\nprint \"no\"\nfor d = 1 to 3\nnext d\n"
      "else\nlet e = e + 1\nendif\nloop\nend\n",
      // nested IFs inside an inactive branch, loops and calls passed over
      "do\nif t0 > 5\nif a = 1\nlet b = 2\nendif\ndo while a < 3\nlet a = a + 1\nloop\ncall s\nend sub\nendif\n"
      "let t0 = t0 + 1\nif t0 > 9\nlet t0 = 0\nendif\nloop\nend\nsub s\nlet c = 1\nend sub\n",
      // a branch that ends the program text's last lines, and an empty line last
      "do\nlet a = a + 1\nif a > 1000000\nlet b = 1\nlet c = 2\nlet d = 3\nlet e = 4\nlet f = 5\nlet g = 6\nlet h = 7\n"
      "let i = 8\nlet j = 9\nendif\nif a < 0\nlet b = 1\n\nendif\nloop\nend\n",
  };
  for (const char* text : branches) {
    SCOPED_TRACE(text);
    for (uint32_t seed = 1; seed <= 40; seed++) {
      lockstep::Pacing pacing;
      pacing.tenth_steps = static_cast<int>(5 + seed % 7);
      pacing.second_steps = static_cast<int>(31 + seed);
      pacing.stimulus_steps = seed % 4 == 0 ? static_cast<int>(seed) : 0;
      pacing.seed = seed;
      pacing.batch_steps = static_cast<int>(seed);
      const lockstep::Outcome o = lockstep::run(text, 3000, pacing);
      ASSERT_TRUE(o.same) << "seed " << seed << ": " << o.difference;
      EXPECT_EQ(o.steps, 3000);
    }
  }
}

// Ten thousand generated programs in shards; each runs up to 3000 steps.
class LockstepGenerated : public ::testing::TestWithParam<int> {};

TEST_P(LockstepGenerated, ProgramsRunAlike) {
  constexpr int kShardSize = 1000;
  long checked = 0;
  long steps = 0;
  for (int i = 0; i < kShardSize; i++) {
    const uint32_t seed = static_cast<uint32_t>(GetParam() * kShardSize + i + 1);
    const std::string text = ProgramBuilder(seed).build();
    lockstep::Pacing pacing;
    pacing.tenth_steps = 1 + static_cast<int>(seed % 9);
    pacing.second_steps = 5 + static_cast<int>(seed % 61);
    pacing.stimulus_steps = static_cast<int>(seed % 23);
    pacing.seed = seed;
    const lockstep::Outcome o = lockstep::run(text.c_str(), 3000, pacing);
    ASSERT_TRUE(o.same) << "seed " << seed << ": " << o.difference << "\nprogram:\n" << text;
    // And in the run loop's batches.
    pacing.batch_steps = 1 + static_cast<int>(seed % 97);
    const lockstep::Outcome batched = lockstep::run(text.c_str(), 3000, pacing);
    ASSERT_TRUE(batched.same) << "seed " << seed << " in batches of up to " << pacing.batch_steps << ": "
                              << batched.difference << "\nprogram:\n" << text;
    EXPECT_EQ(batched.steps, o.steps);
    if (o.checked) checked++;
    steps += o.steps;
  }
  // The generator makes both kinds: programs that pass the syntax pass
  // and run long, and broken ones.
  EXPECT_GT(checked, kShardSize / 4);
  EXPECT_LT(checked, kShardSize);
  EXPECT_GT(steps, 100L * kShardSize);
}

INSTANTIATE_TEST_SUITE_P(Shards, LockstepGenerated, ::testing::Range(0, 10));

// The generator reaches what the decoded lines treat apart: each statement,
// the forward scans, full and empty stacks and failing steps.
TEST(Lockstep, GeneratedProgramsReachEveryStatementAndTheStackEdges) {
  bool code_seen[basic::STMT_EMAIL + 1] = {};
  int scans = 0;
  int full_stacks = 0;
  int failures = 0;
  for (uint32_t seed = 1; seed <= 300; seed++) {
    const std::string text = ProgramBuilder(seed).build();
    testing_support::capture();
    testing_support::load(text);
    basic::check_syntax();
    basic::reset_interpreter();
    for (int n = 0; n < 3000; n++) {
      const int8_t do_sp = basic::machine.do_sp;
      const int16_t line = basic::machine.line_pos;
      const int8_t result = basic::step_reparsed();
      const int8_t code = basic::command.code;
      if (code >= 0 && code <= basic::STMT_EMAIL) code_seen[code] = true;
      if (result == 1 && basic::command.line_start != line) scans++;  // a scan left command on another line
      if (do_sp == basic::STACK_DEPTH - 1 || basic::machine.if_sp == basic::STACK_DEPTH - 1 ||
          basic::machine.for_sp == basic::STACK_DEPTH - 1) {
        full_stacks++;
      }
      if (result == -1) failures++;
      if (result != 1) break;
    }
    testing_support::stop_capture();
  }
  for (int code = basic::STMT_LET; code <= basic::STMT_EMAIL; code++) EXPECT_TRUE(code_seen[code]) << "code " << code;
  EXPECT_GT(scans, 100);
  EXPECT_GT(full_stacks, 10);
  EXPECT_GT(failures, 30);
}

// ---------------------------------------------------------------------------
// Keeping and forgetting

TEST(DecodedLines, AreKeptPerProgramAndForgottenWithIt) {
  testing_support::capture();
  testing_support::load("let a = 1\nlet a = a + 1\nend\n");
  basic::reset_interpreter();
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::decoded_line_count(), 2);
  // Another text at the same address: nothing decoded from the first one
  // may be used.
  testing_support::load("let a = 7\nend\n");
  basic::reset_interpreter();
  EXPECT_EQ(basic::decoded_line_count(), 0);
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::letters[0], 7.0f);
  EXPECT_EQ(basic::step(), 2);
  EXPECT_EQ(basic::decoded_line_count(), 2);
  testing_support::stop_capture();
}

TEST(DecodedLines, TheFlagSelectsTheReparse) {
  testing_support::capture();
  testing_support::load("let a = a + 1\nend\n");
  basic::reset_interpreter();
  basic::use_decoded_lines = false;
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::decoded_line_count(), 0);
  basic::use_decoded_lines = true;
  basic::machine.line_pos = 0;
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::decoded_line_count(), 1);
  EXPECT_EQ(basic::letters[0], 2.0f);
  testing_support::stop_capture();
}

// A line read again sees the variables as they are then, and a scan's
// outcome follows a changed sub_start.
TEST(DecodedLines, ReadOperandsAfreshAndFollowSubStart) {
  const std::string text = "call x\nend\nsub x\nlet b = 1\nend sub\nsub x\nlet b = 2\nend sub\n";
  testing_support::capture();
  testing_support::load(text);
  ASSERT_EQ(basic::check_syntax(), 1);
  basic::reset_interpreter();
  EXPECT_EQ(basic::step(), 1);  // the CALL, decoded on the way
  basic::machine.line_pos = 0;
  basic::machine.call_sp = -1;
  EXPECT_EQ(basic::step(), 1);  // the CALL through its kept scan
  EXPECT_EQ(basic::machine.line_pos, static_cast<int16_t>(text.find("sub x")));
  basic::machine.line_pos = 0;
  basic::machine.call_sp = -1;
  basic::machine.sub_start = static_cast<int16_t>(text.find("let b = 1"));
  EXPECT_EQ(basic::step(), 1);
  EXPECT_EQ(basic::machine.line_pos, static_cast<int16_t>(text.rfind("sub x")));
  testing_support::stop_capture();
}

}  // namespace
