// The plug-ins of a scenario run (scenario/plugin.h), in the order the
// loader asks them for a line and the watch calls their hooks.
#pragma once

#include <cstddef>

#include "testbench/properties/properties.h"
#include "testbench/scenario/plugin.h"
#include "testbench/world/world.h"

namespace basic {

// TABLE: one row per plug-in.
inline constexpr const ScenarioPlugin* scenario_plugins[] = {&properties::plugin, &world::plugin};

}  // namespace basic
