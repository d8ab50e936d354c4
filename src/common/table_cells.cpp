/*
 * Scans the line for two adjacent spaces, closes a trimmed cell there, skips the whole space run,
 * and starts the next cell after it.
 */
#include "common/table_cells.hpp"

#include "common/text.hpp"

namespace velloric {

std::vector<std::string_view> split_table_cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == ' ' && pos + 1 < line.size() && line[pos + 1] == ' ') {
      cells.push_back(trim(line.substr(start, pos - start)));
      while (pos < line.size() && line[pos] == ' ') ++pos;
      start = pos;
    } else {
      ++pos;
    }
  }
  // Always pushed, so an empty line gives one empty cell.
  cells.push_back(trim(line.substr(start)));
  return cells;
}

}  // namespace velloric
