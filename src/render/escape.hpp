// HTML escaping and element ids.
#pragma once

#include <string>
#include <string_view>

namespace velloric {

// Replaces & < > " ' by their entities; everything else passes unchanged.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);

// ASCII letters (lower-cased), digits, "-" and "_" stay; white space and "."
// become "-"; everything else is dropped; dash runs collapse; no dash at the ends.
std::string sanitize_id(std::string_view text);
// The same, appended to `out`.
void append_sanitized_id(std::string& out, std::string_view text);

}  // namespace velloric
