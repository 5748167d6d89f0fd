#include "testbench/run/scenario_run.h"

#include "driver/run_loop.h"
#include "testbench/run/files.h"
#include "testbench/run/guard.h"
#include "testbench/run/watch.h"

namespace basic {

void reset_scenario_run() { reset_scenario(); }  // the console tap too

bool load_scenario_run(const Options& options, uint32_t start_clock, int64_t frequency) {
  return load_scenarios(options, start_clock, frequency);
}

void begin_scenario_run(const ScenarioStart& start, int64_t frequency, const std::function<void()>& before_first_call) {
  if (start.output) watch_output();
  if (start.watch) start_scenario(start.limit_ticks);
  if (start.guard_seconds >= 0) guard_real_time(start.guard_seconds, frequency);
  if (before_first_call) before_first_call();
  if (run_watch != nullptr) run_watch_at = run_watch(0);
}

ScenarioEnd finish_scenario_run(int64_t end_ticks, int64_t frequency) {
  ScenarioEnd end;
  end.missed = finish_scenario(end_ticks, frequency);
  end.timed_out = real_time_guard_fired();
  return end;
}

}  // namespace basic
