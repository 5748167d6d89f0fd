// A probe of the platform host on a real console, driven by pty_tests: it
// begins the console, prints "READY <pid>", then echoes every key it is
// given. ESC ends with "\nESC\n"; 'p' pauses for one key ("PAUSED" before,
// "RESUMED" after); 'x' aborts and 's' writes to an unmapped address (two
// crash signals); 'u', in a build with AddressSanitizer, reads past a heap
// block (a sanitizer's report, no signal); 'q' returns; the end of input
// prints "EOF".
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOST_PROBE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_PROBE_ASAN 1
#endif
#endif

namespace {

// The host tells "nothing yet" and "no more" apart only by never reporting
// a key again: fd 0 polls ready while key_waiting still says 0, once its
// quiet time after a look that found nothing has passed, only at the end
// of input.
bool input_ended() {
  struct pollfd input = {0, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;
  usleep(200);
  return basic::host.key_waiting() == 0;
}

}  // namespace

int main() {
  basic::console_begin();
  printf("READY %d\n", static_cast<int>(getpid()));
  fflush(stdout);
  for (;;) {
    if (basic::host.key_waiting() == 0) {
      if (input_ended()) {
        printf("EOF\n");
        return 0;
      }
      usleep(1000);
      continue;
    }
    int key = basic::host.read_key();
    if (key < 0) continue;
    if (key == 27) {
      printf("\nESC\n");
      return 0;
    }
    putchar(key);
    fflush(stdout);
    if (key == 'p') {
      basic::host.discard_input();  // as the pause does before its prompt
      printf("PAUSED\n");
      fflush(stdout);
      basic::host.key_waiting();  // as a run checks for a key before pausing
      basic::host.wait_key();
      printf("RESUMED\n");
      fflush(stdout);
    } else if (key == 'x') {
      abort();
    } else if (key == 's') {
      volatile uintptr_t unmapped = 64;  // volatile: an address the compiler cannot see
      *reinterpret_cast<volatile int*>(unmapped) = 1;
    } else if (key == 'q') {
      return 0;
    } else if (key == 'u') {
#if defined(HOST_PROBE_ASAN)
      char* block = static_cast<char*>(malloc(4));
      volatile int past = 4;  // volatile: an index the compiler cannot see
      printf("%d", block[past]);
      free(block);
#endif
    }
  }
}
