// The page cut into pieces that can be rendered independently, in any order
// and on several threads at once; concatenated in index order they are
// exactly the page the whole-page renderer returns.
//
// Piece 0 is the page frame before the content (head, style sheets, cover,
// header, outline), the last piece the frame after it; the pieces between
// hold the content, cut at node boundaries at any depth (a large section is
// split into its opening part, its children and its closing part).
//
// Threads: `render_piece` reads the plan, the document and the resolver
// only. FsAssetResolver and RootedAssetResolver keep no mutable state (each
// read opens its own file), so one plan may render pieces on several threads
// at once; a custom resolver used that way must be safe for concurrent
// const calls too. The document must not change while the plan is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/blocks.hpp"
#include "render/render.hpp"
#include "render/settings.hpp"
#include "render/templates.hpp"

namespace velloric {

struct PageValues;

class PagePlan {
 public:
  // Mirrors render_html_with_resolver_profile: settings and templates read
  // through the resolver, with the same fallbacks. Keeps references to
  // `document` and `resolver`; owns its settings and templates.
  static PagePlan make(const Document& document, const AssetResolver& resolver, RenderProfile profile,
                       std::size_t piece_bytes = 256 * 1024);
  // The same with settings and templates given (render_html_from_templates).
  static PagePlan make_from_templates(const Document& document, Templates templates, SidecarRenderHints settings,
                                      const AssetResolver& resolver, RenderProfile profile,
                                      std::size_t piece_bytes = 256 * 1024);

  // False: this page can only be rendered whole (`render_whole`).
  bool streamable() const { return streamable_; }
  // 0 when not streamable.
  std::size_t piece_count() const { return streamable_ ? pieces_.size() + 2 : 0; }
  // Appends piece `i` to `out`. Const and safe to call from several threads
  // at once. Returns false, with `out` as it was, when the piece shows that
  // the streamed page would differ from the whole page (it holds text a
  // page-level placeholder would replace); the caller then renders the page
  // whole. Also false for an index out of range.
  bool render_piece(std::size_t i, std::string& out) const;
  // Pieces 0 and piece_count() - 1 (the frame before and after the content)
  // as views of the plan's own text, to be written without a copy: the
  // frame holds the outline, which for a document of many sections is as
  // large as the content. Empty when not streamable.
  std::vector<std::string_view> frame_views(bool before_content) const;
  // The whole page: the pieces joined when they all render, else the page
  // assembled by filling the templates over the whole text.
  std::string render_whole() const;
  // Bytes to reserve for the whole page: a rough size with room to spare,
  // so that the page is rarely moved to a larger buffer while it grows.
  std::size_t size_estimate() const { return estimate_ + estimate_ / 4 + 4096; }

 private:
  struct Unit {
    enum Kind : std::uint8_t { Intro, Nodes, Open, Close } kind;
    std::uint32_t begin = 0, end = 0;  // Nodes: [begin, end) of `siblings`
    const std::vector<Node>* siblings = nullptr;
    const SectionNode* section = nullptr;  // Open and Close
  };
  struct Piece {
    std::size_t first = 0, last = 0;  // units [first, last)
  };

  PagePlan(const Document& document, Templates templates, SidecarRenderHints settings, const AssetResolver& resolver,
           RenderProfile profile);
  void build(std::size_t piece_bytes);
  // The estimated size of `node`; sections larger than a piece go into `large`.
  std::size_t measure(const Node& node, std::size_t piece_bytes,
                      std::unordered_map<const SectionNode*, std::size_t>& large) const;
  // Cuts `nodes` into units and pieces; returns their estimated size.
  std::size_t plan_nodes(const std::vector<Node>& nodes, std::size_t piece_bytes,
                         const std::unordered_map<const SectionNode*, std::size_t>& large, std::size_t& filled);
  void append_unit(std::string& out, const Unit& unit) const;
  void append_content(std::string& out) const;
  std::string render_generic() const;
  std::string make_cover() const;
  // The base template's values, viewing the plan's own texts.
  PageValues page_values() const;
  // The plan's text behind a field of PageValues; null for the values it does not own.
  static std::string PagePlan::*member_of(std::string_view PageValues::*field);

  const Document* document_;
  const AssetResolver* resolver_;
  Templates templates_;
  SidecarRenderHints settings_;
  RenderProfile profile_;
  BlockRenderer blocks_;

  // Page-level values, filled once.
  bool intro_ = false, outline_on_ = false;
  std::string intro_text_, outline_, header_, cover_, title_;
  std::string css_reset_, css_variables_, css_layout_, css_blocks_, css_header_, css_cover_, css_print_;
  std::string base_;

  bool streamable_ = false;
  // The frame before and after the content: literal text, or a page value
  // of this plan (the outline, say) that no key can touch.
  struct FrameChunk {
    std::string PagePlan::*value = nullptr;
    std::string text;
  };
  std::vector<FrameChunk> head_, tail_;
  std::vector<Unit> units_;
  std::vector<Piece> pieces_;
  std::size_t estimate_ = 0;
};

}  // namespace velloric
