// The explorer's shrinking of the lowest failure.
#include "testbench/explore/parts.h"

#include <cmath>
#include <cstdint>

namespace basic::explore::parts {

// --- Shrinking ------------------------------------------------------------

namespace {

// The positions in stimulus of the changes that set a point to the value
// it holds at that moment by the start values and the stimulus before
// them (in order): they change nothing, unless the world or a plant model
// moves that point too. The clock's changes are not among them.
std::vector<size_t> no_changes(const Stimulus& stimulus) {
  std::vector<float> values = start_values;
  std::vector<size_t> found;
  for (size_t i = 0; i < stimulus.size(); i++) {
    if (stimulus[i].point < 0) continue;
    const size_t point = static_cast<size_t>(stimulus[i].point);
    if (point >= values.size()) continue;
    if (values[point] == stimulus[i].value) found.push_back(i);
    values[point] = stimulus[i].value;
  }
  return found;
}

// The stimulus without the changes at the positions given (in order).
Stimulus without(const Stimulus& stimulus, const std::vector<size_t>& positions) {
  Stimulus fewer;
  size_t next = 0;
  for (size_t i = 0; i < stimulus.size(); i++) {
    if (next < positions.size() && positions[next] == i) {
      next++;
      continue;
    }
    fewer.push_back(stimulus[i]);
  }
  return fewer;
}

constexpr uint32_t DAY = 86400;

// Whether a start lies in the windows the explore lines draw starts from.
bool start_in_windows(uint32_t start, uint32_t scenario_start) {
  const ExploreClock& explored = explore_clock;
  if (explored.start_times && explored.start_window.moments) {
    return start >= explored.start_window.from && start - explored.start_window.from <= explored.start_window.span;
  }
  const uint32_t time = start % DAY;
  const uint32_t day = start - time;
  if (explored.start_times) {
    // A window of times that wraps midnight reaches into the next day.
    const uint32_t into = (time + DAY - explored.start_window.from) % DAY;
    if (into > explored.start_window.span) return false;
    const uint32_t first_day = time >= explored.start_window.from ? day : day - DAY;
    if (!explored.start_dates) return first_day == scenario_start - scenario_start % DAY;
    return first_day >= explored.date_from && (first_day - explored.date_from) / DAY <= explored.date_days;
  }
  return time == scenario_start % DAY && day >= explored.date_from && (day - explored.date_from) / DAY <= explored.date_days;
}

// Whether a jump's moment (a time of the day for SET_TIME_POINT) lies in
// the window the explore clock jumps line draws them from.
bool jump_in_window(uint32_t moment, int32_t point) {
  const ClockWindow& window = explore_clock.jump_window;
  if (window.moments != (point == SET_CLOCK_POINT)) return false;
  if (window.moments) return moment >= window.from && moment - window.from <= window.span;
  return (moment % DAY + DAY - window.from) % DAY <= window.span;
}

}  // namespace

Shrunk shrink(const Failure& failure) {
  Shrunk best{failure.stimulus, run_length, failure.outcome, 0};
  const int32_t target = failure.outcome.found;
  // --against: the same point (or the output) disagrees, as the failure's run found.
  if (target == explore::FOUND_DISAGREE) run_once(failure.stimulus, run_length);
  const int32_t target_what = divergence;
  // The start stays out of the changes shrunk: each run is made with it.
  Stimulus start;
  for (size_t i = 0; i < best.stimulus.size(); i++) {
    if (best.stimulus[i].point == START_POINT) {
      start.push_back(best.stimulus[i]);
      best.stimulus.erase(best.stimulus.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  auto still_fails = [&](const Stimulus& s, int64_t length, Outcome& outcome) {
    if (best.tries >= explore::MOST_SHRINK_RUNS) return false;
    if (!keeps_dwells(s)) return false;  // faster than the explore lines let the inputs change
    best.tries++;
    Stimulus whole = start;
    whole.insert(whole.end(), s.begin(), s.end());
    outcome = run_once(whole, length);
    return outcome.found == target && (target != explore::FOUND_DISAGREE || divergence == target_what);
  };
  Outcome outcome;
  // Changes after the failure cannot have made it.
  Stimulus cut;
  for (const Change& c : best.stimulus) {
    if (c.at <= best.outcome.at) cut.push_back(c);
  }
  if (still_fails(cut, best.length, outcome)) best.stimulus = cut, best.outcome = outcome;
  // The changes that change nothing: all at once when the run without them
  // still fails the same way (a point the world also moves may need one),
  // else one by one, the last first (dropping one makes no other a change).
  auto drop_no_changes = [&] {
    std::vector<size_t> none = no_changes(best.stimulus);
    if (none.empty()) return;
    const Stimulus fewer = without(best.stimulus, none);
    if (still_fails(fewer, best.length, outcome)) {
      best.stimulus = fewer;
      best.outcome = outcome;
      return;
    }
    for (size_t k = none.size(); k-- > 0;) {
      const Stimulus one_less = without(best.stimulus, {none[k]});
      if (still_fails(one_less, best.length, outcome)) best.stimulus = one_less, best.outcome = outcome;
    }
  };
  drop_no_changes();
  const int64_t second = milliseconds * 1000;
  for (int round = 0; round < 2; round++) {
    // Fewer changes: chunks of halving size, then one by one.
    for (size_t chunk = std::max<size_t>(best.stimulus.size() / 2, 1); chunk >= 1; chunk /= 2) {
      for (size_t at = 0; at < best.stimulus.size();) {
        Stimulus fewer = best.stimulus;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                    fewer.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, fewer.size())));
        if (still_fails(fewer, best.length, outcome)) {
          best.stimulus = fewer;
          best.outcome = outcome;
        } else {
          at += chunk;
        }
      }
      if (chunk == 1) break;
    }
    // Later, rounder times (whole seconds, then whole tenths).
    for (int64_t grain : {second, second / 10}) {
      for (size_t i = 0; i < best.stimulus.size(); i++) {
        Stimulus later = best.stimulus;
        later[i].at = (later[i].at + grain - 1) / grain * grain;
        if (later[i].at == best.stimulus[i].at || later[i].at >= best.length) continue;
        sort_stimulus(later);
        if (still_fails(later, best.length, outcome)) best.stimulus = later, best.outcome = outcome;
      }
    }
    // A change moved later may now come after another of its point.
    drop_no_changes();
  }
  // Rounder values.
  for (size_t i = 0; i < best.stimulus.size(); i++) {
    if (best.stimulus[i].point < 0) continue;  // a jump of the clock
    const ExplorePoint& point = explore_points[static_cast<size_t>(best.stimulus[i].point)];
    if (point.binary) continue;
    Stimulus rounder = best.stimulus;
    rounder[i].value = std::round(rounder[i].value);
    if (rounder[i].value == best.stimulus[i].value || rounder[i].value < point.low || rounder[i].value > point.high) continue;
    if (point.step > 0) {
      const float steps_from_low = (rounder[i].value - point.low) / point.step;
      if (steps_from_low != std::round(steps_from_low)) continue;  // off the grid
    }
    if (still_fails(rounder, best.length, outcome)) best.stimulus = rounder, best.outcome = outcome;
  }
  // Rounder jumps of the clock: whole hours, then minutes, then ten
  // seconds, in the window of the jumps.
  for (size_t i = 0; i < best.stimulus.size(); i++) {
    const int32_t point = best.stimulus[i].point;
    if (point != SET_TIME_POINT && point != SET_CLOCK_POINT) continue;
    for (uint32_t grain : {3600u, 60u, 10u}) {
      const uint32_t moment = best.stimulus[i].moment;
      if (moment % grain == 0) break;  // round already (and so at each finer grain)
      for (uint32_t rounder : {moment - moment % grain, moment - moment % grain + grain}) {
        if (point == SET_TIME_POINT) rounder %= DAY;
        if (!jump_in_window(rounder, point)) continue;
        Stimulus tried = best.stimulus;
        tried[i].moment = rounder;
        if (still_fails(tried, best.length, outcome)) {
          best.stimulus = tried;
          best.outcome = outcome;
          break;
        }
      }
    }
  }
  // A rounder start: whole hours, then minutes, then ten seconds, in the
  // windows of the explore lines.
  if (!start.empty()) {
    const uint32_t scenario_start = program_a.start.clock;
    for (uint32_t grain : {3600u, 60u, 10u}) {
      const uint32_t moment = start[0].moment;
      if (moment % grain == 0) break;  // round already (and so at each finer grain)
      for (uint32_t rounder : {moment - moment % grain, moment - moment % grain + grain}) {
        if (rounder == start[0].moment || !start_in_windows(rounder, scenario_start)) continue;
        start[0].moment = rounder;
        if (still_fails(best.stimulus, best.length, outcome)) {
          best.outcome = outcome;
          break;
        }
        start[0].moment = moment;
      }
    }
  }
  drop_no_changes();
  // A shorter run: up to the next whole second after the failure.
  const int64_t shorter = (best.outcome.at / second + 1) * second;
  if (shorter < best.length && still_fails(best.stimulus, shorter, outcome)) {
    best.length = shorter;
    best.outcome = outcome;
  }
  // The failure as the shrunk run shows it.
  best.stimulus.insert(best.stimulus.begin(), start.begin(), start.end());
  best.outcome = run_once(best.stimulus, best.length);
  return best;
}

}  // namespace basic::explore::parts
