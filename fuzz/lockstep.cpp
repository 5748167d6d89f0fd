/*
 * Runs a program on the interpreter's globals twice per round, first by the decoded path, then by
 * the reparsed one, and stops at the first disagreement. The loop in run takes a State, lets the
 * decoded side go, records the result in a Run, puts the State back and lets the reparsed side go
 * from the same point. Both sides share the globals and one output buffer, so the first side's
 * record must be complete before either is reset for the second. Timers, clock and stimuli change
 * only between rounds, on the state the reparse left.
 */
#include "lockstep.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "state/console.h"
#include "exec/line_cache.h"
#include "exec/exec.h"
#include "parse/line_parser.h"
#include "state/points.h"
#include "diag/report.h"
#include "parse/scanner.h"
#include "state/snapshot.h"
#include "state/state.h"

namespace lockstep {

namespace {

using namespace basic;

// Everything a step can change: the interpreter's globals (the records,
// the clock and every variable and point array) and the scanner's word
// start. The parser's scratch line_operands is left out.
struct State {
  Snapshot globals;
  int16_t word_start;
};

State take() {
  State s{};
  take_snapshot(s.globals);
  s.word_start = last_word_start;
  return s;
}

// Must write back everything that take reads: a piece of state saved but not put back would carry
// the decoded side's effects into the reparsed side and show up as a false difference.
void put(const State& s) {
  put_snapshot(s.globals);
  last_word_start = s.word_start;
}

// Compares field by field (bytes, so that NaN and -0 count as they are
// stored) and names the first field that differs.
class Comparison {
 public:
  template <typename T>
  void field(const char* name, const T& a, const T& b) {
    // Once a difference is named, later fields are passed over, so the order of the calls in
    // compare decides which one is reported.
    if (!difference.empty() || memcmp(&a, &b, sizeof a) == 0) return;
    difference = name;
    // Larger fields, such as whole stacks, are reported by name alone.
    if constexpr (sizeof(T) <= 8) {
      char values[96];
      snprintf(values, sizeof values, ": decoded %lld, reparsed %lld", as_number(a), as_number(b));
      difference += values;
    }
  }
  std::string difference;

 private:
  template <typename T>
  static long long as_number(const T& v) {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<long long>(v * 1000000.0);  // scaled: enough to show which value
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<long long>(v);
    } else {
      // Neither a floating nor an integral type, for example a pointer: both values print as 0 and
      // the field's name carries the message.
      return 0;
    }
  }
};

// The fields are listed by hand, so one added to the machine or command record goes uncompared
// until it gets a line here. Returns an empty string when the two states agree.
std::string compare(const State& a, const State& b) {
  Comparison c;
  c.field("code", a.globals.machine.code, b.globals.machine.code);
  c.field("code_size", a.globals.machine.code_size, b.globals.machine.code_size);
  c.field("code_index", a.globals.machine.code_index, b.globals.machine.code_index);
  c.field("line_pos", a.globals.machine.line_pos, b.globals.machine.line_pos);
  c.field("sub_start", a.globals.machine.sub_start, b.globals.machine.sub_start);
  c.field("error_code", a.globals.machine.error_code, b.globals.machine.error_code);
  c.field("call_sp", a.globals.machine.call_sp, b.globals.machine.call_sp);
  c.field("if_sp", a.globals.machine.if_sp, b.globals.machine.if_sp);
  c.field("for_sp", a.globals.machine.for_sp, b.globals.machine.for_sp);
  c.field("do_sp", a.globals.machine.do_sp, b.globals.machine.do_sp);
  c.field("call_stack", a.globals.machine.call_stack, b.globals.machine.call_stack);
  c.field("if_stack", a.globals.machine.if_stack, b.globals.machine.if_stack);
  c.field("for_stack", a.globals.machine.for_stack, b.globals.machine.for_stack);
  c.field("for_limit", a.globals.machine.for_limit, b.globals.machine.for_limit);
  c.field("do_stack", a.globals.machine.do_stack, b.globals.machine.do_stack);
  c.field("command.code", a.globals.command.code, b.globals.command.code);
  c.field("command.var_id", a.globals.command.var_id, b.globals.command.var_id);
  c.field("command.var_type", a.globals.command.var_type, b.globals.command.var_type);
  c.field("command.comp_assign_op", a.globals.command.comp_assign_op, b.globals.command.comp_assign_op);
  c.field("command.op", a.globals.command.op, b.globals.command.op);
  c.field("command.fop1", a.globals.command.fop1, b.globals.command.fop1);
  c.field("command.fop2", a.globals.command.fop2, b.globals.command.fop2);
  c.field("command.line_start", a.globals.command.line_start, b.globals.command.line_start);
  c.field("command.line_end", a.globals.command.line_end, b.globals.command.line_end);
  c.field("command.str_start", a.globals.command.str_start, b.globals.command.str_start);
  c.field("command.str_end", a.globals.command.str_end, b.globals.command.str_end);
  c.field("last_word_start", a.word_start, b.word_start);
  c.field("clock", a.globals.clock, b.globals.clock);
  // Byte offset into the points buffer, where the arrays lie one after another in the order of
  // point_arrays.
  size_t at = 0;
  for (const PointArray& array : point_arrays) {
    const size_t bytes = static_cast<size_t>(element_bytes(array)) * static_cast<size_t>(array.size);
    if (c.difference.empty() && memcmp(a.globals.points.data() + at, b.globals.points.data() + at, bytes) != 0) {
      c.difference = std::string("the array ") + (array.prefix[0] == '\0' ? "a to j" : array.prefix);
    }
    at += bytes;
  }
  return c.difference;
}

// The console bytes of the step being run.
std::string printed;
void tap(const char* bytes, size_t n) { printed.append(bytes, n); }

struct Run {
  int8_t result;
  State after;
  std::string output;
  int16_t last_position = NONE;  // line_pos as the last step began
};

// The error report comes before take and the copy of printed, so its text and anything it changes
// in the state belong to the step being compared.
Run run_one(int8_t (*step_function)()) {
  printed.clear();
  const int8_t result = step_function();
  if (result == -1) report_error(1);
  return Run{result, take(), printed, NONE};
}

// A small generator of its own (the harness must not depend on the
// library's random engines to be replayable everywhere).
uint32_t next_random(uint32_t& state) {
  // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same sequence on every
  // platform. The low bits of such a generator repeat quickly, hence the shift, which leaves 24
  // bits: state 1 becomes 1015568748 and returns 3967065.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Takes three draws each time: the kind, the index and the value. With seed 1 the first draw is
// 3967065, and 3967065 % 4 = 1 picks a temps element.
void stimulate(uint32_t& random) {
  const uint32_t what = next_random(random) % 4;
  const size_t index = next_random(random) % POINT_COUNT;
  switch (what) {
    case 0: inputs[index] = static_cast<uint8_t>(next_random(random) % 2); break;
    case 1: temps[index] = static_cast<float>(next_random(random) % 40); break;
    // The cast to int comes before the subtraction so that a draw of 0 gives -1 rather than a huge
    // unsigned number; the range is -1 to 9.
    case 2: letters[index % LETTER_COUNT] = static_cast<float>(static_cast<int>(next_random(random) % 11) - 1); break;
    default: timers[index % TIMER_COUNT] = static_cast<float>(next_random(random) % 4); break;
  }
}

}  // namespace

Outcome run(const char* text, long max_steps, const Pacing& pacing) {
  Outcome outcome;
  const ConsoleSink saved_console = console;
  console.file = nullptr;
  console.flush_each = false;
  console.tap = tap;

  restore_start_state();
  attach_program(text);
  outcome.checked = check_syntax() == 1;
  reset_interpreter();
  uint32_t random = pacing.seed;

  // A separate stream for batch lengths: drawing them does not disturb the stimuli, which stay the
  // same for a seed whatever batch_steps is.
  uint32_t batch_random = pacing.seed ^ 0x9e3779b9u;
  // Steps from done to the next multiple of every (nonzero) period.
  auto to_next_event = [&](long done) {
    // With done = 10 and periods 7 and 40, the distances are 7 - 3 = 4 and 40 - 10 = 30, so room
    // is 4 unless max_steps is nearer. On a multiple the distance is a whole period, so room is at
    // least 1 while done < max_steps.
    long room = max_steps - done;
    for (const int period : {pacing.tenth_steps, pacing.second_steps, pacing.stimulus_steps}) {
      if (period > 0 && period - done % period < room) room = period - done % period;
    }
    return room;
  };

  for (long n = 0; n < max_steps;) {
    const State before = take();
    Run decoded;
    long batch = 1;
    if (pacing.batch_steps > 0) {
      const long wanted = 1 + static_cast<long>(next_random(batch_random) % static_cast<uint32_t>(pacing.batch_steps));
      const long room = to_next_event(n);
      batch = wanted < room ? wanted : room;
      printed.clear();
      int8_t result = 1;
      int16_t last_position = NONE;
      // The returned count replaces the requested one, and the reparse is held to it.
      batch = run_cached_steps(batch, result, last_position);
      if (result == -1) report_error(1);
      decoded = Run{result, take(), printed};
      decoded.last_position = last_position;
    } else {
      decoded = run_one(step_decoded);
      decoded.last_position = before.globals.machine.line_pos;
    }
    // The decoded side's state is already copied into decoded, so the globals can go back to where
    // this round began.
    put(before);
    // As many reparsed steps as the decoded side ran (fewer when one ends
    // the run early: the counts then differ).
    printed.clear();
    int8_t reparsed_result = 1;
    long reparsed_steps = 0;
    int16_t reparsed_position = NONE;
    while (reparsed_steps < batch) {
      reparsed_position = basic::machine.line_pos;
      reparsed_result = step_reparsed();
      reparsed_steps++;
      // If the decoded side counted 5 steps but the reparse ends on its third, reparsed_steps is 3
      // and the count check below reports it.
      if (reparsed_result != 1) break;
    }
    if (reparsed_result == -1) report_error(1);
    const Run reparsed{reparsed_result, take(), printed, reparsed_position};
    // Set before the comparison and the exits, so the step that ends the run or disagrees is
    // counted too.
    outcome.steps = n + reparsed_steps;
    outcome.last_result = reparsed.result;
    std::string difference;
    // The coarse checks come first: after unequal step counts, a difference in state would only be
    // a consequence.
    if (reparsed_steps != batch) {
      difference = "steps: decoded " + std::to_string(batch) + ", reparsed " + std::to_string(reparsed_steps);
    } else if (decoded.result != reparsed.result) {
      difference = "result: decoded " + std::to_string(decoded.result) + ", reparsed " + std::to_string(reparsed.result);
    } else if (decoded.last_position != reparsed.last_position) {
      difference = "last step began at: decoded " + std::to_string(decoded.last_position) + ", reparsed " +
                   std::to_string(reparsed.last_position);
    } else if (decoded.output != reparsed.output) {
      difference = "console output: decoded \"" + decoded.output + "\", reparsed \"" + reparsed.output + "\"";
    } else {
      difference = compare(decoded.after, reparsed.after);
    }
    if (!difference.empty()) {
      outcome.same = false;
      outcome.difference = "step " + std::to_string(n + 1) + (batch > 1 ? " (a batch of " + std::to_string(batch) + ")" : "") +
                           " at line_pos " + std::to_string(before.globals.machine.line_pos) + ": " + difference;
      break;
    }
    // Both sides ended alike here, so the run stops with same still true.
    if (reparsed.result != 1) break;
    n += batch;
    const long done = n;
    // Since no batch crosses a multiple of a period, testing done after the batch misses no event.
    if (pacing.tenth_steps > 0 && done % pacing.tenth_steps == 0) {
      for (float& timer : timers) {
        if (timer > 0.0f) timer = timer - 1.0f;
      }
    }
    if (pacing.second_steps > 0 && done % pacing.second_steps == 0) basic::clock = basic::clock + 1u;
    if (pacing.stimulus_steps > 0 && done % pacing.stimulus_steps == 0) stimulate(random);
  }

  // The text belongs to the caller and may be freed after the return, so the machine must not keep
  // pointing at it.
  basic::machine.code = nullptr;
  console = saved_console;
  printed.clear();
  return outcome;
}

}  // namespace lockstep
