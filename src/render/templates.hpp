// The eleven page and block templates, where they come from, and how their
// placeholders are filled.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/settings.hpp"

namespace velloric {

struct Templates {
  std::string base, layout, header, cover, section, paragraph, list, figure, code_block, admonition, table;

  // Per template: the project's configured path, then the default path (and
  // for code blocks "SIDECAR/templates/code-block.html"), then the built-in text.
  static Templates load_with_resolver(const AssetResolver& resolver, const SidecarRenderHints& settings);
  static Templates builtin();
};

// The first readable candidate of: configured path, default path, and
// `extra_path` when not empty; else the built-in text.
std::string read_template(const AssetResolver& resolver, std::string_view configured_path,
                          std::string_view default_path, std::string_view builtin, std::string_view extra_path = {});

using Placeholders = std::vector<std::pair<std::string_view, std::string_view>>;

// Replaces every occurrence of each placeholder, pair by pair, over the whole
// current text (values inserted earlier included).
std::string tpl(std::string_view text, const Placeholders& pairs);

// The same filling over a text held as pieces (views whose concatenation is
// the text), for large pages: values are inserted as views, nothing is
// copied until `join_pieces`. The views must outlive the result.
using Pieces = std::vector<std::string_view>;
using PiecePlaceholders = std::vector<std::pair<std::string_view, Pieces>>;
Pieces tpl_pieces(Pieces text, const PiecePlaceholders& pairs);
std::string join_pieces(const Pieces& pieces);

// Fills the "{metadata.<key>}" placeholders from the SIDECAR and the document.
std::string resolve_placeholder(std::string_view text, const SidecarRenderHints& settings, const Document& document);

// The SIDECAR metadata value for `key` (any ASCII case), if any.
const std::string* sidecar_metadata_value(const SidecarRenderHints& settings, std::string_view key);

// The metadata map the page reads: the cover's when it is not empty, else the document's.
const TextMap& page_metadata(const Document& document);

}  // namespace velloric
