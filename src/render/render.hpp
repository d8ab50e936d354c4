// The HTML renderer's entry points. The renderer never fails: a missing
// template, style sheet or image falls back silently.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "render/asset_resolver.hpp"

namespace velloric {

class RenderProfile {
 public:
  enum Value { Screen, Pdf };
  constexpr RenderProfile(Value v) : value_(v) {}      // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }  // NOLINT(google-explicit-constructor)
  // "screen"/"html"/"web" or "pdf"/"print", trimmed, any letter case.
  static std::optional<RenderProfile> parse(std::string_view text);

 private:
  Value value_;
};

// File-system resolver relative to the current directory.
std::string render_html(const Document& document);
std::string render_html_profile(const Document& document, RenderProfile profile);
// Resolver rooted at `root`.
std::string render_html_embedded(const Document& document, const std::filesystem::path& root);
std::string render_html_embedded_profile(const Document& document, const std::filesystem::path& root,
                                         RenderProfile profile);
Result<std::string> render_html_with_resolver_profile(const Document& document, const AssetResolver& resolver,
                                                      RenderProfile profile);

}  // namespace velloric
