// The reference renderer: the direct way of rendering, which the
// compiled-template, appending fast path is tested against byte for byte.
// Only what the fast path does another way is written out here (the character by
// character inline scan, blocks as strings filled by `tpl`, the outline and
// contents built through temporaries, the page filled by `tpl_pieces`); the
// parts both share are the renderer's own.
#include "reference/reference.hpp"

#include <cstdint>
#include <vector>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "render/blocks.hpp"
#include "render/inline_scan.hpp"
#include "render/outline.hpp"
#include "render/page.hpp"
#include "render/page_parts.hpp"

namespace velloric::reference {

// ---- escape

void append_escaped_html(std::string& out, std::string_view text) {
  // plain marks the start of the span not yet copied. The span goes out in one append when an
  // entity is needed, and the tail goes out at the end; "a<b" appends "a", then "&lt;", then "b".
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        // Ordinary bytes are copied only as spans. UTF-8 continuation and lead bytes are never one
        // of these five characters, so multibyte text passes through unchanged.
        continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain);
}

std::string escape_html(std::string_view text) {
  std::string out;
  // One extra byte in eight is reserved for entity growth; a longer result still grows the string.
  out.reserve(text.size() + text.size() / 8);
  append_escaped_html(out, text);
  return out;
}

// ---- inline

namespace {

using inline_scan::append_link;
using inline_scan::char_length;
using inline_scan::is_ascii_alnum;
using inline_scan::is_sentence_punctuation;
using inline_scan::RunIndex;
using inline_scan::starts_with_scheme;

// An ASCII byte ends a run when it is a space, a quote or an angle bracket. A multibyte character
// ends a run only when its decoded code point is a Unicode space, such as a no-break space. A lone
// high byte of length 1 never ends a run. Decoding starts from a local copy of pos.
bool is_terminator(std::string_view text, std::size_t pos, std::size_t len) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return is_unicode_space(b) || b == '"' || b == '\'' || b == '<' || b == '>';
  if (len == 1) return false;
  std::size_t p = pos;
  return is_unicode_space(decode_utf8(text, p));
}

// True when no token inside `run` can become a link: a scheme needs a ':',
// and a bare domain needs a '.' that survives the trimming of trailing
// punctuation. Most words of prose are like this and are copied at once.
bool cannot_link(std::string_view run) {
  // A ':' in the run could start a scheme, so the run goes through the full scan.
  if (run.find(':') != std::string_view::npos) return false;
  std::size_t end = run.size();
  while (end > 0 && is_sentence_punctuation(run[end - 1])) --end;
  return run.substr(0, end).find('.') == std::string_view::npos;
}

// One run of non-terminators: each start is tried in turn, and a link takes
// the rest of the run.
void render_run(std::string& out, std::string_view run, RunIndex& index) {
  if (cannot_link(run)) {
    append_escaped_html(out, run);
    return;
  }
  // The index is built at most once per run, and only when some position could start a link. The
  // RunIndex object itself is reused across runs by render_inline_text.
  bool indexed = false;
  bool may_hold_domain = run.find('.') != std::string_view::npos;
  auto ensure_index = [&] {
    if (!indexed) index.build(run);
    indexed = true;
  };
  for (std::size_t i = 0; i < run.size();) {
    std::string_view rest = run.substr(i);
    bool scheme = starts_with_scheme(rest);
    // A bare domain can only start at an ASCII letter or digit, and only in a run that contains a
    // '.'.
    if (scheme || (may_hold_domain && is_ascii_alnum(run[i]))) {
      ensure_index();
      auto a = static_cast<std::uint32_t>(i);
      std::uint32_t t = index.core_end(a);
      // core_end gives the end of the candidate token. A scheme link needs at least one byte in
      // it, and a bare domain must pass is_bare_domain over the same span.
      bool link = scheme ? t > a : index.is_bare_domain(a, t);
      if (link) {
        append_link(out, scheme ? "" : "https://", run.substr(a, t - a));
        append_escaped_html(out, run.substr(t));
        return;
      }
    }
    // Steps over whole UTF-8 characters, so a multibyte character is never split across two
    // appends.
    std::size_t len = char_length(run, i);
    append_escaped_html(out, run.substr(i, len));
    i += len;
  }
}

}  // namespace

std::string render_inline_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  RunIndex index;
  std::size_t run_start = 0;
  // The text is cut into runs at terminators. Each run goes through render_run, and each
  // terminator is written on its own; "see x.org now" gives the runs "see", "x.org" and "now",
  // with escaped spaces between them.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = char_length(text, pos);
    if (!is_terminator(text, pos, len)) {
      pos += len;
      continue;
    }
    if (run_start < pos) render_run(out, text.substr(run_start, pos - run_start), index);
    // A terminating newline becomes a line break tag and keeps a real newline in the output.
    if (text[pos] == '\n')
      out += "<br/>\n";
    else
      append_escaped_html(out, text.substr(pos, len));
    pos += len;
    run_start = pos;
  }
  // The final run has no terminator after it, so it is rendered here.
  if (run_start < text.size()) render_run(out, text.substr(run_start), index);
  return out;
}

// ---- blocks

std::string render_list_item(const ListItemNode& item, bool bold);

namespace {

// A text whose first line is set apart: bold, or followed by a line break.
std::string first_line_body(std::string_view text, bool bold) {
  // Only the first newline sets the first line apart. The remainder is rendered as one inline
  // text, so any later newline becomes a plain line break.
  std::size_t nl = text.find('\n');
  std::string out;
  if (nl == std::string_view::npos) {
    if (bold) out += "<strong>";
    out += render_inline_text(text);
    if (bold) out += "</strong>";
    return out;
  }
  if (bold) out += "<strong>";
  out += render_inline_text(text.substr(0, nl));
  // The closing tag comes before the break, so the bold never spans onto the second line.
  out += bold ? "</strong><br/>\n" : "<br/>\n";
  out += render_inline_text(text.substr(nl + 1));
  return out;
}

std::string render_children(const std::vector<Node>& children, const Templates& templates,
                            const SidecarRenderHints& settings, const AssetResolver& resolver) {
  std::string out;
  for (const Node& child : children) out += reference::render_node(child, templates, settings, resolver);
  return out;
}

std::string render_list(const std::vector<ListItemNode>& items, bool bullet, const Templates& templates,
                        const SidecarRenderHints& settings) {
  std::string rendered;
  // With list items disabled, the list template is still filled, with no items. A bullet item's
  // first line is bold only when the item has children.
  if (is_component_enabled(settings, "list_item")) {
    for (const ListItemNode& item : items)
      rendered += reference::render_list_item(item, bullet && !item.children.empty());
  }
  return tpl(templates.list, {{"{TAG}", bullet ? "ul" : "ol"},
                              {"{LIST_CLASS}", bullet ? "vlr-bullet-list" : "vlr-ordered-list"},
                              {"{ITEMS}", rendered},
                              {"{CONTENT}", ""}});
}

std::string render_section(const SectionNode& section, const Templates& templates, const SidecarRenderHints& settings,
                           const AssetResolver& resolver) {
  std::string content = render_children(section.children, templates, settings, resolver);
  // A disabled section still yields its children, only without the section wrapper.
  if (!is_component_enabled(settings, "section")) return content;
  std::string level = std::to_string(section.level);
  // Levels 1 to 4 map to heading tags 2 to 5 (level 3 gives "4"); any other level uses 6.
  std::string heading = std::to_string(section.level >= 1 && section.level <= 4 ? section.level + 1 : 6);
  std::string anchor = escape_html(velloric::section_anchor(section));
  std::string number = escape_html(section.number);
  std::string title = escape_html(section.title);
  // tpl fills each placeholder in the section template with its value; every value except the
  // rendered content is escaped first.
  return tpl(templates.section, {{"{LEVEL}", level},
                                 {"{ANCHOR}", anchor},
                                 {"{HLEVEL}", heading},
                                 {"{SECNUM}", number},
                                 {"{TITLE}", title},
                                 {"{CONTENT}", content}});
}

std::string render_figure(const FigureNode& figure, const Templates& templates, const AssetResolver& resolver) {
  const FigureValues v = figure_values(figure, resolver);
  // The same source, alt and caption values fill two sets of placeholders, so a template may use
  // either name.
  return tpl(templates.figure, {{"{SRC}", v.src},
                                {"{ALT}", v.alt},
                                {"{WIDTH_ATTR}", v.width_attr},
                                {"{CAPTION}", v.caption},
                                {"{FIGURE_SRC}", v.src},
                                {"{FIGURE_ALT}", v.alt},
                                {"{FIGURE_CAPTION}", v.caption_text}});
}

std::string render_admonition(const AdmonitionNode& admonition, const Templates& templates,
                              const SidecarRenderHints& settings, const AssetResolver& resolver) {
  std::string content = render_children(admonition.children, templates, settings, resolver);
  // The admonition level is lowercased and then escaped before it fills the template.
  std::string level = escape_html(to_lower_unicode(admonition.level));
  std::string title = escape_html(velloric::admonition_title(admonition));
  return tpl(templates.admonition, {{"{LEVEL}", level}, {"{CONTENT}", content}, {"{TITLE}", title}});
}

}  // namespace

std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates) {
  // Only a paragraph of several lines sets its first line in bold.
  bool several_lines = paragraph.text.find('\n') != std::string::npos;
  // first_line_body is given true, so a paragraph of several lines gets its first line in bold.
  std::string text = several_lines ? first_line_body(paragraph.text, true) : render_inline_text(paragraph.text);
  return tpl(templates.paragraph, {{"{TEXT}", text}});
}

std::string render_list_item(const ListItemNode& item, bool bold) {
  std::string out = "<li>";
  out += first_line_body(item.text, bold);
  if (!item.children.empty()) {
    // Nested items are always written as a bullet list without bold, whatever the parent list's
    // kind.
    out += "\n<ul class=\"vlr-list vlr-bullet-list\">\n";
    for (const ListItemNode& child : item.children) out += reference::render_list_item(child, false);
    out += "</ul>\n";
  }
  out += "</li>\n";
  return out;
}

std::string render_code_block(const CodeBlockNode& block, const Templates& templates) {
  std::string caption;
  // The caption div appears only when a caption is set. A block with no language is labelled
  // "plain", and the escaped content fills both {CONTENT} and {CODE}.
  if (block.caption) caption = "<div class=\"vlr-codeblock-caption\">" + escape_html(*block.caption) + "</div>";
  std::string language = block.language ? escape_html(*block.language) : "plain";
  std::string content = escape_html(block.content);
  return tpl(templates.code_block,
             {{"{CAPTION}", caption}, {"{LANGUAGE}", language}, {"{CONTENT}", content}, {"{CODE}", content}});
}

std::string render_table(const TableNode& table, const Templates& templates) {
  std::string caption;
  if (table.caption) caption = "<div class=\"vlr-table-caption\">" + escape_html(*table.caption) + "</div>";
  std::string html;
  // The table markup comes from the shared append_table_html; the data source is escaped into its
  // own placeholder.
  append_table_html(html, table);
  return tpl(templates.table,
             {{"{CAPTION}", caption}, {"{TABLE}", html}, {"{DATA_SOURCE}", escape_html(table.data_source)}});
}

std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver) {
  auto enabled = [&](const char* name) { return is_component_enabled(settings, name); };
  // Sections are not gated here, because render_section checks the "section" switch itself and
  // still renders its children when the switch is off.
  if (const auto* section = node.as<SectionNode>()) return render_section(*section, templates, settings, resolver);
  if (const auto* paragraph = node.as<ParagraphNode>())
    return enabled("paragraph") ? reference::render_paragraph(*paragraph, templates) : std::string();
  if (const auto* list = node.as<BulletListNode>())
    return enabled("bullet_list") ? render_list(list->items, true, templates, settings) : std::string();
  if (const auto* list = node.as<OrderedListNode>())
    return enabled("ordered_list") ? render_list(list->items, false, templates, settings) : std::string();
  if (const auto* item = node.as<ListItemNode>())
    return enabled("list_item") ? reference::render_list_item(*item, true) : std::string();
  if (const auto* figure = node.as<FigureNode>())
    return enabled("figure") ? render_figure(*figure, templates, resolver) : std::string();
  if (const auto* block = node.as<CodeBlockNode>())
    return enabled("code_block") ? reference::render_code_block(*block, templates) : std::string();
  if (const auto* table = node.as<TableNode>())
    return enabled("table") ? reference::render_table(*table, templates) : std::string();
  if (const auto* admonition = node.as<AdmonitionNode>())
    return enabled("admonition") ? render_admonition(*admonition, templates, settings, resolver) : std::string();
  return {};  // cover nodes render nothing
}

// ---- outline

std::string render_outline(const std::vector<Node>& children, std::optional<std::uint8_t> max_depth) {
  // Only sections among the given children are collected, each labelled by its number, a space and
  // its title.
  std::vector<OutlineItem> flat;
  for (const Node& node : children) {
    if (const auto* section = node.as<SectionNode>())
      flat.push_back({section->number + " " + section->title,
                      velloric::section_anchor(*section),
                      outline_level(section->level),
                      {}});
  }
  // Without a max depth two levels are open, and a max depth of 0 or 1 gives one; otherwise the
  // value is used, so 3 gives 3.
  std::uint32_t open_depth = !max_depth ? 2 : *max_depth <= 1 ? 1 : *max_depth;
  return "<ul class=\"vlr-outline-tree\">" + render_outline_items(build_outline_tree(flat, 1, 0).items, open_depth) +
         "</ul>";
}

std::string render_pdf_toc(const std::vector<Node>& children, const SidecarRenderHints& settings) {
  const PdfRenderHints& pdf = settings.pdf;
  // Only a toc_enabled of false turns the contents off.
  if (pdf.toc_enabled == false) return {};
  // Without a max depth the contents show three levels, and 0 is raised to 1. An empty title falls
  // back to "Contents".
  unsigned depth = !pdf.toc_max_depth ? 3 : *pdf.toc_max_depth == 0 ? 1 : *pdf.toc_max_depth;
  std::string title = pdf.toc_title.empty() ? std::string("Contents") : pdf.toc_title;

  std::string out = "<nav class=\"vlr-pdf-toc vlr-print-page-break-after\" id=\"contents\" data-vlr-block=\"toc\">";
  out += "<h1 class=\"vlr-pdf-toc-title\">" + escape_html(title) + "</h1>";
  out += "<ul class=\"vlr-pdf-toc-list\">";
  std::vector<FlatSectionItem> sections;
  velloric::collect_flat_sections(children, sections);
  for (const FlatSectionItem& item : sections) {
    // Sections deeper than the chosen depth are left out, but later shallower ones are still
    // listed.
    if (item.level > depth) continue;
    std::string level = std::to_string(item.level);
    std::string anchor = escape_html(item.anchor);
    out += "<li class=\"vlr-pdf-toc-item lvl-" + level + "\" data-vlr-level=\"" + level + "\" data-vlr-anchor=\"" +
           anchor + "\"><a class=\"vlr-pdf-toc-link\" href=\"#" + anchor + "\"><span class=\"vlr-pdf-toc-secnum\">" +
           escape_html(item.number) + "</span> <span class=\"vlr-pdf-toc-text\">" + escape_html(item.title) +
           "</span></a></li>";
  }
  out += "</ul></nav>";
  return out;
}

// ---- page

std::string render_html_from_templates(const Document& document, const Templates& templates,
                                       const SidecarRenderHints& settings, const AssetResolver& resolver,
                                       RenderProfile profile) {
  const bool pdf = profile == RenderProfile::Pdf;
  const PageSwitches on = page_switches(settings, profile);

  // The page is held as pieces until the very end, so the body (most of
  // the page) is copied once instead of once per placeholder.
  std::vector<std::string> blocks;
  // One extra slot is reserved for the document intro.
  blocks.reserve(document.children.size() + 1);
  if (on.intro) blocks.push_back(render_document_intro(document));
  for (const Node& node : document.children)
    blocks.push_back(reference::render_node(node, templates, settings, resolver));
  Pieces content(blocks.begin(), blocks.end());

  std::string outline;
  Pieces body = std::move(content);
  // With the outline on, layout_body places the outline and the body pieces into the page layout;
  // otherwise the content pieces are used as they are.
  if (on.outline) {
    outline = reference::render_outline(document.children, settings.outline_max_depth);
    body = layout_body(templates, settings, outline, body);
  }

  std::string header = on.header ? render_header(document, templates, settings, resolver) : std::string();

  const CssPaths& css = settings.css;
  std::string css_reset = css_tag(resolver, css.reset);
  std::string css_variables = css_tag(resolver, css.variables);
  std::string css_layout = css_tag(resolver, css.layout);
  std::string css_blocks = css_tag(resolver, css.blocks);
  std::string css_header = css_tag(resolver, css.header);
  // The cover stylesheet tag is made only when its path is set, and the print stylesheet only for
  // the Pdf profile.
  std::string css_cover = css.cover.empty() ? std::string() : css_tag(resolver, css.cover);
  std::string css_print = pdf ? render_print_css(document, settings, resolver) : std::string();

  std::string base = base_with_print_key(templates.base);

  std::string cover;
  if (pdf) {
    // The cover page and the contents are made only for the Pdf profile. The contents are appended
    // even when the cover is off, and render_pdf_toc returns nothing when it is disabled.
    if (on.cover) cover = render_cover_page(document, templates, settings, resolver);
    cover += reference::render_pdf_toc(document.children, settings);
  }
  std::string title = escape_html(document.title);
  PageValues values{title,      header,     cover,     css_reset, css_variables,          css_layout,
                    css_blocks, css_header, css_cover, css_print, profile_class(profile), page_scripts(profile)};
  // The base template is filled placeholder by placeholder as pieces and joined into one string
  // only at this last step.
  return join_pieces(tpl_pieces(Pieces{base}, page_placeholders(values, body)));
}

std::string render_with_resolver(const Document& document, const AssetResolver& resolver, RenderProfile profile) {
  auto sidecar = resolver.read_text(kSidecarPath);
  // If the sidecar cannot be read, the defaults from settings_without_sidecar are used. The
  // settings must come first, because templates are loaded with them.
  SidecarRenderHints settings = sidecar.ok() ? parse_sidecar_render_hints(sidecar.value()) : settings_without_sidecar();
  Templates templates = Templates::load_with_resolver(resolver, settings);
  return reference::render_html_from_templates(document, templates, settings, resolver, profile);
}

}  // namespace velloric::reference
