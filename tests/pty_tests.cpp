// The platform host (driver/host_posix.cpp) on a real terminal and on plain
// streams. Terminal cases run host_probe under a pseudo-terminal, inside
// `sh -c` with job control (dash, which does not repair the terminal), and
// capture the modes with `stty -g` before and after it in the same command
// line: whatever way the probe ends, the modes after must be the ones
// before, and while it runs in the foreground the terminal must be
// non-canonical without echo. Every read of the probe's output has a
// generous deadline, so a broken case fails instead of hanging.
#include <gtest/gtest.h>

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
#include <string>

#include "host.h"

namespace {

constexpr const char* kProbe = HOST_PROBE_PATH;
constexpr int kTimeoutMs = 10000;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

std::string read_file(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return text;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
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
// modes into the files "before" and "after" of a scratch directory; "$P" is
// the probe. Job control puts the probe in its own foreground group, so
// that the terminal's signals reach it and not the shell; the trap keeps
// the shell going after a job ended by Ctrl-C (dash interrupts itself then).
struct Session {
  pid_t shell = -1;
  pid_t probe = -1;  // from its READY line
  int master = -1;
  char dir[32] = "/tmp/pty_tests.XXXXXX";
  std::string out;
  size_t after_ready = 0;  // where the probe's own output starts
};

class PtyTest : public ::testing::Test {
 protected:
  Session s;

  bool start(const std::string& body) {
    if (mkdtemp(s.dir) == nullptr) return false;
    std::string script = std::string("cd '") + s.dir + "' || exit 1; ulimit -c 0; P='" + kProbe +
                         "'; trap : INT; set -m; stty -g > before; " + body +
                         "; stty -g > after; echo DONE";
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
  std::string file(const char* name) const { return read_file(std::string(s.dir) + "/" + name); }

  void TearDown() override {
    if (s.probe > 0) kill(s.probe, SIGKILL);
    if (s.shell > 0) {
      kill(s.shell, SIGKILL);
      waitpid(s.shell, nullptr, 0);
    }
    if (s.master >= 0) close(s.master);
    for (const char* name : {"before", "after", "stopped", "gate"}) {
      unlink((std::string(s.dir) + "/" + name).c_str());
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
