#include "render/blocks.hpp"

#include <algorithm>
#include <vector>

#include "common/table_cells.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "render/inline.hpp"

namespace velloric {
namespace {

// A text whose first line is set apart: bold, or followed by a line break.
std::string first_line_body(std::string_view text, bool bold) {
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
  out += bold ? "</strong><br/>\n" : "<br/>\n";
  out += render_inline_text(text.substr(nl + 1));
  return out;
}

std::string render_children(const std::vector<Node>& children, const Templates& templates,
                            const SidecarRenderHints& settings, const AssetResolver& resolver) {
  std::string out;
  for (const Node& child : children) out += render_node(child, templates, settings, resolver);
  return out;
}

std::string render_list(const std::vector<ListItemNode>& items, bool bullet, const Templates& templates,
                        const SidecarRenderHints& settings) {
  std::string rendered;
  if (is_component_enabled(settings, "list_item")) {
    for (const ListItemNode& item : items) rendered += render_list_item(item, bullet && !item.children.empty());
  }
  return tpl(templates.list, {{"{TAG}", bullet ? "ul" : "ol"},
                              {"{LIST_CLASS}", bullet ? "vlr-bullet-list" : "vlr-ordered-list"},
                              {"{ITEMS}", rendered},
                              {"{CONTENT}", ""}});
}

std::string render_section(const SectionNode& section, const Templates& templates, const SidecarRenderHints& settings,
                           const AssetResolver& resolver) {
  std::string content = render_children(section.children, templates, settings, resolver);
  if (!is_component_enabled(settings, "section")) return content;
  std::string level = std::to_string(section.level);
  std::string heading = std::to_string(section.level >= 1 && section.level <= 4 ? section.level + 1 : 6);
  std::string anchor = escape_html(section_anchor(section));
  std::string number = escape_html(section.number);
  std::string title = escape_html(section.title);
  return tpl(templates.section, {{"{LEVEL}", level},
                                 {"{ANCHOR}", anchor},
                                 {"{HLEVEL}", heading},
                                 {"{SECNUM}", number},
                                 {"{TITLE}", title},
                                 {"{CONTENT}", content}});
}

std::string render_figure(const FigureNode& figure, const Templates& templates, const AssetResolver& resolver) {
  std::string src = escape_html(maybe_embed_src(resolver, figure.src));
  std::string alt = escape_html(figure.alt.value_or(""));
  std::string width;
  if (figure.width) width = " style=\"max-width:" + escape_html(*figure.width) + ";\"";
  std::string caption_text = escape_html(figure.caption.value_or(""));
  std::string caption;
  if (figure.caption) caption = "<figcaption class=\"vlr-figure-caption\">" + caption_text + "</figcaption>";
  return tpl(templates.figure, {{"{SRC}", src},
                                {"{ALT}", alt},
                                {"{WIDTH_ATTR}", width},
                                {"{CAPTION}", caption},
                                {"{FIGURE_SRC}", src},
                                {"{FIGURE_ALT}", alt},
                                {"{FIGURE_CAPTION}", caption_text}});
}

std::string render_admonition(const AdmonitionNode& admonition, const Templates& templates,
                              const SidecarRenderHints& settings, const AssetResolver& resolver) {
  std::string content = render_children(admonition.children, templates, settings, resolver);
  std::string level = escape_html(to_lower_unicode(admonition.level));
  std::string title = escape_html(admonition_title(admonition));
  return tpl(templates.admonition, {{"{LEVEL}", level}, {"{CONTENT}", content}, {"{TITLE}", title}});
}

}  // namespace

std::string section_anchor(const SectionNode& section) {
  if (!section.node_id.empty()) return sanitize_id(section.node_id);
  return sanitize_id(section.number + "-" + section.title);
}

std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates) {
  // Only a paragraph of several lines sets its first line in bold.
  bool several_lines = paragraph.text.find('\n') != std::string::npos;
  std::string text = several_lines ? first_line_body(paragraph.text, true) : render_inline_text(paragraph.text);
  return tpl(templates.paragraph, {{"{TEXT}", text}});
}

std::string render_list_item(const ListItemNode& item, bool bold) {
  std::string out = "<li>";
  out += first_line_body(item.text, bold);
  if (!item.children.empty()) {
    out += "\n<ul class=\"vlr-list vlr-bullet-list\">\n";
    for (const ListItemNode& child : item.children) out += render_list_item(child, false);
    out += "</ul>\n";
  }
  out += "</li>\n";
  return out;
}

std::string render_code_block(const CodeBlockNode& block, const Templates& templates) {
  std::string caption;
  if (block.caption) caption = "<div class=\"vlr-codeblock-caption\">" + escape_html(*block.caption) + "</div>";
  std::string language = block.language ? escape_html(*block.language) : "plain";
  std::string content = escape_html(block.content);
  return tpl(templates.code_block,
             {{"{CAPTION}", caption}, {"{LANGUAGE}", language}, {"{CONTENT}", content}, {"{CODE}", content}});
}

std::string render_table(const TableNode& table, const Templates& templates) {
  std::string caption;
  if (table.caption) caption = "<div class=\"vlr-table-caption\">" + escape_html(*table.caption) + "</div>";

  std::vector<std::vector<std::string_view>> rows;
  for (std::string_view line : split_lines(table.data_source)) {
    line = trim(line);
    if (!line.empty()) rows.push_back(split_table_cells(line));
  }

  std::string html = "<table class=\"vlr-table-inner\">";
  auto append_row = [&html](const std::vector<std::string_view>& cells, std::size_t width) {
    html += "<tr>";
    for (std::size_t k = 0; k < width; ++k) {
      html += "<td>";
      if (k < cells.size()) append_escaped_html(html, cells[k]);
      html += "</td>";
    }
    html += "</tr>";
  };
  if (table.columns) {
    const auto& columns = *table.columns;
    html += "<thead><tr>";
    for (const std::string& name : columns) html += "<th>" + escape_html(name) + "</th>";
    html += "</tr></thead><tbody>";
    for (const auto& row : rows) append_row(row, columns.size());
    if (rows.empty())
      html += "<tr><td colspan=\"" + std::to_string(std::max<std::size_t>(columns.size(), 1)) + "\"></td></tr>";
  } else {
    html += "<tbody>";
    std::size_t width = 1;
    if (!rows.empty()) {
      width = 0;
      for (const auto& row : rows) width = std::max(width, row.size());
    }
    for (const auto& row : rows) append_row(row, width);
    if (rows.empty()) html += "<tr><td></td></tr>";
  }
  html += "</tbody></table>";

  return tpl(templates.table,
             {{"{CAPTION}", caption}, {"{TABLE}", html}, {"{DATA_SOURCE}", escape_html(table.data_source)}});
}

std::string admonition_title(const AdmonitionNode& admonition) {
  if (admonition.render_hints) {
    auto it = admonition.render_hints->find("title");
    if (it != admonition.render_hints->end() && it->second.is_string()) {
      std::string_view title = trim(it->second.get_ref<const std::string&>());
      if (!title.empty()) return std::string(title);
    }
  }
  return admonition.level;
}

std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver) {
  auto enabled = [&](const char* name) { return is_component_enabled(settings, name); };
  if (const auto* section = node.as<SectionNode>()) return render_section(*section, templates, settings, resolver);
  if (const auto* paragraph = node.as<ParagraphNode>())
    return enabled("paragraph") ? render_paragraph(*paragraph, templates) : std::string();
  if (const auto* list = node.as<BulletListNode>())
    return enabled("bullet_list") ? render_list(list->items, true, templates, settings) : std::string();
  if (const auto* list = node.as<OrderedListNode>())
    return enabled("ordered_list") ? render_list(list->items, false, templates, settings) : std::string();
  if (const auto* item = node.as<ListItemNode>())
    return enabled("list_item") ? render_list_item(*item, true) : std::string();
  if (const auto* figure = node.as<FigureNode>())
    return enabled("figure") ? render_figure(*figure, templates, resolver) : std::string();
  if (const auto* block = node.as<CodeBlockNode>())
    return enabled("code_block") ? render_code_block(*block, templates) : std::string();
  if (const auto* table = node.as<TableNode>())
    return enabled("table") ? render_table(*table, templates) : std::string();
  if (const auto* admonition = node.as<AdmonitionNode>())
    return enabled("admonition") ? render_admonition(*admonition, templates, settings, resolver) : std::string();
  return {};  // cover nodes render nothing
}

}  // namespace velloric
