/*
 * Turns the text of a SIDECAR file into SidecarRenderHints by scanning it line by line.
 * parse_sidecar_render_hints starts from the default template paths and the five base style
 * sheets. It tracks which top-level block it is in and writes two-space metadata pairs straight
 * into the lower-cased metadata map. It passes each "key: value" line of the render block to a
 * LineReader, which keeps the current two-space section and four-space subsection and picks the
 * field to write. The scalar helpers at the end decide how quoted text, switches and small numbers
 * are read.
 */
#include "render/settings.hpp"

#include "common/text.hpp"

namespace velloric {
namespace {

// Which top-level block the scan is in; under None every indented line is skipped until the next
// "render:" or "metadata:" line.
enum class Mode { None, Render, Metadata };

// Writes into the caller's hints through a reference, so it must not outlive them; section and
// subsection change only at the header lines the scan loop recognises.
struct LineReader {
  SidecarRenderHints& hints;
  std::string section;
  std::string subsection;

  // An unreadable word resets the field to unset instead of keeping an earlier value, so the last
  // line for a key decides.
  void set_switch(std::optional<bool>& field, std::string_view value) { field = parse_yaml_bool(value); }
  void set_number(std::optional<std::uint8_t>& field, std::string_view value) { field = parse_yaml_u8(value); }
  // Only the assets section uses this, so assets never override header or cover: an earlier
  // header.logo blocks assets.logo, and a later header.logo overwrites it.
  static void set_if_empty(std::string& field, const std::string& value) {
    if (field.empty()) field = value;
  }

  // One "key: value" line of the render block, under the current section.
  void apply(std::string_view key, const std::string& value, std::size_t indent) {
    // Apart from components, the indent is not checked: any key line after a section header counts
    // toward that section, and unknown keys are dropped.
    if (section == "header") {
      if (key == "logo")
        hints.header_logo = value;
      else if (key == "left")
        hints.header_left = value;
      else if (key == "center")
        hints.header_center = value;
      else if (key == "right")
        hints.header_right = value;
      else if (key == "enabled")
        set_switch(hints.header_enabled, value);
    } else if (section == "cover") {
      if (key == "title")
        hints.cover_title = value;
      else if (key == "subtitle")
        hints.cover_subtitle = value;
      else if (key == "description")
        hints.cover_description = value;
      else if (key == "date")
        hints.cover_date = value;
      else if (key == "product_image")
        hints.cover_product_image = value;
      else if (key == "background_image")
        hints.cover_background_image = value;
      else if (key == "enabled")
        set_switch(hints.cover_enabled, value);
    } else if (section == "outline") {
      if (key == "title")
        hints.outline_title = value;
      else if (key == "enabled")
        set_switch(hints.outline_enabled, value);
      else if (key == "max_depth")
        set_number(hints.outline_max_depth, value);
    } else if (section == "templates") {
      // template_path and css_path return the field to assign, or null for an unknown key, which
      // is then ignored.
      if (std::string* path = template_path(key)) *path = value;
    } else if (section == "css") {
      if (std::string* path = css_path(key)) *path = value;
    } else if (section == "assets") {
      if (key == "logo" || key == "header_logo")
        set_if_empty(hints.header_logo, value);
      else if (key == "product_image")
        set_if_empty(hints.cover_product_image, value);
      else if (key == "cover_background")
        set_if_empty(hints.cover_background_image, value);
    } else if (section == "pdf") {
      apply_pdf(key, value);
    } else if (section == "components") {
      // Needs components, then an indent-4 "name:" header, then "enabled:" at six or more spaces;
      // "      enabled: no" under "    tables:" stores components["tables"] = false. An unreadable
      // value leaves any earlier entry as it was.
      if (key == "enabled" && !subsection.empty() && indent >= 6) {
        if (auto on = parse_yaml_bool(value)) hints.components[subsection] = *on;
      }
    }
  }

  void apply_pdf(std::string_view key, const std::string& value) {
    PdfRenderHints& pdf = hints.pdf;
    // Header and footer share one key set; the conditional picks which group of PdfRenderHints
    // fields the line writes.
    if (subsection == "header" || subsection == "footer") {
      bool header = subsection == "header";
      if (key == "left")
        (header ? pdf.header_left : pdf.footer_left) = value;
      else if (key == "center")
        (header ? pdf.header_center : pdf.footer_center) = value;
      else if (key == "right")
        (header ? pdf.header_right : pdf.footer_right) = value;
      else if (key == "enabled")
        set_switch(header ? pdf.header_enabled : pdf.footer_enabled, value);
    } else if (subsection == "toc") {
      if (key == "title")
        pdf.toc_title = value;
      else if (key == "enabled")
        set_switch(pdf.toc_enabled, value);
      else if (key == "max_depth")
        set_number(pdf.toc_max_depth, value);
    } else if (subsection == "css") {
      if (key == "print") pdf.css_print = value;
    } else if (subsection == "options") {
      if (key == "outline")
        set_switch(pdf.options_outline, value);
      else if (key == "sticky_header")
        set_switch(pdf.options_sticky_header, value);
    } else if (subsection == "breaks") {
      // breaks.before_section_level and pagination.chapter_break_level both write
      // section_break_level, so whichever line comes later wins.
      if (key == "before_section_level") set_number(pdf.section_break_level, value);
    } else if (subsection == "pagination") {
      if (key == "chapter_break_level") set_number(pdf.section_break_level, value);
    }
  }

  std::string* template_path(std::string_view key) {
    TemplatePaths& t = hints.templates;
    if (key == "base") return &t.base;
    if (key == "layout") return &t.layout;
    if (key == "header") return &t.header;
    if (key == "cover") return &t.cover;
    if (key == "section") return &t.section;
    if (key == "paragraph") return &t.paragraph;
    if (key == "list") return &t.list;
    if (key == "figure") return &t.figure;
    if (key == "code_block") return &t.code_block;
    if (key == "admonition") return &t.admonition;
    if (key == "table") return &t.table;
    return nullptr;
  }

  std::string* css_path(std::string_view key) {
    CssPaths& c = hints.css;
    if (key == "reset") return &c.reset;
    if (key == "variables") return &c.variables;
    if (key == "layout") return &c.layout;
    if (key == "blocks") return &c.blocks;
    if (key == "header") return &c.header;
    if (key == "cover") return &c.cover;
    if (key == "print") return &c.print;
    return nullptr;
  }
};

// Splits "key: value" at the first colon; false when there is none.
bool split_key_value(std::string_view text, std::string_view& key, std::string& value) {
  // "image: 'a:b.png'" gives key "image" and value "a:b.png", because only the first colon splits.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  key = trim(text.substr(0, colon));
  value = yaml_scalar_value(text.substr(colon + 1));
  return true;
}

// cover and print stay empty here. Only settings_without_sidecar adds a print sheet, so a parsed
// sidecar has one only if render.css.print names it.
void fill_base_style_sheets(CssPaths& css) {
  css.reset = "SIDECAR/css/reset.css";
  css.variables = "SIDECAR/css/variables.css";
  css.layout = "SIDECAR/css/layout.css";
  css.blocks = "SIDECAR/css/blocks.css";
  css.header = "SIDECAR/css/header.css";
}

}  // namespace

TemplatePaths default_template_paths() {
  return TemplatePaths{
      "SIDECAR/templates/base.html",       "SIDECAR/templates/layout.html",  "SIDECAR/templates/header.html",
      "SIDECAR/templates/cover.html",      "SIDECAR/templates/section.html", "SIDECAR/templates/paragraph.html",
      "SIDECAR/templates/list.html",       "SIDECAR/templates/figure.html",  "SIDECAR/templates/code_block.html",
      "SIDECAR/templates/admonition.html", "SIDECAR/templates/table.html"};
}

SidecarRenderHints settings_without_sidecar() {
  SidecarRenderHints hints;
  hints.templates = default_template_paths();
  fill_base_style_sheets(hints.css);
  hints.css.print = "SIDECAR/css/print.css";
  return hints;
}

SidecarRenderHints parse_sidecar_render_hints(std::string_view sidecar_text) {
  SidecarRenderHints hints;
  hints.templates = default_template_paths();
  fill_base_style_sheets(hints.css);

  LineReader reader{hints, {}, {}};
  Mode mode = Mode::None;
  for (std::string_view raw : split_lines(sidecar_text)) {
    std::string_view line = trim_end(raw);  // also drops the "\r" of "\r\n"
    std::string_view text = trim_start(line);
    // A "#" counts only at the start of the text; after a value it stays part of the value.
    if (text.empty() || text.front() == '#') continue;
    // Only spaces count toward the indent.
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;

    // Any unindented line ends the current block and opens a new one only when it is exactly
    // "render:" or "metadata:"; "render: # x" switches to None.
    if (indent == 0) {
      mode = text == "render:" ? Mode::Render : text == "metadata:" ? Mode::Metadata : Mode::None;
      reader.section.clear();
      reader.subsection.clear();
      continue;
    }
    if (mode == Mode::Metadata) {
      std::string_view key;
      std::string value;
      // Only indent-2 pairs with a non-empty key and value are kept; the key is lower-cased, and a
      // repeated key keeps the last value.
      if (indent == 2 && split_key_value(text, key, value) && !key.empty() && !value.empty())
        hints.metadata[to_lower_ascii(key)] = std::move(value);
      continue;
    }
    if (mode != Mode::Render) continue;
    // An indent-2 or indent-4 line ending in ':' is a header, not a key with an empty value. Every
    // trailing colon is stripped, so "css::" names section "css"; indent 2 also clears the
    // subsection.
    if ((indent == 2 || indent == 4) && text.back() == ':') {
      std::string_view name = text;
      while (!name.empty() && name.back() == ':') name.remove_suffix(1);
      if (indent == 2) {
        reader.section = std::string(name);
        reader.subsection.clear();
      } else {
        reader.subsection = std::string(name);
      }
      continue;
    }
    std::string_view key;
    std::string value;
    // Any other indented line with a colon goes to apply with its indent; lines without one are
    // dropped.
    if (split_key_value(text, key, value)) reader.apply(key, value, indent);
  }
  return hints;
}

bool is_component_enabled(const SidecarRenderHints& settings, std::string_view name) {
  // A missing entry counts as enabled, so a component is off only after an explicit false.
  auto it = settings.components.find(std::string(name));
  return it == settings.components.end() || it->second;
}

std::string yaml_scalar_value(std::string_view text) {
  std::string_view v = trim(text);
  // Quotes are removed only when both ends match: "'a'" gives a, while "'" and "'a\"" come back
  // unchanged.
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::optional<bool> parse_yaml_bool(std::string_view text) {
  std::string v = to_lower_ascii(trim(text));
  if (v == "true" || v == "yes" || v == "on") return true;
  if (v == "false" || v == "no" || v == "off") return false;
  return std::nullopt;
}

std::optional<std::uint8_t> parse_yaml_u8(std::string_view text) {
  std::string_view v = trim(text);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The check after each digit keeps value at most 2559 before the test, so the unsigned cannot
    // overflow; "256" fails at its last digit, and "007" gives 7.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace velloric
