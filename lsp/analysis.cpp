#include "analysis.h"

#include <array>
#include <cstring>

#include "parse/lines.h"
#include "parse/words.h"
#include "state/points.h"

namespace basic::lsp {

namespace {

bool is_gap(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 text pass through unchanged
// and the length stays the same. 32 is the distance from 'A' to 'a'.
std::string lower(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return word;
}

// compare clips its range to the word's length, so a word shorter than the prefix is unequal
// rather than an error: "en" does not begin "end", while "printer" does begin "print".
bool begins(const std::string& word, const char* prefix) { return word.compare(0, strlen(prefix), prefix) == 0; }

bool digit(char c) { return c >= '0' && c <= '9'; }

// Returns p itself when s[p] is already a gap or an apostrophe. add_words handles both of those
// first, so its words hold at least one byte and its loop moves forward.
size_t run_end(const char* s, size_t p, size_t end) {
  while (p < end && !is_gap(s[p]) && s[p] != '\'') p++;
  return p;
}

// Compares the whole word, so an operator counts only when gaps surround it: "a = b" holds one,
// but "a=b" is a single word that ends up as TK_OTHER.
bool is_operator(const std::string& w) {
  static constexpr std::array<const char*, 10> ops{"=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/"};
  for (const char* op : ops) {
    if (w == op) return true;
  }
  return false;
}

// Tests the shape, not the value: after an optional minus comes a digit or a point, then any mix
// of the characters below. 1e-5, 12/31/2020 and 10:30 all pass, and so does a malformed mix such
// as 1//2.
bool is_number(const std::string& w) {
  if (w.empty()) return false;
  size_t i = w[0] == '-' ? 1 : 0;
  // The size test keeps a lone "-" from reading past the word's end.
  if (i >= w.size() || !(digit(w[i]) || w[i] == '.')) return false;
  for (; i < w.size(); i++) {
    if (!(digit(w[i]) || w[i] == '.' || w[i] == '/' || w[i] == ':' || w[i] == 'e' || w[i] == 'E' || w[i] == '+' ||
          w[i] == '-')) {
      return false;
    }
  }
  return true;
}

// A family's number as the target decoder reads it: two characters after
// the prefix are a two-digit number, else the first character alone.
int family_number(const std::string& w, size_t p) {
  // For "relay05" p is 5 and the size is 7, so both digits count and give 5. "relay00" gives 0,
  // which canonical_name refuses.
  if (w.size() == p + 2) {
    if (!digit(w[p]) || !digit(w[p + 1])) return -1;
    return (w[p] - '0') * 10 + (w[p + 1] - '0');
  }
  // With any other length one digit decides: "relay5" gives 5, and "relay123" gives 1 because the
  // rest is not looked at. A 0 here is refused, as is a word that ends at its prefix.
  if (p >= w.size() || w[p] < '1' || w[p] > '9') return -1;
  return w[p] - '0';
}

void add(Line& line, int32_t start, int32_t length, TokenKind kind, std::string name = std::string(),
         bool store = false) {
  line.tokens.push_back(Token{start, length, kind, store, std::move(name)});
}

// The words of a line read word by word, from p; the first name is
// stored into when store_first is set.
void add_words(Line& line, const char* s, size_t p, size_t end, bool store_first, bool for_line) {
  bool first_name = true;
  while (p < end) {
    if (is_gap(s[p])) {
      p++;
      continue;
    }
    if (s[p] == '\'') {
      add(line, static_cast<int32_t>(p), static_cast<int32_t>(end - p), TK_COMMENT);
      return;
    }
    const size_t e = run_end(s, p, end);
    const std::string w(s + p, e - p);
    const std::string canonical = canonical_name(w);
    const int32_t at = static_cast<int32_t>(p);
    const int32_t n = static_cast<int32_t>(e - p);
    if (is_operator(w)) {
      add(line, at, n, TK_OPERATOR);
    } else if (for_line && lower(w) == FOR_TO_WORD) {
      add(line, at, n, TK_KEYWORD);
    } else if (is_number(w)) {
      add(line, at, n, TK_NUMBER);
    } else if (!canonical.empty()) {
      add(line, at, n, TK_NAME, canonical, store_first && first_name);
      first_name = false;
    } else {
      add(line, at, n, TK_OTHER);
      first_name = false;
    }
    p = e;
  }
}

void tokenize(Line& line, const char* s, size_t begin, size_t end) {
  size_t p = begin;
  while (p < end && is_gap(s[p])) p++;
  line.indent = static_cast<int32_t>(p - begin);
  if (p == end) return;
  auto rel = [begin](size_t at) { return static_cast<int32_t>(at - begin); };
  if (s[p] == '\'') {
    line.tokens.push_back(Token{rel(p), static_cast<int32_t>(end - p), TK_COMMENT, false, std::string()});
    return;
  }
  const size_t first_end = run_end(s, p, end);
  const std::string first = lower(std::string(s + p, first_end - p));
  line.keyword_length = static_cast<int32_t>(first_end - p);
  line.form = LF_UNKNOWN;
  const int row = first_word_row(first.data(), first.size());
  if (row >= 0) line.form = static_cast<LineForm>(first_words[static_cast<size_t>(row)].code);
  if (line.form == LF_UNKNOWN) {
    line.tokens.push_back(Token{rel(p), static_cast<int32_t>(first_end - p), TK_OTHER, false, std::string()});
    Line rest;
    add_words(rest, s + begin, first_end - begin, end - begin, false, false);
    for (Token& t : rest.tokens) line.tokens.push_back(t);
    return;
  }
  line.tokens.push_back(Token{rel(p), static_cast<int32_t>(first_end - p), TK_KEYWORD, false, std::string()});
  const char* text = s + begin;
  const size_t line_end = end - begin;
  size_t local = first_end - begin;
  // DO WHILE, END IF, END SUB: the second word.
  if (reads_second_word(line.form)) {
    size_t r = local;
    if (r < line_end && text[r] != '\'') {
      while (r < line_end && is_gap(text[r])) r++;
    }
    if (r < line_end && text[r] != '\'') {
      const size_t e = run_end(text, r, line_end);
      const std::string second = lower(std::string(text + r, e - r));
      const int second_row = second_word_row(line.form, second.data(), second.size());
      const LineForm two = second_row < 0 ? line.form : static_cast<LineForm>(second_words[static_cast<size_t>(second_row)].code);
      if (two != line.form) {
        line.form = two;
        add(line, static_cast<int32_t>(r), static_cast<int32_t>(e - r), TK_KEYWORD);
        local = e;
      }
    }
  }
  switch (line.form) {
    case LF_REM: {
      size_t r = local;
      while (r < line_end && is_gap(text[r])) r++;
      if (r < line_end) add(line, static_cast<int32_t>(r), static_cast<int32_t>(line_end - r), TK_COMMENT);
      return;
    }
    case LF_CALL: {
      if (local < line_end && text[local] == '\'') {
        add(line, static_cast<int32_t>(local), static_cast<int32_t>(line_end - local), TK_COMMENT);
        return;
      }
      size_t r = local;
      while (r < line_end && is_gap(text[r])) r++;
      size_t e = r;
      while (e < line_end && !is_gap(text[e])) e++;
      if (e > r) add(line, static_cast<int32_t>(r), static_cast<int32_t>(e - r), TK_SUB_NAME, std::string(text + r, e - r));
      add_words(line, text, e, line_end, false, false);
      return;
    }
    case LF_SUB: {
      size_t r = local;
      if (r < line_end && text[r] != '\'') {
        while (r < line_end && is_gap(text[r])) r++;
      }
      if (r < line_end && text[r] != '\'') {
        const size_t e = run_end(text, r, line_end);
        const size_t word = e - r > 20 ? 20 : e - r;
        add(line, static_cast<int32_t>(r), static_cast<int32_t>(e - r), TK_SUB_NAME, std::string(text + r, word));
        add_words(line, text, e, line_end, false, false);
      } else if (r < line_end) {
        add(line, static_cast<int32_t>(r), static_cast<int32_t>(line_end - r), TK_COMMENT);
      }
      return;
    }
    case LF_PRINT: {
      if (local < line_end && text[local] == '\'') {
        add(line, static_cast<int32_t>(local), static_cast<int32_t>(line_end - local), TK_COMMENT);
        return;
      }
      size_t r = local;
      while (r < line_end && text[r] == ' ') r++;
      if (r < line_end && text[r] == '"') {
        size_t e = r + 1;
        while (e < line_end && text[e] != '"') e++;
        if (e < line_end) e++;
        add(line, static_cast<int32_t>(r), static_cast<int32_t>(e - r), TK_STRING);
        add_words(line, text, e, line_end, false, false);
        return;
      }
      add_words(line, text, r, line_end, false, false);
      return;
    }
    default:
      add_words(line, text, local, line_end,
                line.form == LF_LET || line.form == LF_FOR || line.form == LF_NEXT, line.form == LF_FOR);
      return;
  }
}

}  // namespace

std::string canonical_name(const std::string& word) {
  const std::string w = lower(word);
  const size_t n = w.size();
  if (n == 0 || n >= 20) return std::string();
  if (n == 1 && w[0] >= 'a' && w[0] <= 'j') return w;
  if (n == 2 && w[0] == 't') return w[1] >= '0' && w[1] <= '4' ? w : std::string();
  if (n == 4 && w[0] == 't' && w[3] == 'e') return "time";
  if (n == 4 && w[0] == 'd' && w[3] == 'e') return "date";
  if (n == 3 && w[0] == 'e' && (w[1] == 't' || w[1] == 'd')) {
    return w[2] >= '1' && w[2] <= '9' ? w : std::string();
  }
  if (n == 7 && w[0] == 'e' && w[3] == 'v' && w[5] == 'r') {
    return w[6] >= '0' && w[6] <= '4' ? "extvar" + w.substr(6) : std::string();
  }
  // The families of points and counters of the point table, numbered
  // from 1 (no family's prefix begins another's, so the order is free).
  for (const PointArray& family : point_arrays) {
    if (family.var_type != VT_IO && family.var_type != VT_COUNTER) continue;
    const char* prefix = family.prefix;
    if (w[0] != prefix[0] || !begins(w, prefix)) continue;
    const int number = family_number(w, strlen(prefix));
    if (number < family.first_number || number > family.named) return std::string();
    return std::string(prefix) + std::to_string(number);
  }
  return std::string();
}

// Expects the result of canonical_name: the comparisons are case-sensitive, and number cuts off a
// prefix of known length, as in "rmt_relay12" from 9 giving "12". An unknown name gives an empty
// string.
std::string describe_name(const std::string& c) {
  if (c.empty()) return std::string();
  auto number = [&c](size_t from) { return c.substr(from); };
  if (c.size() == 1) return "letter variable " + c + ": a single-precision number; LET stores any value, FOR counts it";
  if (c[0] == 't' && c.size() == 2) {
    return "timer " + c + ": counts down by 1 every 100 ms until it reaches 0; LET sets it (in tenths of a second)";
  }
  if (c == "time") return "time: the clock's time of day, in seconds since midnight; read-only (a LET of it fails)";
  if (c == "date") return "date: the clock's date, in days since 01/01/1970; read-only (a LET of it fails)";
  if (begins(c, "et")) {
    return "event time " + number(2) + ": seconds since midnight; a store of 86400 or more, or of 0 or less, moves ed" +
           number(2) + " by a day";
  }
  if (begins(c, "ed")) return "event date " + number(2) + ": days since 01/01/1970";
  if (begins(c, "extvar")) return "external variable " + number(6) + ": a single-precision number";
  if (begins(c, "relay")) {
    return "relay " + number(5) + ", 0 (off) or 1 (on); a store truncates to a whole number and keeps its low 8 bits";
  }
  if (begins(c, "rmt_relay")) {
    return "remote relay " + number(9) +
           ", 0 (off) or 1 (on); a store truncates and keeps the low 8 bits; an operand cannot read it";
  }
  if (begins(c, "input")) {
    return "digital input " + number(5) + ", 0 or 1, set from outside; a store truncates and keeps the low 8 bits";
  }
  if (begins(c, "temp")) return "temperature sensor " + number(4) + ": degrees, a single-precision number";
  if (begins(c, "ana")) return "analog input " + number(3) + ": a single-precision number";
  if (begins(c, "count")) {
    return "counter " + number(5) + ": a whole number from 0 to 16777216; a store truncates and clamps to that range";
  }
  return std::string();
}

Analysis analyse(const char* text, size_t size) {
  Analysis a;
  std::vector<int32_t> open;  // indexes into a.blocks
  constexpr size_t SEARCH = 64;  // open blocks a closer looks through
  auto close_top = [&a, &open](int32_t line, bool (*fits)(LineForm)) {
    for (size_t k = open.size(); k > 0 && open.size() - k < SEARCH; k--) {
      Block& b = a.blocks[static_cast<size_t>(open[k - 1])];
      if (!fits(b.form)) continue;
      b.close = line;
      open.resize(k - 1);
      return;
    }
  };
  for (const size_t start : line_starts(text, size)) {
    const size_t end = line_end(text, size, start);
    Line line{static_cast<int32_t>(start), static_cast<int32_t>(end - start), LF_BLANK, 0, 0, {}, -1};
    tokenize(line, text, start, end);
    const int32_t index = static_cast<int32_t>(a.lines.size());
    switch (line.form) {
      case LF_IF:
      case LF_DO:
      case LF_DO_WHILE:
      case LF_FOR:
      case LF_SUB: {
        Block b{index, -1, -1, line.form, open.empty() ? -1 : open.back(), std::string()};
        for (const Token& t : line.tokens) {
          if ((t.kind == TK_SUB_NAME && line.form == LF_SUB) || (t.kind == TK_NAME && line.form == LF_FOR)) {
            b.name = t.name;
            break;
          }
        }
        line.block = static_cast<int32_t>(a.blocks.size());
        open.push_back(line.block);
        a.blocks.push_back(b);
        break;
      }
      case LF_ELSE:
        for (size_t k = open.size(); k > 0 && open.size() - k < SEARCH; k--) {
          Block& b = a.blocks[static_cast<size_t>(open[k - 1])];
          if (b.form == LF_IF) {
            if (b.middle < 0) b.middle = index;
            break;
          }
        }
        break;
      case LF_ENDIF: close_top(index, [](LineForm f) { return f == LF_IF; }); break;
      case LF_LOOP: close_top(index, [](LineForm f) { return f == LF_DO || f == LF_DO_WHILE; }); break;
      case LF_NEXT: close_top(index, [](LineForm f) { return f == LF_FOR; }); break;
      case LF_END_SUB: close_top(index, [](LineForm f) { return f == LF_SUB; }); break;
      case LF_END: a.sub_area = index + 1; break;
      default: break;
    }
    a.lines.push_back(std::move(line));
  }
  if (a.sub_area >= 0) {
    for (size_t i = static_cast<size_t>(a.sub_area); i < a.lines.size(); i++) {
      if (a.lines[i].form != LF_SUB) continue;
      for (const Token& t : a.lines[i].tokens) {
        if (t.kind == TK_SUB_NAME) {
          a.first_sub.emplace(t.name, static_cast<int32_t>(i));
          break;
        }
      }
    }
  }
  return a;
}

int32_t find_sub(const Analysis& analysis, const std::string& name) {
  // Stored names have at most 20 bytes, so a longer CALL name cannot match, even if its first 20
  // bytes do.
  if (name.empty() || name.size() > 20) return -1;
  const auto it = analysis.first_sub.find(name);
  return it == analysis.first_sub.end() ? -1 : it->second;
}

int32_t token_at(const Line& line, int32_t column) {
  for (size_t i = 0; i < line.tokens.size(); i++) {
    const Token& t = line.tokens[i];
    // Both ends count as inside, so a cursor right behind a word still finds it. Where two tokens
    // touch, as in "a'note", the earlier one wins.
    if (t.start <= column && column <= t.start + t.length) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace basic::lsp
