#include "lockstep.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "console.h"
#include "line_cache.h"
#include "exec.h"
#include "line.h"
#include "points.h"
#include "report.h"
#include "scanner.h"
#include "state.h"

namespace lockstep {

namespace {

using namespace basic;

// Everything a step can change: the records, the scanner's word start,
// the clock, and every variable and point array (through the one table of
// them, points.h). The parser's scratch line_operands is left out.
struct State {
  StateMachine machine;
  CommandStruct command;
  int16_t word_start;
  uint32_t clock;
  PointSnapshot points;
};

State take() {
  State s{basic::machine, basic::command, last_word_start, basic::clock, {}};
  take_point_snapshot(s.points);
  return s;
}

void put(const State& s) {
  basic::machine = s.machine;
  basic::command = s.command;
  last_word_start = s.word_start;
  basic::clock = s.clock;
  size_t at = 0;
  for (const PointArray& array : point_arrays) {
    const size_t bytes = static_cast<size_t>(element_bytes(array)) * static_cast<size_t>(array.size);
    memcpy(array.data, s.points.data() + at, bytes);
    at += bytes;
  }
}

// Compares field by field (bytes, so that NaN and -0 count as they are
// stored) and names the first field that differs.
class Comparison {
 public:
  template <typename T>
  void field(const char* name, const T& a, const T& b) {
    if (!difference.empty() || memcmp(&a, &b, sizeof a) == 0) return;
    difference = name;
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
      return 0;
    }
  }
};

std::string compare(const State& a, const State& b) {
  Comparison c;
  c.field("code", a.machine.code, b.machine.code);
  c.field("code_size", a.machine.code_size, b.machine.code_size);
  c.field("code_index", a.machine.code_index, b.machine.code_index);
  c.field("line_pos", a.machine.line_pos, b.machine.line_pos);
  c.field("sub_start", a.machine.sub_start, b.machine.sub_start);
  c.field("error_code", a.machine.error_code, b.machine.error_code);
  c.field("call_sp", a.machine.call_sp, b.machine.call_sp);
  c.field("if_sp", a.machine.if_sp, b.machine.if_sp);
  c.field("for_sp", a.machine.for_sp, b.machine.for_sp);
  c.field("do_sp", a.machine.do_sp, b.machine.do_sp);
  c.field("call_stack", a.machine.call_stack, b.machine.call_stack);
  c.field("if_stack", a.machine.if_stack, b.machine.if_stack);
  c.field("for_stack", a.machine.for_stack, b.machine.for_stack);
  c.field("for_limit", a.machine.for_limit, b.machine.for_limit);
  c.field("do_stack", a.machine.do_stack, b.machine.do_stack);
  c.field("command.code", a.command.code, b.command.code);
  c.field("command.var_id", a.command.var_id, b.command.var_id);
  c.field("command.var_type", a.command.var_type, b.command.var_type);
  c.field("command.comp_assign_op", a.command.comp_assign_op, b.command.comp_assign_op);
  c.field("command.op", a.command.op, b.command.op);
  c.field("command.fop1", a.command.fop1, b.command.fop1);
  c.field("command.fop2", a.command.fop2, b.command.fop2);
  c.field("command.line_start", a.command.line_start, b.command.line_start);
  c.field("command.line_end", a.command.line_end, b.command.line_end);
  c.field("command.str_start", a.command.str_start, b.command.str_start);
  c.field("command.str_end", a.command.str_end, b.command.str_end);
  c.field("last_word_start", a.word_start, b.word_start);
  c.field("clock", a.clock, b.clock);
  size_t at = 0;
  for (const PointArray& array : point_arrays) {
    const size_t bytes = static_cast<size_t>(element_bytes(array)) * static_cast<size_t>(array.size);
    if (c.difference.empty() && memcmp(a.points.data() + at, b.points.data() + at, bytes) != 0) {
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

Run run_one(int8_t (*step_function)()) {
  printed.clear();
  const int8_t result = step_function();
  if (result == -1) report_error(1);
  return Run{result, take(), printed, NONE};
}

// A small generator of its own (the harness must not depend on the
// library's random engines to be replayable everywhere).
uint32_t next_random(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

void stimulate(uint32_t& random) {
  const uint32_t what = next_random(random) % 4;
  const size_t index = next_random(random) % POINT_COUNT;
  switch (what) {
    case 0: inputs[index] = static_cast<uint8_t>(next_random(random) % 2); break;
    case 1: temps[index] = static_cast<float>(next_random(random) % 40); break;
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
  void (*saved_hook)() = syntax_failure_hook;
  syntax_failure_hook = nullptr;

  restore_start_state();
  attach_program(text);
  outcome.checked = check_syntax() == 1;
  reset_interpreter();
  uint32_t random = pacing.seed;

  uint32_t batch_random = pacing.seed ^ 0x9e3779b9u;
  // Steps from done to the next multiple of every (nonzero) period.
  auto to_next_event = [&](long done) {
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
      batch = run_cached_steps(batch, result, last_position);
      if (result == -1) report_error(1);
      decoded = Run{result, take(), printed};
      decoded.last_position = last_position;
    } else {
      decoded = run_one(step_decoded);
      decoded.last_position = before.machine.line_pos;
    }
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
      if (reparsed_result != 1) break;
    }
    if (reparsed_result == -1) report_error(1);
    const Run reparsed{reparsed_result, take(), printed, reparsed_position};
    outcome.steps = n + reparsed_steps;
    outcome.last_result = reparsed.result;
    std::string difference;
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
                           " at line_pos " + std::to_string(before.machine.line_pos) + ": " + difference;
      break;
    }
    if (reparsed.result != 1) break;
    n += batch;
    const long done = n;
    if (pacing.tenth_steps > 0 && done % pacing.tenth_steps == 0) {
      for (float& timer : timers) {
        if (timer > 0.0f) timer = timer - 1.0f;
      }
    }
    if (pacing.second_steps > 0 && done % pacing.second_steps == 0) basic::clock = basic::clock + 1u;
    if (pacing.stimulus_steps > 0 && done % pacing.stimulus_steps == 0) stimulate(random);
  }

  basic::machine.code = nullptr;
  syntax_failure_hook = saved_hook;
  console = saved_console;
  printed.clear();
  return outcome;
}

}  // namespace lockstep
