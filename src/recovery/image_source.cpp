/*
 * Decides whether an image source is accepted: web addresses pass at once, and anything else must
 * be a relative path with no backslash, colon or ".." component.
 */
#include "recovery/image_source.hpp"

#include "common/text.hpp"

namespace velloric::recovery {

bool image_source_accepted(std::string_view source) {
  // Checked first, since the colon test below would reject every web address.
  if (starts_with(source, "https://") || starts_with(source, "http://")) return true;
  if (source.empty() || source.front() == '/') return false;
  if (source.find_first_of("\\:") != std::string_view::npos) return false;
  std::size_t start = 0;
  // Splits at each '/': "a/../b" gives the parts "a", ".." and "b", and the ".." part fails.
  while (start <= source.size()) {
    std::size_t slash = source.find('/', start);
    std::string_view part =
        source.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace velloric::recovery
