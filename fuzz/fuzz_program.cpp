// Fuzz target of the interpreter: the input is a program text. The
// checker's warnings are found first, with every warning on, and must
// leave the interpreter's state as it was. Then the text is attached,
// checked and, when the check passes, run for a bounded number of steps
// under a scripted host in virtual time, with every report sent nowhere.
// After the check and after the run the positions and stack pointers must
// still lie within their ranges; a fault or an out-of-range value aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "state/console.h"
#include "host/host.h"
#include "parse/line_parser.h"
#include "testbench/lint/lint.h"
#include "state/points.h"
#include "driver/run_loop.h"
#include "state/state.h"

namespace {

// Virtual time: frequency 1000 gives a step period of 0 ticks, so every
// pass steps; the timers drop every 100 passes and the clock advances
// every 1000, so a bounded run still sees both.
constexpr int64_t kFrequency = 1000;
constexpr int64_t kRunTicks = 4000;  // passes of the run loop, about one step each

int64_t now = 0;
int64_t scripted_counter() { return now++; }
int no_key_waiting() { return 0; }
int no_key() { return -1; }
void no_wait() {}

int64_t stop_watch(int64_t) { return -1; }

bool stack_pointer_ok(int8_t sp) { return sp >= basic::NONE && sp < basic::STACK_DEPTH; }

// The invariants that hold after the check and after any run.
void check_invariants() {
  const basic::StateMachine& m = basic::machine;
  // A CALL or DO WHILE scan that runs off a last line without a terminator
  // leaves line_pos one past the end of the text (code_size + 1), which no
  // later read uses: the run has ended with the error by then.
  bool ok = m.code_size >= 0 && m.line_pos >= 0 && m.line_pos <= m.code_size + 1 && m.code_index >= 0 &&
            m.code_index <= m.code_size && m.sub_start >= 0 && m.sub_start <= m.code_size &&
            m.error_code < basic::ERR_COUNT && stack_pointer_ok(m.call_sp) && stack_pointer_ok(m.if_sp) &&
            stack_pointer_ok(m.for_sp) && stack_pointer_ok(m.do_sp);
  for (uint32_t counter : basic::counters) ok = ok && counter <= basic::COUNTER_CLAMP;
  if (!ok) {
    fprintf(stderr,
            "invariant broken: code_size %d line_pos %d code_index %d sub_start %d error_code %d call_sp %d "
            "if_sp %d for_sp %d do_sp %d\n",
            m.code_size, m.line_pos, m.code_index, m.sub_start, m.error_code, m.call_sp, m.if_sp, m.for_sp, m.do_sp);
    abort();
  }
}

// The fields of two machine records, one by one.
bool same_machine(const basic::StateMachine& a, const basic::StateMachine& b) {
  return a.code == b.code && a.code_size == b.code_size && a.code_index == b.code_index && a.line_pos == b.line_pos &&
         a.sub_start == b.sub_start && a.error_code == b.error_code && a.call_sp == b.call_sp && a.if_sp == b.if_sp &&
         a.for_sp == b.for_sp && a.do_sp == b.do_sp && a.call_stack == b.call_stack && a.if_stack == b.if_stack &&
         a.for_stack == b.for_stack && a.for_limit == b.for_limit && a.do_stack == b.do_stack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at its first NUL; the driver refuses a longer text.
  static const uint8_t no_byte = 0;
  if (size == 0) data = &no_byte;
  const void* nul = memchr(data, 0, size);
  const size_t length = nul == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(nul) - data);
  if (length > static_cast<size_t>(basic::TEXT_LIMIT)) return 0;

  basic::restore_start_state();
  basic::console.file = nullptr;
  basic::console.flush_each = false;
  basic::console.tap = nullptr;

  // The checker, over the bytes as a file holds them.
  basic::LintSettings all = basic::default_lint_settings();
  all.enabled.fill(true);
  basic::PointSnapshot before;
  basic::take_point_snapshot(before);
  const basic::StateMachine machine_before = basic::machine;
  basic::lint_text(reinterpret_cast<const char*>(data), size, all);
  basic::PointSnapshot after;
  basic::take_point_snapshot(after);
  if (before != after || !same_machine(machine_before, basic::machine) ||
      basic::clock != basic::CLOCK_START || basic::console.file != nullptr) {
    fprintf(stderr, "the checker changed the interpreter's state\n");
    abort();
  }

  // Exactly the text and its NUL, so that a read beyond them is caught.
  std::unique_ptr<char[]> text(new char[length + 1]);
  memcpy(text.get(), data, length);
  text[length] = '\0';

  basic::attach_program(text.get());
  const int8_t checked = basic::check_syntax();
  check_invariants();
  if (checked == 1) {
    basic::reset_interpreter();
    now = 0;
    basic::host.counter = scripted_counter;
    basic::host.frequency = kFrequency;
    basic::host.key_waiting = no_key_waiting;
    basic::host.read_key = no_key;
    basic::host.wait_key = no_wait;
    basic::derive_timing(kFrequency);
    basic::run_watch = stop_watch;
    basic::run_watch_at = kRunTicks;
    basic::run_loop();
    check_invariants();
    basic::run_watch = nullptr;
  }
  basic::machine.code = nullptr;
  return 0;
}
