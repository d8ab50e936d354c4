// Project builds and the HTML export: parse "input.vlr", merge the SIDECAR
// and render, every path taken from the project root; the server's current
// directory is never changed.
#include "server/project_build.hpp"

#include <cstdio>
#include <optional>

#include "ast/ast_json.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "render/render.hpp"
#include "server/handlers.hpp"

namespace velloric::server {
namespace fs = std::filesystem;
namespace {

struct Built {
  std::optional<nlohmann::json> base_value;  // only when the reply carries it
  Document final_ast;
};

// What both build routes share: read input.vlr, parse it, merge the
// SIDECAR. The BASE AST is turned into its reply form before the merge takes
// it over, so the tree is never copied.
Result<Built> parse_and_merge(const fs::path& root, bool strict, bool keep_base) {
  const fs::path source = root / "input.vlr";
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return make_error("project is missing input.vlr: " + shown(source));
  auto text = read_file_text(source);
  if (!text.ok()) return context(std::move(text).error(), "failed to read " + shown(source));
  auto base = parse_text(text.value());
  if (!base.ok()) return context(std::move(base).error(), "failed to parse input.vlr");
  text = std::string();

  Built built;
  if (keep_base) built.base_value = to_value(base.value());
  const fs::path sidecar = root / "SIDECAR" / "sidecar.yaml";
  if (!fs::is_regular_file(sidecar, ec)) {
    built.final_ast = std::move(base).value();
    return built;
  }
  auto yaml = read_file_text(sidecar);
  if (!yaml.ok()) return context(std::move(yaml).error(), "failed to read " + shown(sidecar));
  auto merged = merge_basic_ast_and_sidecar_yaml(std::move(base).value(), yaml.value(), strict, stderr_warning_sink());
  if (!merged.ok()) return context(std::move(merged).error(), "failed to merge SIDECAR");
  built.final_ast = std::move(merged).value();
  return built;
}

}  // namespace

Result<void> check_export_name_characters(std::string_view name) {
  // White space around the name is trimmed away, as the name itself is.
  name = trim(name);
  for (std::size_t at = 0; at < name.size();) {
    char32_t c = decode_utf8(name, at);
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (control || bidi) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return make_error(std::string("invalid export file name: ") +
                        (control ? "control character " : "bidirectional control ") + code + " is not allowed");
    }
  }
  return {};
}

Result<std::string> validate_export_filename(std::string_view name, std::string_view extension) {
  if (auto characters = check_export_name_characters(name); !characters.ok()) return std::move(characters).error();
  std::string trimmed(trim(name));
  // NUL would end the name early at the OS, so it is no plain file name either.
  bool plain = !trimmed.empty() && trimmed != "." && trimmed != ".." &&
               trimmed.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
  if (!plain || !ends_with(to_lower_ascii(trimmed), to_lower_ascii(extension))) {
    return make_error("invalid export file name: " + trimmed);
  }
  return trimmed;
}

Result<std::string> render_final_document_html(const fs::path& root, const Document& final_ast,
                                               std::string_view profile) {
  auto parsed = RenderProfile::parse(profile);
  if (!parsed) {
    return make_error("unknown render profile: " + std::string(profile) + " (use screen/html or pdf/print)");
  }
  return render_html_embedded_profile(final_ast, root, *parsed);
}

Result<nlohmann::json> build_project(const BuildRequest& request) {
  auto root = canonical_project_root(request.project_path);
  if (!root.ok()) return std::move(root).error();
  auto root_text = path_text(root.value());
  if (!root_text.ok()) return std::move(root_text).error();
  auto built = parse_and_merge(root.value(), request.strict, true);
  if (!built.ok()) return std::move(built).error();
  auto page = render_final_document_html(root.value(), built->final_ast, request.profile);
  if (!page.ok()) return std::move(page).error();
  return nlohmann::json{{"base_document", std::move(*built->base_value)},
                        {"final_document", to_value(built->final_ast)},
                        {"html", std::move(page).value()},
                        {"ok", true},
                        {"profile", request.profile},
                        {"project_path", std::move(root_text).value()}};
}

Result<nlohmann::json> export_project_html(const ExportHtmlRequest& request) {
  auto root = canonical_project_root(request.project_path);
  if (!root.ok()) return std::move(root).error();
  auto root_text = path_text(root.value());
  if (!root_text.ok()) return std::move(root_text).error();
  auto filename = validate_export_filename(request.filename, ".html");
  if (!filename.ok()) return std::move(filename).error();
  auto built = parse_and_merge(root.value(), request.strict, false);
  if (!built.ok()) return std::move(built).error();
  auto page = render_final_document_html(root.value(), built->final_ast, request.profile);
  if (!page.ok()) return std::move(page).error();

  const fs::path output = root.value() / filename.value();
  if (auto written = replace_file(output, page.value()); !written.ok()) {
    return context(std::move(written).error(), "failed to write HTML export: " + shown(output));
  }
  return nlohmann::json{{"bytes", page->size()},          {"filename", std::move(filename).value()},     {"ok", true},
                        {"output_path", output.native()},  // UTF-8: the root is, and so is the name
                        {"profile", request.profile},     {"project_path", std::move(root_text).value()}};
}

}  // namespace velloric::server
