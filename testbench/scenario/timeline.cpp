/*
 * Defines the timeline state shared by loading, the run and the reports, and prepares each output
 * text for matching without rereading output.
 */
#include "testbench/scenario/timeline.h"

namespace basic::scenario {

std::vector<Event> events;
std::vector<Matcher> matchers;
std::vector<uint32_t> pending;
size_t next_pending = 0;
std::vector<uint32_t> active;
int64_t stop_at = -1;
bool ends_when_settled = false;
int64_t frequency_used = 1;
uint32_t start_clock_used = 0;
int expectations = 0;
int passed = 0;
int failed = 0;
bool active_scenario = false;
bool watching = false;

size_t add_matcher(const std::string& text) {
  Matcher m;
  m.text = text;
  m.fallback.assign(text.size(), 0);
  size_t k = 0;
  // Here k is the border length of the prefix before i; "aabaaa" gives 0,1,0,1,2,2.
  for (size_t i = 1; i < text.size(); i++) {
    while (k > 0 && text[i] != text[k]) k = m.fallback[k - 1];
    if (text[i] == text[k]) k++;
    m.fallback[i] = k;
  }
  matchers.push_back(m);
  // An index stays good when a later push_back moves the matchers.
  return matchers.size() - 1;
}

}  // namespace basic::scenario
