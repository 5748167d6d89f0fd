// What the parts of the safety library share among themselves.
#pragma once

namespace basic {

// Removes every temporary file of an open Replacement (async-signal-safe).
void remove_pending_temporaries();

}  // namespace basic
