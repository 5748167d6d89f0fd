#include "testbench/names.h"

#include "state/points.h"
#include "state/state.h"

namespace basic {

// The first row that fits wins; on false neither output is changed.
bool parse_point_name(const std::string& name, int8_t& var_type, int8_t& var_id) {
  for (const PointArray& array : point_arrays) {
    const std::string prefix = array.prefix;
    if (prefix.empty()) {
      // The letters: one character, a to j.
      if (name.size() == 1 && name[0] >= 'a' && name[0] < 'a' + array.named) {
        var_type = array.var_type;
        var_id = static_cast<int8_t>(array.first_id + (name[0] - 'a'));
        return true;
      }
      continue;
    }
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Refuses a leading zero, as in "relay05"; a single 0 goes on to the range test.
    if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) continue;
    int number = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      number = number * 10 + (c - '0');
    }
    if (!ok || number < array.first_number || number >= array.first_number + array.named) continue;
    var_type = array.var_type;
    // With first_id 10 and first_number 1, number 3 gives id 12.
    var_id = static_cast<int8_t>(array.first_id + number - array.first_number);
    return true;
  }
  return false;
}

std::string point_name(int8_t var_type, int8_t var_id) {
  for (const PointArray& array : point_arrays) {
    if (array.var_type != var_type) continue;
    const int n = var_id - array.first_id;
    // Event times and dates have a tenth element that no name reaches;
    // it is still shown, numbered on from the others.
    if (n < 0 || n >= array.size) continue;
    if (array.prefix[0] == '\0') return std::string(1, static_cast<char>('a' + n));
    return array.prefix + std::to_string(n + array.first_number);
  }
  return "?";
}

}  // namespace basic
