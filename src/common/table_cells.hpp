// The plain-text table row format shared by the injector (inline "csv"
// tables) and the renderer (table data): cells separated by runs of spaces.
#pragma once

#include <string_view>
#include <vector>

namespace velloric {

// Splits at every run of two or more U+0020 (a single space or a tab does
// not separate); every cell is trimmed of white space, and a run at the start
// or end gives an empty first or last cell. The views point into `line`.
std::vector<std::string_view> split_table_cells(std::string_view line);

}  // namespace velloric
