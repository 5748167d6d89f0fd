// Comma-separated files as spreadsheets and data loggers write them: a
// header row, fields separated by commas or by semicolons (the header's
// first separator outside quotes decides; with semicolons a decimal comma
// is read as a point), fields in double quotes with "" for a quote and
// line ends inside, CRLF or LF line ends, a UTF-8 byte order mark, blank
// lines skipped. A file is read whole, at most CSV_MOST_BYTES bytes, at
// most CSV_MOST_ROWS rows and CSV_MOST_COLUMNS columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace basic::world {

constexpr size_t CSV_MOST_BYTES = 16u << 20;
constexpr size_t CSV_MOST_ROWS = 1000000;
constexpr size_t CSV_MOST_COLUMNS = 64;

struct CsvRow {
  int line = 0;                    // the file's line on which the row begins, from 1
  std::vector<std::string> cells;  // the fields without their quotes and outer blanks; as many as the header's
};

struct CsvTable {
  std::vector<std::string> header;  // the first row's fields
  char separator = ',';             // ',' or ';'
  std::vector<CsvRow> rows;         // the rows after the header, blank ones left out
};

// Reads the file at path (a regular file or a pipe; a FIFO is waited for
// until it has had a writer, as a run waits for a scenario on one) into
// table. Empty when good; else what is wrong,
// with line the file's line it is on (0 for the whole file).
std::string read_csv(const std::string& path, CsvTable& table, int& line);

// The same for text already read (the reader of read_csv).
std::string parse_csv(const std::string& text, CsvTable& table, int& line);

// A field as a message quotes it: in single quotes, at most
// CSV_QUOTED_MOST of its bytes (then "..." and how many it holds), a byte
// below 0x20 or from 0x7F written \xNN (a NUL as \x00).
constexpr size_t CSV_QUOTED_MOST = 40;
std::string quoted_cell(const std::string& cell);

// A cell as a number: a decimal number, with a decimal comma when the
// separator is ';'. false when it is not one.
bool csv_number(const std::string& cell, char separator, double& number);

}  // namespace basic::world
