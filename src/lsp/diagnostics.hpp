// Project diagnostics: the first error of a source, and for a SIDECAR its
// YAML error, the error of a strict merge with the source and the files it
// names that do not exist. Every diagnostic is an error covering one line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "common/error.hpp"

namespace velloric::yaml {
struct Value;
}

namespace velloric::lsp {

struct Diagnostic {
  std::uint64_t line = 0;  // 0-based
  std::string message;
  bool operator==(const Diagnostic& other) const { return line == other.line && message == other.message; }
};

// Range (line, 0)..(line, 10000), severity 1, source "velloric".
Diagnostic diagnostic_at(std::uint64_t line, std::string message);
nlohmann::json to_json(const Diagnostic& diagnostic);

// The 0-based line a source error names: the first "Line N" or "line N"
// gives N-1; line 0 without one, for N = 0 or an N beyond 64 bits.
std::uint64_t source_error_line(std::string_view message);

// Empty when the source parses; else its error on the line the message names.
std::vector<Diagnostic> vlr_diagnostics(std::string_view source);

// `source` is none when the project's input cannot be read.
std::vector<Diagnostic> sidecar_diagnostics(std::string_view sidecar_text, const std::optional<std::string>& source,
                                            const std::filesystem::path& root);

// Appends "referenced file does not exist: {}" for every path value under a
// path key whose file is missing, in document order. Tagged mappings and
// sequences are not entered.
void validate_asset_paths(const yaml::Value& value, std::string_view sidecar_text, const std::filesystem::path& root,
                          std::vector<Diagnostic>& out);

// Reads a document's text by URI: the open copy, else the file on disk.
using TextFor = std::function<std::optional<std::string>(const std::string& uri)>;
// Receives one list to publish for one URI.
using Publish = std::function<void(const std::string& uri, const std::vector<Diagnostic>& list)>;

// The lists of the project of `uri`: the input's list first, then the
// SIDECAR's when its text can be read. Publishes nothing for a URI that is no
// file path or belongs to no project.
void project_diagnostics(const std::string& uri, const TextFor& text_for, const Publish& publish);

}  // namespace velloric::lsp
