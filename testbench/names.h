// Names of the variables and points as a LET target spells them (a to j,
// t0 to t4, et1 to et9, ed1 to ed9, extvar0 to extvar4, count1 to count20,
// relay1 to relay20, input1 to input20, temp1 to temp20, ana1 to ana20,
// rmt_relay1 to rmt_relay20), for the test bench's scenarios and trace.
#pragma once

#include <cstdint>
#include <string>

namespace basic {

// The kind and index of a name, exactly as written (lower case, numbers
// without leading zeros); false when it names nothing.
bool parse_point_name(const std::string& name, int8_t& var_type, int8_t& var_id);

// The name of a kind and index (the inverse of parse_point_name).
std::string point_name(int8_t var_type, int8_t var_id);

}  // namespace basic
