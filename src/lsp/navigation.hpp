// The three requests besides the lifecycle: document symbols, hover and
// go-to-definition. Each answers a JSON result or null, never an error.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/diagnostics.hpp"

namespace velloric::lsp {

// The first value on a SIDECAR line, under a path key, that looks like a path.
std::optional<std::string> path_scalar_on_line(std::string_view line);

// Section symbols of a source, item symbols of a SIDECAR file, else null.
nlohmann::json document_symbols(const std::string& uri, const TextFor& text_for);

// Only the line of the position counts.
nlohmann::json hover(const std::string& uri, std::uint64_t line, const TextFor& text_for);

// From a SIDECAR line to the section heading it targets or the file it names.
nlohmann::json definition(const std::string& uri, std::uint64_t line, const TextFor& text_for);

}  // namespace velloric::lsp
