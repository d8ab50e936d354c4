// Where an entry's node goes among a section's children. Every placement
// problem is an error when strict, and a "WARN: ...\n" line when lenient.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "common/warnings.hpp"
#include "inject/sidecar_spec.hpp"

namespace velloric {

// Nodes placed at the front of one section and not yet put into its child
// list. A run of front placements ("position: start", "prepend") into a
// section then costs one pass over its children instead of one per node;
// whatever reads or changes the children by index settles them first, so
// the result is the same as inserting each node at once.
class FrontInserts {
 public:
  // Holds `node` for the front of `section` (settling another section's nodes first).
  void push(SectionNode& section, Node node);
  // Puts the held nodes, the last pushed first, before the children of their section.
  void settle();
  // Settles when the held nodes belong to `section`.
  void settle(const SectionNode& section);
  // Settles unless the held nodes belong to the section that `number` finds
  // (find_section_mut). Called before each lookup: settling may move
  // sections held inside the settled one.
  void settle_unless_for(std::string_view number);

 private:
  SectionNode* section_ = nullptr;
  std::vector<Node> nodes_;  // in the order pushed
};

// Strict flag plus where lenient warnings go, and where front placements
// wait (none: each node is inserted at once).
struct PlacementMode {
  bool strict = true;
  const WarningSink& warn;
  FrontInserts* front = nullptr;
};

// The first section, depth first, whose number equals `number` once trailing
// dots are removed from both; only sections are entered.
SectionNode* find_section_mut(std::vector<Node>& children, std::string_view number);

// find_section_mut for a whole merge. When every section is a child of the
// document (every parsed tree; the injector makes no sections and never
// changes the document's own child list), the sections are looked up in a
// map built once, instead of a walk over every section's children per
// entry; a tree with sections inside sections is walked each time.
class SectionIndex {
 public:
  explicit SectionIndex(std::vector<Node>& top);
  SectionNode* find(std::string_view number);

 private:
  std::vector<Node>& top_;
  bool flat_ = true;
  // First section per number. The keys view the sections' own numbers:
  // the document's child list, and so every top-level section, stays put
  // for the whole merge.
  std::unordered_map<std::string_view, SectionNode*> by_number_;
};

// A "position" other than "start"/"end" fails in both modes; keys outside the
// selectors fail when strict and warn when lenient.
Result<void> validate_target_keys(const InjectionSpec& entry, const PlacementMode& mode);

bool matches_note_admonition(const Node& node);

// Index of the n-th (0-based) child that matches `pred`.
std::optional<std::size_t> nth_block_index(const std::vector<Node>& children, Count n,
                                           const std::function<bool(const Node&)>& pred);

// Places `node` by the first selector that applies: position, prepend,
// after_block, before_paragraph, after_paragraph, after_list, after_note,
// else at the end. On an error the node is dropped and nothing changes.
Result<void> insert_node(SectionNode& section, Node node, const InjectionSpec& entry, const PlacementMode& mode);

Result<void> insert_after_block(SectionNode& section, Node node, Count n, const PlacementMode& mode);

Result<void> insert_after_matched(SectionNode& section, Node node, std::optional<std::size_t> matched,
                                  const PlacementMode& mode, std::string_view kind, Count n);

// The first block-range pair of the target whose two keys are both present.
struct BlockRange {
  Count start;
  Count end;
};
std::optional<BlockRange> first_block_range(const TargetSpec& target);

// Replaces children start..=end with one admonition that holds them.
Result<void> wrap_block_range_as_admonition(SectionNode& section, const InjectionSpec& entry, std::size_t index,
                                            Count start, Count end, const PlacementMode& mode);

}  // namespace velloric
