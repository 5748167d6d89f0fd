// A snapshot of the interpreter's globals: what a step, the syntax pass or
// a walk over the text can change. A tool that borrows the interpreter
// (the checker, the lockstep of the two step paths) takes one first and
// puts it back after, so that a run may follow as if nothing had happened.
// The program text itself is not copied: machine.code keeps pointing at it.
// The world around the device (the test bench's plant models and field
// logs) keeps a snapshot of its own (testbench/world/world.h), which the
// explorer takes and puts back beside this one.
#pragma once

#include <cstdint>

#include "points.h"
#include "state.h"

namespace basic {

struct Snapshot {
  StateMachine machine;   // position, stacks, error code and the program's place
  CommandStruct command;  // the parse of the current line
  uint32_t clock;         // the device's clock
  PointSnapshot points;   // every variable and point, array after array in table order
};

// Copies machine, command, clock and every variable array into snapshot.
void take_snapshot(Snapshot& snapshot);

// Writes snapshot back into machine, command, clock and every variable
// array; what was there is lost.
void put_snapshot(const Snapshot& snapshot);

}  // namespace basic
