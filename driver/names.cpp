/*
 * Translates between the names of variables and points and their pair of var_type and var_id. Both
 * directions read the same table of families, so a changed row affects parsing and printing
 * together; the single letters are handled apart, before the table is searched.
 */
#include "names.h"

#include "state.h"

namespace basic {

namespace {

// TABLE: the numbered families; number n (from first_number) has var_id
// first_id + n - first_number.
struct Family {
  const char* prefix;
  int8_t var_type;
  int first_id;
  int first_number;
  int count;
};
constexpr Family families[] = {
    {"t", VT_TIMER, 0, 0, TIMER_COUNT},
    {"et", VT_EVENT_TIME, 0, 1, 9},
    {"ed", VT_EVENT_DATE, 0, 1, 9},
    {"extvar", VT_EXTVAR, 0, 0, EXTVAR_COUNT},
    {"count", VT_COUNTER, 0, 1, COUNTER_COUNT},
    {"relay", VT_IO, IO_RELAY, 1, POINT_COUNT},
    {"input", VT_IO, IO_INPUT, 1, POINT_COUNT},
    {"temp", VT_IO, IO_TEMP, 1, POINT_COUNT},
    {"ana", VT_IO, IO_ANALOG, 1, POINT_COUNT},
    {"rmt_relay", VT_IO, IO_RMT_RELAY, 1, POINT_COUNT},
};

}  // namespace

// Writes var_type and var_id only when it returns true; a refused name leaves them as they were.
bool parse_point_name(const std::string& name, int8_t& var_type, int8_t& var_id) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'j') {
    var_type = VT_LETTER;
    var_id = static_cast<int8_t>(name[0] - 'a');
    return true;
  }
  for (const Family& family : families) {
    const std::string prefix = family.prefix;
    // A short prefix can match another family's name: "temp3" begins with "t", but its rest "emp3"
    // is refused below and the search goes on to the temp row. That is why a mismatch continues
    // instead of returning false.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // At most two digits and no leading zero, so "relay3" is accepted and "relay03" is not, and
    // number stays small.
    if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) continue;
    int number = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      number = number * 10 + (c - '0');
    }
    if (!ok || number < family.first_number || number >= family.first_number + family.count) continue;
    var_type = family.var_type;
    var_id = static_cast<int8_t>(family.first_id + number - family.first_number);
    return true;
  }
  return false;
}

std::string point_name(int8_t var_type, int8_t var_id) {
  if (var_type == VT_LETTER) return std::string(1, static_cast<char>('a' + var_id));
  for (const Family& family : families) {
    if (family.var_type != var_type) continue;
    const int n = var_id - family.first_id;
    // Event times and dates have a tenth element that no name reaches.
    const int limit = family.var_type == VT_EVENT_TIME || family.var_type == VT_EVENT_DATE ? 10 : family.count;
    // Several rows share VT_IO, so an id outside one row's range must go on to the next.
    if (n < 0 || n >= limit) continue;
    return family.prefix + std::to_string(n + family.first_number);
  }
  return "?";
}

}  // namespace basic
