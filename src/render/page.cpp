/*
 * Assembles the HTML page from the templates, the sidecar settings and the rendered document,
 * either in one string or as a sequence of pieces. PagePlan::build renders the page-level values
 * once, then fills the base template key by key with the content held as an opaque slot. If no
 * placeholder is cut by a slot and the content lands exactly once, the filled text is kept as head
 * and tail chunks around content pieces of about piece_bytes each, planned from size estimates.
 * render_piece emits head, content pieces and tail by index, and any failed piece sends
 * render_whole to render_generic, which fills the templates over the fully rendered content. The
 * free render_html functions wrap this with resolvers and a fallback to built-in templates.
 */
#include "render/page.hpp"

#include <unordered_map>

#include "common/text.hpp"
#include "render/blocks.hpp"
#include "render/compiled_template.hpp"
#include "render/outline.hpp"
#include "render/page_parts.hpp"
#include "render/page_plan.hpp"
#include "render/print.hpp"

namespace velloric {

PageSwitches page_switches(const SidecarRenderHints& settings, RenderProfile profile) {
  // An unset option counts as on; only an explicit false turns a part off.
  auto not_false = [](const std::optional<bool>& v) { return v != false; };
  auto component = [&](const char* name) { return is_component_enabled(settings, name); };
  bool pdf = profile == RenderProfile::Pdf;
  PageSwitches s;
  // In the PDF profile the header and the outline also need their PDF option set to true; unset
  // means off there.
  s.header =
      not_false(settings.header_enabled) && component("header") && (!pdf || settings.pdf.options_sticky_header == true);
  s.outline =
      not_false(settings.outline_enabled) && component("outline") && (!pdf || settings.pdf.options_outline == true);
  // The intro is screen only and the cover PDF only, both under the same cover switch.
  s.intro = !pdf && not_false(settings.cover_enabled) && component("document_intro");
  s.cover = pdf && not_false(settings.cover_enabled) && component("cover");
  return s;
}

namespace {

// A pointer rather than a copy lets callers tell a missing key from one present with an empty
// value.
const std::string* find_entry(const TextMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::string render_header(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                          const AssetResolver& resolver) {
  const TextMap& meta = page_metadata(document);
  auto setting = [&](const std::string& value) { return resolve_placeholder(value, settings, document); };
  auto entry = [&](const char* key) {
    const std::string* v = find_entry(meta, key);
    return v ? *v : std::string();
  };
  // A set header text wins even when its placeholders resolve to nothing.
  std::string left = !settings.header_left.empty() ? setting(settings.header_left) : entry("HeaderLeft");
  std::string center;
  if (!settings.header_center.empty())
    center = setting(settings.header_center);
  else if (const std::string* v = find_entry(meta, "HeaderCenter"))
    center = *v;
  else
    center = document.cover && !document.cover->title.empty() ? document.cover->title : document.title;
  std::string right;
  if (!settings.header_right.empty())
    right = setting(settings.header_right);
  else if (const std::string* v = find_entry(meta, "HeaderRight"))
    right = *v;
  else
    right = entry("Version");
  std::string logo = settings.header_logo.empty() ? entry("HeaderSvgSrc") : settings.header_logo;
  // With no settings and no metadata entries, this needs both an empty cover title and an empty
  // document title, since the centre falls back to them.
  if (left.empty() && center.empty() && right.empty() && logo.empty()) return {};

  return tpl(templates.header, {{"{HEADER_SVG_SRC}", escape_html(maybe_embed_src(resolver, logo))},
                                {"{HEADER_LEFT}", escape_html(left)},
                                {"{HEADER_CENTER}", escape_html(center)},
                                {"{HEADER_RIGHT}", escape_html(right)}});
}

std::string render_cover_page(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                              const AssetResolver& resolver) {
  auto text = [&](const std::string& value, const char* fallback) {
    // An empty setting falls back to the matching metadata placeholder, which resolve_placeholder
    // then fills from the document.
    return resolve_placeholder(value.empty() ? std::string_view(fallback) : std::string_view(value), settings,
                               document);
  };
  auto path = [](const std::string& value, const char* fallback) {
    return value.empty() ? std::string(fallback) : value;
  };
  std::string title = escape_html(text(settings.cover_title, "{metadata.title}"));
  std::string subtitle = escape_html(text(settings.cover_subtitle, "{metadata.subtitle}"));
  // Escaped before newlines become <br/>, so the breaks stay markup.
  std::string description =
      replace_all(escape_html(text(settings.cover_description, "{metadata.description}")), "\n", "<br/>\n");
  std::string date = escape_html(text(settings.cover_date, "{metadata.date}"));
  // Unset images use default paths under SIDECAR/assets; maybe_embed_src gives the src value,
  // escaped for the attribute.
  std::string product =
      escape_html(maybe_embed_src(resolver, path(settings.cover_product_image, "SIDECAR/assets/imgs/product.jpg")));
  std::string background =
      escape_html(maybe_embed_src(resolver, path(settings.cover_background_image, "SIDECAR/assets/imgs/cover-bg.svg")));
  std::string filled = tpl(templates.cover, {{"{TITLE}", title},
                                             {"{SUBTITLE}", subtitle},
                                             {"{DESCRIPTION}", description},
                                             {"{DATE}", date},
                                             {"{COVER_PRODUCT_SRC}", product},
                                             {"{COVER_BG_SRC}", background}});
  // A project's cover template may hold metadata placeholders of its own.
  return resolve_placeholder(filled, settings, document);
}

std::string render_print_css(const Document& document, const SidecarRenderHints& settings,
                             const AssetResolver& resolver) {
  // The PDF-specific print stylesheet overrides the general one; with neither set nothing is
  // emitted, not even the section break or margin box rules.
  const std::string& path = settings.pdf.css_print.empty() ? settings.css.print : settings.pdf.css_print;
  if (path.empty()) return {};
  std::string out = css_tag(resolver, path);
  if (settings.pdf.section_break_level) out += render_section_break_css(*settings.pdf.section_break_level);
  out += render_pdf_margin_boxes_css(document, settings);
  return out;
}

// Makes sure the base has a {CSS_PRINT} key for the page values; a base that already has one is
// returned as is, otherwise the key goes before </head>.
std::string base_with_print_key(const std::string& base) {
  if (base.find("{CSS_PRINT}") != std::string::npos) return base;
  return replace_all(base, "</head>", "  {CSS_PRINT}\n</head>");
}

std::string_view outline_title(const SidecarRenderHints& settings) {
  return settings.outline_title.empty() ? std::string_view("Outline") : std::string_view(settings.outline_title);
}

std::string_view profile_class(RenderProfile profile) {
  return profile == RenderProfile::Pdf ? "vlr-profile-pdf" : "vlr-profile-screen";
}

std::string_view page_scripts(RenderProfile profile) {
  // Only the PDF profile carries the print runtime script; the screen page gets an empty value.
  return profile == RenderProfile::Pdf ? std::string_view(render_print_runtime_script()) : std::string_view();
}

PiecePlaceholders page_placeholders(const PageValues& values, const Pieces& body) {
  PiecePlaceholders pairs;
  pairs.reserve(std::size(kPageKeys));
  // The body key receives the prepared body pieces; a key without a field is filled with nothing,
  // which removes it.
  for (const PageKey& k : kPageKeys) {
    if (k.key == kBodyKey)
      pairs.emplace_back(k.key, body);
    else
      pairs.emplace_back(k.key, k.field != nullptr ? Pieces{values.*k.field} : Pieces{});
  }
  return pairs;
}

Pieces layout_body(const Templates& templates, const SidecarRenderHints& settings, std::string_view outline,
                   const Pieces& content) {
  // A {BODY} key inside the layout is removed.
  return tpl_pieces(Pieces{templates.layout}, {{"{OUTLINE_TITLE}", {outline_title(settings)}},
                                               {"{OUTLINE}", {outline}},
                                               {"{CONTENT}", content},
                                               {"{BODY}", {}}});
}

std::string css_tag(const AssetResolver& resolver, std::string_view path) {
  // An empty path or a file that cannot be read gives no tag at all.
  if (path.empty()) return {};
  auto text = resolver.read_text(path);
  if (!text.ok()) return {};
  return "<style>\n" + text.value() + "\n</style>";
}

namespace {

// A text with opaque slots between its parts (parts = slots + 1). A slot
// stands for a value no later key can touch: the content (checked piece by
// piece when rendered), or a large page value (outline, cover, styles) that
// holds no placeholder, so that such values are not copied at every key.
using PageValue = std::string PagePlan::*;  // null: the content

// parts always holds one more entry than slots; slot k sits between parts[k] and parts[k + 1].
struct SlotText {
  std::vector<std::string> parts{std::string()};
  std::vector<PageValue> slots;
};

// A value for one key: small or possibly placeholder-holding values are
// inserted as text; large clean ones (kept by the plan as `member`) as a slot.
SlotText slot_value(std::string_view value, PageValue member = nullptr) {
  SlotText v;
  // Both the 4096-byte threshold and the placeholder check must hold; otherwise the value is
  // copied into the text, where later keys can still match inside it.
  if (member != nullptr && value.size() >= 4096 && !may_hold_placeholder(value)) {
    v.slots.push_back(member);
    // The slot form is two empty parts around the one slot.
    v.parts.emplace_back();
  } else {
    v.parts[0] = value;
  }
  return v;
}

// One pass of `tpl`'s filling over a text with opaque slots: every match
// of `key` inside a part is replaced by `value`. False when a later key
// could match across a slot: some part right before a slot ends with the
// start of a placeholder.
bool fill_slot_text(SlotText& text, std::string_view key, const SlotText& value) {
  bool hit = false;
  // Without a match the text stays as it is and only the boundary check below runs.
  for (const std::string& part : text.parts) hit = hit || part.find(key) != std::string::npos;
  if (hit) {
    SlotText next;
    for (std::size_t p = 0; p < text.parts.size(); ++p) {
      if (p > 0) {
        next.slots.push_back(text.slots[p - 1]);
        next.parts.emplace_back();
      }
      std::string_view part = text.parts[p];
      std::size_t from = 0;
      // Example: part "a{K}b" with a value of parts "x", "" around slot S becomes parts "ax", "b"
      // around S.
      for (std::size_t at; (at = part.find(key, from)) != std::string_view::npos; from = at + key.size()) {
        next.parts.back() += part.substr(from, at - from);
        next.parts.back() += value.parts.front();
        for (std::size_t v = 0; v < value.slots.size(); ++v) {
          next.slots.push_back(value.slots[v]);
          next.parts.push_back(value.parts[v + 1]);
        }
      }
      next.parts.back() += part.substr(from);
    }
    text = std::move(next);
  }
  // A placeholder cut by a slot would escape later keys, though a fill over the joined text could
  // match it, so such a frame is rejected.
  for (std::size_t p = 0; p + 1 < text.parts.size(); ++p)
    if (ends_with_open_placeholder(text.parts[p])) return false;
  return true;
}

}  // namespace

// blocks_ is built from the moved-in templates_ and settings_, so those members must be declared,
// and thus initialised, before it.
PagePlan::PagePlan(const Document& document, Templates templates, SidecarRenderHints settings,
                   const AssetResolver& resolver, RenderProfile profile)
    : document_(&document),
      resolver_(&resolver),
      templates_(std::move(templates)),
      settings_(std::move(settings)),
      profile_(profile),
      blocks_(templates_, settings_, resolver) {}

PagePlan PagePlan::make(const Document& document, const AssetResolver& resolver, RenderProfile profile,
                        std::size_t piece_bytes) {
  auto sidecar = resolver.read_text(kSidecarPath);
  // A missing or unreadable sidecar gives settings_without_sidecar rather than an error.
  SidecarRenderHints settings = sidecar.ok() ? parse_sidecar_render_hints(sidecar.value()) : settings_without_sidecar();
  Templates templates = Templates::load_with_resolver(resolver, settings);
  return make_from_templates(document, std::move(templates), std::move(settings), resolver, profile, piece_bytes);
}

PagePlan PagePlan::make_from_templates(const Document& document, Templates templates, SidecarRenderHints settings,
                                       const AssetResolver& resolver, RenderProfile profile, std::size_t piece_bytes) {
  PagePlan plan(document, std::move(templates), std::move(settings), resolver, profile);
  // A zero piece size becomes 1, so a unit estimated at zero bytes does not close a piece on its
  // own.
  plan.build(piece_bytes == 0 ? 1 : piece_bytes);
  return plan;
}

void PagePlan::build(std::size_t piece_bytes) {
  const Document& document = *document_;
  const Templates& templates = templates_;
  const SidecarRenderHints& settings = settings_;
  const AssetResolver& resolver = *resolver_;
  const bool pdf = profile_ == RenderProfile::Pdf;
  const PageSwitches on = page_switches(settings, profile_);

  intro_ = on.intro;
  if (intro_) intro_text_ = render_document_intro(document);
  outline_on_ = on.outline;
  if (outline_on_) outline_ = render_outline(document.children, settings.outline_max_depth);
  if (on.header) header_ = render_header(document, templates, settings, resolver);

  const CssPaths& css = settings.css;
  css_reset_ = css_tag(resolver, css.reset);
  css_variables_ = css_tag(resolver, css.variables);
  css_layout_ = css_tag(resolver, css.layout);
  css_blocks_ = css_tag(resolver, css.blocks);
  css_header_ = css_tag(resolver, css.header);
  css_cover_ = css.cover.empty() ? std::string() : css_tag(resolver, css.cover);
  if (pdf) css_print_ = render_print_css(document, settings, resolver);

  base_ = base_with_print_key(templates.base);

  cover_ = make_cover();
  title_ = escape_html(document.title);

  // The frame: the whole filling run once with the content as an opaque slot.
  SlotText content;
  // The content is a single null slot between two empty parts; null is how the content is told
  // from page values.
  content.slots.push_back(nullptr);
  content.parts.emplace_back();
  // Without the outline the body is just the content slot.
  SlotText body = content;
  bool sound = true;
  if (outline_on_) {
    body = SlotText();
    body.parts[0] = templates.layout;
    // The layout keys are filled in this order; a failed fill skips the rest and marks the frame
    // unsound.
    sound = fill_slot_text(body, "{OUTLINE_TITLE}", slot_value(outline_title(settings))) &&
            fill_slot_text(body, "{OUTLINE}", slot_value(outline_, &PagePlan::outline_)) &&
            fill_slot_text(body, "{CONTENT}", content) && fill_slot_text(body, "{BODY}", SlotText());
  }
  SlotText page;
  page.parts[0] = base_;
  const PageValues values = page_values();
  for (const PageKey& k : kPageKeys) {
    // values holds views of this plan's own strings, valid for the rest of build.
    std::string_view text = k.field != nullptr ? values.*k.field : std::string_view();
    // Keys are filled in kPageKeys order, the same order page_placeholders gives the generic path.
    sound = sound && fill_slot_text(page, k.key, k.key == kBodyKey ? body : slot_value(text, member_of(k.field)));
  }
  // The content must land exactly once for the pieces to be the page.
  std::size_t content_slot = page.slots.size();
  std::size_t content_count = 0;
  for (std::size_t k = 0; k < page.slots.size(); ++k) {
    if (page.slots[k] == nullptr) {
      content_slot = k;
      ++content_count;
    }
  }
  // A layout or base with no body or content key, or with two, gives zero or several null slots;
  // the page is then only rendered whole.
  streamable_ = sound && content_count == 1;
  if (!streamable_) {
    // Without a frame only the total size is estimated.
    estimate_ = base_.size() + outline_.size() + cover_.size() + header_.size();
    for (const Node& node : document.children) estimate_ += blocks_.estimate(node);
    return;
  }
  // The frame stays in chunks: the large values are not copied again.
  for (std::size_t p = 0; p < page.parts.size(); ++p) {
    // Example: parts P0, P1, P2 around slots outline and content (index 1): head gets P0, the
    // outline slot and P1; tail gets P2; the content slot itself is dropped, the pieces taking its
    // place.
    std::vector<FrameChunk>& to = p <= content_slot ? head_ : tail_;
    if (p > 0 && p - 1 != content_slot) to.push_back({page.slots[p - 1], {}});
    // Empty parts make no chunk.
    if (!page.parts[p].empty()) to.push_back({nullptr, std::move(page.parts[p])});
  }

  std::size_t filled = 0;
  // Pieces are half-open ranges of units_; the first starts empty.
  pieces_.push_back({0, 0});
  if (intro_) {
    units_.push_back({Unit::Intro});
    filled += intro_text_.size();
  }
  // Sizes of the sections larger than a piece, measured in one pass; only
  // these are cut into their parts, so the planning stays linear in the tree.
  std::unordered_map<const SectionNode*, std::size_t> large;
  for (const Node& node : document.children) measure(node, piece_bytes, large);
  const std::size_t content_estimate = plan_nodes(document.children, piece_bytes, large, filled);
  pieces_.back().last = units_.size();
  // A cut right at the end leaves an empty last piece, dropped unless it is the only one, so an
  // empty document still has one content piece.
  if (pieces_.back().first == pieces_.back().last && pieces_.size() > 1) pieces_.pop_back();
  estimate_ = intro_text_.size();
  for (const auto* frame : {&head_, &tail_})
    for (const FrameChunk& chunk : *frame) estimate_ += chunk.value ? (this->*chunk.value).size() : chunk.text.size();
  estimate_ += content_estimate;
}

// Returns the estimated size of the node with its whole subtree; only sections are descended into,
// and each over piece_bytes is recorded with that size.
std::size_t PagePlan::measure(const Node& node, std::size_t piece_bytes,
                              std::unordered_map<const SectionNode*, std::size_t>& large) const {
  const auto* section = node.as<SectionNode>();
  if (section == nullptr) return blocks_.estimate(node);
  std::size_t size = blocks_.section_frame_estimate(*section);
  for (const Node& child : section->children) size += measure(child, piece_bytes, large);
  if (size > piece_bytes) large.emplace(section, size);
  return size;
}

std::size_t PagePlan::plan_nodes(const std::vector<Node>& nodes, std::size_t piece_bytes,
                                 const std::unordered_map<const SectionNode*, std::size_t>& large,
                                 std::size_t& filled) {
  std::size_t total = 0;
  // The check runs after a unit is added, so a piece can exceed piece_bytes by its last unit; the
  // new piece starts at the next unit.
  auto cut_if_full = [&] {
    if (filled < piece_bytes) return;
    pieces_.back().last = units_.size();
    pieces_.push_back({units_.size(), units_.size()});
    filled = 0;
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    const auto* section = node.as<SectionNode>();
    auto found = section != nullptr ? large.find(section) : large.end();
    std::size_t size = found != large.end() ? found->second : blocks_.estimate(node);
    // A large section that splits becomes separate open and close units with its children planned
    // between them, so its parts can land in different pieces; half its frame estimate is charged
    // at each end.
    if (found != large.end() && blocks_.section_splits(*section)) {
      units_.push_back({Unit::Open, 0, 0, nullptr, section});
      filled += blocks_.section_frame_estimate(*section) / 2;
      cut_if_full();
      // The measured size already covers the children, so the recursive total is not added again.
      total += size;
      plan_nodes(section->children, piece_bytes, large, filled);
      units_.push_back({Unit::Close, 0, 0, nullptr, section});
      filled += blocks_.section_frame_estimate(*section) / 2;
      cut_if_full();
      continue;
    }
    // Whole nodes next to each other in one piece share one unit.
    const auto index = static_cast<std::uint32_t>(i);
    // Merged only with a unit of the current piece, from the same sibling list and ending right at
    // this index; a unit of an earlier piece is never extended.
    if (units_.size() > pieces_.back().first && units_.back().kind == Unit::Nodes && units_.back().siblings == &nodes &&
        units_.back().end == index)
      units_.back().end = index + 1;
    else
      units_.push_back({Unit::Nodes, index, index + 1, &nodes, nullptr});
    filled += size;
    total += size;
    cut_if_full();
  }
  return total;
}

void PagePlan::append_unit(std::string& out, const Unit& unit) const {
  switch (unit.kind) {
    case Unit::Intro:
      out += intro_text_;
      return;
    case Unit::Nodes:
      for (std::uint32_t k = unit.begin; k < unit.end; ++k) blocks_.append_node(out, (*unit.siblings)[k]);
      return;
    case Unit::Open:
      blocks_.append_section_open(out, *unit.section);
      return;
    case Unit::Close:
      blocks_.append_section_close(out, *unit.section);
      return;
  }
}

bool PagePlan::render_piece(std::size_t i, std::string& out) const {
  if (i >= piece_count()) return false;
  // Index 0 is the head and pieces_.size() + 1 the tail; content piece i is pieces_[i - 1].
  if (i == 0 || i == pieces_.size() + 1) {
    // Slot chunks read the member through the pointer, so the chunks stay valid after the plan is
    // moved.
    for (const FrameChunk& chunk : i == 0 ? head_ : tail_) out += chunk.value ? this->*chunk.value : chunk.text;
    return true;
  }
  const Piece& piece = pieces_[i - 1];
  const std::size_t mark = out.size();
  for (std::size_t u = piece.first; u < piece.last; ++u) append_unit(out, units_[u]);
  // A page-level key that could match in this piece would change the page.
  if (may_hold_placeholder(std::string_view(out).substr(mark))) {
    // The piece's text is removed again, leaving out as before the call.
    out.resize(mark);
    return false;
  }
  return true;
}

std::vector<std::string_view> PagePlan::frame_views(bool before_content) const {
  std::vector<std::string_view> views;
  // Without a frame callers get no views.
  if (!streamable_) return views;
  for (const FrameChunk& chunk : before_content ? head_ : tail_)
    views.emplace_back(chunk.value ? this->*chunk.value : chunk.text);
  return views;
}

void PagePlan::append_content(std::string& out) const {
  // The same content as the units, without piece boundaries.
  if (intro_) out += intro_text_;
  for (const Node& node : document_->children) blocks_.append_node(out, node);
}

std::string PagePlan::render_whole() const {
  if (streamable_) {
    std::string page;
    page.reserve(size_estimate());
    bool whole = true;
    // Stops at the first failed piece; the partial page is then discarded for the generic fill.
    for (std::size_t i = 0; i < piece_count() && whole; ++i) whole = render_piece(i, page);
    if (whole) return page;
  }
  return render_generic();
}

std::string PagePlan::make_cover() const {
  // Only the PDF profile has a cover value; the contents table is appended even with the cover
  // switch off, since render_pdf_toc checks its own setting.
  if (profile_ != RenderProfile::Pdf) return {};
  std::string cover;
  if (page_switches(settings_, profile_).cover)
    cover = render_cover_page(*document_, templates_, settings_, *resolver_);
  cover += render_pdf_toc(document_->children, settings_);
  return cover;
}

std::string PagePlan::render_generic() const {
  // Values may hold placeholders the page fills: the template filling runs
  // over the whole text, the content held as one piece.
  std::string content;
  content.reserve(size_estimate());
  append_content(content);
  // As in the frame, the layout is filled only when the outline is on.
  Pieces body = outline_on_ ? layout_body(templates_, settings_, outline_, {content}) : Pieces{content};
  return join_pieces(tpl_pieces(Pieces{base_}, page_placeholders(page_values(), body)));
}

PageValues PagePlan::page_values() const {
  // Aggregate initialisation is positional, so this order must follow the members of PageValues.
  return {title_,      header_,     cover_,     css_reset_, css_variables_,          css_layout_,
          css_blocks_, css_header_, css_cover_, css_print_, profile_class(profile_), page_scripts(profile_)};
}

PageValue PagePlan::member_of(std::string_view PageValues::*field) {
  // Only the plan's own texts can stay a slot of the frame.
  if (field == &PageValues::title) return &PagePlan::title_;
  if (field == &PageValues::header) return &PagePlan::header_;
  if (field == &PageValues::cover) return &PagePlan::cover_;
  if (field == &PageValues::css_reset) return &PagePlan::css_reset_;
  if (field == &PageValues::css_variables) return &PagePlan::css_variables_;
  if (field == &PageValues::css_layout) return &PagePlan::css_layout_;
  if (field == &PageValues::css_blocks) return &PagePlan::css_blocks_;
  if (field == &PageValues::css_header) return &PagePlan::css_header_;
  if (field == &PageValues::css_cover) return &PagePlan::css_cover_;
  if (field == &PageValues::css_print) return &PagePlan::css_print_;
  // The profile class and scripts have no plan member, map to null and are therefore always
  // inserted as text.
  return nullptr;
}

std::string render_html_from_templates(const Document& document, const Templates& templates,
                                       const SidecarRenderHints& settings, const AssetResolver& resolver,
                                       RenderProfile profile) {
  // make_from_templates takes the templates and settings by value, so they are copied here.
  return PagePlan::make_from_templates(document, templates, settings, resolver, profile).render_whole();
}

Result<std::string> render_html_with_resolver_profile(const Document& document, const AssetResolver& resolver,
                                                      RenderProfile profile) {
  return PagePlan::make(document, resolver, profile).render_whole();
}

std::string render_html_fallback_embedded(const Document& document, const AssetResolver& resolver) {
  // Built-in templates, default settings and the screen profile, whatever profile was asked for.
  return render_html_from_templates(document, Templates::builtin(), SidecarRenderHints{}, resolver,
                                    RenderProfile::Screen);
}

std::string render_html_fallback(const Document& document) {
  return render_html_fallback_embedded(document, FsAssetResolver{});
}

std::string render_html(const Document& document) { return render_html_profile(document, RenderProfile::Screen); }

std::string render_html_profile(const Document& document, RenderProfile profile) {
  auto page = render_html_with_resolver_profile(document, FsAssetResolver{}, profile);
  // A failed plan falls back to the built-in templates with the file system resolver.
  return page.ok() ? std::move(page).value() : render_html_fallback(document);
}

std::string render_html_embedded(const Document& document, const std::filesystem::path& root) {
  return render_html_embedded_profile(document, root, RenderProfile::Screen);
}

std::string render_html_embedded_profile(const Document& document, const std::filesystem::path& root,
                                         RenderProfile profile) {
  RootedAssetResolver resolver(root);
  auto page = render_html_with_resolver_profile(document, resolver, profile);
  // The fallback keeps the same rooted resolver, so assets still come from root.
  return page.ok() ? std::move(page).value() : render_html_fallback_embedded(document, resolver);
}

}  // namespace velloric
