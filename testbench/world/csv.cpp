// The CSV reader: one pass over the text, one field at a time.
#include "testbench/world/csv.h"

#include <unistd.h>


#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "testbench/safety/safety.h"

namespace basic::world {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Unquoted cells arrive trimmed, so a line of blanks or of separators alone counts as blank, and
// so does a quoted empty field; a quoted space does not.
bool row_blank(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) {
    if (!cell.empty()) return false;
  }
  return true;
}

}  // namespace

// Returns an empty string on success, else the message. line stays 0 when the fault belongs to the
// whole text and not to one row; after a failure the table may hold the rows read so far.
std::string parse_csv(const std::string& text, CsvTable& table, int& line) {
  table = CsvTable{};
  line = 0;
  if (text.size() > CSV_MOST_BYTES) return "the file is larger than " + std::to_string(CSV_MOST_BYTES >> 20) + " MiB";
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // The separator: the header's first comma or semicolon outside quotes.
  {
    // A doubled quote flips the flag twice and so leaves it as it was. When the line has neither
    // character, the separator keeps CsvTable's default.
    bool quoted = false;
    for (size_t k = i; k < text.size() && (quoted || (text[k] != '\n' && text[k] != '\r')); k++) {
      if (text[k] == '"') quoted = !quoted;
      if (!quoted && (text[k] == ',' || text[k] == ';')) {
        table.separator = text[k];
        break;
      }
    }
  }
  const char sep = table.separator;
  int physical = 1;  // the line i is on
  bool header_done = false;
  while (i < text.size()) {
    std::vector<std::string> cells;
    // A quoted field may span lines and move physical on, so the row keeps the line it began on
    // for messages and for CsvRow.
    const int row_line = physical;
    bool row_end = false;
    while (!row_end) {
      std::string cell;
      size_t k = i;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) k++;
      if (k < text.size() && text[k] == '"') {
        k++;
        for (;;) {
          if (k >= text.size()) {
            line = row_line;
            return "a quoted field is not closed";
          }
          // A doubled quote stands for one quote and a single one closes the field: "a ""b"""
          // gives a "b".
          if (text[k] == '"') {
            if (k + 1 < text.size() && text[k + 1] == '"') {
              cell += '"';
              k += 2;
              continue;
            }
            k++;
            break;
          }
          if (text[k] == '\n') physical++;
          cell += text[k++];
        }
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) k++;
        if (k < text.size() && text[k] != sep && text[k] != '\n' && text[k] != '\r') {
          line = physical;
          return "unexpected text after a quoted field";
        }
      } else {
        while (k < text.size() && text[k] != sep && text[k] != '\n' && text[k] != '\r') {
          if (text[k] == '"') {
            line = physical;
            return "a quote inside a field that does not begin with one";
          }
          cell += text[k++];
        }
        // Only unquoted fields are trimmed; blanks inside quotes are data.
        cell = trimmed(cell);
      }
      cells.push_back(std::move(cell));
      if (cells.size() > CSV_MOST_COLUMNS) {
        line = row_line;
        return "more than " + std::to_string(CSV_MOST_COLUMNS) + " columns";
      }
      if (k < text.size() && text[k] == sep) {
        // The row stays open after a separator, even at the end of the text, so "a," gives two
        // cells, the second empty.
        i = k + 1;
        continue;
      }
      // The row's end: CRLF, LF, a lone CR, or the end of the text.
      if (k < text.size() && text[k] == '\r') k++;
      // With the check for CR before it, CRLF is taken as one line end and counted once.
      if (k < text.size() && text[k] == '\n') k++;
      physical++;
      i = k;
      row_end = true;
    }
    if (row_blank(cells)) continue;
    if (!header_done) {
      table.header = std::move(cells);
      header_done = true;
      continue;
    }
    if (cells.size() > table.header.size()) {
      line = row_line;
      return "the row has " + std::to_string(cells.size()) + " fields, the header " +
             std::to_string(table.header.size());
    }
    if (table.rows.size() >= CSV_MOST_ROWS) {
      line = row_line;
      return "more than " + std::to_string(CSV_MOST_ROWS) + " rows";
    }
    // A short row is filled up with empty cells, so every stored row is as wide as the header.
    cells.resize(table.header.size());
    table.rows.push_back(CsvRow{row_line, std::move(cells)});
  }
  if (!header_done) return "the file is empty: it needs a header row";
  return "";
}

std::string quoted_cell(const std::string& cell) {
  std::string text = "'";
  const size_t shown = cell.size() < CSV_QUOTED_MOST ? cell.size() : CSV_QUOTED_MOST;
  for (size_t i = 0; i < shown; i++) {
    const unsigned char c = static_cast<unsigned char>(cell[i]);
    if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (shown < cell.size()) return text + "...' (" + std::to_string(cell.size()) + " bytes)";
  return text + "'";
}

std::string read_csv(const std::string& path, CsvTable& table, int& line) {
  line = 0;
  InputRefusal refusal;
  std::string text;
  const int held = hold_fifo_until_written(path.c_str());
  const bool read = read_input(path.c_str(), text, CSV_MOST_BYTES + 1, refusal);
  if (held >= 0) close(held);
  if (!read) {
    return refusal == INPUT_DIRECTORY    ? "the log is a directory, not a file"
           : refusal == INPUT_OTHER_KIND ? "the log is not a regular file or a pipe"
                                         : "cannot read the file";
  }
  return parse_csv(text, table, line);
}

bool csv_number(const std::string& cell, char separator, double& number) {
  std::string text = cell;
  // With semicolons between fields the comma is the decimal sign: "3,5" reads as 3.5, while
  // "1.234,5" becomes "1.234.5" and is refused below, as strtod stops at the second point.
  if (separator == ';') {
    for (char& c : text) {
      if (c == ',') c = '.';
    }
  }
  if (text.empty()) return false;
  size_t digits = 0;
  // Keeps out what strtod would accept but a log should not hold: "inf", "nan", hexadecimal and
  // leading blanks.
  for (char c : text) {
    if (isdigit(static_cast<unsigned char>(c)) != 0) {
      digits++;
    } else if (c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      return false;
    }
  }
  if (digits == 0) return false;
  char* end = nullptr;
  number = strtod(text.c_str(), &end);
  // The whole cell must be used up, and "1e999", which overflows to infinity, is refused. number
  // has been written by then, so it means something only when the result is true.
  return end == text.c_str() + text.size() && std::isfinite(number);
}

}  // namespace basic::world
