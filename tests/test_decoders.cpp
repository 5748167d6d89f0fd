// The three name decoders: assignment targets, operand values (numbers in
// single precision, literals, variables and points) and the PRINT and EMAIL
// arguments, and the rules in which the three differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "parse/decode.h"
#include "parse/scanner.h"
#include "state/state.h"
#include "support.h"

namespace {

using basic::command;
using basic::machine;

// Attaches text and makes its first line current, with a cleared command
// and the scan at the line's first character.
void start(const std::string& text) {
  testing_support::load(text);
  machine.line_pos = 0;
  basic::clear_command();
  basic::find_line_end();
  machine.code_index = command.line_start;
  machine.error_code = basic::ERR_NONE;
}

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// What an operand's destination holds before the call; a failing decoder
// leaves it so. No variable of the fixture holds this value.
constexpr float KEPT = -99.5f;

// Distinct values in every array, so that a read of the wrong element or
// the wrong array shows.
void fill_variables() {
  for (int i = 0; i < basic::LETTER_COUNT; i++) basic::letters[i] = 10.0f + i;
  for (int i = 0; i < basic::TIMER_COUNT; i++) basic::timers[i] = 20.0f + i;
  for (int i = 0; i < basic::EXTVAR_COUNT; i++) basic::extvars[i] = 30.0f + i;
  for (int i = 0; i < basic::EVENT_COUNT; i++) basic::event_times[i] = 40.0f + i;
  for (int i = 0; i < basic::EVENT_COUNT; i++) basic::event_dates[i] = 50.0f + i;
  for (int i = 0; i < basic::POINT_COUNT; i++) {
    basic::counters[i] = 60u + static_cast<uint32_t>(i);
    basic::relays[i] = static_cast<uint8_t>(80 + i);
    basic::inputs[i] = static_cast<uint8_t>(100 + i);
    basic::temps[i] = 120.5f + i;
    basic::analogs[i] = 140.25f + i;
    basic::rmt_relays[i] = static_cast<uint8_t>(160 + i);
  }
}

// ---------------------------------------------------------------------------
// parse_target

struct TargetCase {
  std::string word;
  int result;
  int var_type;
  int var_id;
  uint8_t error;
};

TEST(DecoderTest, TargetNames) {
  using namespace basic;
  const uint8_t OK = ERR_NONE;
  const uint8_t MV = ERR_MISSING_VARIABLE;
  const std::vector<TargetCase> cases = {
      // Letters, any case.
      {"a", 1, VT_LETTER, 0, OK},
      {"J", 1, VT_LETTER, 9, OK},
      {"k", -1, -1, 0, MV},
      {"b1", -1, -1, 0, MV},
      // Timers: t and one character, not bounded here.
      {"t0", 1, VT_TIMER, 0, OK},
      {"T4", 1, VT_TIMER, 4, OK},
      {"t9", 1, VT_TIMER, 9, OK},
      {"t!", 1, VT_TIMER, '!' - '0', OK},
      // Time and date: four letters, first and fourth.
      {"time", 1, VT_TIME, 1, OK},
      {"TIME", 1, VT_TIME, 1, OK},
      {"tree", 1, VT_TIME, 1, OK},
      {"date", 1, VT_DATE, 1, OK},
      {"done", 1, VT_DATE, 1, OK},
      {"timer", 1, -1, 0, OK},             // t without a family prefix
      {"dd", -1, -1, 0, MV},
      {"dates", -1, -1, 0, MV},
      // Event times and dates: element N - 1, third character not above "9".
      {"et1", 1, VT_EVENT_TIME, 0, OK},
      {"ed9", 1, VT_EVENT_DATE, 8, OK},
      {"et0", 1, VT_EVENT_TIME, -1, OK},
      {"ED5", 1, VT_EVENT_DATE, 4, OK},
      {"et!", 1, VT_EVENT_TIME, '!' - '1', OK},
      // A byte above 0x7F is negative, so below "9": the element wraps to 8 bits.
      {"et\xb0", 1, VT_EVENT_TIME, static_cast<int8_t>(-80 - '1'), OK},
      {"eta", -1, -1, 0, MV},
      {"et10", -1, -1, 0, MV},
      // Extvars: seven letters, e first, v fourth, r sixth.
      {"extvar0", 1, VT_EXTVAR, 0, OK},
      {"extvar4", 1, VT_EXTVAR, 4, OK},
      {"EXTVAR2", 1, VT_EXTVAR, 2, OK},
      {"extvar9", 1, VT_EXTVAR, 9, OK},
      {"exovar3", 1, VT_EXTVAR, 3, OK},
      {"extvar", -1, -1, 0, MV},
      // Numbered families.
      {"relay1", 1, VT_IO, 1, OK},
      {"relay20", 1, VT_IO, 20, OK},
      {"relay05", 1, VT_IO, 5, OK},
      {"relay5ab", 1, VT_IO, 5, OK},        // only the first character counts
      {"relay123", 1, VT_IO, 1, OK},
      {"Relay12", 1, VT_IO, 12, OK},
      {"rmt_relay1", 1, VT_IO, 91, OK},
      {"rmt_relay20", 1, VT_IO, 110, OK},
      {"input1", 1, VT_IO, 21, OK},
      {"input20", 1, VT_IO, 40, OK},
      {"temp1", 1, VT_IO, 41, OK},
      {"temp20", 1, VT_IO, 60, OK},
      {"ana1", 1, VT_IO, 61, OK},
      {"ana20", 1, VT_IO, 80, OK},
      {"count1", 1, VT_COUNTER, 0, OK},
      {"count20", 1, VT_COUNTER, 19, OK},
      // The index is a signed 8-bit value: ("c" - "0") x 10 + 4 - 1 = 513.
      {"relayc4", 1, VT_IO, 2, OK},
      // Out of range: success, naming nothing.
      {"relay21", 1, VT_NOTHING, 0, OK},
      {"relay0", 1, VT_NOTHING, 0, OK},
      {"relay00", 1, VT_NOTHING, 0, OK},
      {"relay", 1, VT_NOTHING, 0, OK},
      {"relay1x", 1, VT_NOTHING, 0, OK},    // two characters follow: the two-digit form
      {"rmt_relay21", 1, VT_NOTHING, 0, OK},
      {"temperature", 1, VT_NOTHING, 0, OK},
      {"count", 1, VT_NOTHING, 0, OK},
      // A family letter without its prefix: success, no kind.
      {"apple", 1, -1, 0, OK},
      {"a1", 1, -1, 0, OK},
      {"cat", 1, -1, 0, OK},
      {"rest", 1, -1, 0, OK},
      {"t", 1, -1, 0, OK},
      {"inp", 1, -1, 0, OK},
      // Every other first character fails.
      {"k1", -1, -1, 0, MV},
      {"zed", -1, -1, 0, MV},
      {"5", -1, -1, 0, MV},
      {"-a", -1, -1, 0, MV},
      {"\xe1", -1, -1, 0, MV},
      {"", -1, -1, 0, MV},                  // no word
      {"' a", -1, -1, 0, MV},               // only a comment
      // A word of 20 characters, or one cut at 20, fails with both fields kept.
      {"relay1" + std::string(14, 'x'), -1, -1, -1, MV},
      {"abcdefghijklmnopqrstuv", -1, -1, -1, MV},
      // 19 characters are decoded.
      {"rmt_relay" + std::string(10, '1'), 1, VT_IO, 91, OK},
      {"apple" + std::string(14, 's'), 1, -1, 0, OK},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE("target \"" + c.word + "\"");
    start(c.word + "\n");
    EXPECT_EQ(basic::parse_target(), c.result);
    EXPECT_EQ(command.var_type, c.var_type);
    EXPECT_EQ(command.var_id, c.var_id);
    EXPECT_EQ(machine.error_code, c.error);
  }
}

TEST(DecoderTest, TargetReadsOneWordAndNothingElse) {
  start("Relay12 = 5\n");
  ASSERT_EQ(basic::parse_target(), 1);
  EXPECT_EQ(machine.code_index, 7);
  EXPECT_EQ(command.comp_assign_op, -1);
  EXPECT_EQ(bits(command.fop1), bits(-1.0f));
  // The text itself is never lowered.
  EXPECT_EQ(std::string(machine.code, 7), "Relay12");
}

// ---------------------------------------------------------------------------
// is_number_word and parse_number

struct NumberWordCase {
  std::string word;
  int length;
  bool number;
};

TEST(DecoderTest, NumberWordsAreDigitsPointsAndMinusSigns) {
  const std::vector<NumberWordCase> cases = {
      {"0123456789", 10, true},
      {"-.5-", 4, true},
      {"", 0, true},
      {"+5", 2, false},
      {"5+", 2, false},
      {"5a", 2, false},
      {"5a", 1, true},                      // only the first length characters
      {"1e5", 3, false},
      {"1,5", 3, false},
      {"\xb5", 1, false},                   // "5" plus 0x80 is no digit
      {"/", 1, false},
      {":", 1, false},
  };
  for (const NumberWordCase& c : cases) {
    SCOPED_TRACE("word \"" + c.word + "\" length " + std::to_string(c.length));
    EXPECT_EQ(basic::is_number_word(c.word.c_str(), c.length), c.number);
  }
}

// The value of a number word as the dialect defines it, from the weights of
// its characters (a character's code minus the code of "0"): the integer
// characters from the point leftwards with place values 1, 10, 100, ...,
// then the characters after the point with steps 0.1, 0.01, ... Every
// partial sum, place and step is formed in double and stored in single
// precision.
float dialect_value(const std::vector<int>& integer_weights, const std::vector<int>& fraction_weights,
                    bool negative) {
  float value = 0.0f;
  float place = 1.0f;
  for (auto it = integer_weights.rbegin(); it != integer_weights.rend(); ++it) {
    value = static_cast<float>(static_cast<double>(*it) * place + value);
    place = static_cast<float>(static_cast<double>(place) * 10.0);
  }
  const float tenth = 0.1f;
  float step = tenth;
  for (int w : fraction_weights) {
    value = static_cast<float>(static_cast<double>(w) * step + value);
    step = static_cast<float>(static_cast<double>(step) * tenth);
  }
  return negative ? value * -1.0f : value;
}

std::vector<int> weights(const std::string& characters) {
  std::vector<int> w;
  for (char ch : characters) w.push_back(ch - '0');
  return w;
}

struct NumberCase {
  std::string word;
  float value;
};

TEST(DecoderTest, NumbersInSinglePrecision) {
  const std::vector<NumberCase> cases = {
      {"5", 5.0f},
      {"-5", -5.0f},
      {"5-", -5.0f},
      {"--5", -5.0f},
      {".", 0.0f},
      {"-", -0.0f},                           // negative zero
      {"-.", -0.0f},
      {".5", 0.5f},
      {"-.5", -0.5f},
      {"1-2", -12.0f},
      {"12-25-2009", -12252009.0f},
      {"-1", -1.0f},
      {"007", 7.0f},
      {"16777217", 16777216.0f},              // the nearest single
      {"16777219", 16777220.0f},
      // A second point weighs -2 and a minus sign -3 after the point.
      {"1.2.3", dialect_value({1}, {2, '.' - '0', 3}, false)},
      {"1.5-", dialect_value({1}, {5, '-' - '0'}, false)},
      {"-3.14159", dialect_value({3}, weights("14159"), true)},
      {"0.1", dialect_value({0}, {1}, false)},
      {"123.456", dialect_value(weights("123"), weights("456"), false)},
      {"99999.99999", dialect_value(weights("99999"), weights("99999"), false)},
      // Words whose rounding at each store gives another single than the
      // plain decimal reading, or than sums formed in single precision, or
      // than steps multiplied by the double 0.1.
      {".89", dialect_value({}, weights("89"), false)},
      {"1.866", dialect_value({1}, weights("866"), false)},
      {".0554483091", dialect_value({}, weights("0554483091"), false)},
      {"73173707689", dialect_value(weights("73173707689"), {}, false)},
      {"79290035570948", dialect_value(weights("79290035570948"), {}, false)},
      // Only the first 16 characters take part.
      {"12345678901234567890", dialect_value(weights("1234567890123456"), {}, false)},
      {"9999999999999999999", dialect_value(weights("9999999999999999"), {}, false)},
      {"0." + std::string(13, '0') + "123", dialect_value({0}, weights(std::string(13, '0') + "1"), false)},
      {"1234567890123456.5", dialect_value(weights("1234567890123456"), {}, false)},
      {"123456789012345.67", dialect_value(weights("123456789012345"), {}, false)},
      {"12345678901234.567", dialect_value(weights("12345678901234"), {5}, false)},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("number \"" + c.word + "\"");
    basic::Token token{};
    std::copy(c.word.begin(), c.word.end(), token.begin());
    float destination = KEPT;
    basic::parse_number(token.data(), destination);
    EXPECT_EQ(bits(destination), bits(c.value)) << destination << " instead of " << c.value;
  }
}

// The dialect's reading of ".89" is not the single nearest to 0.89: the
// sum 8 x 0.1f + 9 x 0.01f is rounded where the dialect rounds it.
TEST(DecoderTest, NumberRoundingIsTheDialectsNotTheDecimalValue) {
  basic::Token token{};
  token[0] = '.';
  token[1] = '8';
  token[2] = '9';
  float value = 0.0f;
  basic::parse_number(token.data(), value);
  EXPECT_EQ(bits(value), 0x3F63D70Bu);
  EXPECT_NE(bits(value), bits(0.89f));
}

// ---------------------------------------------------------------------------
// parse_operand

struct OperandCase {
  std::string word;
  int result;
  float value;  // KEPT on failure: the destination is kept
  uint8_t error;
};

TEST(DecoderTest, OperandValues) {
  using namespace basic;
  const uint8_t OK = ERR_NONE;
  const uint8_t BAD = ERR_BAD_OPERAND;
  // The clock at its start value, 08/04/2009 22:15:48.
  const float TIME_OF_DAY = 22 * 3600 + 15 * 60 + 48;
  const float DAY = 14460;
  const std::vector<OperandCase> cases = {
      // Numbers.
      {"5", 1, 5.0f, OK},
      {"-", 1, -0.0f, OK},
      {"1.2.3", 1, dialect_value({1}, {2, -2, 3}, false), OK},
      {"+5", -1, KEPT, BAD},
      {"5x", -1, KEPT, BAD},
      {"-1", 1, -1.0f, OK},
      // Date and time literals by their separators.
      {"08/04/2009", 1, 14460.0f, OK},
      {"01/01/1970", 1, 0.0f, OK},
      {"12/25/09", 1, 0.0f, OK},            // right separators, wrong length
      {"22:15:48", 1, 80148.0f, OK},
      {"00:00:01", 1, 1.0f, OK},
      {"12:00:00:00", 1, 0.0f, OK},
      {"1/2/2009", -1, KEPT, BAD},
      {"12:00", -1, KEPT, BAD},
      {"ab/cd/", 1, 0.0f, OK},
      // Letters, as written.
      {"a", 1, 10.0f, OK},
      {"j", 1, 19.0f, OK},
      {"A", -1, KEPT, BAD},
      {"k", -1, KEPT, BAD},
      // Timers t0 to t4.
      {"t0", 1, 20.0f, OK},
      {"t4", 1, 24.0f, OK},
      {"t5", -1, KEPT, BAD},
      {"T1", -1, KEPT, BAD},
      // Event times and dates: element N - 1 for N 1 to 9.
      {"et1", 1, 40.0f, OK},
      {"et9", 1, 48.0f, OK},
      {"ed1", 1, 50.0f, OK},
      {"ed9", 1, 58.0f, OK},
      {"et0", -1, KEPT, BAD},
      {"ed0", -1, KEPT, BAD},
      {"eta", -1, KEPT, BAD},
      {"abc", -1, KEPT, BAD},
      // Extvars: the fourth letter in either case, digit 0 to 4.
      {"extvar0", 1, 30.0f, OK},
      {"extvar4", 1, 34.0f, OK},
      {"extVar2", 1, 32.0f, OK},
      {"exovar3", 1, 33.0f, OK},
      {"extvar5", -1, KEPT, BAD},
      {"EXTVAR1", -1, KEPT, BAD},
      {"extvar", -1, KEPT, BAD},
      // Numbered points.
      {"count1", 1, 60.0f, OK},
      {"count20", 1, 79.0f, OK},
      {"relay05", 1, 84.0f, OK},
      {"relay1", 1, 80.0f, OK},
      {"relay1xyz", 1, 80.0f, OK},
      {"relayI8", 1, 81.0f, OK},           // 257 wraps to 1
      {"relay21", -1, KEPT, BAD},
      {"relay0", -1, KEPT, BAD},
      {"relay", -1, KEPT, BAD},
      {"relay1x", -1, KEPT, BAD},           // the two-character form
      {"input20", 1, 119.0f, OK},
      {"temp1", 1, 120.5f, OK},
      {"temp", -1, KEPT, BAD},
      {"ana12", 1, 151.25f, OK},
      {"ana", -1, KEPT, BAD},
      {"rmt_relay1", -1, KEPT, BAD},        // remote relays cannot be read
      // The clock: time and date are prefixes here.
      {"time", 1, TIME_OF_DAY, OK},
      {"timer", 1, TIME_OF_DAY, OK},
      {"date", 1, DAY, OK},
      {"dates", 1, DAY, OK},
      {"Time", -1, KEPT, BAD},
      {"tone", -1, KEPT, BAD},
      {"dat", -1, KEPT, BAD},
      // Other first characters.
      {"b1", -1, KEPT, BAD},
      {"zzz9", -1, KEPT, BAD},
      {"\xe1", -1, KEPT, BAD},
      {"'x", -1, KEPT, ERR_MISSING_OPERAND},
      {"", -1, KEPT, ERR_MISSING_OPERAND},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE("operand \"" + c.word + "\"");
    start(c.word + "\n");
    fill_variables();
    float destination = KEPT;
    EXPECT_EQ(basic::parse_operand(destination), c.result);
    EXPECT_EQ(bits(destination), bits(c.value)) << destination << " instead of " << c.value;
    EXPECT_EQ(machine.error_code, c.error);
  }
}

TEST(DecoderTest, OperandFollowsTheClockAndClampsCounters) {
  struct ClockCase {
    uint32_t clock;
    std::string word;
    float value;
  };
  const std::vector<ClockCase> cases = {
      {0u, "time", 0.0f},
      {0u, "date", 0.0f},
      {86399u, "time", 86399.0f},
      {86400u, "date", 1.0f},
      {4294967295u, "time", 6 * 3600 + 28 * 60 + 15},   // 02/07/2106 06:28:15
      {4294967295u, "date", 49710.0f},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.word + " at " + std::to_string(c.clock));
    start(c.word + "\n");
    basic::clock = c.clock;
    float destination = KEPT;
    EXPECT_EQ(basic::parse_operand(destination), 1);
    EXPECT_EQ(destination, c.value);
  }

  struct CounterCase {
    uint32_t counter;
    float value;
  };
  const std::vector<CounterCase> counters = {
      {16777215u, 16777215.0f},
      {16777216u, 16777216.0f},
      {20000000u, 16777216.0f},             // exactly representable, still clamped
      {4294967295u, 16777216.0f},
  };
  for (const CounterCase& c : counters) {
    SCOPED_TRACE("counter " + std::to_string(c.counter));
    start("count7\n");
    basic::counters[6] = c.counter;
    float destination = KEPT;
    EXPECT_EQ(basic::parse_operand(destination), 1);
    EXPECT_EQ(destination, c.value);
  }
}

// ---------------------------------------------------------------------------
// parse_print_item

struct PrintCase {
  std::string text;  // the text; the argument starts at position 0
  int result;
  int var_type;
  int var_id;
  int str_start;
  int str_end;
  uint8_t error;
};

TEST(DecoderTest, PrintItems) {
  using namespace basic;
  const uint8_t OK = ERR_NONE;
  const uint8_t BAD = ERR_BAD_PRINT_STATEMENT;
  const std::vector<PrintCase> cases = {
      // Strings: every character between the quotes.
      {"\"Hello\"\n", 1, -1, -1, 1, 5, OK},
      {"\"Hello\n", 1, -1, -1, 1, 5, OK},           // to the end of the line
      {"\"it's\"\n", 1, -1, -1, 1, 4, OK},
      {"\"a\" b\n", 1, -1, -1, 1, 1, OK},
      {"\"\"\n", 1, -1, -1, 1, 0, OK},               // empty: str_end = str_start - 1
      {"\"\n", 1, -1, -1, 1, 0, OK},
      {"  \"x y\"\n", 1, -1, -1, 3, 5, OK},         // blanks skipped
      {"\"ab\nc\"\n", 1, -1, -1, 1, 2, OK},          // never past the line
      // Time and date: first letter either case, e fourth.
      {"time\n", 1, VT_TIME, 1, -1, -1, OK},
      {"Time\n", 1, VT_TIME, 1, -1, -1, OK},
      {"tree\n", 1, VT_TIME, 1, -1, -1, OK},
      {"timer\n", 1, VT_TIME, 1, -1, -1, OK},
      {"TIME\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"date\n", 1, VT_DATE, 1, -1, -1, OK},
      {"Date\n", 1, VT_DATE, 1, -1, -1, OK},
      {"dime\n", 1, VT_DATE, 1, -1, -1, OK},
      // Event times and dates: element N, 0 to 9.
      {"et0\n", 1, VT_EVENT_TIME, 0, -1, -1, OK},
      {"et9x\n", 1, VT_EVENT_TIME, 9, -1, -1, OK},
      {"ed9\n", 1, VT_EVENT_DATE, 9, -1, -1, OK},
      {"et\n", -1, -1, -1, -1, -1, BAD},
      {"eta\n", -1, -1, -1, -1, -1, BAD},
      {"ed\n", -1, -1, -1, -1, -1, BAD},
      // Extvar by its first, third and sixth letters; the id is not bounded.
      {"extvar2\n", 1, VT_EXTVAR, 2, -1, -1, OK},
      {"extvar7\n", 1, VT_EXTVAR, 7, -1, -1, OK},
      {"extVar2\n", 1, VT_EXTVAR, 2, -1, -1, OK},
      {"extvar\n", 1, VT_EXTVAR, '\n' - '0', -1, -1, OK},
      // a to j: input, count, ana, else the letter.
      {"a\n", 1, VT_LETTER, 0, -1, -1, OK},
      {"apple\n", 1, VT_LETTER, 0, -1, -1, OK},
      {"a1\n", 1, VT_LETTER, 0, -1, -1, OK},
      {"b12\n", 1, VT_LETTER, 1, -1, -1, OK},
      {"e\n", 1, VT_LETTER, 4, -1, -1, OK},
      {"exit\n", 1, VT_LETTER, 4, -1, -1, OK},
      {"j\n", 1, VT_LETTER, 9, -1, -1, OK},
      {"input1\n", 1, VT_IO, 21, -1, -1, OK},
      {"input20\n", 1, VT_IO, 40, -1, -1, OK},
      {"input21\n", -1, VT_NOTHING, 0, -1, -1, BAD},
      {"count20\n", 1, VT_COUNTER, 19, -1, -1, OK},
      {"count\n", -1, VT_NOTHING, 0, -1, -1, BAD},
      {"ana1\n", 1, VT_IO, 61, -1, -1, OK},
      {"ana20\n", 1, VT_IO, 80, -1, -1, OK},
      {"ana0\n", -1, VT_NOTHING, 0, -1, -1, BAD},
      // t: a timer digit, else temp, else a failure.
      {"t0\n", 1, VT_TIMER, 0, -1, -1, OK},
      {"t9\n", 1, VT_TIMER, 9, -1, -1, OK},
      {"tx\n", -1, -1, -1, -1, -1, BAD},
      {"t\n", -1, -1, -1, -1, -1, BAD},
      {"temp20\n", 1, VT_IO, 60, -1, -1, OK},
      {"temp0\n", -1, VT_NOTHING, 0, -1, -1, BAD},
      // r: relay, then rmt_relay; two digits by a digit test.
      {"relay123\n", 1, VT_IO, 12, -1, -1, OK},
      {"relay1x\n", 1, VT_IO, 1, -1, -1, OK},
      {"relay20\n", 1, VT_IO, 20, -1, -1, OK},
      {"relay21\n", -1, VT_NOTHING, 0, -1, -1, BAD},
      {"relayI8\n", 1, VT_IO, 2, -1, -1, OK},       // 257 wraps to 1
      {"rmt_relay1\n", 1, VT_IO, 91, -1, -1, OK},
      {"rmt_relay20\n", 1, VT_IO, 110, -1, -1, OK},
      {"rmt_relay\n", -1, VT_NOTHING, 0, -1, -1, BAD},
      {"rest\n", -1, -1, -1, -1, -1, BAD},
      // Everything else prints a line break.
      {"Relay1\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"A\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"5\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"x\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"'a\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"   \n", 1, VT_NEWLINE, 0, -1, -1, OK},
      {"\ta\n", 1, VT_NEWLINE, 0, -1, -1, OK},      // a tab is not skipped
      {"\xe1\n", 1, VT_NEWLINE, 0, -1, -1, OK},
      // Characters of the next line never take part.
      {"t1\nend\n", 1, VT_TIMER, 1, -1, -1, OK},
      {"d1\nend\n", 1, VT_LETTER, 3, -1, -1, OK},
      {"exti\nr5\n", 1, VT_LETTER, 4, -1, -1, OK},
      {"t\rxe\n", -1, -1, -1, -1, -1, BAD},
      {"relay\n12\n", -1, VT_NOTHING, 0, -1, -1, BAD},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE("print item \"" + c.text + "\"");
    start(c.text);
    EXPECT_EQ(basic::parse_print_item(), c.result);
    EXPECT_EQ(command.var_type, c.var_type);
    EXPECT_EQ(command.var_id, c.var_id);
    EXPECT_EQ(command.str_start, c.str_start);
    EXPECT_EQ(command.str_end, c.str_end);
    EXPECT_EQ(machine.error_code, c.error);
    EXPECT_EQ(machine.code_index, 0);  // the raw text is read in place
  }
}

// A last line without a terminator: the NUL after the text ends the item.
TEST(DecoderTest, PrintItemOnALastLineWithoutTerminator) {
  start("\"abc");
  ASSERT_EQ(command.line_end, 4);
  EXPECT_EQ(basic::parse_print_item(), 1);
  EXPECT_EQ(command.str_start, 1);
  EXPECT_EQ(command.str_end, 3);

  start("rmt_relay1");
  EXPECT_EQ(basic::parse_print_item(), 1);
  EXPECT_EQ(command.var_type, basic::VT_IO);
  EXPECT_EQ(command.var_id, 91);
}

// ---------------------------------------------------------------------------
// parse_email_item

struct EmailCase {
  std::string word;
  int result;
  float kind;
  float number;
  uint8_t error;
};

TEST(DecoderTest, EmailItems) {
  const uint8_t OK = basic::ERR_NONE;
  const uint8_t MO = basic::ERR_MISSING_OPERAND;
  const std::vector<EmailCase> cases = {
      {"temp1", 1, 0, 0, OK},
      {"TEMP8", 1, 0, 7, OK},
      {"temp9", -1, -1, -1, MO},
      {"temp10", 1, 0, 0, OK},              // one character only
      {"temp0", 1, 0, -1, OK},              // no lower limit
      {"temp", 1, 0, '\0' - '1', OK},       // the NUL's value
      {"trap3", 1, 0, 2, OK},               // t first, p fourth
      {"input1", 1, 1, 0, OK},
      {"input20", 1, 1, 19, OK},
      {"input21", -1, -1, -1, MO},
      {"input0", 1, 1, -1, OK},
      {"Input5x", 1, 1, 4, OK},
      {"ana3", 1, 2, 2, OK},
      {"ana20", 1, 2, 19, OK},
      {"ana21", -1, -1, -1, MO},
      {"relay12", 1, 3, 11, OK},
      {"RELAY20", 1, 3, 19, OK},
      {"relay99", -1, -1, -1, MO},
      {"relayc4", 1, 3, 1, OK},             // 513 wraps to 1
      {"rmt_relay1", 1, 4, 0, OK},
      {"extvar1", 1, 4, 0, OK},
      {"hello", 1, 4, 0, OK},
      {"", 1, 4, 0, OK},
      {"' temp1", 1, 4, 0, OK},
  };
  for (const EmailCase& c : cases) {
    SCOPED_TRACE("email item \"" + c.word + "\"");
    start(c.word + "\n");
    EXPECT_EQ(basic::parse_email_item(), c.result);
    EXPECT_EQ(bits(command.fop1), bits(c.kind)) << command.fop1;
    EXPECT_EQ(bits(command.fop2), bits(c.number)) << command.fop2;
    EXPECT_EQ(machine.error_code, c.error);
  }
}

// ---------------------------------------------------------------------------
// The three decoders side by side: one word, three readings.

struct Reading {
  int result;
  int var_type;
  int var_id;
};

struct SideBySideCase {
  std::string word;
  Reading target;
  int operand_result;
  float operand_value;
  Reading print;
};

TEST(DecoderTest, TheThreeDecodersReadTheSameWordDifferently) {
  using namespace basic;
  const std::vector<SideBySideCase> cases = {
      // etN and edN: element N - 1 for targets and operands, N for PRINT.
      {"et3", {1, VT_EVENT_TIME, 2}, 1, 42.0f, {1, VT_EVENT_TIME, 3}},
      {"ed1", {1, VT_EVENT_DATE, 0}, 1, 50.0f, {1, VT_EVENT_DATE, 1}},
      {"et0", {1, VT_EVENT_TIME, -1}, -1, KEPT, {1, VT_EVENT_TIME, 0}},
      // Two digits: by length for targets and operands, by a digit test for PRINT.
      {"relay1x", {1, VT_NOTHING, 0}, -1, KEPT, {1, VT_IO, 1}},
      {"relay123", {1, VT_IO, 1}, 1, 80.0f, {1, VT_IO, 12}},
      // Timers: t and any character, t0 to t4, t and a digit.
      {"t7", {1, VT_TIMER, 7}, -1, KEPT, {1, VT_TIMER, 7}},
      {"tx", {1, VT_TIMER, 'x' - '0'}, -1, KEPT, {-1, -1, -1}},
      // Time: four-letter shape, prefix, first and fourth letters.
      {"timer", {1, -1, 0}, 1, 80148.0f, {1, VT_TIME, 1}},
      {"tree", {1, VT_TIME, 1}, -1, KEPT, {1, VT_TIME, 1}},
      {"Time", {1, VT_TIME, 1}, -1, KEPT, {1, VT_TIME, 1}},
      {"TIME", {1, VT_TIME, 1}, -1, KEPT, {1, VT_NEWLINE, 0}},
      // Extvar: v fourth (lowered), v or V fourth, t third.
      {"extVar2", {1, VT_EXTVAR, 2}, 1, 32.0f, {1, VT_EXTVAR, 2}},
      {"exovar3", {1, VT_EXTVAR, 3}, 1, 33.0f, {1, VT_LETTER, 4}},
      {"extxar3", {-1, -1, 0}, -1, KEPT, {1, VT_EXTVAR, 3}},
      {"extvar9", {1, VT_EXTVAR, 9}, -1, KEPT, {1, VT_EXTVAR, 9}},
      // Remote relays cannot be operands.
      {"rmt_relay5", {1, VT_IO, 95}, -1, KEPT, {1, VT_IO, 95}},
      // Out of range: nothing, refused, refused with zeros.
      {"relay21", {1, VT_NOTHING, 0}, -1, KEPT, {-1, VT_NOTHING, 0}},
      // Unknown names.
      {"apple", {1, -1, 0}, -1, KEPT, {1, VT_LETTER, 0}},
      {"bee", {-1, -1, 0}, -1, KEPT, {1, VT_LETTER, 1}},
      {"rest", {1, -1, 0}, -1, KEPT, {-1, -1, -1}},
      {"xyz", {-1, -1, 0}, -1, KEPT, {1, VT_NEWLINE, 0}},
      // Case: targets lower, operands and PRINT do not.
      {"B", {1, VT_LETTER, 1}, -1, KEPT, {1, VT_NEWLINE, 0}},
      {"Relay2", {1, VT_IO, 2}, -1, KEPT, {1, VT_NEWLINE, 0}},
  };
  for (const SideBySideCase& c : cases) {
    SCOPED_TRACE("word \"" + c.word + "\"");
    const std::string text = c.word + "\n";

    start(text);
    EXPECT_EQ(basic::parse_target(), c.target.result) << "target";
    EXPECT_EQ(command.var_type, c.target.var_type) << "target";
    EXPECT_EQ(command.var_id, c.target.var_id) << "target";

    start(text);
    fill_variables();
    float destination = KEPT;
    EXPECT_EQ(basic::parse_operand(destination), c.operand_result) << "operand";
    EXPECT_EQ(bits(destination), bits(c.operand_value)) << "operand " << destination;

    start(text);
    EXPECT_EQ(basic::parse_print_item(), c.print.result) << "print";
    EXPECT_EQ(command.var_type, c.print.var_type) << "print";
    EXPECT_EQ(command.var_id, c.print.var_id) << "print";
  }
}

}  // namespace
