/*
 * Each call parses the source; merge and render also apply the SIDECAR YAML through
 * parse_and_merge. A failure at any step returns {"error": ...} holding the joined error chain.
 * render_to_json checks the profile name first and renders with EmptyResolver, so every file
 * lookup fails with a not-found error.
 */
#include "core_api.hpp"

#include "ast/ast_json.hpp"
#include "common/error.hpp"
#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "render/asset_resolver.hpp"
#include "render/render.hpp"

namespace velloric::wasm_check {
namespace {

// Builds a one-member JSON object, and append_json_string writes the value as a JSON string.
std::string one_member(std::string_view name, std::string_view value) {
  std::string out = "{\"";
  out += name;
  out += "\": ";
  append_json_string(out, value);
  out += '}';
  return out;
}

std::string error_json(const Error& error) { return one_member("error", join_chain(error)); }

Result<Document> parse_and_merge(std::string_view source, std::string_view sidecar_yaml, bool strict) {
  auto base = parse_text(source);
  if (!base) return std::move(base).error();
  return merge_basic_ast_and_sidecar_yaml(*base, sidecar_yaml, strict, stderr_warning_sink());
}

// A resolver over no files at all.
class EmptyResolver final : public AssetResolver {
 public:
  Result<std::string> read_bytes(std::string_view path) const override { return missing(path); }
  Result<std::string> read_text(std::string_view path) const override { return missing(path); }

 private:
  // Both reads fail with the same message, naming the path.
  static Error missing(std::string_view path) { return make_error("file not found: " + std::string(path)); }
};

}  // namespace

std::string parse_to_json(std::string_view source) {
  auto document = parse_text(source);
  if (!document) return error_json(document.error());
  return to_pretty_json(*document);
}

std::string merge_to_json(std::string_view source, std::string_view sidecar_yaml, bool strict) {
  auto merged = parse_and_merge(source, sidecar_yaml, strict);
  if (!merged) return error_json(merged.error());
  return to_pretty_json(*merged);
}

std::string render_to_json(std::string_view source, std::string_view sidecar_yaml, bool strict,
                           std::string_view profile) {
  auto chosen = RenderProfile::parse(profile);
  // The profile is checked before parsing, so a bad profile is reported even when the source would
  // also fail.
  if (!chosen) return error_json(make_error("unknown render profile: " + std::string(profile)));
  auto merged = parse_and_merge(source, sidecar_yaml, strict);
  if (!merged) return error_json(merged.error());
  auto page = render_html_with_resolver_profile(*merged, EmptyResolver(), *chosen);
  if (!page) return error_json(page.error());
  return one_member("html", *page);
}

}  // namespace velloric::wasm_check
