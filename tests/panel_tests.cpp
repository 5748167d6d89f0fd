// The panel (--panel) for real: the built basic runs in a tmux pane, keys
// are sent with send-keys and the screen is read with capture-pane. Each
// case runs in a shell with job control inside the pane, which captures
// the terminal's modes with `stty -g` before and after basic: whatever way
// the run ends, they must be equal. Every wait for the screen has a
// generous deadline; no case depends on how fast the machine is.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "helpers.h"

namespace {

using testing_support::read_file;
using testing_support::now_ms;

constexpr const char* kBasic = BASIC_PATH;
constexpr int kTimeoutMs = 15000;

// Runs a command (no shell) and returns its standard output.
std::string run(const std::vector<std::string>& words) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

// The screen's rows: every line, an empty last one after a last line feed
// included.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What the screen must show: a line that begins with `begins` and holds
// `holds` (either may be empty).
struct Expect {
  const char* begins;
  const char* holds;
};

bool shows(const std::string& screen, const Expect& e) {
  for (const std::string& line : rows_of(screen)) {
    if (line.rfind(e.begins, 0) == 0 && line.find(e.holds) != std::string::npos) return true;
  }
  return false;
}

void PrintTo(const Expect& e, std::ostream* os) { *os << "line '" << e.begins << "...' with '" << e.holds << "'"; }

// One basic in one tmux pane, on a server of its own.
class PanelTest : public ::testing::Test {
 protected:
  std::string socket;
  char dir[32] = "/tmp/panel_tests.XXXXXX";
  bool dir_made = false;

  std::vector<std::string> tmux(std::vector<std::string> words) {
    words.insert(words.begin(), {"tmux", "-L", socket, "-f", "/dev/null"});
    return words;
  }

  bool put(const char* name, const std::string& text) {
    FILE* file = fopen((std::string(dir) + "/" + name).c_str(), "w");
    if (file == nullptr) return false;
    const bool written = fputs(text.c_str(), file) >= 0;
    return fclose(file) == 0 && written;
  }

  std::string file(const char* name) const { return read_file(std::string(dir) + "/" + name); }

  // Starts a pane of cols x rows whose shell runs `body` between the two
  // captures of the modes; "$B" is the built basic. The program is
  // prog.bas. The pane stays after the shell's DONE.
  bool start(const std::string& program, const std::string& body, int cols = 110, int rows = 34) {
    dir_made = mkdtemp(dir) != nullptr;
    if (!dir_made) return false;
    socket = std::string("panel_tests_") + std::to_string(getpid()) + "_" + (strrchr(dir, '.') + 1);
    if (!put("prog.bas", program)) return false;
    const std::string script = std::string("cd '") + dir + "' || exit 1; B='" + kBasic +
                               "'; trap : INT; set -m; stty -g > before; " + body +
                               "; stty -g > after; echo DONE; exec sleep 600\n";
    if (!put("run.sh", script)) return false;
    run(tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y", std::to_string(rows), "sh",
              std::string(dir) + "/run.sh"}));
    return !screen().empty();
  }

  std::string screen() { return run(tmux({"capture-pane", "-p", "-t", "t"})); }
  // The pane with its history, wrapped lines joined.
  std::string history() { return run(tmux({"capture-pane", "-p", "-J", "-S", "-2000", "-t", "t"})); }

  // Waits until the screen shows e; the last screen read in seen.
  bool wait_for(const Expect& e, std::string& seen) {
    const int64_t deadline = now_ms() + kTimeoutMs;
    for (;;) {
      seen = screen();
      if (shows(seen, e)) return true;
      if (now_ms() > deadline) return false;
      usleep(20000);
    }
  }

  // Keys by tmux's names (Down, Space, Enter, Escape, C-c); a word that
  // begins with '=' is sent as the text after it.
  void send(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      if (!key.empty() && key[0] == '=') {
        run(tmux({"send-keys", "-t", "t", "-l", key.substr(1)}));
      } else {
        run(tmux({"send-keys", "-t", "t", key}));
      }
    }
  }

  // The shell's DONE: basic has ended and the modes are captured.
  bool finish(std::string& seen) { return wait_for({"DONE", ""}, seen); }

  void expect_modes_restored() const {
    EXPECT_FALSE(file("before").empty());
    EXPECT_EQ(file("after"), file("before"));
  }

  void TearDown() override {
    if (!socket.empty()) run(tmux({"kill-server"}));
    if (!dir_made) return;
    if (DIR* listing = opendir(dir)) {
      while (const struct dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
          unlink((std::string(dir) + "/" + entry->d_name).c_str());
        }
      }
      closedir(listing);
    }
    rmdir(dir);
  }
};

// The shell's report of basic's status. The line before it is there for
// the ESC that a run ended by ESC echoes: the terminal takes the next
// character with it.
constexpr const char* kStatus = "; s=$?; echo x; echo STATUS $s";

// The panel is up and prog.bas runs or has stopped.
constexpr Expect kPanelUp = {" prog.bas | ", " steps"};

// relay1 follows input1; relay2 is on while temp1 is above 20.
constexpr const char* kFollow =
    "do\n"
    "let relay1 = input1\n"
    "if temp1 > 20\n"
    "let relay2 = 1\n"
    "else\n"
    "let relay2 = 0\n"
    "endif\n"
    "loop\n"
    "end\n";

// Four lines that each set one letter.
constexpr const char* kLetters =
    "let a = 1\n"
    "let b = 2\n"
    "let c = 3\n"
    "let d = 4\n"
    "end\n";

// An IF block between two lines.
constexpr const char* kBlock =
    "let a = 1\n"
    "if a = 1\n"
    "let b = 2\n"
    "let c = 3\n"
    "endif\n"
    "let d = 4\n"
    "end\n";

constexpr const char* kCounting =
    "do\n"
    "let a = a + 1\n"
    "loop\n"
    "end\n";

// Keys sent, then what the screen must show.
struct Stage {
  std::vector<std::string> keys;
  std::vector<Expect> expects;
};

struct DriveCase {
  const char* name;
  const char* program;
  const char* options;
  std::vector<Stage> stages;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

// The cursor starts on relay1; Down goes to rmt_relay1, input1, temp1.
const DriveCase kDriveCases[] = {
    {"SpaceOnTheInputTurnsTheRelayLampOn", kFollow, "", {
         {{}, {{"relay   .  .", ""}, {"input   .", ""}}},
         {{"Down", "Down", "Space"}, {{"input   #", ""}, {"relay   #  .", ""}, {" input1 = 1", "set input1 = 1"}}},
         {{"Space"}, {{"input   .", ""}, {"relay   .  .", ""}}},
     }},
    {"PlusAndMinusStepATemperature", kFollow, "", {
         {{"Down", "Down", "Down", "+", "+", "+", "-"}, {{" temp1 = 2", "set temp1 = 2"}, {"temp          2", ""}}},
         {{"Up", "Down", "S-Up", "S-Up"}, {{" temp1 = 22", ""}, {"relay   .  #", ""}}},
     }},
    {"DigitsAndEnterSetAValue", kFollow, "", {
         {{"Down", "Down", "Down", "=25"}, {{" temp1 := 25_", ""}}},
         {{"Enter"}, {{" temp1 = 25", "set temp1 = 25"}, {"relay   .  #", ""}}},
         {{"=19.5", "Enter"}, {{" temp1 = 19.5", ""}, {"relay   .  .", ""}}},
     }},
    // '-' while a value is typed turns its sign; :set takes a negative value.
    {"NegativeValuesByKeyAndCommand", kFollow, "", {
         {{"Down", "Down", "Down", "=5", "-"}, {{" temp1 := -5_", ""}}},
         {{"Enter"}, {{" temp1 = -5", "set temp1 = -5"}, {"temp         -5", ""}}},
         {{"=2.5", "-", "-", "-", "Enter"}, {{" temp1 = -2.5", ""}}},
         {{":", "=set temp1 = -7.25", "Enter"}, {{" temp1 = -7.25", ""}}},
     }},
    {"CommandLineSetsAPoint", kFollow, "", {
         {{":", "=set input1 = 1"}, {{":set input1 = 1_", ""}}},
         {{"Enter"}, {{"relay   #", ""}, {"input   #", ""}}},
         {{":", "=set ana3 = 7.5", "Enter"}, {{"ana           0        0      7.5", ""}}},
         {{":", "=set nothing9 = 1", "Enter"}, {{" relay1 = 1", "unknown name 'nothing9'"}}},
     }},
    {"SpeedKeyAndCommand", kCounting, "", {
         {{}, {{" prog.bas | ", "| real time | running"}}},
         {{"f"}, {{" prog.bas | ", "| x10 | running"}}},
         {{"f"}, {{" prog.bas | ", "| x100 | running"}}},
         {{"f"}, {{" prog.bas | ", "| as fast as possible | running"}}},
         {{"f"}, {{" prog.bas | ", "| real time | running"}}},
         {{":", "=speed \xc3\x97" "100", "Enter"}, {{" prog.bas | ", "| x100 | running"}}},
     }},
    {"SetOptionsAreOnThePanel", kFollow, "--set=input1=1 --set=temp1=21.5", {
         {{}, {{"relay   #  #", ""}, {"input   #", ""}, {"temp       21.5", ""}}},
     }},
    {"FastStartsAsFastAsPossible", kCounting, "--fast", {
         {{}, {{" prog.bas | ", "| as fast as possible | running"}}},
     }},
    // A breakpoint stops before its line; a step runs exactly one line.
    {"BreakpointStopsBeforeItsLineAndStepRunsOneLine", kLetters, "--break=2", {
         {{}, {{" prog.bas | ", "| paused: breakpoint at line 2 | line 2 | 1 steps"},
               {"a-j           1        0        0        0", ""},
               {">*   2 let b = 2", ""}}},
         {{"s"}, {{" prog.bas | ", "| paused after a step | line 3 | 2 steps"},
                  {"a-j           1        2        0        0", ""},
                  {">    3 let c = 3", ""}}},
         {{":", "=step", "Enter"}, {{" prog.bas | ", "| line 4 | 3 steps"},
                                    {"a-j           1        2        3        0", ""}}},
     }},
    // Line 3 lies in a branch not taken: passed over, it does not stop.
    {"ABreakpointInABranchNotTakenWaits", "let a = 1\nif a = 2\nlet b = 2\nendif\nlet c = 3\nend\n",
     "--break=3 --break=5", {
         {{}, {{" prog.bas | ", "| paused: breakpoint at line 5 | line 5 | 4 steps"}}},
     }},
    // The lines of a branch not taken are marked as passed over, not as
    // about to run.
    {"LinesOfABranchNotTakenAreMarkedSkipped", "let a = 1\nif a = 2\nlet b = 2\nlet c = 3\nendif\nlet d = 4\nend\n",
     "--break=2", {
         {{}, {{" prog.bas | ", "| paused: breakpoint at line 2 | line 2 | 1 steps"}, {">*   2 if a = 2", ""}}},
         {{"s"}, {{" prog.bas | ", "| line 3 (skipped) | 2 steps"}, {"-    3 let b = 2", ""}}},
         {{"s", "s"}, {{" prog.bas | ", "| line 5 | 4 steps"}, {">    5 endif", ""}}},
         {{"s"}, {{" prog.bas | ", "| line 6 | 5 steps"}, {">    6 let d = 4", ""}}},
     }},
    // Step keys typed at once are each a step: one that comes while
    // the step before runs waits for its stop, and is not taken for a pause.
    {"StepKeysPressedTogetherEachStep", "let a = 1\nif a = 2\nlet b = 2\nlet c = 3\nendif\nlet d = 4\nend\n",
     "--break=2", {
         {{}, {{" prog.bas | ", "| paused: breakpoint at line 2 | line 2 | 1 steps"}}},
         {{"=ssss"}, {{" prog.bas | ", "| paused after a step | line 6 | 5 steps"}}},
     }},
    {"NextRunsAWholeBlock", kBlock, "--break=2", {
         {{}, {{" prog.bas | ", "| paused: breakpoint at line 2 | line 2 | 1 steps"}}},
         {{"n"}, {{" prog.bas | ", "| paused after next | line 6 | 5 steps"},
                  {"a-j           1        2        3        0", ""}}},
     }},
    {"BreakpointKeyAndContinue", kCounting, "", {
         {{"p"}, {{" prog.bas | ", "| paused | line"}}},
         {{":", "=break 2", "Enter", "p"}, {{" prog.bas | ", "| paused: breakpoint at line 2 | line 2"},
                                           {">*   2 let a = a + 1", ""}}},
         {{"b", "p"}, {{" prog.bas | ", "| running"}, {" ", "no breakpoint at line 2"}}},
     }},
    {"BreakWhenStopsWhenItBecomesTrue", kCounting, "'--break-when=a >= 100'", {
         {{}, {{" prog.bas | ", "| paused: a >= 100 |"}, {"a-j         100        0", ""}}},
         // It still holds, and stops the run again only once it has not.
         {{":", "=continue", "Enter"}, {{" prog.bas | ", "| running"}}},
     }},
};

class PanelDrive : public PanelTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(PanelDrive, ShowsWhatTheKeysDo) {
  const DriveCase& c = GetParam();
  ASSERT_TRUE(start(c.program, std::string("\"$B\" --panel --no-pause ") + c.options + " prog.bas" + kStatus));
  std::string seen;
  ASSERT_TRUE(wait_for(kPanelUp, seen)) << seen;
  for (const Stage& stage : c.stages) {
    send(stage.keys);
    for (const Expect& e : stage.expects) {
      ASSERT_TRUE(wait_for(e, seen)) << ::testing::PrintToString(e) << "\n" << seen;
    }
  }
  send({"q"});
  ASSERT_TRUE(finish(seen)) << seen;
  EXPECT_TRUE(shows(seen, {"STATUS 0", ""})) << seen;
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelDrive, ::testing::ValuesIn(kDriveCases),
                         [](const ::testing::TestParamInfo<DriveCase>& p) { return std::string(p.param.name); });

// The ways out: keys typed once the panel is up (and, where the run ends
// by itself with the pauses on, the keys of the two pauses) or a signal;
// the status the shell sees; what the normal screen shows afterwards.
struct WayOut {
  const char* name;
  const char* program;
  const char* options;
  std::vector<std::string> keys;
  int signal;
  int status;
  std::vector<Expect> after;
};

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

constexpr const char* kPrints = "print \"one\"\nprint\nprint \"two\"\nprint\ndo\nloop\nend\n";
constexpr const char* kPrintsAndEnds = "print \"one\"\nprint\nprint \"two\"\nprint\nend\n";

const WayOut kWaysOut[] = {
    {"Q", kPrints, "--no-pause", {"q"}, 0, 0, {{"one", ""}, {"two", ""}}},
    {"Esc", kPrints, "--no-pause", {"Escape"}, 0, 0, {{"one", ""}, {"two", ""}}},
    {"QuitCommand", kPrints, "--no-pause", {":", "=quit", "Enter"}, 0, 0, {{"one", ""}}},
    {"EndWithoutPause", kPrintsAndEnds, "--no-pause", {}, 0, 0, {{"one", ""}, {"two", ""}}},
    {"RunTimeError", "print \"one\"\nprint\nlet a < 5\nend\n", "--no-pause", {}, 0, 0,
     {{"one", ""}, {"ERROR: ", ""}, {"   let a < 5", ""}}},
    // What went to standard error while the panel was up follows the output.
    // The stamps are real time, which a loaded machine stretches: the lines
    // are matched from the stamp's end.
    {"TraceFollowsTheOutput", kPrintsAndEnds, "--no-pause --trace", {}, 0, 0,
     {{"one", ""}, {"[+", "] 1: print \"one\""}, {"[+", "] 5: end"}}},
    // A signal leaves the output printed so far on the normal screen.
    {"CtrlC", kPrints, "--no-pause", {"C-c"}, 0, 128 + SIGINT, {{"one", ""}, {"two", ""}}},
    {"Sigterm", kPrints, "--no-pause", {}, SIGTERM, 128 + SIGTERM, {{"one", ""}, {"two", ""}}},
    {"Sighup", kPrints, "--no-pause", {}, SIGHUP, 128 + SIGHUP, {{"one", ""}, {"two", ""}}},
};

class PanelWayOut : public PanelTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(PanelWayOut, LeavesTheTerminalAsFound) {
  const WayOut& w = GetParam();
  ASSERT_TRUE(start(w.program, std::string("sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' \"$B\" --panel ") + w.options +
                                   " prog.bas" + kStatus));
  std::string seen;
  if (!w.keys.empty() || w.signal != 0) {
    ASSERT_TRUE(wait_for(kPanelUp, seen)) << seen;
    // The program has printed: "two" in the output pane (the program pane
    // has it in quotes).
    ASSERT_TRUE(wait_for({"", " two"}, seen)) << seen;
  }
  send(w.keys);
  if (w.signal != 0) {
    const pid_t pid = atoi(file("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, w.signal), 0);
  }
  ASSERT_TRUE(finish(seen)) << seen;
  EXPECT_TRUE(shows(seen, {("STATUS " + std::to_string(w.status)).c_str(), ""})) << seen;
  // The normal screen is back: the banner, no panel.
  const std::string all = history();
  EXPECT_TRUE(shows(all, {"Press ESC to quit.", ""})) << all;
  EXPECT_FALSE(shows(seen, kPanelUp)) << seen;
  for (const Expect& e : w.after) EXPECT_TRUE(shows(all, e)) << ::testing::PrintToString(e) << "\n" << all;
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelWayOut, ::testing::ValuesIn(kWaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& p) { return std::string(p.param.name); });

// Ctrl-S stops the terminal's output (XOFF): the panel draws nothing then
// but goes on reading keys, so that q, Ctrl-C or the key that closes an
// ended run ends it, the output flowing again and the modes as found. A
// key "!resize" resizes the pane, "!term" sends basic SIGTERM; the pauses between keys only give the
// panel time to run while its output is stopped.
struct Stopped {
  const char* name;
  const char* program;
  const char* options;
  std::vector<std::string> keys;  // after Ctrl-S
  int status;
};

void PrintTo(const Stopped& c, std::ostream* os) { *os << c.name; }

constexpr const char* kTicks =
    "do\n"
    "print \"tick\"\n"
    "print\n"
    "let a = a + 1\n"
    "loop\n"
    "end\n";

const Stopped kStoppedCases[] = {
    {"QuitEndsIt", kTicks, "--no-pause", {"p", "q"}, 0},
    {"EscapeEndsIt", kTicks, "--no-pause", {"Escape"}, 0},
    {"CtrlCEndsIt", kTicks, "--no-pause", {"C-c"}, 128 + SIGINT},
    {"SigtermEndsIt", kTicks, "--no-pause", {"!term"}, 128 + SIGTERM},
    {"AResizeMeanwhileThenQuit", kTicks, "--no-pause", {"!resize", "Down", "q"}, 0},
    // Then the usual pause, at its own key.
    {"AKeyClosesAnEndedRun", "print \"tick\"\nprint\nend\n", "", {"=x", "=y"}, 0},
};

class PanelOutputStopped : public PanelTest, public ::testing::WithParamInterface<Stopped> {};

TEST_P(PanelOutputStopped, KeysAreAnsweredAndTheEndLeavesTheTerminalAsFound) {
  const Stopped& c = GetParam();
  ASSERT_TRUE(start(c.program, std::string("sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' \"$B\" --panel ") + c.options +
                                   " prog.bas" + kStatus));
  std::string seen;
  ASSERT_TRUE(wait_for({"", " tick"}, seen)) << seen;  // in the output pane
  send({"C-s"});
  for (const std::string& key : c.keys) {
    usleep(300000);
    if (key == "!resize") {
      run(tmux({"resize-window", "-t", "t", "-x", "90", "-y", "30"}));
    } else if (key == "!term") {
      const pid_t pid = atoi(file("pid").c_str());
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, SIGTERM), 0);
    } else {
      send({key});
    }
  }
  ASSERT_TRUE(finish(seen)) << seen;
  EXPECT_TRUE(shows(seen, {("STATUS " + std::to_string(c.status)).c_str(), ""})) << seen;
  const std::string all = history();
  EXPECT_TRUE(shows(all, {"Press ESC to quit.", ""})) << all;
  EXPECT_TRUE(shows(all, {"tick", ""})) << all;
  EXPECT_FALSE(shows(seen, kPanelUp)) << seen;
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelOutputStopped, ::testing::ValuesIn(kStoppedCases),
                         [](const ::testing::TestParamInfo<Stopped>& p) { return std::string(p.param.name); });

// With the pauses on, a run that ends by itself shows how it ended until
// a key closes the panel; then the whole output is printed, in order and
// once, and the usual pause follows.
TEST_F(PanelTest, OutputIsPrintedOnceInOrderAfterThePanelCloses) {
  ASSERT_TRUE(start(kPrintsAndEnds, std::string("\"$B\" --panel prog.bas") + kStatus));
  std::string seen;
  ASSERT_TRUE(wait_for({" prog.bas | ", "| ended: END - press a key to close the panel |"}, seen)) << seen;
  EXPECT_TRUE(shows(seen, {"", " one"})) << seen;  // in the output pane (the program has it in quotes)
  send({"x"});
  ASSERT_TRUE(wait_for({"Press any key to continue . . .", ""}, seen)) << seen;
  send({"y"});
  ASSERT_TRUE(finish(seen)) << seen;
  const std::string all = history();
  const size_t started = all.find("Press ESC to quit.");
  const size_t one = all.find("one", started);
  const size_t two = all.find("two", one);
  const size_t pause = all.find("Press any key to continue", two);
  ASSERT_NE(started, std::string::npos) << all;
  ASSERT_NE(one, std::string::npos) << all;
  ASSERT_NE(two, std::string::npos) << all;
  ASSERT_NE(pause, std::string::npos) << all;
  EXPECT_EQ(all.find("one", one + 1), std::string::npos) << all;
  EXPECT_TRUE(shows(all, {"STATUS 0", ""})) << all;
  expect_modes_restored();
}

// The scenario's expectations stand at the top of the output pane: each
// pending until its moment, then passed or failed as the run settles it,
// the failed ones first.
TEST_F(PanelTest, ExpectationsShowTheirStatesAsTheRunGoes) {
  const std::string scenario =
      "at 1s set input1 = 1\\nat 2s expect relay1 = 1\\nat 3s expect relay2 = 1\\nat 1h expect relay1 = 0\\n";
  ASSERT_TRUE(start(kFollow, "printf '" + scenario + "' > t.scenario; \"$B\" --panel --no-pause --scenario=t.scenario prog.bas" +
                                 kStatus));
  std::string seen;
  ASSERT_TRUE(wait_for({"", "-- expectations: 0 passed, 0 failed, 3 pending --"}, seen)) << seen;
  EXPECT_TRUE(shows(seen, {"", "pending t.scenario:2 relay1 = 1"})) << seen;
  ASSERT_TRUE(wait_for({"", "-- expectations: 1 passed, 1 failed, 1 pending --"}, seen)) << seen;
  EXPECT_TRUE(shows(seen, {"", "PASSED  t.scenario:2 relay1 = 1"})) << seen;
  EXPECT_TRUE(shows(seen, {"", "FAILED  t.scenario:3 relay2 = 1"})) << seen;
  EXPECT_TRUE(shows(seen, {"", "pending t.scenario:4 relay1 = 0"})) << seen;
  const size_t failed = seen.find("FAILED  t.scenario:3");
  EXPECT_LT(failed, seen.find("pending t.scenario:4")) << seen;
  EXPECT_LT(seen.find("pending t.scenario:4"), seen.find("PASSED  t.scenario:2")) << seen;
  send({"q"});
  ASSERT_TRUE(finish(seen)) << seen;
  expect_modes_restored();
}

// A terminal smaller than the panel says so and shows what fits; a resize
// redraws the whole panel.
TEST_F(PanelTest, SmallTerminalSaysSoAndResizeRedraws) {
  ASSERT_TRUE(start(kCounting, std::string("\"$B\" --panel --no-pause prog.bas") + kStatus, 80, 24));
  std::string seen;
  ASSERT_TRUE(wait_for({"terminal 80x24 is smaller than the panel's 106x28: showing what fits", ""}, seen)) << seen;
  EXPECT_TRUE(shows(seen, {"relay   .  .", ""})) << seen;
  run(tmux({"resize-window", "-t", "t", "-x", "120", "-y", "36"}));
  ASSERT_TRUE(wait_for({"arrows Space + - 0-9 Enter: points | p pause", ""}, seen)) << seen;
  EXPECT_TRUE(shows(seen, {"ed1-9  01/01/1970", ""})) << seen;
  send({"q"});
  ASSERT_TRUE(finish(seen)) << seen;
  expect_modes_restored();
}

// Ctrl-Z: stopped, the terminal has its modes and its normal screen back,
// with the output so far below it; fg puts the panel back whole, it goes
// on taking keys, and at its end the output is there once.
TEST_F(PanelTest, CtrlZThenFgRedraws) {
  ASSERT_TRUE(start("print \"one\"\nprint\ndo\nlet relay1 = input1\nloop\nend\n",
                    "\"$B\" --panel --no-pause prog.bas; echo STOPPED $?; stty -g > stopped; "
                    "while [ ! -e go ]; do sleep 0.05; done; fg" + std::string(kStatus)));
  std::string seen;
  ASSERT_TRUE(wait_for(kPanelUp, seen)) << seen;
  ASSERT_TRUE(wait_for({"", " one"}, seen)) << seen;  // in the output pane (the program has it in quotes)
  send({"C-z"});
  ASSERT_TRUE(wait_for({"STOPPED 148", ""}, seen)) << seen;
  EXPECT_TRUE(shows(seen, {"Press ESC to quit.", ""})) << seen;
  EXPECT_TRUE(shows(seen, {"one", ""})) << seen;
  EXPECT_FALSE(shows(seen, kPanelUp)) << seen;
  ASSERT_TRUE(put("go", ""));
  ASSERT_TRUE(wait_for(kPanelUp, seen)) << seen;
  ASSERT_TRUE(wait_for({"relay   .  .", ""}, seen)) << seen;
  send({"Down", "Down", "Space"});
  ASSERT_TRUE(wait_for({"relay   #", ""}, seen)) << seen;
  send({"q"});
  ASSERT_TRUE(finish(seen)) << seen;
  EXPECT_TRUE(shows(seen, {"STATUS 0", ""})) << seen;
  const std::string all = history();
  const size_t one = all.find("\none\n");
  EXPECT_NE(one, std::string::npos) << all;
  EXPECT_EQ(all.find("\none\n", one + 1), std::string::npos) << all;
  EXPECT_EQ(file("stopped"), file("before"));
  expect_modes_restored();
}

// The records see what the panel stores as the panel's, and the step
// that follows as the program's.
TEST_F(PanelTest, TheEventRecordNamesThePanelAsTheCause) {
  ASSERT_TRUE(start(kFollow, std::string("\"$B\" --panel --no-pause --events=events.jsonl prog.bas") + kStatus));
  std::string seen;
  ASSERT_TRUE(wait_for(kPanelUp, seen)) << seen;
  send({"Down", "Down", "Space"});
  ASSERT_TRUE(wait_for({"relay   #", ""}, seen)) << seen;
  send({"q"});
  ASSERT_TRUE(finish(seen)) << seen;
  const std::string events = file("events.jsonl");
  const size_t input = events.find("\"name\":\"input1\"");
  ASSERT_NE(input, std::string::npos) << events;
  const size_t line_end = events.find('\n', input);
  const std::string line = events.substr(events.rfind('\n', input) + 1, line_end - events.rfind('\n', input) - 1);
  EXPECT_NE(line.find("\"cause\":\"panel\""), std::string::npos) << line;
  const size_t relay = events.find("\"name\":\"relay1\"", line_end);
  ASSERT_NE(relay, std::string::npos) << events;
  const std::string relay_line = events.substr(events.rfind('\n', relay) + 1,
                                               events.find('\n', relay) - events.rfind('\n', relay) - 1);
  EXPECT_NE(relay_line.find("\"cause\":\"step\""), std::string::npos) << relay_line;
  expect_modes_restored();
}

// Without a terminal the panel says so at once and the run does not start.
TEST(PanelWithoutATerminal, SaysSoAndDoesNotRun) {
  char path[] = "/tmp/panel_tests.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "print \"hi\"\nend\n", 15), 15);
  close(fd);
  const std::string out =
      run({"sh", "-c", "\"$0\" --panel --ci \"$1\" < /dev/null 2>&1; echo STATUS $?", kBasic, path});
  EXPECT_NE(out.find("basic: --panel: standard input is not a terminal\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Running program"), std::string::npos) << out;
  const std::string status = run({"sh", "-c", "\"$0\" --panel --ci \"$1\" < /dev/null 2>/dev/null; echo STATUS $?",
                                  kBasic, path});
  EXPECT_NE(status.find("STATUS 2"), std::string::npos) << status;
  unlink(path);
}

}  // namespace
