// The bench as a new user and hostile input meet it, through the built
// basic: usage errors, the causes told on standard error, the checker's
// reach, the scenario language's dates and counts, and the suite runner's
// processes under signals and a low open-file limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers.h"

namespace {

using testing_support::lines_of;
using testing_support::read_file;

namespace fs = std::filesystem;

// The tests write small programs and scenarios into a folder of their own, start the built basic
// there as a child process, and judge it by its exit status and by the text it leaves on standard
// output and standard error. Those three come back together in an Outcome, filled by the fixture's
// blocking run. The signal tests instead start the suite runner without waiting, find its test
// processes through /proc, signal the runner and watch what becomes of them. Processes are started
// in one place, so the folder, the redirections and the environment are the same for both ways.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// What a child does before it becomes basic (a lower limit, ...).
using BeforeExec = void (*)();

// Starts the built basic with words in folder, standard input /dev/null,
// standard output and error into files; returns its pid.
pid_t start_basic(const std::string& folder, const std::vector<std::string>& words, const std::string& out_path,
                  const std::string& err_path, BeforeExec setup = nullptr) {
  // The child never returns into the test program: it ends in execv or in _exit. _exit skips the
  // exit handlers and the stdio buffers copied from the parent, which would otherwise be flushed a
  // second time.
  const pid_t pid = fork();
  if (pid == 0) {
    // Status 126 means the folder could not be entered and 127, below, that basic could not be
    // executed; no test expects either, so both show up as a wrong status.
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    // Opened after chdir, so a relative path would be taken from folder. O_TRUNC empties what an
    // earlier run in the same test left there.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The copies on 0, 1 and 2 stay open. The originals are closed so that basic does not inherit
    // them, which would also use up places under a lowered open-file limit.
    close(in);
    close(out);
    close(err);
    // googletest reads these variables to split a test program into shards. They are removed so
    // that basic does not inherit the shard this test program may be running as.
    unsetenv("TEST_TOTAL_SHARDS");
    unsetenv("TEST_SHARD_INDEX");
    unsetenv("TEST_SHARD_STATUS_FILE");
    // Runs between fork and execv, so a limit set here holds for basic and whatever it starts but
    // not for the test program. It comes after the files are opened, so it cannot hinder the
    // redirection.
    if (setup != nullptr) setup();
    // storage owns the characters that argv points into. It has to be complete before the first
    // pointer is taken, since a growing vector moves its strings and would leave the pointers
    // dangling.
    std::vector<std::string> storage = {BASIC_BINARY};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(BASIC_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

class Mend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test's name make the folder unique among test programs running side by side,
    // as in mend_4711_OutputExpectedByCount. Clearing it first removes what an earlier process
    // with the same pid may have left.
    folder_ = fs::path(::testing::TempDir()) / ("mend_" + std::to_string(getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Makes missing folders on the way, so "sub/far.scenario" creates sub/ too, and replaces a file
  // of the same name. The stream is a temporary that closes at the end of its statement, so the
  // content is on disk before basic starts. Binary mode keeps the bytes exactly as given.
  std::string write(const std::string& name, const std::string& content) const {
    fs::create_directories((folder_ / name).parent_path());
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  // Runs basic in the folder to its end.
  Outcome run(const std::vector<std::string>& words, BeforeExec setup = nullptr) const {
    // Both streams go to files and not to pipes, so a child with much output cannot block on a
    // full pipe while this process sits in waitpid. The next run overwrites them, which is why
    // their text is copied into the Outcome.
    const std::string out = path(".out");
    const std::string err = path(".err");
    const pid_t pid = start_basic(folder_.string(), words, out, err, setup);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    // A child ended by a signal is told apart from one that exited by the shell's convention:
    // SIGKILL, signal 9, gives 137.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = read_file(out);
    o.err = read_file(err);
    return o;
  }

  fs::path folder_;
};

// Serves where the program itself does not matter; "hello" in the output is the sign that it ran.
const char* const kHello = "print \"hello\"\nprint newline\nend\n";

// ---- Usage errors ----

TEST_F(Mend, UsageErrorsExitTwoWithOneLineAndNoPauseWithoutCi) {
  write("p.bas", kHello);
  struct Case {
    std::vector<std::string> words;
    // The text the single error line has to contain. It is the option alone, so "-j3" and "-j 3"
    // are both looked up as "-j".
    const char* named;
  };
  // The words are wrong in different ways: an unknown option, options of the suite runner given to
  // a single run (-j, --jobs, --shard), and known options with values that cannot be used, such as
  // a job count of 0 or a variable named zz.
  const Case cases[] = {
      {{"--bogus", "p.bas"}, "--bogus"},
      {{"--fast", "-j", "3", "p.bas"}, "-j"},
      {{"--fast", "-j3", "p.bas"}, "-j"},
      {{"--fast", "--jobs=3", "p.bas"}, "--jobs"},
      {{"--fast", "--shard=1/2", "p.bas"}, "--shard"},
      {{"--test", "-j", "0"}, "-j"},
      {{"--test", "-j", "abc"}, "-j"},
      {{"--fast", "--for=forever", "p.bas"}, "--for"},
      {{"--fast", "--set=zz=1", "p.bas"}, "--set"},
      {{"--fast", "--set=a=x", "p.bas"}, "--set"},
      {{"--fast", "--warn=bogus", "p.bas"}, "--warn"},
      {{"--no-pause", "--format=xml", "p.bas"}, "--format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const Outcome o = run(c.words);
    EXPECT_EQ(o.status, 2);
    const std::vector<std::string> lines = lines_of(o.err);
    // An assertion and not an expectation, because lines[0] is read next; a failure here ends the
    // whole test, not just this case.
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    // Nothing ran and nothing waited for a key.
    EXPECT_EQ(o.out.find("Press any key"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("hello"), std::string::npos) << o.out;
  }
}

TEST_F(Mend, ABadWarnListNamesEveryWarning) {
  write("p.bas", kHello);
  // The second list mixes a valid word with an unknown one behind a minus sign, so names being
  // switched off have to be checked as well.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--check", "--warn=bogus", "p.bas"}, {"--ci", "--warn=all,-nope", "p.bas"}}) {
    const Outcome o = run(words);
    EXPECT_EQ(o.status, 2);
    ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
    for (const char* name : {"keyword-prefix", "stack-depth", "too-large", "no-way-out", "start-word"}) {
      EXPECT_NE(o.err.find(name), std::string::npos) << name << " in " << o.err;
    }
  }
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* name : {"keyword-prefix", "call-target", "lone-cr", "start-word"}) {
    // The space in front asks for the name as the start of a word, so it is not found as the tail
    // of a longer one.
    EXPECT_NE(help.out.find(" " + std::string(name)), std::string::npos) << name;
  }
}

// ---- The checker's reach ----

// Four IFs open where the subroutine is called, two more inside it: the
// device's IF stack holds five, so the second IF of the subroutine fails.
const char* const kDeepThroughCall =
    "let a = 1\nif a = 1\nif a = 1\nif a = 1\nif a = 1\ncall deep\nendif\nendif\nendif\nendif\nend\n"
    "sub deep\nif a = 1\nif a = 1\nprint \"in\"\nendif\nendif\nend sub\n";

TEST_F(Mend, CheckCountsOpenBlocksThroughCalls) {
  write("deep.bas", kDeepThroughCall);
  const Outcome o = run({"--check", "deep.bas"});
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
  EXPECT_EQ(o.err.rfind("deep.bas:14:1: warning: a sixth open IF", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("[stack-depth]"), std::string::npos) << o.err;
  // The run fails at that very line.
  const Outcome ran = run({"--fast", "--ci", "deep.bas"});
  EXPECT_EQ(ran.status, 3);
  EXPECT_NE(ran.err.find("deep.bas:14:1: error: "), std::string::npos) << ran.err;
  // Three open where it is called leave room for the two: no warning.
  std::string fits = kDeepThroughCall;
  // Nine characters are the innermost IF line with its newline; the call line after it stays. The
  // next replacement takes out the matching endif, six characters with its newline, so the blocks
  // still balance and the deepest point is three plus two, which is five.
  fits.replace(fits.find("if a = 1\ncall"), 9, "");
  fits.replace(fits.find("endif\nend\n"), 6, "");
  write("fits.bas", fits);
  const Outcome fine = run({"--check", "fits.bas"});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
}

TEST_F(Mend, AProgramTheDeviceCannotHoldIsAnErrorOfTheCheckButStillRuns) {
  std::string text;
  int lines = 0;
  // Each line is 14 characters, so the loop stops at 150 lines and exactly 2100 characters, past
  // the 2048 that the message names. The program then adds 1 to a 150 times, and the printed
  // 150.000000 shows that no line was cut off.
  for (; text.size() < 2100; lines++) text += "let a = a + 1\n";
  text += "print a\nprint newline\nend\n";
  write("big.bas", text);
  const Outcome o = run({"--check", "big.bas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("big.bas: error: the program has"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("at most 2048"), std::string::npos) << o.err;
  const Outcome ran = run({"--fast", "--ci", "big.bas"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find(std::to_string(lines) + ".000000"), std::string::npos) << ran.out;
}

TEST_F(Mend, WerrorStopsARunOrATestBeforeItStarts) {
  write("warned.bas", "let a = 1\nlet relay21 = 1\nend\n");  // unknown-name
  write("warned.scenario", "at end expect a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--werror", "warned.bas"});
  // The warning turns into status 2 before the program starts. In a suite, below, the same refusal
  // is one failed test, so the runner itself ends with 1.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("[unknown-name]"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--werror"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("Running program"), std::string::npos) << o.out;
  // Without --werror the same run goes on (and fails at run time).
  const Outcome plain = run({"--fast", "--ci", "warned.bas"});
  EXPECT_NE(plain.out.find("Running program"), std::string::npos);
  const Outcome suite = run({"--test", "--werror", "warned.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL warned.scenario: "), std::string::npos) << suite.out;
  EXPECT_NE(suite.out.find("--werror"), std::string::npos) << suite.out;
  const Outcome suite_plain = run({"--test", "warned.scenario"});
  // Only the missing mention of --werror is checked here, not the status, because this program
  // fails at run time in any case.
  EXPECT_EQ(suite_plain.out.find("--werror"), std::string::npos) << suite_plain.out;
}

// ---- Causes on standard error, and the scenario files ----

TEST_F(Mend, EveryStatusTwoUnderCiSaysWhyAndAByteOrderMarkIsSkipped) {
  write("p.bas", kHello);
  write("bom.scenario", "\xEF\xBB\xBFprogram p.bas\nat end expect output \"hello\"\n");
  const Outcome bom = run({"--fast", "--ci", "--scenario=bom.scenario"});
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_EQ(bom.err, "1 expectation, 1 passed, 0 failed\n");
  // A header's program that is not there: which file, and where.
  write("sub/far.scenario", "program nothere.bas\nat end expect a = 0\n");
  const Outcome far = run({"--fast", "--ci", "--scenario=sub/far.scenario"});
  EXPECT_EQ(far.status, 2);
  EXPECT_NE(far.err.find("sub/far.scenario: error: "), std::string::npos) << far.err;
  EXPECT_NE(far.err.find("sub/nothere.bas"), std::string::npos) << far.err;
  EXPECT_NE(far.err.find("the folder sub/"), std::string::npos) << far.err;
  // No program line and no program word.
  write("lonely.scenario", "at end expect a = 0\n");
  const Outcome lonely = run({"--fast", "--ci", "--scenario=lonely.scenario"});
  EXPECT_EQ(lonely.status, 2);
  EXPECT_NE(lonely.err.find("lonely.scenario: error: no program"), std::string::npos) << lonely.err;
  const Outcome suite = run({"--test", "lonely.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL lonely.scenario: lonely.scenario: error: no program"), std::string::npos) << suite.out;
  EXPECT_NE(suite.out.find("'lonely'"), std::string::npos) << suite.out;
  // Devices and folders as the program.
  for (const char* device : {"/dev/zero", "/dev/null", "."}) {
    SCOPED_TRACE(device);
    const Outcome o = run({"--fast", "--ci", "--for=1s", device});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("error: "), std::string::npos) << o.err;
  }
}

TEST_F(Mend, ImpossibleDatesInScenariosAreErrorsNamingTheLine) {
  write("p.bas", kHello);
  struct Case {
    const char* line;
    bool good;
  };
  const Case cases[] = {
      {"at 02/30/2026 00:00:00 expect a = 0", false},
      {"at 13/45/2026 00:00:00 expect a = 0", false},
      {"at 02/29/2027 00:00:00 expect a = 0", false},
      {"at 04/31/2026 00:00:00 expect a = 0", false},
      {"at 06/01/2026 24:00:00 expect a = 0", false},
      {"at 06/01/2026 12:60:00 expect a = 0", false},
      {"at 00/10/2026 00:00:00 expect a = 0", false},
      {"at 0s set clock = 02/30/2026 10:00:00", false},
      {"at 0s set date = 11/31/2026", false},
      {"at 0s set time = 23:59:60", false},
      {"at end expect date = 02/30/2026", false},
      {"at end expect time = 25:00:00", false},
      {"at 02/29/2028 00:00:00 expect a = 0", true},  // a leap year
      {"at 12/31/2026 23:59:59 expect a = 0", true},
      {"at 0s set clock = 02/28/2026 10:00:00", true},
      {"at end expect date = 02/29/2100", true},  // every fourth year, 2100 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("d.scenario", std::string("start 01/01/2026 00:00:00\nprogram p.bas\n") + c.line + "\n");
    const Outcome o = run({"--check", "d.scenario"});
    if (c.good) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(o.status, 1);
      ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
      EXPECT_EQ(o.err.rfind("d.scenario:3: error: ", 0), 0u) << o.err;
    }
  }
  write("s.scenario", "start 02/30/2026 10:00:00\nat end expect a = 0\n");
  const Outcome start = run({"--fast", "--ci", "--scenario=s.scenario", "p.bas"});
  // A bad date stops a run with status 2, while --check reports the same kind of error with status
  // 1.
  EXPECT_EQ(start.status, 2);
  EXPECT_NE(start.err.find("s.scenario:1: error: "), std::string::npos) << start.err;
}

TEST_F(Mend, CheckOfAScenarioChecksItsLanguageAndItsProgram) {
  write("pump.bas", kDeepThroughCall);
  write("pump_night.scenario", "at 1s expect a = 1\n");  // runs pump.bas, the program beside it
  const Outcome o = run({"--check", "pump_night.scenario"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("pump.bas:14:1: warning: "), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("MISSING"), std::string::npos) << o.err;  // not read as BASIC
  write("bad.scenario", "program pump.bas\nat 1s expect a ? 1\nat 2x set a = 1\n");
  const Outcome bad = run({"--check", "bad.scenario"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.scenario:2: error: "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("bad.scenario:3: error: "), std::string::npos) << bad.err;
  write("gone.scenario", "program gone.bas\nat 1s expect a = 1\n");
  const Outcome gone = run({"--check", "gone.scenario"});
  // A program that cannot be found gives 2, apart from the 1 for errors inside a scenario that was
  // read.
  EXPECT_EQ(gone.status, 2);
  EXPECT_NE(gone.err.find("gone.bas"), std::string::npos) << gone.err;
}

TEST_F(Mend, OutputExpectedByCount) {
  // Three beeps in the first pass, then a loop that prints nothing.
  write("beep.bas",
        "let a = 0\ndo\nif a < 3\nlet a = a + 1\nprint \"beep\"\nprint newline\nendif\nloop\nend\n");
  struct Case {
    const char* line;
    bool holds;
  };
  // A count is exact: with three beeps, both 2 and 4 fail. The text is matched inside words, so
  // "ee" is also seen three times. Without "within", everything printed since the start counts;
  // with it, only what comes from the given time on, so from 1s the count is 0 although three
  // beeps came before.
  const Case cases[] = {
      {"at end expect output \"beep\" 3 times", true},
      {"at end expect output \"beep\" 2 times", false},
      {"at end expect output \"beep\" 4 times", false},
      {"at end expect output \"ee\" 3 times", true},
      {"at end expect output \"beep\" 0 times", false},
      {"at end expect output \"boop\" 0 times", true},
      {"at 1s expect output \"beep\" 3 times", true},
      {"at 0s expect output \"beep\" 3 times within 1s", true},
      {"at 0s expect output \"beep\" 2 times within 1s", false},
      {"at 1s expect output \"beep\" 0 times within 1s", true},  // none come after the first pass
      {"at 1s expect output \"beep\" 1 time within 1s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write("beep.scenario", std::string("program beep.bas\nfor 3s\n") + c.line + "\n");
    const Outcome o = run({"--fast", "--ci", "--scenario=beep.scenario"});
    EXPECT_EQ(o.status, c.holds ? 0 : 1) << o.err;
    if (!c.holds) {
      EXPECT_NE(o.err.find("beep.scenario:3: expectation failed: output "), std::string::npos) << o.err;
    }
  }
  write("two.scenario", "program beep.bas\nfor 3s\nat end expect output \"beep\" 2 times\n");
  const Outcome two = run({"--fast", "--ci", "--scenario=two.scenario"});
  // The failure has to tell the count that was seen, not just the one that was asked for.
  EXPECT_NE(two.err.find("output \"beep\" 2 times (seen 3 times) at "), std::string::npos) << two.err;
  for (const char* bad : {"at end expect output \"beep\" three times", "at end expect output \"beep\" 3",
                          "at end expect no output \"beep\" 3 times", "from 0s to 1s expect output \"beep\" 1 times"}) {
    SCOPED_TRACE(bad);
    write("bad.scenario", std::string("program beep.bas\n") + bad + "\n");
    const Outcome o = run({"--fast", "--ci", "--scenario=bad.scenario"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("bad.scenario:2: error: "), std::string::npos) << o.err;
  }
}

// ---- The suite runner's processes ----

// The pids whose parent is parent, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Entries of /proc made up of digits alone are processes; the others are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path().string() + "/stat");
    // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the fields are read from after the last one. "4711 (basic) S 4700" gives state S and
    // parent 4700.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // Zombies have already ended and are left out. Only direct children are found, not their
    // children.
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z') {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// A zombie counts as ended. The tests are children of the runner, not of this process, so waitpid
// cannot be used on them, and a signal 0 probe would still succeed on a zombie nobody has reaped
// yet. The state letter stands two characters after the parenthesis.
bool alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat[close + 2] != 'Z';
}

// Waits up to seconds for pid to end; its wait status, or -1.
int wait_at_most(pid_t pid, double seconds) {
  // One look every 10 ms makes 100 a second, so 20 seconds are 2000 looks. A process found ended
  // is reaped by this call and may not be waited for again; one that outlasts the time is left
  // running.
  for (int i = 0; i < static_cast<int>(seconds * 100); i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  return -1;
}

// A suite of two tests that run for a long time (a simulated month of an
// endless loop each), with the runner's temporary parts in tmp/.
class MendSignals : public Mend {
 protected:
  void SetUp() override {
    // The base comes first because it makes the folder the rest is written into.
    Mend::SetUp();
    write("spin.bas", "do\nlet a = a + 1\nloop\nend\n");
    write("spin_one.scenario", "for 720h\nat end expect a > 0\n");
    write("spin_two.scenario", "for 720h\nat end expect a > 0\n");
    fs::create_directories(path("tmp"));
    // Set in this process and passed on through fork and execv to the runner; TearDown takes it
    // away again so that later tests do not inherit it.
    setenv("TMPDIR", path("tmp").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    for (pid_t pid : stray_) {
      // Reached with live tests when an assertion failed early; they would otherwise spin on after
      // the folder is removed.
      if (alive(pid)) kill(pid, SIGKILL);
    }
    Mend::TearDown();
  }

  // Starts the runner and waits until both tests run; their pids.
  pid_t start_suite(std::vector<pid_t>& tests) {
    const pid_t runner = start_basic(folder_.string(), {"--test", "-j", "2", "--junit=report.xml", "--coverage=c.info", "."},
                                     path(".out"), path(".err"));
    // Waits up to 10 seconds. tests has to be empty on entry, since the loop does not look at all
    // once it holds two. On a timeout fewer than two come back, so callers check the size before
    // going on.
    for (int i = 0; i < 1000 && tests.size() < 2; i++) {
      usleep(10000);
      tests = children_of(runner);
    }
    // Noted before returning, so the tests are cleaned up even if the caller's next assertion
    // fails.
    stray_.insert(stray_.end(), tests.begin(), tests.end());
    return runner;
  }

  // Anything in tmp/ counts, but in the main folder only names containing ".test-", since the
  // programs, scenarios and captured output there are meant to stay.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path("tmp"))) names.push_back(entry.path().filename());
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename().string().find(".test-") != std::string::npos) names.push_back(entry.path().filename());
    }
    return names;
  }

  std::vector<pid_t> stray_;
};

TEST_F(MendSignals, ASignalToTheRunnerEndsItsTestsAndRemovesTheirParts) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    std::vector<pid_t> tests;
    const pid_t runner = start_suite(tests);
    ASSERT_EQ(tests.size(), 2u);
    usleep(100000);
    kill(runner, signal_number);
    const int status = wait_at_most(runner, 20);
    ASSERT_NE(status, -1) << "the runner did not end";
    // The runner has to die of the signal itself, not exit with a number, so that whoever started
    // it can see the real cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // Checked at once, without a grace period: the runner has to see its tests ended before it
    // ends itself.
    for (pid_t test : tests) EXPECT_FALSE(alive(test)) << "test " << test << " outlived the runner";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(MendSignals, TestsDieWithARunnerKilledOutright) {
  std::vector<pid_t> tests;
  const pid_t runner = start_suite(tests);
  ASSERT_EQ(tests.size(), 2u);
  kill(runner, SIGKILL);
  ASSERT_NE(wait_at_most(runner, 5), -1);
  for (pid_t test : tests) {
    bool ended = false;
    // SIGKILL cannot be caught, so the runner has no chance to stop its tests. They get up to 5
    // seconds, 500 looks of 10 ms, to end without it, and leftover files are not checked here.
    for (int i = 0; i < 500 && !ended; i++) {
      ended = !alive(test);
      if (!ended) usleep(10000);
    }
    EXPECT_TRUE(ended) << "test " << test << " outlived the runner";
  }
}

void low_file_limit() {
  // Sets the soft and the hard limit alike, so an unprivileged basic cannot raise it again.
  rlimit limit{48, 48};
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(Mend, ManyJobsUnderALowOpenFileLimitRunEveryTest) {
  write("quick.bas", kHello);
  for (int i = 0; i < 40; i++) write("quick_" + std::to_string(i) + ".scenario", "at end expect output \"hello\"\n");
  // Forty jobs are asked for with only 48 descriptors. The runner has to lower the number and say
  // so, and still run all forty tests; the number it settles on is not fixed here.
  const Outcome o = run({"--test", "-j", "40", "."}, low_file_limit);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("40 passed, 0 failed"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("40 tests at once lowered to "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("the open-file limit is 48"), std::string::npos) << o.err;
}

// ---- The cause of an error, where a CI job shows it ----

// The error element of the only testcase of a JUnit report: its message
// attribute and its text.
std::pair<std::string, std::string> junit_error(const std::string& xml) {
  const size_t open = xml.find("<error ");
  if (open == std::string::npos) return {"", ""};
  // Nine is the length of the attribute's name, equals sign and opening quote. The tag is taken to
  // end at the first closing angle bracket, so a message holding a bare one would be cut wrongly;
  // entities are returned as written. An element without a closing tag gives an empty text.
  const size_t message = xml.find("message=\"", open) + 9;
  const size_t message_end = xml.find('"', message);
  const size_t text = xml.find('>', open) + 1;
  const size_t text_end = xml.find("</error>", text);
  return {xml.substr(message, message_end - message),
          text_end == std::string::npos ? "" : xml.substr(text, text_end - text)};
}

TEST_F(Mend, TheRealCauseReachesTheJunitErrorAndTheFailLine) {
  write("rte.bas", "let a = 1\ncall nothere\nend\nsub there\nend sub\n");
  write("rte.scenario", "program rte.bas\nat 1s expect a = 1\n");
  write("typo.scenario", "program rte.bas\nat 1s expct a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--junit=rte.xml", "--scenario=rte.scenario"});
  EXPECT_EQ(o.status, 3);
  const auto [message, text] = junit_error(read_file(path("rte.xml")));
  EXPECT_EQ(message.rfind("rte.bas:2:1: error: SUBROUTINE NOT FOUND", 0), 0u) << message;
  EXPECT_NE(text.find("rte.bas:2:1: error: SUBROUTINE NOT FOUND"), std::string::npos) << text;
  EXPECT_NE(text.find("status 3"), std::string::npos) << text;
  const Outcome typo = run({"--fast", "--ci", "--junit=typo.xml", "--scenario=typo.scenario"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(junit_error(read_file(path("typo.xml"))).first.rfind("typo.scenario:2: error: ", 0), 0u)
      << read_file(path("typo.xml"));
  // The suite: the FAIL line and the report made from the tests' parts.
  const Outcome suite = run({"--test", "--junit=suite.xml", "rte.scenario", "typo.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL rte.scenario: run-time error (status 3): rte.bas:2:1: error: SUBROUTINE NOT FOUND"),
            std::string::npos)
      << suite.out;
  EXPECT_NE(suite.out.find("FAIL typo.scenario: typo.scenario:2: error: "), std::string::npos) << suite.out;
  // The suite's report has to carry the same cause as the single run's, though it is put together
  // from what the separate tests left.
  EXPECT_NE(read_file(path("suite.xml")).find("message=\"rte.bas:2:1: error: SUBROUTINE NOT FOUND"), std::string::npos);
}

TEST_F(Mend, GithubFormatCoversFailedExpectationsAndTheSuite) {
  write("p.bas", kHello);
  write("p.scenario", "at end expect output \"goodbye\"\nat 1h expect a = 1\n");
  const Outcome o = run({"--fast", "--ci", "--format=github", "--scenario=p.scenario", "p.bas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("::error file=p.scenario,line=1,title=expectation failed::output \"goodbye\""), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("::error file=p.scenario,line=2,title=expectation not reached::a = 1"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("p.scenario:1: expectation failed"), std::string::npos) << o.err;
  const Outcome suite = run({"--test", "--format=github", "p.scenario"});
  EXPECT_EQ(suite.status, 1);
  EXPECT_NE(suite.out.find("FAIL p.scenario: p.scenario:1: expectation failed: output \"goodbye\""), std::string::npos)
      << suite.out;
  EXPECT_NE(suite.out.find("\n::error file=p.scenario,line=1,title=expectation failed::output \"goodbye\""),
            std::string::npos)
      << suite.out;
  // Without it, no annotation.
  EXPECT_EQ(run({"--test", "p.scenario"}).out.find("::error"), std::string::npos);
}

TEST_F(Mend, GithubFormatCoversAFailedPropertyOfASingleRun) {
  write("p.bas", kHello);
  write("p.scenario", "for 1s\nnever a = 0\n");
  const Outcome o = run({"--fast", "--ci", "--format=github", "--scenario=p.scenario", "p.bas"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("::error file=p.scenario,line=2,title=property failed::never a = 0 at "), std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("p.scenario:2: property failed"), std::string::npos) << o.err;
  // Without it, the line as the checker writes one.
  const Outcome plain = run({"--fast", "--ci", "--scenario=p.scenario", "p.bas"});
  EXPECT_NE(plain.err.find("p.scenario:2: property failed: never a = 0 at "), std::string::npos) << plain.err;
}

TEST_F(Mend, AnUnwritableRecordIsRefusedBeforeTheRun) {
  write("p.bas", kHello);
  fs::create_directories(path("folder"));
  // Three paths lie in a folder that does not exist, and the coverage path is itself a folder, so
  // neither kind can be opened for writing.
  for (const char* option : {"--junit=nowhere/r.xml", "--vcd=nowhere/r.vcd", "--coverage=folder", "--events=nowhere/e"}) {
    SCOPED_TRACE(option);
    const Outcome o = run({"--fast", "--ci", option, "p.bas"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out.find("Running program"), std::string::npos) << o.out;
    ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
    // Cuts the option at its equals sign, so "--junit=nowhere/r.xml" is looked for as "--junit".
    EXPECT_NE(o.err.find(std::string(option).substr(0, std::string(option).find('='))), std::string::npos) << o.err;
  }
  const Outcome suite = run({"--test", "--junit=nowhere/r.xml", "."});
  EXPECT_EQ(suite.status, 2);
  // Empty output shows that the suite was refused before its first test.
  EXPECT_EQ(suite.out, "");
}

}  // namespace
