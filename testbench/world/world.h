// The world around the device as the scenario's watch sees it: the plant
// models (models.h) and the field logs (field_logs.h) behind one door.
// The scenario's files hand it their model, noise, replay and compare
// lines; the watch calls world_before and world_after around the lines
// it begins at each call, and asks for the next step while a model or a
// compare wants to see every step.
#pragma once

#include <cstdint>
#include <string>

#include "testbench/scenario/plugin.h"
#include "testbench/world/field_logs.h"
#include "testbench/world/models.h"

namespace basic::world {

// Whether word begins a line of the world (model, noise, replay, compare).
// Such a line may stand anywhere in a scenario file.
bool is_world_word(const std::string& word);

// Reads a line of the world (text) of the scenario file scenario; durations
// in ticks of frequency, moments against start_clock. Empty when good;
// else what is wrong, with place "FILE.csv:LINE" when the fault is in a
// CSV file (else place is empty and the fault is the line's).
std::string parse_world_line(const std::string& text, const std::string& scenario, uint32_t start_clock,
                             int64_t frequency, std::string& place);

// The file that a line of the world (text) of the scenario file scenario
// reads when the run loads it (a replay's or compare's CSV file, resolved
// against the scenario's folder); empty for a line that reads none.
std::string world_line_file(const std::string& text, const std::string& scenario);

// After the last scenario line: the noise's seed, and the expectations
// the compares add (to be counted with the scenario's).
int finish_world_lines(uint64_t seed);

// Whether anything of the world was loaded; whether it keeps a run of
// timed expectations going until its compares' last moment.
bool world_loaded();
bool world_has_compares();

// Before the scenario's lines of now: the models moved to now and their
// stores told to the observers with cause model, then the replays' rows
// due. Returns the tick at which the world wants the next call.
int64_t world_before(int64_t now, int64_t frequency);

// After the scenario's lines of now: the models take in what the lines
// stored, the compares note their columns' changes.
void world_after(int64_t now);

// Whether the world lets the run end at now (its compares have seen
// their last rows).
bool world_settled(int64_t now);

// At the end of the run: the compares judged (failures reported, passed
// and failed counted).
void finish_world(int64_t end_ticks);

// The world as a run leaves it: the models (their states, noise
// generators and delays in flight), the logs (the replays' next rows,
// the compares' records) and the moment of the watch's last call. The
// lines read are not copied: a snapshot goes back into the world it was
// taken from. Taken after loading, before the first call of the watch,
// it is the world at the start of a run; each run put back to it moves
// the same (the noise draws the same numbers).
struct WorldSnapshot {
  ModelsSnapshot models;    // models.h
  FieldLogsSnapshot logs;   // field_logs.h
  int64_t last_call = 0;    // the moment of the watch's last call
};

// Copies what a run moves in the world into snapshot.
void take_world_snapshot(WorldSnapshot& snapshot);

// Puts snapshot back into the world it was taken from; what was there is lost.
void put_world_snapshot(const WorldSnapshot& snapshot);

// Forgets every model and log.
void reset_world();

// A scenario line read when it is a line of the world (result 0 when its
// first word is none of the world's; a fault in a CSV file has its place).
PluginRead read_world_line(const PluginLine& line);

// The world as a plug-in of a scenario run: its lines (anywhere in a
// file), their CSV files, the compares' expectations and settling, the
// models and logs around each step, the compares judged at the end,
// reset. Constant and here, so that the watch's calls through it are
// direct calls.
inline constexpr ScenarioPlugin plugin{
    .owns_word = is_world_word,
    .read_line = read_world_line,
    .finish_lines = finish_world_lines,
    .holds_run = world_has_compares,
    .line_file = world_line_file,
    .loaded = world_loaded,
    .before_step = world_before,
    .after_step = world_after,
    .settled = world_settled,
    .finish = finish_world,
    .reset = reset_world,
};

}  // namespace basic::world
