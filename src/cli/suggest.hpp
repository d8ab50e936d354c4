// Close-match suggestions for mistyped subcommands and long options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloric::cli {

// Edit distance where inserting, deleting or replacing a character, or
// swapping two adjacent ones, each cost 1.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate the user most likely meant: an abbreviation of it (two
// characters or more), or one within a small edit distance. Ties keep the
// candidates' order.
std::optional<std::string> closest_match(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace velloric::cli
