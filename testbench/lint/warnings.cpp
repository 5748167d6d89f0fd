// The table of warnings and the choice of them (--warn).
#include <cstring>

#include "lint.h"

namespace basic {

// TABLE: one row per WarningId, in its order; doc/checker.md shows the same
// table.
const std::array<WarningInfo, WARNING_COUNT> warning_table = {{
    {"keyword-prefix", true, "takes a first word by its beginning: the word is read as the keyword it begins with",
     "endfi (END), letter (LET), endsub (END), do wh (plain DO)"},
    {"ignored-words", true, "does not read the words after a statement's last item: they change nothing",
     "let c = a + b + 1, if input1 = 1 and input2 = 0, print \"a = \"; a"},
    {"long-word", true, "cuts a word after 20 characters; the rest is read as the next word",
     "let a = 12345678901234567890123"},
    {"unknown-name", true, "accepts a name that names nothing: an assignment to it fails, a test of it reads 0",
     "let relay21 = 1, if t5 > 0, let apple = 5"},
    {"name-spelling", true, "reads a name as another one, by a few of its letters",
     "if tree > 0 (time), let relay5ab = 1 (relay5), print apple (a), print et1 (et2)"},
    {"case", true, "compares names with their case in PRINT and CALL", "print Relay1 (a line break), print A (a line break)"},
    {"read-only", true, "cannot assign the clock's time and date: LET fails when it runs", "let time = 0"},
    {"number-literal", true, "reads a number or date literal otherwise than it looks",
     "1-2 (-12), 16777217 (16777216), 12/25/09 (0)"},
    {"minus-one", true, "takes the number -1 for an absent operand: IF, DO WHILE and FOR fail when they run",
     "if a = -1, for a = -1 to 5"},
    {"operator", true, "reads an operator by its first character, or refuses it when the statement runs",
     "let a < 5, let a = b to 1, let a = b += 1"},
    {"print-item", true, "prints a line break, or fails, for a PRINT argument that looks like something else",
     "print 5, print \"\", print \"open"},
    {"email-item", true, "sends nothing, or reports another point, for an EMAIL argument", "email, email rmt_relay1"},
    {"for-next", true, "counts only letter variables and needs TO: FOR and NEXT fail otherwise",
     "for t1 = 1 to 5, next relay1"},
    {"block-pairing", true, "pairs no blocks before the run: an unpaired IF, ELSE, ENDIF, DO, LOOP, FOR, NEXT, SUB or END SUB misbehaves or fails when it runs",
     "an IF without ENDIF inside a DO loop"},
    {"next-letter", true, "lets NEXT close the innermost FOR whatever its letter", "for a = 1 to 3 ... next b"},
    {"stack-depth", true, "holds five open IF, DO, FOR and CALL entries each; the sixth fails", 
     "six nested IF blocks, four around a CALL and two in the SUB"},
    {"do-while-scan", true, "finds the LOOP of a false DO WHILE by counting DO WHILE lines only",
     "a plain DO ... LOOP inside a DO WHILE body"},
    {"call-target", true, "finds a SUB only after the last END, by its exact name (case and length)",
     "call Alarm with sub alarm"},
    {"sub-before-end", true, "runs into a SUB line before END, and CALL never finds it", "sub pump before end"},
    {"dead-code", true, "never runs a line after END that is not inside a SUB", "let a = 1 after end"},
    {"last-line", true, "never runs a last line without a line break", "end without a line break at the end of the file"},
    {"bom", true, "reads a byte order mark as part of the first word", "a file saved as UTF-8 with BOM"},
    {"nul", true, "ends the text at a NUL character", "a NUL byte in the file"},
    {"non-ascii", true, "takes a byte above 0x7F as an ordinary word character",
     "let a\xc2\xa0= 1 (a no-break space joins the words)"},
    {"lone-cr", true, "ends a line at every carriage return, also one without a line feed",
     "let a = 1 CR let b = 2 LF"},
    {"too-large", true, "holds at most 2048 characters of program", "a program of 2100 characters"},
    {"no-way-out", false, "runs a plain DO loop that holds no END for ever: END after it is never reached",
     "do ... loop followed by end"},
    {"start-word", true, "ignores a start date or time that is not mm/dd/yyyy or hh:mm:ss, or whose value is 0 (--ci only)",
     "basic --ci prog.bas 6/1/2024 5:58:00"},
    {"explore-point", true, "is driven by an explore line that changes nothing it reads: a point it never reads, the clock when it reads neither time nor date, an output it sets itself, or a point explored twice (--check of a scenario)",
     "explore input3 every 1s to 2s (never read), explore relay1 every 1s to 2s"},
    {"short-window", true, "steps through every line of its main loop in 0.16 ms each: a within window shorter than one pass holds or fails by where in the pass it opens (--check of a scenario)",
     "at 1s expect relay1 = 1 within 10ms beside a loop of 69 lines (11.04 ms)"},
}};

// Value-initialises the settings first, so every flag starts as false, then copies each row's
// default. With the present table only no-way-out stays off.
LintSettings default_lint_settings() {
  LintSettings settings{};
  // The index serves as both WarningId and table row, so the rows must keep the enum's order: a
  // swapped row would hand its default, and its name in --warn, to another warning. A WarningId
  // added without a row still compiles, but leaves a last row whose name is null, which the string
  // comparison and joining below cannot take.
  for (int i = 0; i < WARNING_COUNT; i++) settings.enabled[static_cast<size_t>(i)] = warning_table[static_cast<size_t>(i)].on_by_default;
  settings.format = FORMAT_GCC;
  return settings;
}

// Items act from left to right on what settings already holds, so the later one wins: "none,bom"
// leaves only bom on, "bom,none" leaves nothing on. On failure the items before the bad one stay
// applied; on success bad is not touched.
bool apply_warn_list(const std::string& list, LintSettings& settings, std::string& bad) {
  size_t start = 0;
  // The test is <= because start equals the size for an empty list or after a trailing comma; that
  // last round yields an empty item. For "bom," start goes 0, 4, 5 and the loop ends.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    // The last item ends at the end of the text. Were comma left at npos, comma + 1 would wrap to
    // 0 and the loop would start over for ever.
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    start = comma + 1;
    // Doubled or trailing commas are allowed. Blanks are not trimmed, so " nul" with its space is
    // refused as a name.
    if (item.empty()) continue;
    // Tested before the minus sign is looked at, so "-all" is searched for as a name and refused.
    // "all" also turns on the warnings that are off by default.
    if (item == "all" || item == "none") {
      settings.enabled.fill(item == "all");
      continue;
    }
    // "-bom" becomes the name bom with on false; a lone "-" leaves an empty name, which matches no
    // row.
    const bool on = item[0] != '-';
    const std::string name = on ? item : item.substr(1);
    bool found = false;
    for (int i = 0; i < WARNING_COUNT; i++) {
      if (name == warning_table[static_cast<size_t>(i)].name) {
        settings.enabled[static_cast<size_t>(i)] = on;
        found = true;
      }
    }
    if (!found) {
      // The whole item is handed back, with its minus sign, so the message quotes what was typed.
      bad = item;
      return false;
    }
  }
  return true;
}

std::string warning_names() {
  std::string names;
  for (const WarningInfo& w : warning_table) {
    // Empty only before the first name, so no separator leads or trails the list.
    if (!names.empty()) names += ", ";
    names += w.name;
  }
  return names;
}

std::string bad_warn_message(const std::string& bad) {
  return "--warn: '" + bad + "' names no warning; the warnings are " + warning_names();
}

// The match is exact, lower case included. On false, format keeps the value it had.
bool parse_lint_format(const std::string& word, LintFormat& format) {
  if (word == "gcc") {
    format = FORMAT_GCC;
    return true;
  }
  if (word == "github") {
    format = FORMAT_GITHUB;
    return true;
  }
  return false;
}

}  // namespace basic
