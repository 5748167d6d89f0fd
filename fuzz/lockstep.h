// Lockstep: a program runs through the decoded lines and through the
// reparse side by side. Before each step the whole state is saved; the
// decoded step runs, its state and console bytes are taken, the saved
// state is put back, the reparsed step runs, and the two must agree: the
// step result, StateMachine, CommandStruct, every variable and point
// array, clock, code_index, last_word_start and the bytes printed (for a
// failing step also the error report with both dumps). The run then goes
// on from the reparse's state.
//
// With batch_steps the decoded side runs as the virtual-time run loop
// runs it: batches of 1 to batch_steps steps drawn from the seed, each
// ending before the next timer tenth, clock second or stimulus (as the
// loop's batches end before its next event), through run_cached_steps,
// which crosses runs of skipped lines at once. The reparse then runs as
// many single steps as the batch ran, and the two must agree on the count
// of steps, the line the last one began at, and everything above. So a
// bulk skip is proved equal at every length at which a batch can cut it.
//
// Between steps the harness plays what the run loop and a scenario do:
// every tenth_steps steps the timers fall by 1, every second_steps steps
// the clock advances, and every stimulus_steps steps an input, a sensor
// or a letter variable takes a value drawn from the seed.
#pragma once

#include <cstdint>
#include <string>

namespace lockstep {

struct Pacing {
  int tenth_steps = 7;       // steps between two decrements of the timers; 0: never
  int second_steps = 40;     // steps between two clock seconds; 0: never
  int stimulus_steps = 0;    // steps between two stimuli; 0: never
  uint32_t seed = 1;         // draws the stimuli (and the batches)
  int batch_steps = 0;       // 0: each step alone (step_decoded); N: batches (run_cached_steps) of 1 to N steps
};

struct Outcome {
  bool same = true;          // every step agreed
  long steps = 0;            // steps run (both ways)
  int8_t last_result = 1;    // result of the last step
  bool checked = false;      // the syntax pass returned 1
  std::string difference;    // the first disagreement: the step and what differed
};

// Attaches text (NUL-terminated, kept alive by the caller during the
// call), runs the syntax pass with the console sent nowhere, resets the
// interpreter (also after a failed pass, so that broken programs run too)
// and runs up to max_steps steps in lockstep, or until a step returns
// something other than 1. Leaves the console as it found it.
Outcome run(const char* text, long max_steps, const Pacing& pacing);

}  // namespace lockstep
