// The durations and moments of the command line and the scenarios, and
// the conversions of ticks to the end of the --for range.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "testbench/testbench.h"
#include "testbench/clock_words.h"
#include "calendar/calendar.h"
#include "state/console.h"
#include "driver/driver.h"
#include "host/host.h"
#include "state/state.h"
#include "support.h"

namespace {

using namespace bench_testing;
using testing_support::script;


// ---- Durations and moments ----

TEST(BenchParse, DurationsInTheirForms) {
  struct Case {
    const char* text;
    bool good;
    double seconds;
  };
  const Case cases[] = {
      {"250ms", true, 0.25}, {"90s", true, 90},     {"15m", true, 900},     {"36h", true, 129600},
      {"1h30m", true, 5400}, {"1.5s", true, 1.5},   {"0s", true, 0},        {"2m30s", true, 150},
      {"1h0.5s", true, 3600.5},
      {"", false, 0},        {"10", false, 0},      {"s", false, 0},        {"1x", false, 0},
      {"1.5", false, 0},     {"-1s", false, 0},     {"1 s", false, 0},      {"ms", false, 0},
      {"1sm", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double seconds = -1;
    EXPECT_EQ(basic::parse_duration(c.text, seconds), c.good);
    if (c.good) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds);
    }
  }
}

TEST(BenchParse, MomentsOfTheClock) {
  struct Case {
    const char* text;
    int good;
    uint32_t moment;
  };
  const Case cases[] = {
      {"08/04/2009 22:15:48", basic::MOMENT_OK, 1249424148u},
      {"01/01/1970 00:00:01", basic::MOMENT_OK, 1u},
      {"01/01/2040 00:00:00", basic::MOMENT_OK, 2208988800u},
      {"06/01/2009 10:00:00", basic::MOMENT_OK, 1243850400u},
      {"08/04/2009", basic::MOMENT_NO_SHAPE, 0},
      {"8/4/2009 22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"08/04/2009  22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"08-04-2009 22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"08/04/2009 22:15", basic::MOMENT_NO_SHAPE, 0},
      {"08/04/2009T22:15:48", basic::MOMENT_NO_SHAPE, 0},
      {"aa/bb/cccc dd:ee:ff", basic::MOMENT_NO_SHAPE, 0},
      // The ends of the clock's range, in its calendar (2100 a leap year),
      // and past them: computed in 64 bits, never wrapped.
      {"01/01/1970 00:00:00", basic::MOMENT_OK, 0u},
      {"02/06/2106 06:28:15", basic::MOMENT_OK, 4294967295u},
      {"02/06/2106 06:28:16", basic::MOMENT_OUT_OF_RANGE, 0},
      {"09/10/2145 04:44:06", basic::MOMENT_OUT_OF_RANGE, 0},
      {"12/31/1969 23:59:59", basic::MOMENT_OUT_OF_RANGE, 0},
      {"13/01/1969 00:00:00", basic::MOMENT_OK, 0u},  // the month carries to 01/01/1970
      {"00/01/1970 00:00:00", basic::MOMENT_OUT_OF_RANGE, 0},
      {"02/06/2106 99:99:99", basic::MOMENT_OUT_OF_RANGE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t moment = 0;
    EXPECT_EQ(basic::parse_moment(c.text, moment), c.good);
    if (c.good == basic::MOMENT_OK) {
      EXPECT_EQ(moment, c.moment);
    }
  }
  // Within the range the moment is what the calendar's own parsers give.
  for (const char* text : {"02/29/2012 12:34:56", "03/01/2100 00:00:00", "13/01/2009 01:02:03", "00/15/2009 99:99:99",
                           "01/32/2009 00:00:00", "12/31/2099 23:59:59", "99/01/2009 00:00:00"}) {
    SCOPED_TRACE(text);
    const std::string word(text);
    uint32_t moment = 0;
    ASSERT_EQ(basic::parse_moment(word, moment), basic::MOMENT_OK);
    EXPECT_EQ(moment, static_cast<uint32_t>(basic::parse_date_argument(word.substr(0, 10).c_str())) +
                          static_cast<uint32_t>(basic::parse_time_literal(word.substr(11).c_str())));
  }
}

TEST(BenchParse, TickConversionsHoldToTheEndOfTheForRange) {
  // --for takes up to 10^9 seconds less a little: 10^18 ticks of the
  // nanosecond counter, where ticks * 1000 overflows 64 bits (from about
  // 106 days on).
  double seconds = 0;
  ASSERT_TRUE(basic::parse_duration("277777h46m39.999s", seconds));
  const int64_t frequency = 1000000000;
  const int64_t last = 999999999999999999;  // one tick before 10^9 s
  EXPECT_EQ(basic::ticks_to_ms(last, frequency), 999999999999);
  EXPECT_EQ(basic::format_ticks(last, frequency), "277777:46:39.999");
  EXPECT_EQ(basic::ticks_to_ms(200LL * 86400 * frequency, frequency), 200LL * 86400 * 1000);  // 200 days
  EXPECT_EQ(basic::format_ticks(200LL * 86400 * frequency + 1234567890, frequency), "4800:00:01.234");
  EXPECT_EQ(basic::ticks_to_ms(std::numeric_limits<int64_t>::max(), frequency), 9223372036854);
  // A frequency that is no multiple of 1000.
  EXPECT_EQ(basic::ticks_to_ms(3579545LL * 1000000000 + 3579544, 3579545), 1000000000999);
  EXPECT_EQ(basic::ticks_to_ms(0, frequency), 0);
}

}  // namespace
