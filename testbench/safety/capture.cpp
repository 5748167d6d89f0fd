// A child's output on a pipe, kept up to CAPTURE_LIMIT; the rest is read
// and dropped, so that the child never blocks on a full pipe.
#include <unistd.h>

#include <cerrno>

#include "safety.h"

namespace basic {

int drain_capture(Capture& capture) {
  if (capture.fd < 0) return 0;
  char buffer[65536];
  // Bounded: a pipe that never empties still lets the caller look at the
  // others (and at the children) after this many reads.
  for (int reads = 0; reads < 64; reads++) {
    const ssize_t n = read(capture.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 1;
    if (n <= 0) {
      close(capture.fd);
      capture.fd = -1;
      return 0;
    }
    const size_t got = static_cast<size_t>(n);
    const size_t room = CAPTURE_LIMIT - capture.kept.size();
    capture.kept.append(buffer, got < room ? got : room);
    if (got > room) capture.dropped += got - room;
  }
  return 1;
}

void finish_capture(Capture& capture) {
  // The child is gone; only a process it left behind could still hold the
  // pipe open, and that one is not waited for.
  for (int tries = 0; tries < 16 && drain_capture(capture) == 1; tries++) {
  }
  if (capture.fd >= 0) close(capture.fd);
  capture.fd = -1;
}

std::string captured_text(const Capture& capture) {
  if (capture.dropped == 0) return capture.kept;
  std::string text = capture.kept;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "[cut: only the first 1 MiB is kept; " + std::to_string(capture.dropped) + " more bytes were dropped]\n";
  return text;
}

}  // namespace basic
