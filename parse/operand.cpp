/*
 * Turns one operand word into a value and a note of where that value comes from. parse_operand
 * takes the word from next_word, decode_operand matches it against numbers, literals and names in
 * a fixed order, and read_source then fetches the current value. Because the source is kept apart
 * from the value, a caller can read the same variable again without decoding the word. Words are
 * matched in the case they are written in.
 */
#include <cstring>

#include "calendar/calendar.h"
#include "decode.h"
#include "state/state.h"

namespace basic {

namespace {

// Only the first 16 characters of a number word take part.
constexpr int NUMBER_DIGITS = 16;


}  // namespace

// True for length 0 as well, so decode_operand deals with the empty word first.
bool is_number_word(const char* word, int length) {
  for (int i = 0; i < length; i++) {
    char ch = word[i];
    if (!is_digit(ch) && ch != '.' && ch != '-') return false;
  }
  return true;
}

// Adds the whole digits from right to left, then the fraction from left to right. For "12.5", d is
// 2, value goes 2, 12, and the 5 adds five tenths.
void parse_number(const char* word, float& destination) {
  auto c = [word](int k) { return static_cast<int8_t>(word[k]); };
  int d = 0;
  while (d < NUMBER_DIGITS && c(d) != '.' && c(d) != '\0') d++;

  float value = 0.0f;
  float place = 1.0f;
  bool negative = false;
  for (int k = d - 1; k >= 0; k--) {
    // A minus takes no decimal place and counts anywhere before the point: "-12" and "1-2" both
    // give -12.
    if (c(k) == '-') {
      negative = true;
      continue;
    }
    // Each step is computed in double and rounded to single at once. Rounding only at the end
    // could change the last bits of a result.
    value = static_cast<float>(static_cast<double>(c(k) - '0') * place + value);
    place = static_cast<float>(static_cast<double>(place) * 10.0);
  }
  if (d < NUMBER_DIGITS && c(d) == '.') {
    const float tenth = 0.1f;
    float step = tenth;
    for (int k = d + 1; k < NUMBER_DIGITS && c(k) != '\0'; k++) {
      value = static_cast<float>(static_cast<double>(c(k) - '0') * step + value);
      step = static_cast<float>(static_cast<double>(step) * tenth);
    }
  }
  destination = negative ? value * -1.0f : value;
}

namespace {

OperandSource constant_source(float value) { return OperandSource{SOURCE_CONSTANT, value, nullptr}; }
OperandSource variable_source(uint8_t kind, const void* at) { return OperandSource{kind, 0.0f, at}; }

// The decoding of one operand word into its source; -1 with the error
// code for a word that names nothing.
int8_t decode_operand(const Token& w, int length, OperandSource& source) {
  auto c = [&w](int k) { return static_cast<int8_t>(w[k]); };

  if (length == 0) return set_error(ERR_MISSING_OPERAND);
  if (is_number_word(w.data(), length)) {
    float value = 0.0f;
    parse_number(w.data(), value);
    source = constant_source(value);
    return 1;
  }
  // next_word fills the token with NUL, so looking at position 5 of a shorter word is defined and
  // simply fails the test.
  if (c(2) == '/' && c(5) == '/') {
    float days = parse_date_literal(w.data());
    // A negative result from the literal's parser becomes the constant 0; it is not an error here.
    source = constant_source(days < 0 ? 0.0f : days);
    return 1;
  }
  if (c(2) == ':' && c(5) == ':') {
    float seconds = parse_time_literal(w.data());
    source = constant_source(seconds < 0 ? 0.0f : seconds);
    return 1;
  }
  if (length == 1 && c(0) >= 'a' && c(0) <= 'j') {
    source = variable_source(SOURCE_FLOAT, &letters[c(0) - 'a']);
    return 1;
  }
  // "t0" to "t4" end here; "t5" goes on to the names below and is refused there, since it does not
  // begin with "time".
  if (length == 2 && c(0) == 't' && c(1) >= '0' && c(1) <= '4') {
    source = variable_source(SOURCE_FLOAT, &timers[c(1) - '0']);
    return 1;
  }
  if (length == 3) {
    if (c(0) == 'e' && c(1) == 'd' && c(2) >= '1' && c(2) <= '9') {
      source = variable_source(SOURCE_FLOAT, &event_dates[c(2) - '1']);
      return 1;
    }
    if (c(0) == 'e' && c(1) == 't' && c(2) >= '1' && c(2) <= '9') {
      source = variable_source(SOURCE_FLOAT, &event_times[c(2) - '1']);
      return 1;
    }
    // No other name has three characters, so a bare "ana" is refused before its prefix is looked
    // at.
    return set_error(ERR_BAD_OPERAND);
  }
  // Only positions 0, 3, 5 and 6 are tested; "extvar3" gives extvars[3].
  if (length == 7 && c(0) == 'e' && (c(3) == 'v' || c(3) == 'V') && c(5) == 'r' && c(6) >= '0' && c(6) <= '4') {
    source = variable_source(SOURCE_FLOAT, &extvars[c(6) - '0']);
    return 1;
  }

  // Names by first letter: a prefix, and where a point's number starts.
  // number_at -1: the clock values, which take no number.
  const char* prefix = nullptr;
  int number_at = -1;
  switch (c(0)) {
    case 'a': prefix = "ana"; number_at = 3; break;
    case 'c': prefix = "count"; number_at = 5; break;
    case 'd': prefix = "date"; break;
    case 'i': prefix = "input"; number_at = 5; break;
    case 'r': prefix = "relay"; number_at = 5; break;
    case 't':
      // Both names begin with "t", so the longer look decides which prefix applies.
      if (match_word(w.data(), "temp", 5) == 0) {
        prefix = "temp";
        number_at = 4;
      } else {
        prefix = "time";
      }
      break;
    default: return set_error(ERR_BAD_OPERAND);
  }
  // Length plus one makes match_word compare just the prefix; what follows it is left to the
  // number step, and is ignored for the clock names.
  if (match_word(w.data(), prefix, static_cast<int>(strlen(prefix)) + 1) != 0) return set_error(ERR_BAD_OPERAND);

  if (number_at < 0) {
    source = variable_source(c(0) == 'd' ? SOURCE_DAY_COUNT : SOURCE_TIME_OF_DAY, nullptr);
    return 1;
  }
  const int8_t n = index_by_length(w.data(), length, number_at);
  // Keeps the index within the arrays: "relay12" gives 11, while "relay0" gives -1 and is refused.
  if (n < 0 || n >= POINT_COUNT) return set_error(ERR_BAD_OPERAND);
  switch (c(0)) {
    case 'a': source = variable_source(SOURCE_FLOAT, &analogs[n]); break;
    case 'c': source = variable_source(SOURCE_COUNTER, &counters[n]); break;
    case 'i': source = variable_source(SOURCE_BYTE, &inputs[n]); break;
    case 'r': source = variable_source(SOURCE_BYTE, &relays[n]); break;
    // Only "temp" gets here, as "time" has returned above.
    default: source = variable_source(SOURCE_FLOAT, &temps[n]); break;
  }
  return 1;
}

}  // namespace

// The casts rely on decode_operand pairing each kind with the right element type: uint8_t for
// SOURCE_BYTE, uint32_t for SOURCE_COUNTER, float for SOURCE_FLOAT. The clock kinds carry a null
// pointer, which is not read.
float read_source(const OperandSource& source) {
  switch (source.kind) {
    case SOURCE_FLOAT: return *static_cast<const float*>(source.at);
    case SOURCE_BYTE: return static_cast<float>(*static_cast<const uint8_t*>(source.at));
    case SOURCE_COUNTER: return counter_reading(*static_cast<const uint32_t*>(source.at));
    case SOURCE_TIME_OF_DAY: return time_of_day(clock);
    case SOURCE_DAY_COUNT: return day_count(clock);
    default: return source.constant;
  }
}

int8_t parse_operand(float& destination, OperandSource& source) {
  Token w;
  const int length = next_word(w);
  // Decoded into a local, so a failure leaves both source and destination as they were.
  OperandSource decoded{};
  if (decode_operand(w, length, decoded) == -1) return -1;
  source = decoded;
  destination = read_source(decoded);
  return 1;
}

int8_t parse_operand(float& destination) {
  OperandSource source{};
  return parse_operand(destination, source);
}

}  // namespace basic
