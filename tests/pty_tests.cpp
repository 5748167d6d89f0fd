// The platform host (host/host_posix.cpp) on a real terminal and on plain
// streams. Terminal cases run host_probe, or the built basic, under a
// pseudo-terminal, inside `sh -c` with job control (dash, which does not
// repair the terminal), and capture the modes with `stty -g` (and `stty -a`)
// before and after it in the same command line: whatever way the program
// ends, the modes after must be the ones before, and while it runs in the
// foreground the terminal must be non-canonical without echo. Every read of
// the program's output has a generous deadline, so a broken case fails
// instead of hanging.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "host/host.h"
#include "helpers.h"

namespace {

using testing_support::read_file;
using testing_support::now_ms;

constexpr const char* kProbe = HOST_PROBE_PATH;
constexpr const char* kBasic = BASIC_PATH;
constexpr int kTimeoutMs = 10000;

// Appends what fd yields to out until `text` appears at or after `from`;
// false on the deadline or at the end of the output without it.
bool read_until(int fd, std::string& out, const std::string& text, size_t from = 0) {
  int64_t deadline = now_ms() + kTimeoutMs;
  while (out.find(text, from) == std::string::npos) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // end of output (EIO on a master whose slave closed)
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Reaps pid within the deadline; when it overstays, kills its process group
// (it leads one: a session of forkpty, or a child that made its own) and
// it. The wait status, or -1.
int reap(pid_t pid) {
  int64_t deadline = now_ms() + kTimeoutMs;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (now_ms() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
  return status;
}

// The number after `label` in the output ("STATUS 130"), or -1.
int number_after(const std::string& out, const char* label) {
  size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return atoi(out.c_str() + at + strlen(label));
}

tcflag_t local_modes(int master) {
  struct termios modes;
  if (tcgetattr(master, &modes) != 0) return 0;
  return modes.c_lflag;
}

// Whether modes saved by `stty -g` (iflag:oflag:cflag:lflag:... in hex)
// are canonical with echo, as a terminal starts.
bool canonical_with_echo(const std::string& saved) {
  unsigned iflag, oflag, cflag, lflag;
  if (sscanf(saved.c_str(), "%x:%x:%x:%x:", &iflag, &oflag, &cflag, &lflag) != 4) return false;
  return (lflag & ICANON) != 0 && (lflag & ECHO) != 0;
}

bool run_modes_in_force(int master) {
  tcflag_t local = local_modes(master);
  return (local & (ICANON | ECHO)) == 0 && (local & ISIG) != 0;
}

// One shell on a pseudo-terminal. `body` runs between the captures of the
// modes into the files "before" and "after" ("before.a" and "after.a" for
// `stty -a`) of a scratch directory; "$P" is the probe, "$B" the built
// basic. Job control puts each job in its own foreground group, so that
// the terminal's signals reach it and not the shell; the trap keeps the
// shell going after a job ended by Ctrl-C (dash interrupts itself then).
struct Session {
  pid_t shell = -1;
  pid_t probe = -1;  // the program's, from its READY line
  int master = -1;
  char dir[32] = "/tmp/pty_tests.XXXXXX";
  bool dir_made = false;
  std::string out;
  size_t after_ready = 0;  // where the probe's own output starts
};

class PtyTest : public ::testing::Test {
 protected:
  Session s;

  // The scratch directory, made on first use.
  bool scratch() {
    if (s.dir_made) return true;
    s.dir_made = mkdtemp(s.dir) != nullptr;
    return s.dir_made;
  }

  // Writes a file of the scratch directory (before start, so that the
  // shell finds it).
  bool put(const char* name, const char* text) {
    if (!scratch()) return false;
    FILE* file = fopen((std::string(s.dir) + "/" + name).c_str(), "w");
    if (file == nullptr) return false;
    bool written = fputs(text, file) >= 0;
    return fclose(file) == 0 && written;
  }

  bool start(const std::string& body) {
    if (!scratch()) return false;
    std::string script = std::string("cd '") + s.dir + "' || exit 1; ulimit -c 0; P='" + kProbe +
                         "'; B='" + kBasic + "'; trap : INT; set -m; stty -g > before; stty -a > before.a; " +
                         body + "; stty -g > after; stty -a > after.a; echo DONE";
    s.shell = forkpty(&s.master, nullptr, nullptr, nullptr);
    if (s.shell == 0) {
      execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return s.shell > 0;
  }

  // Waits for "READY <pid>\n" and notes the probe's pid.
  bool ready() {
    if (!read_until(s.master, s.out, "READY ")) return false;
    size_t at = s.out.find("READY ");
    if (!read_until(s.master, s.out, "\n", at)) return false;
    s.probe = atoi(s.out.c_str() + at + 6);
    s.after_ready = s.out.find('\n', at) + 1;
    return s.probe > 0;
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(write(s.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits for the shell's DONE and its exit; the probe is gone then.
  bool finish() {
    bool done = read_until(s.master, s.out, "DONE", s.after_ready);
    int status = reap(s.shell);
    s.shell = -1;
    if (done) s.probe = -1;
    return done && status == 0;
  }

  std::string probe_output() const { return s.out.substr(s.after_ready); }

  // The modes captured after the run (`stty -g` and `stty -a`) are the
  // ones captured before it, which are a terminal's usual ones.
  void expect_modes_restored() const {
    std::string before = file("before");
    EXPECT_TRUE(canonical_with_echo(before)) << before;
    EXPECT_EQ(file("after"), before);
    EXPECT_NE(file("before.a").find("icanon"), std::string::npos) << file("before.a");
    EXPECT_EQ(file("after.a"), file("before.a"));
  }
  std::string file(const char* name) const { return read_file(std::string(s.dir) + "/" + name); }

  void TearDown() override {
    if (s.probe > 0) kill(s.probe, SIGKILL);
    if (s.shell > 0) {
      kill(s.shell, SIGKILL);
      waitpid(s.shell, nullptr, 0);
    }
    if (s.master >= 0) close(s.master);
    if (!s.dir_made) return;
    if (DIR* listing = opendir(s.dir)) {
      while (const struct dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
          unlink((std::string(s.dir) + "/" + entry->d_name).c_str());
        }
      }
      closedir(listing);
    }
    rmdir(s.dir);
  }
};

// How a foreground run ends: keys typed (before_wait, then after_wait once
// `wait_for` has appeared) or a signal sent to the probe by its pid, the
// exit status the shell sees, and how the probe's output must start.
struct Ending {
  const char* name;
  const char* before_wait;
  const char* wait_for;
  const char* after_wait;
  int signal;
  int status;
  const char* output;
};

// After a fault the probe's handler returns and the fault repeats under the
// disposition found at the start: the default (the end by SIGSEGV), or
// AddressSanitizer's handler (its report, then exit status 1).
#if defined(__SANITIZE_ADDRESS__)
#define PTY_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PTY_TESTS_ASAN 1
#endif
#endif
#if defined(PTY_TESTS_ASAN)
constexpr int kFaultStatus = 1;
#else
constexpr int kFaultStatus = 128 + SIGSEGV;
#endif

const Ending kEndings[] = {
    {"EscEndsAndKeysEchoOnceInOrder", "abc\x1b", nullptr, "", 0, 0, "abc\r\nESC\r\n"},
    {"QuitKeyReturns", "q", nullptr, "", 0, 0, "q"},
    {"PauseTakesOneKeyWithoutEnter", "p", "PAUSED", "z\x1b", 0, 0,
     "pPAUSED\r\nRESUMED\r\n\r\nESC\r\n"},
    {"CtrlCInterrupts", "\x03", nullptr, "", 0, 128 + SIGINT, ""},
    {"CtrlBackslashQuits", "\x1c", nullptr, "", 0, 128 + SIGQUIT, ""},
    {"Sigterm", "", nullptr, "", SIGTERM, 128 + SIGTERM, ""},
    {"Sighup", "", nullptr, "", SIGHUP, 128 + SIGHUP, ""},
    {"Sigpipe", "", nullptr, "", SIGPIPE, 128 + SIGPIPE, ""},
    {"AbortCrash", "x", nullptr, "", 0, 128 + SIGABRT, "x"},
    {"SegmentationFault", "s", nullptr, "", 0, kFaultStatus, "s"},
#if defined(PTY_TESTS_ASAN)
    // A sanitizer's report ends the process without a signal: its death
    // callback restores the modes.
    {"SanitizerReport", "u", nullptr, "", 0, 1, "u"},
#endif
};

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

class PtyEnding : public PtyTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(PtyEnding, RestoresTheModes) {
  const Ending& e = GetParam();
  ASSERT_TRUE(start("\"$P\"; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  EXPECT_TRUE(run_modes_in_force(s.master));
  send(e.before_wait);
  if (e.wait_for != nullptr) {
    ASSERT_TRUE(read_until(s.master, s.out, e.wait_for, s.after_ready)) << s.out;
  }
  send(e.after_wait);
  if (e.signal != 0) {
    ASSERT_EQ(kill(s.probe, e.signal), 0);
  }
  ASSERT_TRUE(finish()) << s.out;
  std::string output = probe_output();
  EXPECT_EQ(output.compare(0, strlen(e.output), e.output), 0) << output;
  EXPECT_EQ(output.find('^'), std::string::npos) << "echoed by the terminal: " << output;
  EXPECT_EQ(number_after(output, "STATUS "), e.status) << output;
  std::string before = file("before");
  EXPECT_TRUE(canonical_with_echo(before)) << before;
  EXPECT_EQ(file("after"), before);
}

INSTANTIATE_TEST_SUITE_P(Terminal, PtyEnding, ::testing::ValuesIn(kEndings), case_name<Ending>);

// The state letter of a process in /proc ('T' stopped, 'S' sleeping...).
char process_state(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Polls `condition` until it holds or the deadline passes.
template <typename Condition>
bool eventually(Condition condition) {
  int64_t deadline = now_ms() + kTimeoutMs;
  while (!condition()) {
    if (now_ms() > deadline) return false;
    usleep(2000);
  }
  return true;
}

// Ctrl-Z: stopped, the terminal has the modes from before; continued in the
// background (`bg`), it leaves them so; continued in the foreground (`fg`,
// once the test opens the gate), the run's modes are back: a key is echoed
// once, by the probe only.
TEST_F(PtyTest, CtrlZRestoresBgLeavesFgReapplies) {
  ASSERT_TRUE(start("mkfifo gate; \"$P\"; echo STOPPED $?; stty -g > stopped; bg; echo BG; "
                    "read x < gate; fg; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  EXPECT_TRUE(run_modes_in_force(s.master));
  send("\x1a");
  ASSERT_TRUE(read_until(s.master, s.out, "BG", s.after_ready)) << s.out;
  EXPECT_EQ(number_after(s.out, "STOPPED "), 128 + SIGTSTP) << s.out;
  EXPECT_EQ(file("stopped"), file("before"));
  // Sleeping again: its SIGCONT handler has run, in the background.
  ASSERT_TRUE(eventually([&] { return process_state(s.probe) == 'S'; })) << process_state(s.probe);
  tcflag_t local = local_modes(s.master);
  EXPECT_TRUE((local & ICANON) != 0 && (local & ECHO) != 0) << "changed from the background";
  std::string gate = std::string(s.dir) + "/gate";
  int writer = -1;
  ASSERT_TRUE(eventually([&] {
    writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until the shell reads
    return writer >= 0;
  }));
  EXPECT_EQ(write(writer, "\n", 1), 1);
  close(writer);
  ASSERT_TRUE(eventually([&] { return run_modes_in_force(s.master); })) << s.out;
  send("\x01\x1b");
  ASSERT_TRUE(finish()) << s.out;
  std::string output = probe_output();
  size_t first = output.find('\x01');
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find('\x01', first + 1), std::string::npos) << output;
  EXPECT_EQ(output.find("^A"), std::string::npos) << output;
  EXPECT_EQ(number_after(output, "STATUS "), 0) << output;
  EXPECT_TRUE(canonical_with_echo(file("before"))) << file("before");
  EXPECT_EQ(file("after"), file("before"));
}

// SIGSTOP cannot be caught, so the run's modes stay in force; after `bg`
// the probe runs in the background, and a SIGTERM there still restores
// the modes (without stopping on SIGTTOU).
TEST_F(PtyTest, SigtermInTheBackgroundAfterSigstopRestores) {
  ASSERT_TRUE(start("\"$P\"; echo STOPPED $?; bg; echo BG; wait %1; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  EXPECT_TRUE(run_modes_in_force(s.master));
  ASSERT_EQ(kill(s.probe, SIGSTOP), 0);
  ASSERT_TRUE(read_until(s.master, s.out, "BG", s.after_ready)) << s.out;
  EXPECT_EQ(number_after(s.out, "STOPPED "), 128 + SIGSTOP) << s.out;
  ASSERT_TRUE(eventually([&] { return process_state(s.probe) == 'S'; })) << process_state(s.probe);
  ASSERT_EQ(kill(s.probe, SIGTERM), 0);
  ASSERT_TRUE(finish()) << s.out;
  EXPECT_EQ(number_after(s.out, "STATUS "), 128 + SIGTERM) << s.out;
  EXPECT_TRUE(canonical_with_echo(file("before"))) << file("before");
  EXPECT_EQ(file("after"), file("before"));
}

// Started in the background on the terminal: it runs (no stop on SIGTTOU)
// and leaves the modes alone.
TEST_F(PtyTest, BackgroundRunLeavesTheModesAlone) {
  ASSERT_TRUE(start("\"$P\" & wait $!; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  char link[256] = {};
  std::string fd0 = "/proc/" + std::to_string(s.probe) + "/fd/0";
  ASSERT_GT(readlink(fd0.c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, ptsname(s.master));  // it does read the terminal
  tcflag_t local = local_modes(s.master);
  EXPECT_NE(local & ICANON, 0u);
  EXPECT_NE(local & ECHO, 0u);
  ASSERT_EQ(kill(s.probe, SIGTERM), 0);
  ASSERT_TRUE(finish()) << s.out;
  EXPECT_EQ(number_after(s.out, "STATUS "), 128 + SIGTERM) << s.out;
  EXPECT_TRUE(canonical_with_echo(file("before"))) << file("before");
  EXPECT_EQ(file("after"), file("before"));
}

// The built basic on the terminal. Each run is a job of its own, started
// as `sh -c 'echo READY $$; exec "$B" ...'`: the line gives the pid, which
// the exec keeps, and the shell waits for the job in the foreground.
std::string basic_job(const std::string& arguments) {
  return "sh -c 'echo READY $$; exec \"$0\" \"$@\"' \"$B\" " + arguments;
}

constexpr const char* kEndless = "do\nloop\nend\n";
constexpr const char* kTick = "print \"tick\"\ndo\nloop\nend\n";
constexpr const char* kHello = "print \"hi\"\nend\n";
constexpr const char* kRunError = "let a < 5\nend\n";

constexpr const char* kRunStarted = "Press ESC to quit.\r\n\r\n\r\n\r\n";

// The output without the one "^[" by which the program shows ESC on a
// terminal: any other caret is the terminal's own echo.
std::string without_caret_escape(std::string output) {
  const size_t at = output.find("^[");
  if (at != std::string::npos) output.erase(at, 2);
  return output;
}
constexpr const char* kPrompt = "Press any key to continue . . . ";

// One way out of basic: the program in prog.bas and the words after the
// binary; what the output shows first, then the text awaited before the
// keys are typed and the signal is sent; the key typed at the pause; the
// exit status the shell sees; exactly what follows the awaited text
// (nullptr where the shell or a sanitizer reports the signal its own way).
struct BasicEnding {
  const char* name;
  const char* program;  // nullptr: no file written
  const char* arguments;
  const char* shows;  // nullptr: nothing asked
  const char* wait_for;
  const char* keys;
  int signal;             // 0: none
  const char* pause_key;  // nullptr: the run does not reach the pause
  int status;
  const char* after;
};

// A SIGSEGV sent by kill ends the run by the disposition found at the
// start: the default, or AddressSanitizer's handler (its report, status 1).
constexpr int kSentSegvStatus = kFaultStatus;

const BasicEnding kBasicEndings[] = {
    // Keys typed during a run are echoed once each, by the program; ESC ends
    // the run; one key without Enter ends the pause, and it is not echoed.
    {"EscEndsAnEndlessRun", kEndless, "prog.bas", nullptr, kRunStarted, "ab\x1b", 0, "x", 0,
     "ab^[\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"},
    // What PRINT writes is on the terminal while the run goes on.
    {"PrintAppearsDuringTheRun", kTick, "prog.bas", kRunStarted, "tick", "\x1b", 0, "x", 0,
     "^[\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"},
    {"End", kHello, "prog.bas", nullptr, kRunStarted, "", 0, "x", 0,
     "hi\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"},
    {"RunTimeError", kRunError, "prog.bas", "Press ESC to quit.\r\n\r\n\r\n\r\n\r\n\r\nERROR: \r\n   let a < 5\r\n",
     kPrompt, "", 0, "x", 0, "\r\nSTATUS 0\r\n"},
    {"UsageError", nullptr, "", "Usage: basic <filename>", kPrompt, "", 0, "x", 0, "\r\nSTATUS 0\r\n"},
    {"MissingFile", nullptr, "missing.bas", "Loading file missing.bas\r\nFile not found.\r\n", kPrompt, "", 0, "x", 0,
     "\r\nSTATUS 0\r\n"},
    {"CtrlCDuringTheRun", kEndless, "prog.bas", nullptr, kRunStarted, "\x03", 0, nullptr, 128 + SIGINT, nullptr},
    {"CtrlCAtThePause", kHello, "prog.bas", nullptr, kPrompt, "\x03", 0, nullptr, 128 + SIGINT, nullptr},
    {"CtrlBackslashQuits", kEndless, "prog.bas", nullptr, kRunStarted, "\x1c", 0, nullptr, 128 + SIGQUIT, nullptr},
    {"Sigterm", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGTERM, nullptr, 128 + SIGTERM, nullptr},
    {"SigtermAtThePause", kHello, "prog.bas", nullptr, kPrompt, "", SIGTERM, nullptr, 128 + SIGTERM, nullptr},
    {"Sighup", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGHUP, nullptr, 128 + SIGHUP, nullptr},
    {"Sigpipe", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGPIPE, nullptr, 128 + SIGPIPE, nullptr},
    {"SegvByKill", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGSEGV, nullptr, kSentSegvStatus, nullptr},
    {"AbortByKill", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGABRT, nullptr, 128 + SIGABRT, nullptr},
    // An arrow key: its ESC ends the run, and the rest of its sequence is
    // dropped before the pause, which waits for a key of its own.
    {"ArrowKeyEndsTheRunAndThePauseWaits", kEndless, "prog.bas", nullptr, kRunStarted, "\x1b[A", 0, "x", 0,
     "^[\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"},
    {"KeysTypedAheadOfThePauseAreDropped", kEndless, "prog.bas", nullptr, kRunStarted, "\x1b" "abc", 0, "x", 0,
     "^[\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"},
    // Every other signal whose default action ends the process.
    {"Sigusr1", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGUSR1, nullptr, 128 + SIGUSR1, nullptr},
    {"Sigusr2", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGUSR2, nullptr, 128 + SIGUSR2, nullptr},
    {"Sigalrm", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGALRM, nullptr, 128 + SIGALRM, nullptr},
    {"Sigvtalrm", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGVTALRM, nullptr, 128 + SIGVTALRM, nullptr},
    {"Sigprof", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGPROF, nullptr, 128 + SIGPROF, nullptr},
    {"Sigxcpu", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGXCPU, nullptr, 128 + SIGXCPU, nullptr},
    {"Sigxfsz", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGXFSZ, nullptr, 128 + SIGXFSZ, nullptr},
    {"Sigsys", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGSYS, nullptr, 128 + SIGSYS, nullptr},
    {"Sigtrap", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGTRAP, nullptr, 128 + SIGTRAP, nullptr},
    {"Sigpwr", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGPWR, nullptr, 128 + SIGPWR, nullptr},
    {"Sigstkflt", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGSTKFLT, nullptr, 128 + SIGSTKFLT, nullptr},
    {"SigrtFirst", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGRTMIN, nullptr, 128 + SIGRTMIN, nullptr},
    {"SigrtLast", kEndless, "prog.bas", nullptr, kRunStarted, "", SIGRTMAX, nullptr, 128 + SIGRTMAX, nullptr},
};

// The case's name in gtest's messages, instead of the bytes of the struct.
void PrintTo(const BasicEnding& e, std::ostream* os) { *os << e.name; }

class BasicEndingTest : public PtyTest, public ::testing::WithParamInterface<BasicEnding> {};

TEST_P(BasicEndingTest, RestoresTheModes) {
  const BasicEnding& e = GetParam();
  if (e.program != nullptr) {
    ASSERT_TRUE(put("prog.bas", e.program));
  }
  ASSERT_TRUE(start(basic_job(e.arguments) + "; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  ASSERT_TRUE(read_until(s.master, s.out, e.wait_for, s.after_ready)) << s.out;
  const size_t awaited = s.out.find(e.wait_for, s.after_ready);
  EXPECT_TRUE(run_modes_in_force(s.master));
  send(e.keys);
  if (e.signal != 0) {
    ASSERT_EQ(kill(s.probe, e.signal), 0);
  }
  if (e.pause_key != nullptr) {
    ASSERT_TRUE(read_until(s.master, s.out, kPrompt, awaited)) << s.out;
    EXPECT_TRUE(run_modes_in_force(s.master));
    // Blocked in the read of the pause, not gone past it.
    ASSERT_TRUE(eventually([&] { return process_state(s.probe) == 'S'; })) << s.out;
    send(e.pause_key);
  }
  ASSERT_TRUE(finish()) << s.out;
  std::string output = probe_output();
  if (e.shows != nullptr) {
    size_t shown = output.find(e.shows);
    EXPECT_NE(shown, std::string::npos) << output;
    EXPECT_LT(shown, output.find(e.wait_for)) << output;
  }
  std::string after = s.out.substr(awaited + strlen(e.wait_for));
  size_t done = after.rfind("DONE");
  if (done != std::string::npos) after.erase(done);
  if (e.after != nullptr) {
    EXPECT_EQ(after, e.after);
  }
  EXPECT_EQ(without_caret_escape(output).find('^'), std::string::npos) << "echoed by the terminal: " << output;
  EXPECT_EQ(number_after(after, "STATUS "), e.status) << output;
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Basic, BasicEndingTest, ::testing::ValuesIn(kBasicEndings), case_name<BasicEnding>);

// Output stopped by Ctrl-S while the program prints without end: the run
// blocks in its write to the terminal, and the first SIGTERM still ends it
// (what the stopped terminal does not take is dropped); after Ctrl-Q the
// shell sees the signal's status and the modes are the ones from before.
class BasicStoppedOutput : public PtyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BasicStoppedOutput, FirstSigtermEndsTheRun) {
  ASSERT_TRUE(put("prog.bas", "let a = 1\ndo while a = 1\nprint \"filling the terminal\"\nprint newline\nloop\nend\n"));
  ASSERT_TRUE(start(basic_job(GetParam()) + "; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  ASSERT_TRUE(read_until(s.master, s.out, "filling the terminal", s.after_ready)) << s.out;
  send("\x13");
  // What was queued before the stop drains; then nothing more comes.
  for (;;) {
    struct pollfd p = {s.master, POLLIN, 0};
    if (poll(&p, 1, 300) <= 0) break;
    char buffer[4096];
    if (read(s.master, buffer, sizeof buffer) <= 0) break;
  }
  ASSERT_TRUE(eventually([&] { return process_state(s.probe) == 'S'; }));
  ASSERT_EQ(kill(s.probe, SIGTERM), 0);
  const bool ended = eventually([&] { return kill(s.probe, 0) != 0; });
  send("\x11");
  EXPECT_TRUE(ended) << "the run went on after SIGTERM while the output was stopped";
  ASSERT_TRUE(finish()) << s.out;
  EXPECT_EQ(number_after(s.out.substr(s.after_ready), "STATUS "), 128 + SIGTERM);
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Basic, BasicStoppedOutput, ::testing::Values("prog.bas", "--fast --ci prog.bas"));

// Ctrl-Z during a run: stopped, the terminal has the modes from before;
// `fg` puts the run's modes back, a key typed then is echoed once, by the
// program, and ESC and the pause key end the run as usual.
TEST_F(PtyTest, BasicCtrlZThenFgThenEsc) {
  ASSERT_TRUE(put("prog.bas", kEndless));
  ASSERT_TRUE(start(basic_job("prog.bas") +
                    "; echo STOPPED $?; stty -g > stopped; stty -a > stopped.a; fg; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  ASSERT_TRUE(read_until(s.master, s.out, kRunStarted, s.after_ready)) << s.out;
  EXPECT_TRUE(run_modes_in_force(s.master));
  send("\x1a");
  ASSERT_TRUE(read_until(s.master, s.out, "STOPPED ", s.after_ready)) << s.out;
  const size_t stopped = s.out.find("STOPPED ", s.after_ready);
  // Stopped: the modes are put back before the stop, and fg applies the
  // run's again once the run is continued in the foreground.
  ASSERT_TRUE(eventually([&] { return run_modes_in_force(s.master); })) << s.out;
  send("q\x1b");
  ASSERT_TRUE(read_until(s.master, s.out, kPrompt, stopped)) << s.out;
  send("x");
  ASSERT_TRUE(finish()) << s.out;
  std::string after = s.out.substr(stopped);
  EXPECT_EQ(number_after(after, "STOPPED "), 128 + SIGTSTP) << after;
  EXPECT_EQ(file("stopped"), file("before"));
  EXPECT_EQ(file("stopped.a"), file("before.a"));
  size_t first = after.find('q');
  EXPECT_NE(first, std::string::npos) << after;
  EXPECT_EQ(after.find('q', first + 1), std::string::npos) << after;
  EXPECT_NE(after.find("q^[\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"), std::string::npos)
      << after;
  EXPECT_EQ(without_caret_escape(after).find('^'), std::string::npos) << "echoed by the terminal: " << after;
  expect_modes_restored();
}

// Started in the background, a run that writes to the terminal goes on to
// its end: it leaves the modes alone all along (so it never sets them from
// the background, where that stops a process on SIGTTOU unless it blocks
// the signal), for a run in real time and one in virtual time.
struct BackgroundRun {
  const char* name;
  const char* options;
};

const BackgroundRun kBackgroundRuns[] = {
    {"RealTime", "--for=1s"},
    {"VirtualTime", "--fast --for=2s"},
};

void PrintTo(const BackgroundRun& b, std::ostream* os) { *os << b.name; }

class BasicInTheBackground : public PtyTest, public ::testing::WithParamInterface<BackgroundRun> {};

TEST_P(BasicInTheBackground, RunsToItsEndLeavingTheModes) {
  ASSERT_TRUE(put("prog.bas", "for a = 1 to 3\nprint \"tick\"\nnext a\ndo\nloop\nend\n"));
  ASSERT_TRUE(start(std::string("\"$B\" ") + GetParam().options +
                    " --no-pause prog.bas & echo READY $!; wait $!; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  ASSERT_TRUE(read_until(s.master, s.out, "tickticktick", s.after_ready)) << s.out;
  tcflag_t local = local_modes(s.master);
  EXPECT_TRUE((local & ICANON) != 0 && (local & ECHO) != 0) << "changed from the background";
  ASSERT_TRUE(finish()) << s.out;
  EXPECT_EQ(number_after(s.out, "STATUS "), 0) << s.out;
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Basic, BasicInTheBackground, ::testing::ValuesIn(kBackgroundRuns),
                         case_name<BackgroundRun>);

// Keys typed on the terminal while a run goes on in the background are
// the foreground's: the run never reads them (a read would stop it on
// SIGTTIN), goes on to its end and leaves them where they are.
TEST_P(BasicInTheBackground, NeverReadsTheTerminal) {
  ASSERT_TRUE(put("prog.bas", "for a = 1 to 3\nprint \"tick\"\nnext a\ndo\nloop\nend\n"));
  ASSERT_TRUE(start(std::string("\"$B\" ") + GetParam().options +
                    " --no-pause prog.bas & echo READY $!; wait $!; echo STATUS $?; read line; echo LINE $line"));
  ASSERT_TRUE(ready()) << s.out;
  ASSERT_TRUE(read_until(s.master, s.out, "tickticktick", s.after_ready)) << s.out;
  send("typed\n");
  ASSERT_TRUE(read_until(s.master, s.out, "STATUS ", s.after_ready)) << s.out;
  ASSERT_TRUE(finish()) << s.out;
  EXPECT_EQ(number_after(s.out, "STATUS "), 0) << s.out;
  EXPECT_NE(s.out.find("LINE typed"), std::string::npos) << s.out;
  expect_modes_restored();
}

// Opens the fifo "gate" of the scratch directory once the shell reads it,
// and writes a line: the shell's script goes on past `read x < gate`.
bool open_gate(const Session& session) {
  std::string gate = std::string(session.dir) + "/gate";
  int writer = -1;
  if (!eventually([&] {
        writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until the shell reads
        return writer >= 0;
      })) {
    return false;
  }
  bool written = write(writer, "\n", 1) == 1;
  close(writer);
  return written;
}

// Started in the background, then brought to the foreground with `fg`: from
// then on the run has the terminal as if started there. During the run (a
// key is echoed once, by the program; ESC ends the run without Enter) and
// at the pause, reached in the background, where the read stopped the run
// on SIGTTIN (one key without Enter ends it, not echoed).
struct BroughtToTheForeground {
  const char* name;
  const char* program;
  const char* wait_for;   // in the background, before the gate opens
  bool stopped;           // then stopped by SIGTTIN, reading the terminal
  const char* keys;       // typed once the run's modes are in force
  const char* pause_key;  // then typed at the pause; nullptr: keys end it
  char echoed;            // once, by the program; 0: nothing echoed
  const char* after;      // the output after wait_for ends so
};

const BroughtToTheForeground kBroughtToTheForeground[] = {
    {"DuringTheRun", kTick, "tick", false, "q\x1b", "x", 'q',
     "q^[\r\n\r\nPress any key to continue . . . \r\nSTATUS 0\r\n"},
    {"AtThePause", kHello, kPrompt, true, "x", nullptr, 0, "\r\nSTATUS 0\r\n"},
};

void PrintTo(const BroughtToTheForeground& b, std::ostream* os) { *os << b.name; }

class BasicBroughtToTheForeground : public PtyTest,
                                    public ::testing::WithParamInterface<BroughtToTheForeground> {};

TEST_P(BasicBroughtToTheForeground, TakesTheTerminalThenRestoresIt) {
  const BroughtToTheForeground& b = GetParam();
  ASSERT_TRUE(put("prog.bas", b.program));
  ASSERT_TRUE(start("mkfifo gate; \"$B\" prog.bas & echo READY $!; read x < gate; fg; echo STATUS $?"));
  ASSERT_TRUE(ready()) << s.out;
  ASSERT_TRUE(read_until(s.master, s.out, b.wait_for, s.after_ready)) << s.out;
  const size_t awaited = s.out.find(b.wait_for, s.after_ready);
  if (b.stopped) {
    ASSERT_TRUE(eventually([&] { return process_state(s.probe) == 'T'; })) << process_state(s.probe);
  }
  tcflag_t local = local_modes(s.master);
  EXPECT_TRUE((local & ICANON) != 0 && (local & ECHO) != 0) << "changed from the background";
  ASSERT_TRUE(open_gate(s));
  ASSERT_TRUE(eventually([&] { return run_modes_in_force(s.master); })) << s.out;
  send(b.keys);
  if (b.pause_key != nullptr) {
    ASSERT_TRUE(read_until(s.master, s.out, kPrompt, awaited)) << s.out;
    send(b.pause_key);
  }
  ASSERT_TRUE(finish()) << s.out;
  std::string after = s.out.substr(awaited + strlen(b.wait_for));
  after.erase(after.rfind("DONE"));
  // After what `fg` prints (the job's command line) comes the run's output.
  const size_t length = strlen(b.after);
  ASSERT_GE(after.size(), length) << after;
  EXPECT_EQ(after.substr(after.size() - length), b.after) << after;
  if (b.echoed != 0) {
    EXPECT_EQ(after.find(b.echoed), after.size() - length) << "echoed twice: " << after;
  }
  EXPECT_EQ(without_caret_escape(after).find('^'), std::string::npos) << "echoed by the terminal: " << after;
  expect_modes_restored();
}

INSTANTIATE_TEST_SUITE_P(Basic, BasicBroughtToTheForeground, ::testing::ValuesIn(kBroughtToTheForeground),
                         case_name<BroughtToTheForeground>);

// The probe on plain streams, through `sh -c`: its output after the READY
// line, and a clean exit, all within the deadline.
struct StreamCase {
  const char* name;
  const char* command;
  const char* output;
};

const StreamCase kStreams[] = {
    {"DevNullEnds", "\"$P\" < /dev/null", "EOF\n"},
    {"ClosedInputEnds", "\"$P\" 0<&-", "EOF\n"},
    {"WriteOnlyInputEnds", "\"$P\" 0>/dev/null", "EOF\n"},
    {"DirectoryInputEnds", "\"$P\" < /", "EOF\n"},
    {"PipeEchoesUntilEsc", "printf 'ab\\033' | \"$P\"", "ab\nESC\n"},
    {"PauseAtEndReturns", "printf p | \"$P\"", "pPAUSED\nRESUMED\nEOF\n"},
    {"PauseTakesThePendingKey", "printf pzq | \"$P\"", "pPAUSED\nRESUMED\nq"},
};

class Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Stream, Output) {
  const StreamCase& c = GetParam();
  std::string script = std::string("P='") + kProbe + "'; " + c.command;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a group of its own, so that a hung probe can be killed with it
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string out;
  read_until(pipe_fds[0], out, "\x7f never printed");  // to the end of the output
  close(pipe_fds[0]);
  int status = reap(child);
  ASSERT_EQ(out.compare(0, 6, "READY "), 0) << out;
  EXPECT_EQ(out.substr(out.find('\n') + 1), c.output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Host, Stream, ::testing::ValuesIn(kStreams), case_name<StreamCase>);

// The keyboard in this process, on fd 0 set up per case, each case in a
// child of its own (the end of input is for good). Steps: K key_waiting is
// 1, N it is 0, R<c> read_key gives byte c, E read_key gives -1, W wait_key
// (a hang fails on the alarm), C closes the pipe's write end, S puts a
// fresh pipe holding "z" on fd 0, T a fresh empty one (write end kept).
enum class Input { kPipe, kClosed, kDevNull };

struct KeyCase {
  const char* name;
  Input input;
  const char* data;
  const char* steps;
};

const KeyCase kKeyCases[] = {
    {"PendingByteKeptUntilRead", Input::kPipe, "a\xff", "KK" "Ra" "E" "K" "R\xff" "E" "N"},
    {"EndOfPipeIsForGood", Input::kPipe, "a", "K" "Ra" "C" "N" "S" "N" "T" "W" "E"},
    {"ClosedInputIsTheEnd", Input::kClosed, "", "N" "S" "N" "T" "W" "E"},
    {"DevNullIsTheEnd", Input::kDevNull, "", "N" "S" "N" "T" "W" "E"},
    {"WaitTakesThePendingByteFirst", Input::kPipe, "xy", "K" "W" "E" "K" "Ry" "N"},
    {"WaitReadsOneByte", Input::kPipe, "kl", "W" "K" "Rl" "N"},
    {"WaitReturnsAtTheEnd", Input::kPipe, "", "C" "W" "N" "E"},
};

// A fresh pipe on fd 0 holding data; its write end, kept open.
int pipe_on_input(const char* data) {
  int fds[2];
  if (pipe(fds) != 0) _exit(3);
  ssize_t length = static_cast<ssize_t>(strlen(data));
  if (write(fds[1], data, static_cast<size_t>(length)) != length) _exit(3);
  dup2(fds[0], 0);
  close(fds[0]);
  return fds[1];
}

[[noreturn]] void run_key_case(const KeyCase& c) {
  alarm(10);
  int writer = -1;
  if (c.input == Input::kPipe) writer = pipe_on_input(c.data);
  if (c.input == Input::kClosed) close(0);
  if (c.input == Input::kDevNull) dup2(open("/dev/null", O_RDONLY), 0);
  for (const char* step = c.steps; *step != '\0'; ++step) {
    bool ok = true;
    switch (*step) {
      case 'K': ok = basic::host.key_waiting() == 1; break;
      case 'N': ok = basic::host.key_waiting() == 0; break;
      case 'R': ++step; ok = basic::host.read_key() == static_cast<unsigned char>(*step); break;
      case 'E': ok = basic::host.read_key() == -1; break;
      case 'W': basic::host.wait_key(); break;
      case 'C': close(writer); break;
      case 'S': writer = pipe_on_input("z"); break;
      case 'T': writer = pipe_on_input(""); break;
    }
    if (!ok) {
      fprintf(stderr, "step %d (%c) failed\n", static_cast<int>(step - c.steps), *step);
      _exit(1);
    }
  }
  _exit(0);
}

class Keyboard : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keyboard, Steps) { EXPECT_EXIT(run_key_case(GetParam()), ::testing::ExitedWithCode(0), ""); }

INSTANTIATE_TEST_SUITE_P(Host, Keyboard, ::testing::ValuesIn(kKeyCases), case_name<KeyCase>);

// console_begin puts /dev/null on closed fds 0, 1 and 2, so that the next
// file opened lands above them.
[[noreturn]] void begin_with_closed_descriptors() {
  struct stat null_device;
  if (stat("/dev/null", &null_device) != 0) _exit(3);
  close(0);
  close(1);
  close(2);
  basic::console_begin();
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_rdev != null_device.st_rdev) _exit(10 + fd);
  }
  int next = open("/dev/null", O_RDONLY);
  _exit(next > 2 ? 0 : 1);
}

TEST(Console, BeginOpensClosedStandardDescriptors) {
  EXPECT_EXIT(begin_with_closed_descriptors(), ::testing::ExitedWithCode(0), "");
}

// output_is_terminal follows fd 1: a file is not, a terminal is.
[[noreturn]] void check_output_is_terminal() {
  dup2(open("/dev/null", O_WRONLY), 1);
  if (basic::output_is_terminal() != 0) _exit(1);
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(3);
  dup2(slave, 1);
  _exit(basic::output_is_terminal() == 1 ? 0 : 2);
}

TEST(Console, OutputIsTerminalFollowsStandardOutput) {
  EXPECT_EXIT(check_output_is_terminal(), ::testing::ExitedWithCode(0), "");
}

// The counter: nanoseconds, and at least the time slept passes on it.
TEST(Clock, CounterCountsNanoseconds) {
  EXPECT_EQ(basic::platform_host.frequency, 1000000000);
  int64_t start = basic::platform_host.counter();
  usleep(20000);
  EXPECT_GE(basic::platform_host.counter() - start, 20000000);
}

}  // namespace
