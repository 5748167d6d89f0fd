// The world's door: the lines handed to their readers, the watch's two
// calls handed to the models and the logs in their order.
#include "testbench/world/world.h"

#include <algorithm>

#include "testbench/world/field_logs.h"
#include "testbench/world/models.h"

namespace basic::world {

namespace {

int64_t last_call = 0;  // the moment of the watch's last call: when the step after it began

}  // namespace

bool is_world_word(const std::string& word) { return is_model_word(word) || is_field_log_word(word); }

std::string parse_world_line(const std::string& text, const std::string& scenario, uint32_t start_clock,
                             int64_t frequency, std::string& place) {
  place.clear();
  const size_t first = text.find_first_not_of(" \t");
  const std::string word = text.substr(first, text.find_first_of(" \t", first) - first);
  if (is_model_word(word)) return parse_model_line(text);
  return parse_field_log_line(text, scenario, start_clock, frequency, place);
}

std::string world_line_file(const std::string& text, const std::string& scenario) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::string word = text.substr(first, text.find_first_of(" \t", first) - first);
  return is_field_log_word(word) ? field_log_file(text, scenario) : "";
}

int finish_world_lines(uint64_t seed) {
  finish_model_lines(seed);
  return compare_expectations();
}

bool world_loaded() { return models_loaded() || field_logs_loaded(); }

bool world_has_compares() { return compares_loaded(); }

int64_t world_before(int64_t now, int64_t frequency) {
  advance_models(now, frequency);
  int64_t wake = replay_rows(now);
  if (models_loaded() || compares_loaded()) wake = std::min(wake, now + 1);
  return wake;
}

void world_after(int64_t now) {
  settle_models();
  watch_compared(last_call);
  last_call = now;
}

bool world_settled(int64_t now) { return now >= compares_end(); }

void finish_world(int64_t end_ticks) {
  watch_compared(last_call);
  judge_compares(end_ticks);
}

void take_world_snapshot(WorldSnapshot& snapshot) {
  take_models_snapshot(snapshot.models);
  take_field_logs_snapshot(snapshot.logs);
  snapshot.last_call = last_call;
}

void put_world_snapshot(const WorldSnapshot& snapshot) {
  put_models_snapshot(snapshot.models);
  put_field_logs_snapshot(snapshot.logs);
  last_call = snapshot.last_call;
}

void reset_world() {
  forget_models();
  forget_field_logs();
  last_call = 0;
}

PluginRead read_world_line(const PluginLine& line) {
  PluginRead read;
  if (!is_world_word(*line.first)) return read;
  read.why = parse_world_line(*line.content, *line.file, line.start_clock, line.frequency, read.where);
  read.result = read.why.empty() ? 1 : -1;
  return read;
}


}  // namespace basic::world
