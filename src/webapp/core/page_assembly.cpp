/*
 * Assembles the HTML page of the Web IDE from the rendered document, the source text and the
 * flattened SIDECAR. Rendered output that is already a whole document gets the project CSS and
 * header put into it. A body fragment is instead placed in the SIDECAR's base template together
 * with the cover, header and layout. Templates and inlined stylesheets are read from the in-memory
 * project files, and a missing file or required key becomes an error Result that ends the
 * assembly. "{NAME}" slots are filled by plain text replacement, with titles and source-derived
 * values HTML-escaped first.
 */
#include "webapp/core/page_assembly.hpp"

#include "common/text.hpp"
#include "webapp/core/project_files.hpp"

namespace velloric::webapp {
namespace {

// The second key is read only when the first gives no value.
std::optional<std::string> first_of(const SidecarFlat& flat, const KeyPath& first, const KeyPath& second) {
  if (auto value = flat.get_string(first)) return value;
  return flat.get_string(second);
}

// A missing file becomes an error naming the path, and that error ends whatever assembly asked for
// it.
Result<std::string> read_template(const ProjectFiles& files, const std::string& path) {
  auto text = get_text_file(files, path);
  if (!text) return make_error("referenced text file not found: " + path);
  return std::move(*text);
}

// Link mode writes a link tag and never reads the file, so a missing stylesheet fails only when
// inlining. Inlined CSS text goes in as it is; only the path, used as an attribute value, is
// escaped.
Result<std::string> css_replacement(bool link_mode, const std::string& path, const ProjectFiles& files) {
  std::string href = html_escape_minimal(path);
  if (link_mode) return "<link rel=\"stylesheet\" href=\"" + href + "\">";
  auto text = read_template(files, path);
  if (!text) return text;
  return "<style data-velloric-src=\"" + href + "\">\n" + text.value() + "\n</style>";
}

// Style-sheet names are ASCII keys in practice; other letters stay as written.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Rebuilds the string only when `from` occurs, so templates without the slot are left as they are.
void replace_in_place(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) != std::string::npos) text = replace_all(text, from, to);
}

// The cover block as written at the top of the source text.
struct SourceCover {
  std::string title;
  std::string subtitle;
  std::vector<std::string> description;
  std::vector<std::string> metadata;
};

// The first non-blank line is the title and the next one the subtitle. Description lines follow
// until a line that starts with a space, each run of blank lines between them kept as one empty
// entry, and then every indented non-blank line is metadata. E.g. "Guide", "", "Draft", "", "Intro
// one", "", "", "Intro two", "  Version: 2" gives title "Guide", subtitle "Draft", description
// {"Intro one", "", "Intro two"} and metadata {"Version: 2"}.
SourceCover read_source_cover(std::string_view source_text) {
  // Normalizing CRLF first lets both line endings split into the same lines.
  std::string text = replace_all(source_text, "\r\n", "\n");
  std::vector<std::string_view> lines = split_sidecar_lines(text);
  auto blank = [](std::string_view line) { return trim_blanks(line).empty(); };
  SourceCover cover;
  std::size_t i = 0;
  auto skip_blank = [&] {
    while (i < lines.size() && blank(lines[i])) ++i;
  };
  skip_blank();
  if (i < lines.size()) cover.title = trim_blanks(lines[i++]);
  skip_blank();
  if (i < lines.size()) cover.subtitle = trim_blanks(lines[i++]);
  skip_blank();
  bool blank_run = false;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (blank(line)) {
      blank_run = true;
      continue;
    }
    // Blank lines were handled above, so `line` is not empty here and front() can be read.
    if (line.front() == ' ') break;
    // Blank lines before the first description line were skipped, so the description never starts
    // with an empty entry.
    if (blank_run && !cover.description.empty()) cover.description.emplace_back();
    blank_run = false;
    cover.description.emplace_back(trim_end_blanks(line));
  }
  // Blank lines that run to the end of the text still count as one.
  if (blank_run && i == lines.size() && !cover.description.empty()) cover.description.emplace_back();
  for (; i < lines.size(); ++i) {
    // The emptiness test must come first, because front() on an empty line is undefined.
    if (!lines[i].empty() && lines[i].front() == ' ' && !blank(lines[i])) {
      cover.metadata.emplace_back(trim_blanks(lines[i]));
    }
  }
  return cover;
}

// The key before the first colon is trimmed and compared without regard to case, and the first
// "version" or "date" line wins. E.g. "Version: 2" gives "2". Without such a line the date is
// empty.
std::string cover_date(const std::vector<std::string>& metadata) {
  for (const std::string& line : metadata) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = to_lower_ascii(trim_blanks(std::string_view(line).substr(0, colon)));
    if (key == "version" || key == "date") return std::string(trim_blanks(std::string_view(line).substr(colon + 1)));
  }
  return "";
}

// A path naming a binary project file becomes a data URL. Any other value stays as written, and
// with neither key set the result is "".
std::string image_source(const SidecarFlat& flat, const ProjectFiles& files, const KeyPath& first,
                         const KeyPath& second) {
  std::string src = first_of(flat, first, second).value_or("");
  if (auto url = project_binary_to_data_url(files, src)) return std::move(*url);
  return src;
}

// The prefixes are compared exactly as written, in lower case, after any leading blanks.
bool is_whole_page(std::string_view rendered) {
  std::string_view head = trim_start_blanks(rendered);
  return starts_with(head, "<!doctype html") || starts_with(head, "<html");
}

// Puts the header right after the body's opening tag unless it is already there.
void insert_header_after_body(std::string& page, const std::string& header) {
  // A bare "<body>" is tried first, then "<body " with attributes, whose closing '>' is found.
  // E.g. the header goes right after `<body class="x">`. With neither form present, nothing is
  // inserted.
  std::size_t at = std::string::npos;
  if (std::size_t body = page.find("<body>"); body != std::string::npos) {
    at = body + 6;
  } else if (std::size_t open = page.find("<body "); open != std::string::npos) {
    if (std::size_t close = page.find('>', open); close != std::string::npos) at = close + 1;
  }
  if (at == std::string::npos) return;
  // A header already at that spot is not inserted a second time.
  if (page.compare(at, header.size(), header) == 0) return;
  page.insert(at, header);
}

// The rendered page is its own template here: COVER, BODY and SCRIPTS are emptied because it
// already holds its content. The header goes in only through its slot, or after the body tag when
// the page has no vlr-header element.
Result<std::string> assemble_whole_page(std::string_view rendered, const std::string& title, const SidecarFlat& flat,
                                        const ProjectFiles& files) {
  PlaceholderContext context;
  collect_yaml_string_context(flat, context);
  context["document.parsed_title"] = title;

  auto styled = inject_project_css_from_sidecar(rendered, flat, files);
  if (!styled) return styled;
  auto header = build_header_html(flat, context, files);
  if (!header) return header;
  std::string page = render_template_with_map(styled.value(), {{"TITLE", html_escape_minimal(title)},
                                                               {"COVER", ""},
                                                               {"HEADER", header.value()},
                                                               {"BODY", ""},
                                                               {"SCRIPTS", ""}});
  // The header is recognized only by the exact class attribute text of its header or div element.
  bool has_header = page.find("<header class=\"vlr-header\"") != std::string::npos ||
                    page.find("<div class=\"vlr-header\"") != std::string::npos;
  if (!has_header && !header.value().empty()) insert_header_after_body(page, header.value());
  // Style slots without a SIDECAR entry would otherwise remain as literal braces in the page.
  for (std::string_view slot :
       {"{CSS_RESET}", "{CSS_VARIABLES}", "{CSS_LAYOUT}", "{CSS_BLOCKS}", "{CSS_HEADER}", "{CSS_COVER}"}) {
    replace_in_place(page, slot, "");
  }
  return page;
}

// render.templates.base is required here. Its CSS, the cover, the header and the layout are built
// in that order, and the first error is returned.
Result<std::string> assemble_body_content(std::string_view content, const std::string& title,
                                          std::string_view source_text, const SidecarFlat& flat,
                                          const ProjectFiles& files) {
  PlaceholderContext context;
  collect_yaml_string_context(flat, context);
  // When the SIDECAR sets metadata.title that value stays; otherwise the parsed title fills it.
  context["metadata.title"] = flat.get_string({"metadata", "title"}).value_or(title);
  context["document.parsed_title"] = title;

  auto base_path = flat.get_string({"render", "templates", "base"});
  if (!base_path) return make_error("missing required sidecar key: render.templates.base");
  auto base = read_template(files, *base_path);
  if (!base) return base;
  auto styled = inject_project_css_from_sidecar(base.value(), flat, files);
  if (!styled) return styled;
  auto cover = build_cover_html(source_text, flat, context, files);
  if (!cover) return cover;
  auto header = build_header_html(flat, context, files);
  if (!header) return header;
  auto body = build_layout_html(flat, context, files, content);
  if (!body) return body;
  return render_template_with_map(styled.value(), {{"TITLE", html_escape_minimal(title)},
                                                   {"COVER", cover.value()},
                                                   {"HEADER", header.value()},
                                                   {"BODY", body.value()},
                                                   {"SCRIPTS", ""}});
}

}  // namespace

// Only &, < and > are replaced. E.g. "a<b & c" becomes "a&lt;b &amp; c".
std::string html_escape_minimal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Pairs are applied in order on the text built so far, so a value that itself holds a later slot
// is filled too. E.g. a COVER value containing "{HEADER}" receives the header.
std::string render_template_with_map(std::string_view text, const TemplatePairs& pairs) {
  std::string out(text);
  for (const auto& [name, value] : pairs) {
    std::string placeholder;
    placeholder.reserve(name.size() + 2);
    placeholder.append(1, '{').append(name).append(1, '}');
    replace_in_place(out, placeholder, value);
  }
  return out;
}

// For each render.css entry, a whole link tag whose href is the entry's slot is replaced by the
// replacement. Both quote styles and the closings ">", "/>" and " />" are matched, and only then
// any bare slot. E.g. entry "layout" turns `<link rel="stylesheet" href="{CSS_LAYOUT}">` into one
// style block.
Result<std::string> inject_project_css_from_sidecar(std::string_view page, const SidecarFlat& flat,
                                                    const ProjectFiles& files) {
  bool link_mode = sidecar_get_bool(flat, {"render", "html", "inject_css_from_project"}) == false;
  std::string out(page);
  for (const auto& [name, path] : flat.entries_under({"render", "css"})) {
    std::string placeholder = "{CSS_";
    placeholder.append(upper_ascii(name)).append(1, '}');
    auto replacement = css_replacement(link_mode, path, files);
    // A stylesheet that cannot be read makes the whole page fail.
    if (!replacement) return replacement;
    for (std::string_view quote : {"\"", "'"}) {
      std::string open = "<link rel=" + std::string(quote) + "stylesheet" + std::string(quote) +
                         " href=" + std::string(quote) + placeholder;
      for (std::string_view close : {">", "/>", " />"}) {
        replace_in_place(out, open + std::string(quote) + std::string(close), replacement.value());
      }
    }
    replace_in_place(out, placeholder, replacement.value());
  }
  return out;
}

Result<std::string> build_header_html(const SidecarFlat& flat, const PlaceholderContext& context,
                                      const ProjectFiles& files) {
  // A header that is not enabled gives an empty string and no error. When it is enabled, a
  // template key is required, with render.templates.header as the fallback.
  if (sidecar_get_bool(flat, {"render", "header", "enabled"}) != true) return std::string();
  auto path = first_of(flat, {"render", "header", "template"}, {"render", "templates", "header"});
  if (!path) return make_error("render.header.template is missing");
  auto text = read_template(files, *path);
  if (!text) return text;
  return resolve_sidecar_placeholders(text.value(), context);
}

Result<std::string> build_cover_html(std::string_view source_text, const SidecarFlat& flat,
                                     const PlaceholderContext& context, const ProjectFiles& files) {
  if (sidecar_get_bool(flat, {"render", "cover", "enabled"}) != true) return std::string();
  auto path = first_of(flat, {"render", "cover", "template"}, {"render", "templates", "cover"});
  if (!path) return make_error("render.cover.template is missing");
  auto text = read_template(files, *path);
  if (!text) return text;

  SourceCover cover = read_source_cover(source_text);
  std::string description;
  for (std::size_t i = 0; i < cover.description.size(); ++i) {
    if (i > 0) description += '\n';
    description += cover.description[i];
  }
  // Escaping comes before the breaks are inserted, so the "<br/>" tags stay markup while the text
  // itself does not.
  description = replace_all(html_escape_minimal(description), "\n", "<br/>\n");
  std::string background =
      image_source(flat, files, {"render", "cover", "background_image"}, {"render", "cover", "background_src"});
  std::string product =
      image_source(flat, files, {"render", "cover", "product_image"}, {"render", "cover", "product_src"});
  std::string filled =
      render_template_with_map(text.value(), {{"TITLE", html_escape_minimal(cover.title)},
                                              {"SUBTITLE", html_escape_minimal(cover.subtitle)},
                                              {"DESCRIPTION", description},
                                              {"DATE", html_escape_minimal(cover_date(cover.metadata))},
                                              {"COVER_BG_SRC", html_escape_minimal(background)},
                                              {"COVER_PRODUCT_SRC", html_escape_minimal(product)}});
  return resolve_sidecar_placeholders(filled, context);
}

Result<std::string> build_layout_html(const SidecarFlat& flat, const PlaceholderContext& context,
                                      const ProjectFiles& files, std::string_view content) {
  // The layout template is used only when both layout and outline are enabled; otherwise the
  // content is returned unwrapped.
  if (sidecar_get_bool(flat, {"render", "layout", "enabled"}) != true ||
      sidecar_get_bool(flat, {"render", "outline", "enabled"}) != true) {
    return std::string(content);
  }
  auto path = first_of(flat, {"render", "layout", "template"}, {"render", "templates", "layout"});
  if (!path) return make_error("render.layout.template is missing");
  auto text = read_template(files, *path);
  if (!text) return text;
  std::string title =
      first_of(flat, {"render", "layout", "outline_title"}, {"render", "outline", "title"}).value_or("Contents");
  title = resolve_sidecar_placeholders(title, context);
  // The OUTLINE slot is always filled with an empty string.
  return render_template_with_map(text.value(),
                                  {{"OUTLINE_TITLE", title}, {"OUTLINE", ""}, {"CONTENT", std::string(content)}});
}

Result<std::string> assemble_project_page(std::string_view rendered, std::string_view document_title,
                                          std::string_view source_text, std::string_view sidecar_text,
                                          const ProjectFiles& files) {
  SidecarFlat flat = parse_sidecar_yaml(sidecar_text);
  std::string title(document_title);
  // A whole page keeps its own markup; anything else is treated as a body fragment for the base
  // template.
  if (is_whole_page(rendered)) return assemble_whole_page(rendered, title, flat, files);
  return assemble_body_content(rendered, title, source_text, flat, files);
}

std::string build_error_page(std::string_view message) {
  // Messages quote source and SIDECAR text; escaped, they show as written
  // instead of becoming markup or script in the preview.
  return "<html><body><pre>ERROR: " + html_escape_minimal(message) + "</pre></body></html>";
}

}  // namespace velloric::webapp
