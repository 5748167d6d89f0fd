/*
 * Saves and restores the interpreter's globals by plain copies; program_serial and the change
 * marks are not included.
 */
#include "snapshot.h"

namespace basic {

void take_snapshot(Snapshot& snapshot) {
  snapshot.machine = machine;
  snapshot.command = command;
  snapshot.clock = clock;
  take_point_snapshot(snapshot.points);
}

void put_snapshot(const Snapshot& snapshot) {
  machine = snapshot.machine;
  command = snapshot.command;
  clock = snapshot.clock;
  put_point_snapshot(snapshot.points);
}

}  // namespace basic
