// Full Unicode lower-casing (not only ASCII).
#pragma once

#include <string>
#include <string_view>

namespace velloric {

// Lower-cases every letter that has a lower-case form, including the
// multi-character form of U+0130 and the final form of capital sigma at the
// end of a word. `text` should be valid UTF-8; invalid bytes pass unchanged.
std::string to_lower_unicode(std::string_view text);

}  // namespace velloric
