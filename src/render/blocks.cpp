/*
 * Turns document nodes into HTML by filling the block templates with per-node values. Each
 * template is compiled once in BlockRenderer's constructor against a fixed key list. append_node
 * dispatches on the node kind to a per-kind appender and skips kinds whose component is switched
 * off; sections and admonitions recurse back through append_children. Large values (children,
 * paragraph text, table HTML) go through fill_streaming. It writes them straight into the output
 * when the compiled fill allows, and otherwise into a temporary string for the plain fill.
 * section_splits and the open and close appenders let a caller write a section's frame apart from
 * its children, and estimate sizes nodes from the same templates' literal bytes.
 */
#include "render/blocks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <vector>

#include "common/table_cells.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "render/inline.hpp"

namespace velloric {
namespace {

// A text whose first line is set apart: bold, or followed by a line break.
void append_first_line_body(std::string& out, std::string_view text, bool bold) {
  // Only the first newline splits; every later newline stays in the body and goes to
  // append_inline_text. Example: "A\nB\nC" with bold gives "<strong>A</strong><br/>\n" followed by
  // the inline rendering of "B\nC".
  std::size_t nl = text.find('\n');
  if (bold) out += "<strong>";
  if (nl == std::string_view::npos) {
    append_inline_text(out, text);
    if (bold) out += "</strong>";
    return;
  }
  append_inline_text(out, text.substr(0, nl));
  out += bold ? "</strong><br/>\n" : "<br/>\n";
  append_inline_text(out, text.substr(nl + 1));
}

std::string escaped(std::string_view text) { return escape_html(text); }

// `text` escaped: the text itself when nothing in it needs escaping, else
// the escaped copy kept in `store`.
std::string_view escaped_view(std::string_view text, std::string& store) {
  // When no HTML-special character is present the view points into `text`, otherwise into `store`,
  // so the caller must keep `store` alive and unchanged while the view is used.
  if (text.find_first_of("&<>\"'") == std::string_view::npos) return text;
  store = escape_html(text);
  return store;
}

// Default `complete` for callers whose values array is already full.
void no_values_left(std::span<std::string_view>) {}

// Fills `tpl` with the value of key `key` written by `write` straight into
// `out` when that gives the same bytes: the fill is direct and the key has
// one slot, and, unless it is the last key, the written value holds no text
// a later key could match (checked after writing; else written again apart).
// `values` may leave out values whose key the template does not show; the
// plain filling may need them, so `complete` gives them before it runs.
template <class Write, class Complete = decltype(no_values_left)>
void fill_streaming(std::string& out, const CompiledTemplate& tpl, std::span<std::string_view> values, std::size_t key,
                    const Write& write, const Complete& complete = no_values_left) {
  // The streamed key starts empty so that `direct` judges only the other values; an empty value
  // can never hold a placeholder.
  values[key] = {};
  // Streaming needs exactly one slot: with two the value would have to land twice, and with none
  // it never lands.
  if (tpl.direct(values) && tpl.slot_count(key) == 1) {
    // `mark` lets the streamed attempt be undone if the written value turns out to need the plain
    // fill.
    const std::size_t mark = out.size();
    const std::size_t slot = tpl.first_slot(key);
    tpl.fill_range(out, values, 0, slot);
    const std::size_t value_start = out.size();
    write(out);
    bool last = key + 1 == tpl.key_count();
    // The last key's value is kept as written, since no key is replaced after it; any other value
    // is kept only if `may_hold_placeholder` finds nothing in what `write` appended.
    if (last || !may_hold_placeholder(std::string_view(out).substr(value_start))) {
      tpl.fill_range(out, values, slot + 1, tpl.segment_count());
      return;
    }
    // Everything appended since `mark` is dropped and the plain path below renders the value
    // again, so `write` runs a second time.
    out.resize(mark);
  }
  std::string value;
  // When the fill is direct and the key has no slot, the value never reaches the output, so
  // `write` is skipped and the value stays empty; e.g. a paragraph template without {TEXT} never
  // renders the text.
  if (tpl.slot_count(key) != 0 || !tpl.direct(values)) write(value);
  values[key] = value;
  // `direct` is checked again with the real value in place; only the plain fill needs the values
  // callers left out.
  if (!tpl.direct(values)) complete(values);
  tpl.fill(out, values);
}

// Index of {CONTENT} in the key list the constructor gives section_.
constexpr std::size_t kSectionContent = 5;

// An id that sanitizing leaves as it is: lower-case letters, digits, "_",
// and single dashes between them.
bool is_plain_id(std::string_view id) {
  // Examples: "intro-2" and "a_b" pass; "", "-a", "a-", "a--b" and "Intro" fail.
  if (id.empty() || id.front() == '-' || id.back() == '-') return false;
  char previous = '\0';
  for (char c : id) {
    bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && !(c == '-' && previous != '-')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

// Holds the section's template values together with the buffers they view, so a SectionFill must
// stay in place while its values are used; a copy would still view the original's buffers.
struct BlockRenderer::SectionFill {
  // Decimal digits of the level for {LEVEL}.
  char level[4];
  // Holds the single {HLEVEL} digit.
  char heading[2];
  // Owned sanitized or escaped text; values[1], [3] and [4] may view these.
  std::string anchor, number, title;
  // Six values in section_ key order; values[5] for {CONTENT} stays empty here and is set by
  // fill_streaming.
  std::array<std::string_view, 6> values;
};

// Each key list fixes the index order of the values array its appender builds, e.g. {CONTENT} is
// index 5 for sections and {ITEMS} index 2 for lists.
BlockRenderer::BlockRenderer(const Templates& templates, const SidecarRenderHints& settings,
                             const AssetResolver& resolver)
    : section_(templates.section, {"{LEVEL}", "{ANCHOR}", "{HLEVEL}", "{SECNUM}", "{TITLE}", "{CONTENT}"}),
      paragraph_(templates.paragraph, {"{TEXT}"}),
      list_(templates.list, {"{TAG}", "{LIST_CLASS}", "{ITEMS}", "{CONTENT}"}),
      figure_(templates.figure,
              {"{SRC}", "{ALT}", "{WIDTH_ATTR}", "{CAPTION}", "{FIGURE_SRC}", "{FIGURE_ALT}", "{FIGURE_CAPTION}"}),
      code_block_(templates.code_block, {"{CAPTION}", "{LANGUAGE}", "{CONTENT}", "{CODE}"}),
      admonition_(templates.admonition, {"{LEVEL}", "{CONTENT}", "{TITLE}"}),
      table_(templates.table, {"{CAPTION}", "{TABLE}", "{DATA_SOURCE}"}),
      resolver_(&resolver) {
  // Each switch is read once here; the appenders test only these flags.
  auto on = [&](const char* name) { return is_component_enabled(settings, name); };
  section_on_ = on("section");
  paragraph_on_ = on("paragraph");
  bullet_list_on_ = on("bullet_list");
  ordered_list_on_ = on("ordered_list");
  list_item_on_ = on("list_item");
  figure_on_ = on("figure");
  code_block_on_ = on("code_block");
  table_on_ = on("table");
  admonition_on_ = on("admonition");
}

// Fills `f` in place: its values view its own buffers.
// Fills `f` in place: its values view its own buffers.
void BlockRenderer::section_values(const SectionNode& section, SectionFill& f) const {
  // Level 12 writes "12" into f.level, and values[0] views those two bytes.
  auto level = std::to_chars(f.level, f.level + sizeof f.level, section.level);
  // Levels 1 to 4 map to h2 to h5 (level 2 gives '3'); any other level, including 0 or negatives,
  // gives h6.
  f.heading[0] = static_cast<char>('0' + (section.level >= 1 && section.level <= 4 ? section.level + 1 : 6));
  f.values[0] = std::string_view(f.level, static_cast<std::size_t>(level.ptr - f.level));
  f.values[2] = std::string_view(f.heading, 1);
  auto anchor = [&] {
    // A plain id is used as it stands, viewing the node's own string, since sanitizing and
    // escaping would leave it unchanged; any other id is built into f.anchor.
    if (!section.node_id.empty() && is_plain_id(section.node_id)) {
      f.values[1] = section.node_id;
    } else {
      append_section_anchor_html(f.anchor, section);
      f.values[1] = f.anchor;
    }
  };
  auto number = [&] { f.values[3] = escaped_view(section.number, f.number); };
  auto title = [&] { f.values[4] = escaped_view(section.title, f.title); };
  // A direct fill shows only the values whose key stands in the template;
  // the plain filling may need any of them.
  if (section_.slot_count(1) != 0) anchor();
  if (section_.slot_count(3) != 0) number();
  if (section_.slot_count(4) != 0) title();
  // The values not yet computed stay empty here because a direct fill never writes them.
  if (section_.direct(f.values)) return;
  if (section_.slot_count(1) == 0) anchor();
  if (section_.slot_count(3) == 0) number();
  if (section_.slot_count(4) == 0) title();
}

bool BlockRenderer::section_splits(const SectionNode& section) const {
  // With sections switched off, open and close append nothing and the children go out bare, which
  // matches append_section.
  if (!section_on_) return true;
  // Splitting needs {CONTENT} in exactly one place, so that there is one opening and one closing
  // part.
  if (section_.slot_count(kSectionContent) != 1) return false;
  SectionFill f;
  section_values(section, f);
  // {CONTENT} is the last key, so its value is never checked; when the other values keep the fill
  // direct, open plus children plus close equals what append_section writes.
  return section_.direct(f.values);
}

void BlockRenderer::append_section_open(std::string& out, const SectionNode& section) const {
  if (!section_on_) return;
  SectionFill f;
  section_values(section, f);
  // Appends every segment before the {CONTENT} slot. Values are recomputed here and in
  // append_section_close, so both calls must get the same section.
  section_.fill_range(out, f.values, 0, section_.first_slot(kSectionContent));
}

void BlockRenderer::append_section_close(std::string& out, const SectionNode& section) const {
  if (!section_on_) return;
  SectionFill f;
  section_values(section, f);
  // Appends every segment after the {CONTENT} slot.
  section_.fill_range(out, f.values, section_.first_slot(kSectionContent) + 1, section_.segment_count());
}

void BlockRenderer::append_section(std::string& out, const SectionNode& section) const {
  if (!section_on_) {
    // A disabled section still renders its children, unlike the other disabled blocks, which
    // append nothing.
    append_children(out, section.children);
    return;
  }
  SectionFill f;
  section_values(section, f);
  fill_streaming(out, section_, f.values, kSectionContent,
                 [&](std::string& to) { append_children(to, section.children); });
}

void BlockRenderer::append_children(std::string& out, const std::vector<Node>& children) const {
  for (const Node& child : children) append_node(out, child);
}

void BlockRenderer::append_list(std::string& out, const std::vector<ListItemNode>& items, bool bullet) const {
  // Values follow list_ keys: {TAG}, {LIST_CLASS}, the streamed {ITEMS} and an empty {CONTENT}.
  std::vector<std::string_view> values = {
      bullet ? "ul" : "ol", bullet ? "vlr-bullet-list" : "vlr-ordered-list", {}, ""};
  fill_streaming(out, list_, values, 2, [&](std::string& to) {
    if (!list_item_on_) return;
    // An item is bold only in a bullet list and only when it has nested items; with list items
    // switched off, the list frame is still written, empty.
    for (const ListItemNode& item : items) append_list_item(to, item, bullet && !item.children.empty());
  });
}

void BlockRenderer::append_paragraph(std::string& out, const ParagraphNode& paragraph) const {
  std::string_view values[1];
  // {TEXT} is the only and so the last key, so a streamed paragraph is kept whatever its text
  // holds.
  fill_streaming(out, paragraph_, values, 0, [&](std::string& to) {
    // Only a paragraph of several lines sets its first line in bold.
    if (paragraph.text.find('\n') != std::string::npos)
      append_first_line_body(to, paragraph.text, true);
    else
      append_inline_text(to, paragraph.text);
  });
}

// A missing alt or caption becomes empty. width_attr and the <figcaption> wrapper exist only when
// width or caption is set, while caption_text holds the bare escaped caption for {FIGURE_CAPTION}.
FigureValues figure_values(const FigureNode& figure, const AssetResolver& resolver) {
  FigureValues v;
  v.src = escape_html(maybe_embed_src(resolver, figure.src));
  v.alt = escape_html(figure.alt.value_or(""));
  if (figure.width) v.width_attr = " style=\"max-width:" + escape_html(*figure.width) + ";\"";
  v.caption_text = escape_html(figure.caption.value_or(""));
  if (figure.caption) v.caption = "<figcaption class=\"vlr-figure-caption\">" + v.caption_text + "</figcaption>";
  return v;
}

void BlockRenderer::append_figure(std::string& out, const FigureNode& figure) const {
  const FigureValues v = figure_values(figure, *resolver_);
  // {FIGURE_SRC} and {FIGURE_ALT} reuse the {SRC} and {ALT} values.
  std::string_view values[] = {v.src, v.alt, v.width_attr, v.caption, v.src, v.alt, v.caption_text};
  figure_.fill(out, values);
}

void BlockRenderer::append_code_block(std::string& out, const CodeBlockNode& block) const {
  std::string caption;
  if (block.caption) caption = "<div class=\"vlr-codeblock-caption\">" + escaped(*block.caption) + "</div>";
  // A block without a language gets "plain", so the built-in class reads "language-plain".
  std::string language = block.language ? escaped(*block.language) : "plain";
  std::string content = escaped(block.content);
  // The escaped content fills both {CONTENT} and {CODE}.
  std::string_view values[] = {caption, language, content, content};
  code_block_.fill(out, values);
}

void append_table_html(std::string& html, const TableNode& table) {
  std::vector<std::vector<std::string_view>> rows;
  // Lines that are blank after trimming are dropped, so they never make empty rows.
  for (std::string_view line : split_lines(table.data_source)) {
    line = trim(line);
    if (!line.empty()) rows.push_back(split_table_cells(line));
  }
  html += "<table class=\"vlr-table-inner\">";
  // Cells past `width` are dropped, and missing ones become empty <td> elements.
  auto append_row = [&html](const std::vector<std::string_view>& cells, std::size_t width) {
    html += "<tr>";
    for (std::size_t k = 0; k < width; ++k) {
      html += "<td>";
      if (k < cells.size()) append_escaped_html(html, cells[k]);
      html += "</td>";
    }
    html += "</tr>";
  };
  // With declared columns every row is cut or padded to the column count; without them the widest
  // row sets the width.
  if (table.columns) {
    const auto& columns = *table.columns;
    html += "<thead><tr>";
    for (const std::string& name : columns) {
      html += "<th>";
      append_escaped_html(html, name);
      html += "</th>";
    }
    html += "</tr></thead><tbody>";
    for (const auto& row : rows) append_row(row, columns.size());
    // An empty body gets one empty row spanning every column, or one column when the list of
    // columns is empty.
    if (rows.empty())
      html += "<tr><td colspan=\"" + std::to_string(std::max<std::size_t>(columns.size(), 1)) + "\"></td></tr>";
  } else {
    html += "<tbody>";
    std::size_t width = 1;
    // Example: rows of 2, 4 and 3 cells give width 4; with no rows the width stays 1 for the
    // single empty cell.
    if (!rows.empty()) {
      width = 0;
      for (const auto& row : rows) width = std::max(width, row.size());
    }
    for (const auto& row : rows) append_row(row, width);
    if (rows.empty()) html += "<tr><td></td></tr>";
  }
  html += "</tbody></table>";
}

void BlockRenderer::append_table(std::string& out, const TableNode& table) const {
  std::string caption;
  if (table.caption) caption = "<div class=\"vlr-table-caption\">" + escaped(*table.caption) + "</div>";
  // The data source is escaped only when the fill can show it.
  std::string data_source;
  auto with_data_source = [&](std::span<std::string_view> values) {
    // Fills values[2] only while it is empty, so a data source escaped early is not escaped again;
    // an empty result just repeats an empty escape.
    if (values[2].empty()) values[2] = data_source = escaped(table.data_source);
  };
  // {TABLE} (index 1) is streamed, and {DATA_SOURCE} follows it in key order, so the table HTML is
  // checked for placeholder-like text before it is kept.
  std::string_view values[] = {caption, {}, {}};
  if (table_.slot_count(2) != 0) with_data_source(values);
  // with_data_source serves as `complete`, so the plain fill gets the data source even when the
  // template does not show {DATA_SOURCE}.
  fill_streaming(
      out, table_, values, 1, [&](std::string& to) { append_table_html(to, table); }, with_data_source);
}

void BlockRenderer::append_admonition(std::string& out, const AdmonitionNode& admonition) const {
  // The level is lower-cased before escaping, e.g. "Warning" gives "warning".
  std::string level = escaped(to_lower_unicode(admonition.level));
  std::string title = escaped(admonition_title(admonition));
  // {CONTENT} (index 1) is streamed; {TITLE} follows it in key order, so the rendered children are
  // checked for placeholder-like text.
  std::string_view values[] = {level, {}, title};
  fill_streaming(out, admonition_, values, 1, [&](std::string& to) { append_children(to, admonition.children); });
}

void BlockRenderer::append_node(std::string& out, const Node& node) const {
  // Kinds 0 to 9 except 5 have a case, and every other kind appends nothing. A section goes to
  // append_section whatever its switch, and a list item met alone is rendered bold.
  switch (node.kind()) {
    case 0:
      append_section(out, *node.as<SectionNode>());
      return;
    case 1:
      if (paragraph_on_) append_paragraph(out, *node.as<ParagraphNode>());
      return;
    case 2:
      if (bullet_list_on_) append_list(out, node.as<BulletListNode>()->items, true);
      return;
    case 3:
      if (ordered_list_on_) append_list(out, node.as<OrderedListNode>()->items, false);
      return;
    case 4:
      if (list_item_on_) append_list_item(out, *node.as<ListItemNode>(), true);
      return;
    case 6:
      if (figure_on_) append_figure(out, *node.as<FigureNode>());
      return;
    case 7:
      if (code_block_on_) append_code_block(out, *node.as<CodeBlockNode>());
      return;
    case 8:
      if (table_on_) append_table(out, *node.as<TableNode>());
      return;
    case 9:
      if (admonition_on_) append_admonition(out, *node.as<AdmonitionNode>());
      return;
    default:
      return;  // cover nodes render nothing
  }
}

namespace {

std::size_t list_estimate(const std::vector<ListItemNode>& items) {
  std::size_t n = 0;
  // A fixed 16 bytes per item, plus its text and, recursively, its nested items.
  for (const ListItemNode& item : items) n += 16 + item.text.size() + list_estimate(item.children);
  return n;
}

}  // namespace

std::size_t BlockRenderer::section_frame_estimate(const SectionNode& section) const {
  // The section frame without children: literal bytes plus three times the lengths of title,
  // number and id, since these may land more than once (the built-in template shows {ANCHOR} and
  // {SECNUM} twice) and may grow when escaped.
  return section_.literal_bytes() + 3 * (section.title.size() + section.number.size() + section.node_id.size());
}

// Sections and admonitions sum their children through estimate; other kinds add their template's
// literal bytes to a multiple of their main input, e.g. a 1000-byte code block counts 2000 plus
// literals. Switched-off components are still counted.
std::size_t BlockRenderer::estimate(const Node& node) const {
  struct Estimate {
    const BlockRenderer& r;
    std::size_t operator()(const SectionNode& s) const {
      std::size_t n = r.section_frame_estimate(s);
      for (const Node& child : s.children) n += r.estimate(child);
      return n;
    }
    std::size_t operator()(const ParagraphNode& p) const { return r.paragraph_.literal_bytes() + p.text.size(); }
    std::size_t operator()(const BulletListNode& l) const { return r.list_.literal_bytes() + list_estimate(l.items); }
    std::size_t operator()(const OrderedListNode& l) const { return r.list_.literal_bytes() + list_estimate(l.items); }
    std::size_t operator()(const ListItemNode& i) const { return 16 + i.text.size() + list_estimate(i.children); }
    std::size_t operator()(const CoverNode&) const { return 0; }
    std::size_t operator()(const FigureNode& f) const { return r.figure_.literal_bytes() + 2 * f.src.size(); }
    std::size_t operator()(const CodeBlockNode& c) const {
      return r.code_block_.literal_bytes() + 2 * c.content.size();
    }
    std::size_t operator()(const TableNode& t) const { return r.table_.literal_bytes() + 3 * t.data_source.size(); }
    std::size_t operator()(const AdmonitionNode& a) const {
      std::size_t n = r.admonition_.literal_bytes();
      for (const Node& child : a.children) n += r.estimate(child);
      return n;
    }
  };
  return node.visit(Estimate{*this});
}

std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver) {
  std::string out;
  // A renderer built for this one call compiles every template again.
  BlockRenderer(templates, settings, resolver).append_node(out, node);
  return out;
}

std::string section_anchor(const SectionNode& section) {
  std::string out;
  append_section_anchor_html(out, section);
  return out;
}

// Example: number "2.1" and title "Intro" are joined to "2.1-Intro" before sanitizing; an empty
// number still adds the leading '-'.
void append_section_anchor_html(std::string& out, const SectionNode& section) {
  // A sanitized id holds only letters, digits, "-" and "_": escaping leaves it as it is.
  if (!section.node_id.empty()) {
    append_sanitized_id(out, section.node_id);
    return;
  }
  std::string joined = section.number;
  joined += '-';
  joined += section.title;
  append_sanitized_id(out, joined);
}

std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates) {
  std::string out;
  // The temporary FsAssetResolver lives until the end of this statement, as long as the renderer
  // that points to it.
  BlockRenderer(templates, SidecarRenderHints{}, FsAssetResolver{}).append_node(out, Node(paragraph));
  return out;
}

// Nested items always go in a bullet list, whatever the outer list kind, and are never bold; the
// recursion follows the item tree to any depth.
void append_list_item(std::string& out, const ListItemNode& item, bool bold) {
  out += "<li>";
  append_first_line_body(out, item.text, bold);
  if (!item.children.empty()) {
    out += "\n<ul class=\"vlr-list vlr-bullet-list\">\n";
    for (const ListItemNode& child : item.children) append_list_item(out, child, false);
    out += "</ul>\n";
  }
  out += "</li>\n";
}

std::string render_list_item(const ListItemNode& item, bool bold) {
  std::string out;
  append_list_item(out, item, bold);
  return out;
}

std::string render_code_block(const CodeBlockNode& block, const Templates& templates) {
  std::string out;
  BlockRenderer(templates, SidecarRenderHints{}, FsAssetResolver{}).append_node(out, Node(block));
  return out;
}

std::string render_table(const TableNode& table, const Templates& templates) {
  std::string out;
  BlockRenderer(templates, SidecarRenderHints{}, FsAssetResolver{}).append_node(out, Node(table));
  return out;
}

std::string admonition_title(const AdmonitionNode& admonition) {
  // A non-blank string "title" hint wins, trimmed; otherwise the level is the title. Neither is
  // escaped here, and the admonition appender escapes it.
  if (admonition.render_hints) {
    auto it = admonition.render_hints->find("title");
    if (it != admonition.render_hints->end() && it->second.is_string()) {
      std::string_view title = trim(it->second.get_ref<const std::string&>());
      if (!title.empty()) return std::string(title);
    }
  }
  return admonition.level;
}

}  // namespace velloric
