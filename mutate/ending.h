// The signals that end a campaign (SIGTERM, SIGINT, SIGHUP), as the
// suite runner treats them: caught while the campaign runs, so that it
// ends its worker and child processes and removes its temporary folder
// first, then ends as the signal says.
#pragma once

namespace basic {

// From now on each ending signal is noted (ending_signal), not acted on
// (one ignored on entry, as under nohup, stays ignored);
// a blocking read or wait is interrupted by it (no SA_RESTART). The
// handlers before are kept for release_ending_signals.
void catch_ending_signals();

// The first ending signal noted since catch_ending_signals; 0 none.
int ending_signal();

// The handlers as they were before catch_ending_signals (also in a
// forked worker, which then ends on the signal as the campaign would
// have, or goes on ignoring it). Nothing when they are not caught.
void release_ending_signals();

// The handlers released, then the signal raised with its default action
// (the process ends by it). Returns 128 + signal_number should it not end.
int end_by_signal(int signal_number);

}  // namespace basic
