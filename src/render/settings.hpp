// The SIDECAR's "render" and "metadata" blocks, read by a small line reader
// that understands two-space indentation only (not a YAML reader).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velloric {

// One path per template; the names are also the keys under render.templates.
struct TemplatePaths {
  std::string base, layout, header, cover, section, paragraph, list, figure, code_block, admonition, table;
};

struct CssPaths {
  std::string reset, variables, layout, blocks, header, cover, print;
};

struct PdfRenderHints {
  std::string header_left, header_center, header_right;
  std::string footer_left, footer_center, footer_right;
  std::optional<bool> header_enabled, footer_enabled;
  std::string toc_title;
  std::optional<bool> toc_enabled;
  std::optional<std::uint8_t> toc_max_depth;
  std::string css_print;
  std::optional<bool> options_outline, options_sticky_header;
  std::optional<std::uint8_t> section_break_level;
};

// A default-constructed value is the empty settings: every text and path
// empty, every switch and number unset, both maps empty.
struct SidecarRenderHints {
  std::string header_logo, header_left, header_center, header_right;
  std::optional<bool> header_enabled;

  std::string cover_title, cover_subtitle, cover_description, cover_date;
  std::string cover_product_image, cover_background_image;
  std::optional<bool> cover_enabled;

  std::string outline_title;
  std::optional<bool> outline_enabled;
  std::optional<std::uint8_t> outline_max_depth;

  TemplatePaths templates;
  CssPaths css;
  PdfRenderHints pdf;

  std::map<std::string, std::string> metadata;  // keys lower-cased (ASCII)
  std::map<std::string, bool> components;
};

// "SIDECAR/templates/<name>.html" for each of the eleven templates.
TemplatePaths default_template_paths();
// The settings a render uses when the project has no SIDECAR file: default
// template paths, the five base style sheets and "SIDECAR/css/print.css".
SidecarRenderHints settings_without_sidecar();

// Never fails: unknown lines are skipped, unrecognised values unset a setting.
SidecarRenderHints parse_sidecar_render_hints(std::string_view sidecar_text);

// On when the map is empty or lacks the name, else the stored value.
bool is_component_enabled(const SidecarRenderHints& settings, std::string_view name);

// Trimmed; one pair of matching outer quotes removed; no unescaping.
std::string yaml_scalar_value(std::string_view text);
// true/yes/on and false/no/off in any ASCII case; anything else unset.
std::optional<bool> parse_yaml_bool(std::string_view text);
// Optional "+" and decimal digits up to 255; anything else unset.
std::optional<std::uint8_t> parse_yaml_u8(std::string_view text);

}  // namespace velloric
