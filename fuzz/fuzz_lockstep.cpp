// Fuzz target of the decoded lines: the input is a program text (to its
// first NUL). It runs for up to 4000 steps through the decoded lines and
// through the reparse side by side (lockstep.h), whether or not its syntax
// pass passes, once step by step and once in batches as the run loop runs
// them (a run of skipped lines crossed at once); the whole state after
// every step, and after every batch, must agree, or the target
// prints the difference and aborts. The pacing of the timers, the clock
// and the stimuli is drawn from the input's bytes, so that one input
// always runs the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lockstep.h"
#include "state/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t no_byte = 0;
  if (size == 0) data = &no_byte;
  const void* nul = memchr(data, 0, size);
  const size_t length = nul == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(nul) - data);
  if (length > static_cast<size_t>(basic::TEXT_LIMIT)) return 0;

  // Exactly the text and its NUL, so that a read beyond them is caught.
  std::unique_ptr<char[]> text(new char[length + 1]);
  memcpy(text.get(), data, length);
  text[length] = '\0';

  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; i++) hash = (hash ^ data[i]) * 16777619u;
  lockstep::Pacing pacing;
  pacing.tenth_steps = 1 + static_cast<int>(hash % 13);
  pacing.second_steps = 1 + static_cast<int>((hash >> 4) % 97);
  pacing.stimulus_steps = static_cast<int>((hash >> 11) % 29);
  pacing.seed = hash;

  // Step by step, then in the run loop's batches (skipped runs crossed at once).
  for (const int batch : {0, 1 + static_cast<int>((hash >> 17) % 300)}) {
    pacing.batch_steps = batch;
    const lockstep::Outcome outcome = lockstep::run(text.get(), 4000, pacing);
    if (!outcome.same) {
      fprintf(stderr, "decoded and reparsed steps disagree (batches of up to %d): %s\n", batch,
              outcome.difference.c_str());
      abort();
    }
  }
  return 0;
}
