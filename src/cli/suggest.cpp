/*
 * Suggests a fix for a mistyped word. edit_distance scores each candidate, and closest_match keeps
 * the nearest candidate that either starts with the word or lies within about a third of its own
 * length in edits.
 */
#include "cli/suggest.hpp"

#include <algorithm>
#include <limits>

namespace velloric::cli {

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rolling rows: the transposition step looks two rows back.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // This step lets a swap of two neighbours, such as "ab" against "ba", cost 1 instead of 2.
      // before[j - 2] is the row from two characters back, which is why three rows are kept.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> closest_match(std::string_view word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  for (const auto& candidate : candidates) {
    if (candidate == word) continue;
    std::size_t distance = edit_distance(word, candidate);
    bool abbreviation = word.size() >= 2 && candidate.compare(0, word.size(), word) == 0;
    // For a 7-character candidate the bound is max(1, 8/3) = 2, so "instal" (distance 1)
    // qualifies. A 1- or 2-character candidate allows 1. A distance equal to the candidate's
    // length is never close.
    bool close = distance < candidate.size() && distance <= std::max<std::size_t>(1, (candidate.size() + 1) / 3);
    if ((abbreviation || close) && distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace velloric::cli
