// The watch during a run. Every line becomes an Event. A line's moment is
// known at load time, unless it follows a wait of its file: then it
// counts from the moment that wait is met and is scheduled only then.
#include "testbench/run/watch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <map>
#include <queue>
#include <tuple>
#include <vector>

#include "testbench/clock_words.h"
#include "state/console.h"
#include "exec/exec.h"
#include "testbench/scenario/explore_lines.h"
#include "state/marks.h"
#include "testbench/records/observe.h"
#include "testbench/run/guard.h"
#include "testbench/run/plugins.h"
#include "driver/run_loop.h"
#include "testbench/scenario/failures.h"
#include "testbench/run/files.h"
#include "testbench/scenario/timeline.h"
#include "state/state.h"

namespace basic {

using namespace scenario;

namespace {

// The plug-ins that this run loaded something of, in the order of
// scenario_plugins (start_scenario chooses them): the watch calls only
// their hooks.
constexpr size_t PLUGIN_COUNT = std::size(scenario_plugins);
const ScenarioPlugin* moving_plugins[PLUGIN_COUNT] = {};
size_t moving_count = 0;

void choose_moving_plugins() {
  moving_count = 0;
  for (const ScenarioPlugin* plugin : scenario_plugins) {
    if (plugin->loaded != nullptr && plugin->loaded()) moving_plugins[moving_count++] = plugin;
  }
}

// Whether every plug-in lets the run end at now.
bool plugins_settled(int64_t now) {
  for (size_t i = 0; i < moving_count; i++) {
    const ScenarioPlugin* plugin = moving_plugins[i];
    if (plugin->settled != nullptr && !plugin->settled(now)) return false;
  }
  return true;
}


// Ticks from a ramp's last store to the next change of its stored value,
// by event index: where the next search for a change begins.
std::vector<int64_t> ramp_gaps;
uint32_t dense_stores = 0;  // stores of ramps that change at every step, counted round
// The bytes a ramp's last store left in its element, by event index.
std::vector<uint32_t> ramp_left;

// ---- Looks on change ----
// A value expectation or a ramp on an element of the change marks
// (marks.h) is not looked at every step: the value it reads changes only
// when that element is stored, and the run loop calls the watch at the
// pass after such a store (watch_marks). An expectation is looked at then
// and when its window closes; a ramp stores again when its stored value
// changes, and at once when something else stored its element.

// The row and the bit of the element a line names, for the change marks;
// false when what it reads changes without a mark (the clock, a constant)
// or, for a ramp, when its store does more than set the value (an event
// time rolls its date over).
// What the watch keeps of each line's element, by event index.
struct Watched {
  StoreTarget target;  // where the line's name stores (STORE_NONE for a line that names none)
  bool on_change;      // a value expectation or a ramp looked at on change (marked_element)
};
std::vector<Watched> watched;

bool roster_changed = true;  // a line began or settled since watch_marks was named

bool watched_ready = false;  // watched holds an entry per loaded line

// Fills watched for the loaded lines, unless it is filled.
void learn_watched() {
  if (watched_ready) return;
  watched_ready = true;
  watched.clear();
  for (const Event& e : events) {
    const StoreTarget target = store_target(e.var_type, e.var_id);
    const bool named = e.kind == EVENT_EXPECT_VALUE || e.kind == EVENT_RAMP;
    const bool on_change = named && target.kind != STORE_NONE &&
                           !(e.kind == EVENT_RAMP && target.kind == STORE_EVENT_TIME);
    watched.push_back(Watched{target, on_change});
  }
  roster_changed = true;
}

// A line's entry (learn_watched has filled the table).
inline const Watched& watched_of(const Event& event) {
  return watched[static_cast<size_t>(&event - events.data())];
}

bool marked_element(const Event& event, int& row, uint32_t& bit) {
  const Watched& w = watched_of(event);
  if (!w.on_change) return false;
  row = w.target.row;
  bit = 1u << w.target.element;
  return true;
}

// Clears, in change_marks, the marks of the elements the watch looks at,
// and returns which of them were set.
ChangeMarks take_watched_marks() {
  ChangeMarks seen{};
  uint32_t rows = change_marks.rows & watch_marks.rows;
  while (rows != 0) {
    const size_t row = static_cast<size_t>(__builtin_ctz(rows));
    rows &= rows - 1;
    seen.elements[row] = change_marks.elements[row] & watch_marks.elements[row];
    if (seen.elements[row] != 0) seen.rows |= 1u << row;
    change_marks.elements[row] &= ~watch_marks.elements[row];
  }
  return seen;
}

// The bytes the element of a ramp on change holds now (1 or 4 of them).
uint32_t element_bytes_now(const Event& event) {
  const StoreTarget& target = watched_of(event).target;
  uint32_t bytes = 0;
  memcpy(&bytes, target.at, target.kind == STORE_BYTE ? 1 : 4);
  return bytes;
}

// ---- The windows by point and moment ----
// An open window of a value expectation looked at on change (a within, a
// wait or a from-to on an element of the change marks) is kept here, not
// in active: by the name it reads, in the order of its constant under its
// operator, and by the moment it closes. A store of the element then
// looks only at the windows whose verdict the value now stored decides
// (a within that now holds, a from-to that now fails; each of these
// settles), and a window's close only at the window closing; so the cost
// of a store does not grow with the windows open on it.

// The three regions of the constants of one operator about a value x.
constexpr uint8_t BELOW = 1, EQUAL = 2, ABOVE = 4;
// Where the constant c lies when "x OP c" holds, by CMP_*.
constexpr uint8_t holds_where[] = {0, EQUAL, ABOVE, BELOW, EQUAL | ABOVE, BELOW | EQUAL, BELOW | ABOVE};
static_assert(sizeof holds_where == CMP_NE + 1);

using ByValue = std::multimap<float, uint32_t>;  // constant -> event index

// The open windows that read one name.
struct WindowGroup {
  int8_t var_type = -1;      // the name they read
  int8_t var_id = -1;
  int row = 0;               // its element in the change marks
  uint32_t bit = 0;
  size_t open = 0;           // windows in the buckets
  ByValue waiting[CMP_NE + 1];  // within and wait windows, by operator: they settle when the comparison holds
  ByValue holding[CMP_NE + 1];  // from-to windows, by operator: they settle when it fails
};
std::vector<WindowGroup> window_groups;

// Where an event in window_groups is, by event index.
struct WindowPlace {
  int32_t group = -1;  // index into window_groups; -1 not there
  ByValue::iterator at;
};
std::vector<WindowPlace> window_places;

// The windows by the moment they close, soonest first: (closes, begun, event index).
using Closing = std::tuple<int64_t, uint64_t, uint32_t>;
std::priority_queue<Closing, std::vector<Closing>, std::greater<Closing>> closing;

std::vector<uint64_t> begun_order;  // by event index: its rank among the lines begun (the order of active)
uint64_t begun_count = 0;           // lines begun in this run
size_t windows_open = 0;            // windows in the index
std::vector<uint32_t> due_windows;  // the windows one call of the watch looks at (kept for its room)

// Whether an active line is a window kept in the index.
bool is_indexed_window(const Event& event) {
  return event.kind == EVENT_EXPECT_VALUE && event.span != SPAN_AT && watched_of(event).on_change;
}

void forget_windows() {
  window_groups.clear();
  window_places.assign(events.size(), WindowPlace{});
  closing = decltype(closing){};
  begun_order.assign(events.size(), 0);
  begun_count = 0;
  windows_open = 0;
}

// Keeps an open window (just looked at) in the index.
void index_window(uint32_t index) {
  const Event& event = events[index];
  size_t g = 0;
  while (g < window_groups.size() &&
         (window_groups[g].var_type != event.var_type || window_groups[g].var_id != event.var_id)) {
    g++;
  }
  if (g == window_groups.size()) {
    WindowGroup group;
    group.var_type = event.var_type;
    group.var_id = event.var_id;
    const Watched& w = watched_of(event);
    group.row = w.target.row;
    group.bit = 1u << w.target.element;
    window_groups.push_back(std::move(group));
  }
  WindowGroup& group = window_groups[g];
  ByValue& bucket = (event.span == SPAN_FROM_TO ? group.holding : group.waiting)[event.op];
  window_places[index] = WindowPlace{static_cast<int32_t>(g), bucket.emplace(event.value, index)};
  group.open++;
  windows_open++;
  closing.emplace(event.at + event.length, begun_order[index], index);
}

// Takes a window out of the index (it is about to be looked at).
void unindex_window(uint32_t index) {
  WindowPlace& place = window_places[index];
  if (place.group < 0) return;
  WindowGroup& group = window_groups[static_cast<size_t>(place.group)];
  const Event& event = events[index];
  (event.span == SPAN_FROM_TO ? group.holding : group.waiting)[event.op].erase(place.at);
  group.open--;
  windows_open--;
  place.group = -1;
}

// Adds to due the windows of group begun before the rank first_new whose
// verdict the value the name holds now decides; takes them out of the index.
void windows_decided(WindowGroup& group, uint64_t first_new, std::vector<uint32_t>& due) {
  const float x = read_variable(group.var_type, group.var_id);
  for (int op = CMP_EQ; op <= CMP_NE; op++) {
    for (int kind = 0; kind < 2; kind++) {
      ByValue& bucket = kind == 0 ? group.waiting[op] : group.holding[op];
      if (bucket.empty()) continue;
      // A within settles where the comparison holds, a from-to where it fails.
      const uint8_t where = kind == 0 ? holds_where[op] : static_cast<uint8_t>(~holds_where[op] & 7);
      auto take = [&](ByValue::iterator from, ByValue::iterator to) {
        for (auto it = from; it != to; ++it) {
          if (begun_order[it->second] < first_new) due.push_back(it->second);
        }
      };
      if (std::isnan(x)) {
        // Every comparison with NaN is false but <>.
        if ((op == CMP_NE) == (kind == 0)) take(bucket.begin(), bucket.end());
        continue;
      }
      const auto low = bucket.lower_bound(x);
      const auto high = bucket.upper_bound(x);
      if ((where & BELOW) != 0) take(bucket.begin(), low);
      if ((where & EQUAL) != 0) take(low, high);
      if ((where & ABOVE) != 0) take(high, bucket.end());
    }
  }
}

// Names the elements of the active lines that look on change in
// watch_marks.
void name_watched_elements() {
  if (!roster_changed) return;
  roster_changed = false;
  watch_marks = ChangeMarks{};
  for (uint32_t index : active) {
    const Event& event = events[index];
    int row = 0;
    uint32_t bit = 0;
    if (event.state != STATE_ACTIVE || !marked_element(event, row, bit)) continue;
    watch_marks.rows |= 1u << row;
    watch_marks.elements[static_cast<size_t>(row)] |= bit;
  }
  for (const WindowGroup& group : window_groups) {
    if (group.open == 0) continue;
    watch_marks.rows |= 1u << group.row;
    watch_marks.elements[static_cast<size_t>(group.row)] |= group.bit;
  }
}

// The console listener of the output expectations: keeps
// the output's tail and moves every matcher on.
void tap(const char* bytes, size_t n) {
  keep_output_tail(bytes, n);
  for (Matcher& m : matchers) {
    for (size_t i = 0; i < n; i++) {
      while (m.matched > 0 && m.text[m.matched] != bytes[i]) m.matched = m.fallback[m.matched - 1];
      if (m.text[m.matched] == bytes[i]) m.matched++;
      if (m.matched == m.text.size()) {
        // Counted one by one: the next appearance begins after this one.
        m.seen = true;
        m.count++;
        m.matched = 0;
      }
    }
  }
}

// Whether an expectation holds now (checked at every step of a window:
// nothing is formatted here).
bool holds(const Event& event) {
  switch (event.kind) {
    case EVENT_EXPECT_VALUE:
      return compare_values(read_variable(event.var_type, event.var_id), event.op, event.value) != 0;
    case EVENT_EXPECT_OUTPUT:
      if (event.times >= 0) return matchers[event.matcher].count - event.counted_from == event.times;
      return matchers[event.matcher].seen;
    default: return !matchers[event.matcher].seen;
  }
}

// Puts the lines that count from a met wait at their moments, or marks
// them blocked when it was not met.
void resolve_after_wait(uint32_t wait, int64_t met_at, bool met) {
  const size_t first_new = pending.size();
  int64_t previous = met_at;  // the moment of the line before
  for (size_t i = wait + 1; i < events.size(); i++) {
    Event& event = events[i];
    if (event.anchor < 0 || event.state != STATE_PENDING || event.at != UNRESOLVED) continue;
    const bool from_this = event.anchor == static_cast<int32_t>(wait);
    const bool from_blocked = events[static_cast<size_t>(event.anchor)].state == STATE_BLOCKED;
    if (!met && (from_this || from_blocked)) {
      event.state = STATE_BLOCKED;
    } else if (met && from_this) {
      // A "+D" line counts from the line before; a line at a moment from
      // the start begins then, or at once when the wait was met later.
      event.at = event.relative ? later(previous, event.offset) : std::max(event.offset, met_at);
      previous = event.at;
      pending.push_back(static_cast<uint32_t>(i));
    }
  }
  if (pending.size() > first_new) {
    std::sort(pending.begin() + static_cast<std::ptrdiff_t>(next_pending), pending.end(), [](uint32_t a, uint32_t b) {
      return events[a].at != events[b].at ? events[a].at < events[b].at : a < b;
    });
  }
}

// Whether a line is looked at only when its element is stored.
bool looks_on_change(const Event& event) {
  int row = 0;
  uint32_t bit = 0;
  return marked_element(event, row, bit);
}

// Looks at an expectation in its window at now: settles it when it is
// decided, else asks for the next pass.
void look_at_expectation(uint32_t index, int64_t now) {
  Event& event = events[index];
  const int64_t closes = event.at + event.length;
  if (event.times >= 0 && event.span == SPAN_WITHIN) {
    // A count within a window: the appearances from its opening to its
    // close, judged when it closes (or as soon as there are too many).
    if (event.state == STATE_PENDING) event.counted_from = matchers[event.matcher].count;
    const int64_t seen = matchers[event.matcher].count - event.counted_from;
    if (seen > event.times || now >= closes) {
      if (seen == event.times) {
        passed++;
        observe_settled(event, true);
      } else {
        report_failure(event, "expectation failed", now);
      }
      event.state = STATE_SETTLED;
    } else {
      event.state = STATE_ACTIVE;
      event.wake = now + 1;
    }
    return;
  }
  const bool ok = holds(event);
  switch (event.span) {
    case SPAN_AT:
      if (ok) {
        passed++;
        observe_settled(event, true);
      } else {
        report_failure(event, "expectation failed", now);
      }
      event.state = STATE_SETTLED;
      return;
    case SPAN_WITHIN:
    case SPAN_WAIT:
      if (ok) {
        passed++;
        observe_settled(event, true);
        event.state = STATE_SETTLED;
        if (event.span == SPAN_WAIT) resolve_after_wait(index, now, true);
      } else if (now >= closes) {
        report_failure(event, event.span == SPAN_WAIT ? "wait timed out" : "expectation failed", now);
        event.state = STATE_SETTLED;
        if (event.span == SPAN_WAIT) resolve_after_wait(index, now, false);
      } else {
        event.state = STATE_ACTIVE;
        event.wake = looks_on_change(event) ? closes : now + 1;
      }
      return;
    case SPAN_FROM_TO:
      if (!ok) {
        report_failure(event, "expectation failed", now);
        event.state = STATE_SETTLED;
      } else if (now >= closes) {
        passed++;
        observe_settled(event, true);
        event.state = STATE_SETTLED;
      } else {
        event.state = STATE_ACTIVE;
        event.wake = looks_on_change(event) ? closes : now + 1;
      }
      return;
  }
}

// The value of a ramp at now, as a float.
float ramp_value(const Event& event, int64_t now) {
  if (event.length <= 0 || now >= event.at + event.length) return event.value2;
  const double fraction = static_cast<double>(now - event.at) / static_cast<double>(event.length);
  return static_cast<float>(static_cast<double>(event.value) +
                            (static_cast<double>(event.value2) - static_cast<double>(event.value)) * fraction);
}

// What a ramp's store keeps of a value: a float as it is, the whole part
// for a point or a counter (whose stores truncate). Equal keys store the
// same; the key never falls (or never rises) along a ramp.
double key_of(bool whole, float value) {
  return whole ? std::trunc(static_cast<double>(value)) : static_cast<double>(value);
}
double ramp_key(const Event& event, bool whole, int64_t t) { return key_of(whole, ramp_value(event, t)); }

// Where the straight line of a ramp is expected to reach the next key
// after the one at now: the midpoint to the next float, or the next whole
// number; a tick at most 2 before it, or -1 when there is none to guess.
int64_t guess_ramp_change(const Event& event, bool whole, float current, int64_t now) {
  const double v0 = static_cast<double>(event.value);
  const double v1 = static_cast<double>(event.value2);
  if (v1 == v0) return -1;
  const bool rising = v1 > v0;
  double boundary = 0;
  if (!whole) {
    const float next = std::nextafter(current, rising ? std::numeric_limits<float>::infinity()
                                                      : -std::numeric_limits<float>::infinity());
    boundary = (static_cast<double>(current) + static_cast<double>(next)) / 2;
  } else {
    const double c = static_cast<double>(current);
    boundary = rising ? (c >= 0 ? std::floor(c) + 1 : std::trunc(c)) : (c > 0 ? std::trunc(c) : std::ceil(c) - 1);
  }
  const double t = static_cast<double>(event.at) + (boundary - v0) / (v1 - v0) * static_cast<double>(event.length);
  if (!(t > static_cast<double>(now) + 3) || t >= static_cast<double>(event.at + event.length)) return -1;
  return static_cast<int64_t>(t) - 2;
}

// A tick after now at or before the first tick of (now, closes] at which
// the ramp's key changes (or closes), at most one step period before it,
// so that no pass at which the stored value would change is passed over.
// A gallop from the last gap, then halving:
// at most 63 of each.
int64_t next_ramp_change(uint32_t index, float current, int64_t now) {
  const Event& event = events[index];
  const int64_t closes = event.at + event.length;
  const bool whole = watched[index].target.kind != STORE_FLOAT;
  const double key = key_of(whole, current);
  const int64_t grain = timing.step_period > 1 ? timing.step_period : 1;
  int64_t& gap = ramp_gaps[index];
  // A ramp whose value changes at every step: the next tick, with no
  // search (its gap is measured again once in 1024 stores).
  if (gap > 0 && gap <= grain && (++dense_stores & 1023u) != 0) return now + 1;
  // Most often the straight line says where: one look confirms it.
  const int64_t guess = guess_ramp_change(event, whole, current, now);
  if (guess > now && ramp_key(event, whole, guess) == key) {
    gap = guess + 2 - now;
    return guess + 1;
  }
  int64_t lo = now;     // the key there is the stored one
  int64_t hi = closes;  // the key changes at or before hi, or the ramp ends there
  int64_t step = gap > 0 ? gap : 1;
  for (int i = 0; i < 63 && step < hi - lo; i++) {
    const int64_t t = lo + step;
    if (ramp_key(event, whole, t) != key) {
      hi = t;
      break;
    }
    lo = t;
    if (step <= std::numeric_limits<int64_t>::max() / 4) step *= 2;
  }
  for (int i = 0; i < 63 && hi - lo > grain; i++) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (ramp_key(event, whole, mid) != key) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  gap = hi - now;
  return lo + 1;
}

// Adds 1 to a pulsed point, clamped as LET clamps.
void give_pulse(Event& event) {
  store_variable(event.var_type, event.var_id, read_variable(event.var_type, event.var_id) + 1.0f);
  event.pulses++;
}

// Moves a stimulus on at now (it began earlier or begins now).
void move_stimulus(Event& event, int64_t now) {
  const int64_t closes = event.at + event.length;
  switch (event.kind) {
    case EVENT_RAMP: {
      const float value = ramp_value(event, now);
      const uint32_t index = static_cast<uint32_t>(&event - events.data());
      const Watched& w = watched[index];
      if (w.on_change) {
        store_into(w.target, value);
      } else {
        store_variable(event.var_type, event.var_id, value);
      }
      event.state = now >= closes ? STATE_SETTLED : STATE_ACTIVE;
      if (event.state != STATE_ACTIVE) roster_changed = true;
      const bool on_change = event.state == STATE_ACTIVE && w.on_change;
      if (on_change && observing()) ramp_left[index] = element_bytes_now(event);
      event.wake = on_change ? next_ramp_change(index, value, now) : now + 1;
      return;
    }
    case EVENT_PULSE: {
      const int64_t count = event.length / event.period;
      while (event.pulses < count && event.at + event.pulses * event.period <= now) give_pulse(event);
      if (now >= closes) {
        event.state = STATE_SETTLED;
      } else {
        event.state = STATE_ACTIVE;
        event.wake = event.pulses < count ? event.at + event.pulses * event.period : closes;
      }
      return;
    }
    case EVENT_SET_FOR:
      if (now >= closes) {
        store_variable(event.var_type, event.var_id, event.saved);
        event.state = STATE_SETTLED;
      } else {
        event.state = STATE_ACTIVE;
        event.wake = closes;
      }
      return;
    default: return;
  }
}

// Begins a line at its moment.
void begin(uint32_t index, int64_t now) {
  Event& event = events[index];
  switch (event.kind) {
    case EVENT_SET:
      store_variable(event.var_type, event.var_id, event.value);
      event.state = STATE_SETTLED;
      return;
    case EVENT_SET_CLOCK:
      if (event.clock_part == CLOCK_WHOLE) {
        clock = event.moment;
      } else if (event.clock_part == CLOCK_TIME) {
        clock = clock - clock % 86400u + event.moment;
      } else {
        clock = event.moment + clock % 86400u;
      }
      event.state = STATE_SETTLED;
      return;
    case EVENT_SET_FOR:
      event.saved = read_variable(event.var_type, event.var_id);
      store_variable(event.var_type, event.var_id, event.value);
      move_stimulus(event, now);
      break;
    case EVENT_RAMP:
    case EVENT_PULSE: move_stimulus(event, now); break;
    default: look_at_expectation(index, now); break;
  }
  begun_order[index] = begun_count++;
  if (event.state == STATE_ACTIVE) {
    if (is_indexed_window(event)) {
      index_window(index);
    } else {
      active.push_back(index);
    }
  }
  roster_changed = true;
}

// Looks, at now, at the windows open before this call of the watch (the
// first active_before of active, and those of the index begun before
// first_new) that may be decided: an active one not looked at on change
// at every call; one looked at on change when its element was stored
// since its last look (seen before this call, own by a ramp in it, or in
// change_marks by a line begun in it) and the value decides it, or when
// it closes. In the order they began, as the lines were begun.
void look_at_open_windows(const ChangeMarks& seen, const ChangeMarks& own, size_t active_before, uint64_t first_new,
                          int64_t now) {
  std::vector<uint32_t>& due = due_windows;
  due.clear();
  for (size_t looked = 0; looked < active_before; looked++) {
    const Event& event = events[active[looked]];
    if (is_stimulus(event) || event.state != STATE_ACTIVE) continue;
    int row = 0;
    uint32_t bit = 0;
    if (event.wake > now && marked_element(event, row, bit)) {
      const size_t r = static_cast<size_t>(row);
      if (((seen.elements[r] | own.elements[r] | change_marks.elements[r]) & bit) == 0) continue;
    }
    due.push_back(active[looked]);
  }
  const size_t from_index = due.size();
  for (WindowGroup& group : window_groups) {
    if (group.open == 0) continue;
    const size_t r = static_cast<size_t>(group.row);
    if (((seen.elements[r] | own.elements[r] | change_marks.elements[r]) & group.bit) == 0) continue;
    windows_decided(group, first_new, due);
  }
  for (size_t i = from_index; i < due.size(); i++) unindex_window(due[i]);
  while (!closing.empty() && std::get<0>(closing.top()) <= now) {
    const uint32_t index = std::get<2>(closing.top());
    closing.pop();
    if (window_places[index].group < 0) continue;  // settled already
    unindex_window(index);
    due.push_back(index);
  }
  if (due.size() > from_index) roster_changed = true;
  std::sort(due.begin(), due.end(), [](uint32_t a, uint32_t b) { return begun_order[a] < begun_order[b]; });
  for (uint32_t index : due) look_at_expectation(index, now);
}

// Whether every timed line is settled or blocked.
bool all_settled() {
  if (!active.empty() || windows_open > 0 || next_pending < pending.size()) return false;
  for (const Event& event : events) {
    if (event.timed && event.state == STATE_PENDING) return false;
  }
  return true;
}

// The run loop's watch at now (ticks of the run): moves the stimulus,
// begins the lines that are due, looks at the open windows; -1 to end the
// run, else the tick at which it wants to be called next.
int64_t watch(int64_t now) {
  // The plug-ins move first (the world: the models over the step just
  // run, then the replayed rows due).
  int64_t plugin_wake = AT_END;
  for (size_t i = 0; i < moving_count; i++) {
    const ScenarioPlugin* plugin = moving_plugins[i];
    if (plugin->before_step != nullptr) plugin_wake = std::min(plugin_wake, plugin->before_step(now, frequency_used));
  }
  // Stimulus that goes on: ramps, pulses, values to put back.
  learn_watched();
  // The elements looked at on change that were stored since the last call.
  const ChangeMarks seen = take_watched_marks();
  ChangeMarks own{};  // the elements the ramps stored below
  // Stimulus that goes on: ramps, pulses, values to put back. A ramp
  // whose element something else stored stores again at once; its own
  // store is seen by every look below and calls for no other.
  const bool observed = observing();
  for (uint32_t index : active) {
    Event& event = events[index];
    if (!is_stimulus(event) || event.state != STATE_ACTIVE) continue;
    int row = 0;
    uint32_t bit = 0;
    const bool on_change = marked_element(event, row, bit);
    // Observed, the ramp's own mark stays (see below): what it left there
    // tells the two apart.
    const bool stored_over = on_change && (seen.elements[static_cast<size_t>(row)] & bit) != 0 &&
                             (!observed || element_bytes_now(event) != ramp_left[index]);
    if (event.wake > now && !stored_over) continue;
    move_stimulus(event, now);
    // Unobserved, the mark of its own store is dropped; observed, the
    // observation layer hears it first, and the next call finds the bytes
    // the ramp left.
    if (!on_change) continue;
    own.elements[static_cast<size_t>(row)] |= bit;
    if (!observed) change_marks.elements[static_cast<size_t>(row)] &= ~bit;
  }
  // Lines whose moment has come, in order; then the windows that were
  // open before (one looked at on change only when its element was stored
  // since its last look: before this call, by a ramp above or by a line
  // begun in this call, or when its window closes); a wait met on the way
  // may bring lines due at once.
  const size_t active_before = active.size();
  const uint64_t first_new = begun_count;  // lines begun from here on were looked at as they began
  bool again = true;
  bool looked = false;
  while (again) {
    while (next_pending < pending.size() && events[pending[next_pending]].at <= now) {
      begin(pending[next_pending], now);
      next_pending++;
    }
    if (!looked) {
      looked = true;
      look_at_open_windows(seen, own, active_before, first_new, now);
    }
    again = next_pending < pending.size() && events[pending[next_pending]].at <= now;
  }
  const size_t was_active = active.size();
  active.erase(std::remove_if(active.begin(), active.end(),
                              [](uint32_t index) { return events[index].state != STATE_ACTIVE; }),
               active.end());
  for (size_t i = 0; i < moving_count; i++) {
    const ScenarioPlugin* plugin = moving_plugins[i];
    if (plugin->after_step != nullptr) plugin->after_step(now);
  }
  if (active.size() != was_active) roster_changed = true;
  name_watched_elements();

  if (real_time_guard_expired(now)) return -1;
  if (stop_at >= 0 && now >= stop_at) return -1;
  if (ends_when_settled && all_settled() && plugins_settled(now)) return -1;
  int64_t next = next_pending < pending.size() ? events[pending[next_pending]].at : AT_END;
  for (uint32_t index : active) next = std::min(next, events[index].wake);
  while (!closing.empty() && window_places[std::get<2>(closing.top())].group < 0) closing.pop();
  if (!closing.empty()) next = std::min(next, std::get<0>(closing.top()));
  if (stop_at >= 0) next = std::min(next, stop_at);
  next = std::min(next, real_time_guard_next());
  return std::min(next, plugin_wake);
}

}  // namespace

bool scenario_active() { return active_scenario; }

void reset_scenario() {
  forget_scenario_files();
  forget_explore_lines();
  events.clear();
  matchers.clear();
  pending.clear();
  active.clear();
  next_pending = 0;
  stop_at = -1;
  ends_when_settled = false;
  expectations = 0;
  passed = 0;
  failed = 0;
  active_scenario = false;
  watching = false;
  disarm_real_time_guard();
  ramp_gaps.clear();
  forget_windows();
  watched.clear();
  watched_ready = false;
  ramp_left.clear();
  watch_marks = ChangeMarks{};
  forget_output_tail();
  run_watch = nullptr;
  run_watch_at = AT_END;
  moving_count = 0;
  unlisten_console(tap);
  for (const ScenarioPlugin* plugin : scenario_plugins) {
    if (plugin->reset != nullptr) plugin->reset();
  }
}

void watch_output() {
  if (matchers.empty()) return;
  listen_console(tap);
}

void unwatch_output() { unlisten_console(tap); }


void start_scenario(int64_t limit_ticks) {
  stop_at = limit_ticks;
  if (limit_ticks >= 0) ends_when_settled = false;  // the limit decides
  next_pending = 0;
  ramp_gaps.assign(events.size(), 0);
  forget_windows();
  watched.clear();
  watched_ready = false;
  learn_watched();
  ramp_left.assign(events.size(), 0);
  watch_marks = ChangeMarks{};
  choose_moving_plugins();
  watching = true;
  run_watch = watch;
  run_watch_at = 0;
}

int finish_scenario(int64_t end_ticks, int64_t frequency) {
  frequency_used = frequency;
  learn_watched();
  watch_marks = ChangeMarks{};
  char ended[MOMENT_TEXT_SIZE];
  show_moment(end_ticks, clock, ended);
  const std::string when_ended = std::string("; the run ended at ") + ended;
  // Windows still open: not decided when the run ended, in the order they began.
  for (size_t i = 0; i < window_places.size(); i++) {
    if (window_places[i].group < 0) continue;
    unindex_window(static_cast<uint32_t>(i));
    active.push_back(static_cast<uint32_t>(i));
  }
  closing = decltype(closing){};
  std::sort(active.begin(), active.end(), [](uint32_t a, uint32_t b) { return begun_order[a] < begun_order[b]; });
  for (uint32_t index : active) {
    Event& event = events[index];
    if (event.state != STATE_ACTIVE) continue;
    event.state = STATE_SETTLED;
    if (is_stimulus(event)) continue;  // a stimulus cut short is no failure
    report_not_reached(event, when_ended);
  }
  active.clear();
  // Lines whose moment did not come, by moment.
  for (size_t i = next_pending; i < pending.size(); i++) {
    Event& event = events[pending[i]];
    report_not_reached(event, " at " + format_ticks(event.at, frequency) + when_ended);
    event.state = STATE_SETTLED;
  }
  next_pending = pending.size();
  // Lines after a wait that was not met (or never ended).
  for (Event& event : events) {
    if (event.timed && event.state != STATE_SETTLED) {
      const std::string wait = event.anchor >= 0 ? events[static_cast<size_t>(event.anchor)].place : "?";
      report_not_reached(event, " (after the wait at " + wait + ", which was not met)");
      event.state = STATE_SETTLED;
    }
  }
  // The end expectations, in the order they were given.
  for (size_t i = 0; i < events.size(); i++) {
    if (events[i].at == AT_END && events[i].state == STATE_PENDING) look_at_expectation(static_cast<uint32_t>(i), end_ticks);
  }
  for (const ScenarioPlugin* plugin : scenario_plugins) {
    if (plugin->finish != nullptr) plugin->finish(end_ticks);
  }
  report_summary();
  return failed;
}

bool scenario_expectation(int index, ExpectationInfo& info) {
  int seen = 0;
  for (const Event& event : events) {
    if (event.kind != EVENT_EXPECT_VALUE && event.kind != EVENT_EXPECT_OUTPUT && event.kind != EVENT_EXPECT_NO_OUTPUT) continue;
    if (seen++ != index) continue;
    info.place = event.place.c_str();
    info.shown = event.shown.c_str();
    info.var_type = event.kind == EVENT_EXPECT_VALUE ? event.var_type : static_cast<int8_t>(-1);
    info.var_id = event.kind == EVENT_EXPECT_VALUE ? event.var_id : static_cast<int8_t>(-1);
    info.at = event.at == AT_END || event.at == UNRESOLVED ? -1 : event.at;
    info.length = event.span == SPAN_AT ? 0 : event.length;
    info.state = event.outcome;
    return true;
  }
  return false;
}

}  // namespace basic
