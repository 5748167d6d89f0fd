// The backstop of --timeout for the waits outside the run loop: a real
// timer whose handler ends the process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safety.h"

namespace basic {

namespace {

char bound_message[512];          // written on standard error when the bound expires
size_t bound_length = 0;
volatile int bound_status = 0;    // the exit status then
void (*volatile bound_before_exit)() = nullptr;
volatile sig_atomic_t armed = 0;  // the bound's handler is SIGALRM's
struct sigaction previous_alarm;  // SIGALRM's handler before arming

void on_bound(int, siginfo_t* info, void*) {
  // A SIGALRM sent by a process (kill, sigqueue) is not the timer's: it
  // takes the course it took before the bound was armed.
  if (info != nullptr && info->si_code <= 0) {
    sigaction(SIGALRM, &previous_alarm, nullptr);
    armed = 0;
    raise(SIGALRM);
    return;
  }
  remove_replacement_temporaries();
  if (bound_before_exit != nullptr) bound_before_exit();
  size_t done = 0;
  while (done < bound_length) {
    const ssize_t n = write(2, bound_message + done, bound_length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  _exit(bound_status);
}

}  // namespace

void arm_wait_bound(double seconds, const char* message, int status, void (*before_exit)()) {
  if (!(seconds > 0)) return;
  bound_length = strlen(message);
  if (bound_length >= sizeof bound_message) bound_length = sizeof bound_message - 1;
  memcpy(bound_message, message, bound_length);
  bound_status = status;
  bound_before_exit = before_exit;
  if (armed == 0) {
    struct sigaction action = {};
    action.sa_sigaction = on_bound;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_alarm);
    armed = 1;
  }
  // Far beyond any run (about 31 years): the timer's own limit.
  const double most = 1e9;
  const double bounded = seconds < most ? seconds : most;
  itimerval timer = {};
  timer.it_value.tv_sec = static_cast<time_t>(bounded);
  timer.it_value.tv_usec = static_cast<suseconds_t>((bounded - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarm_wait_bound() {
  if (armed == 0) return;
  itimerval timer = {};
  setitimer(ITIMER_REAL, &timer, nullptr);
  sigaction(SIGALRM, &previous_alarm, nullptr);
  armed = 0;
}

int hold_fifo_until_written(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // A FIFO that never had a writer reports neither POLLIN nor POLLHUP.
  struct pollfd ready = {fd, POLLIN, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace basic
