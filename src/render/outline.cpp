/*
 * Builds the navigation HTML from the document tree: the collapsible outline sidebar, the print
 * table of contents and the screen intro. The outline takes the document's direct section children
 * as a flat list of levels and nests them by a recursive walk, each call consuming the items of
 * one level and returning the index where it stopped. build_outline_tree and render_outline_items
 * do the same walk through an intermediate tree. The table of contents instead recurses through
 * every section's children and lists those whose level is within the depth.
 */
#include "render/outline.hpp"

#include <algorithm>
#include <charconv>

#include "common/text.hpp"
#include "render/blocks.hpp"

namespace velloric {

OutlineLevel build_outline_tree(const std::vector<OutlineItem>& flat, std::uint32_t level, std::size_t start) {
  // Recursion goes one level deeper per call, and levels stop at 255.
  OutlineLevel result;
  std::size_t i = start;
  while (i < flat.size()) {
    const OutlineItem& item = flat[i];
    if (item.level < level) break;
    // Example: levels 1, 3, 2 give one root with one child, the level-2 item; the level-3 item
    // comes before any level-2 item, so the level-2 walk skips it.
    if (item.level > level) {  // skips a level: left out
      ++i;
      continue;
    }
    OutlineItem taken{item.label, item.anchor, item.level, {}};
    // The child walk starts right after the item and returns the index of the next item at this
    // level or above, where this walk resumes.
    OutlineLevel below = build_outline_tree(flat, level + 1, i + 1);
    taken.children = std::move(below.items);
    result.items.push_back(std::move(taken));
    i = below.next;
  }
  result.next = i;
  return result;
}

std::string render_outline_items(const std::vector<OutlineItem>& items, std::uint32_t open_depth) {
  std::string out;
  for (const OutlineItem& item : items) {
    std::string link =
        "<a class=\"vlr-outline-link\" href=\"#" + escape_html(item.anchor) + "\">" + escape_html(item.label) + "</a>";
    if (item.children.empty()) {
      out += "<li><div class=\"vlr-outline-row\"><span class=\"vlr-outline-spacer\" aria-hidden=\"true\"></span>";
      out += link;
      out += "</div></li>";
      continue;
    }
    out += "<li><details";
    // An item opens only when its own level is below open_depth: with 2, only level-1 items with
    // children start expanded.
    if (item.level < open_depth) out += " open";
    out += "><summary><div class=\"vlr-outline-row\"><span class=\"vlr-outline-toggle\" aria-hidden=\"true\"></span>";
    out += link;
    out += "</div></summary><ul>";
    out += render_outline_items(item.children, open_depth);
    out += "</ul></details></li>";
  }
  return out;
}

namespace {

// One direct child section of the document with its outline level; the pointer refers into the
// caller's node list, which must outlive the walk.
struct FlatSection {
  const SectionNode* section;
  std::uint32_t level;
};

void append_outline_link(std::string& out, const SectionNode& section) {
  out += "<a class=\"vlr-outline-link\" href=\"#";
  append_section_anchor_html(out, section);
  out += "\">";
  append_escaped_html(out, section.number);
  out += ' ';
  append_escaped_html(out, section.title);
  out += "</a>";
}

// build_outline_tree and render_outline_items in one pass over the flat
// list, without copying labels into a tree: returns where the walk stopped.
std::size_t append_outline_level(std::string& out, const std::vector<FlatSection>& flat, std::uint32_t level,
                                 std::size_t i, std::uint32_t open_depth) {
  while (i < flat.size()) {
    const FlatSection& item = flat[i];
    if (item.level < level) break;
    if (item.level > level) {  // skips a level: left out
      ++i;
      continue;
    }
    // The item has children when the next level's walk takes one: an item
    // of exactly level + 1 before any of this level or above.
    bool children = false;
    // The scan stops at the first item of this level or above, so it looks only at this item's own
    // deeper range.
    for (std::size_t k = i + 1; k < flat.size() && flat[k].level > level; ++k) {
      if (flat[k].level == level + 1) {
        children = true;
        break;
      }
    }
    if (!children) {
      out += "<li><div class=\"vlr-outline-row\"><span class=\"vlr-outline-spacer\" aria-hidden=\"true\"></span>";
      append_outline_link(out, *item.section);
      out += "</div></li>";
      // Deeper items up to the next of this level or above are left out.
      i = append_outline_level(out, flat, level + 1, i + 1, open_depth);
      continue;
    }
    out += "<li><details";
    if (item.level < open_depth) out += " open";
    out += "><summary><div class=\"vlr-outline-row\"><span class=\"vlr-outline-toggle\" aria-hidden=\"true\"></span>";
    append_outline_link(out, *item.section);
    out += "</div></summary><ul>";
    i = append_outline_level(out, flat, level + 1, i + 1, open_depth);
    out += "</ul></details></li>";
  }
  return i;
}

}  // namespace

std::string render_outline(const std::vector<Node>& children, std::optional<std::uint8_t> max_depth) {
  std::vector<FlatSection> flat;
  std::size_t bytes = 0;
  // Only the document's direct children are gathered; sections nested in a section's children do
  // not appear in this outline.
  for (const Node& node : children) {
    if (const auto* section = node.as<SectionNode>()) {
      flat.push_back({section, outline_level(section->level)});
      // Only a capacity hint: twice the text sizes plus 200 bytes of markup per item.
      bytes += 200 + 2 * (section->number.size() + section->title.size() + section->node_id.size());
    }
  }
  // Unset gives 2, which opens level-1 items; 0 and 1 both give 1, which opens none.
  std::uint32_t open_depth = !max_depth ? 2 : *max_depth <= 1 ? 1 : *max_depth;
  std::string out;
  out.reserve(bytes + 64);
  out += "<ul class=\"vlr-outline-tree\">";
  // The walk starts at level 1, so sections before the first level-1 section are left out.
  append_outline_level(out, flat, 1, 0, open_depth);
  out += "</ul>";
  return out;
}

void collect_flat_sections(const std::vector<Node>& nodes, std::vector<FlatSectionItem>& out) {
  for (const Node& node : nodes) {
    const auto* section = node.as<SectionNode>();
    if (section == nullptr) continue;
    out.push_back({section->number, section->title, section_anchor(*section), outline_level(section->level)});
    collect_flat_sections(section->children, out);
  }
}

namespace {

// Room for the entries: reserved once, so a long list is not copied as it grows.
std::size_t toc_bytes(const std::vector<Node>& nodes, unsigned depth) {
  std::size_t n = 0;
  for (const Node& node : nodes) {
    const auto* section = node.as<SectionNode>();
    if (section == nullptr) continue;
    // Sections beyond the depth add no room but are still descended into, as append_toc_items
    // does.
    if (outline_level(section->level) <= depth)
      n += 300 + 2 * (section->number.size() + section->title.size()) +
           2 * std::max(section->node_id.size(), section->number.size() + section->title.size() + 1);
    n += toc_bytes(section->children, depth);
  }
  return n;
}

void append_toc_items(std::string& out, const std::vector<Node>& nodes, unsigned depth) {
  for (const Node& node : nodes) {
    const auto* section = node.as<SectionNode>();
    if (section == nullptr) continue;
    unsigned level = outline_level(section->level);
    if (level <= depth) {
      // Levels come from a std::uint8_t, so three digits at most; to_chars writes no terminator,
      // so the view ends at the returned pointer.
      char digits[4];
      auto end = std::to_chars(digits, digits + sizeof digits, level).ptr;
      std::string_view lvl(digits, static_cast<std::size_t>(end - digits));
      out += "<li class=\"vlr-pdf-toc-item lvl-";
      out += lvl;
      out += "\" data-vlr-level=\"";
      out += lvl;
      out += "\" data-vlr-anchor=\"";
      // Built once and written twice, into the data attribute and the href.
      std::string anchor;
      append_section_anchor_html(anchor, *section);
      out += anchor;
      out += "\"><a class=\"vlr-pdf-toc-link\" href=\"#";
      out += anchor;
      out += "\"><span class=\"vlr-pdf-toc-secnum\">";
      append_escaped_html(out, section->number);
      out += "</span> <span class=\"vlr-pdf-toc-text\">";
      append_escaped_html(out, section->title);
      out += "</span></a></li>";
    }
    // Children are listed even under a section too deep to list, each judged by its own level.
    append_toc_items(out, section->children, depth);
  }
}

}  // namespace

std::string render_pdf_toc(const std::vector<Node>& children, const SidecarRenderHints& settings) {
  const PdfRenderHints& pdf = settings.pdf;
  // Only an explicit false turns the table off.
  if (pdf.toc_enabled == false) return {};
  // Unset lists three levels; 0 is raised to 1.
  unsigned depth = !pdf.toc_max_depth ? 3 : *pdf.toc_max_depth == 0 ? 1 : *pdf.toc_max_depth;
  std::string title = pdf.toc_title.empty() ? std::string("Contents") : pdf.toc_title;

  std::string out;
  out.reserve(256 + title.size() + toc_bytes(children, depth));
  out += "<nav class=\"vlr-pdf-toc vlr-print-page-break-after\" id=\"contents\" data-vlr-block=\"toc\">";
  out += "<h1 class=\"vlr-pdf-toc-title\">" + escape_html(title) + "</h1>";
  out += "<ul class=\"vlr-pdf-toc-list\">";
  append_toc_items(out, children, depth);
  out += "</ul></nav>";
  return out;
}

std::string render_document_intro(const Document& document) {
  std::string out = "<section class=\"vlr-doc-intro\"><h1>" + escape_html(document.title) + "</h1>";
  if (document.subtitle)
    out += "<p class=\"cover-subtitle\" style=\"color:#5a6676;\">" + escape_html(*document.subtitle) + "</p>";
  if (document.description)
    out += "<p class=\"vlr-paragraph\">" + replace_all(escape_html(*document.description), "\n", "<br/>\n") + "</p>";
  if (!document.metadata.empty()) {
    out += "<ul class=\"vlr-doc-meta\">";
    for (const auto& [key, value] : document.metadata)
      out += "<li><strong>" + escape_html(key) + "</strong>: " + escape_html(value) + "</li>";
    out += "</ul>";
  }
  out += "</section>";
  return out;
}

}  // namespace velloric
