/*
 * Parses sidecar YAML into two lists of entries and applies them to a document's sections.
 * Reclassify entries wrap existing child ranges into admonitions, and injection entries build new
 * nodes and place them. Each list is walked in order: validate the entry's target keys, look up
 * its section through one SectionIndex, then call the apply function. The first error stops the
 * merge and is tagged with the list name, index and type. One FrontInserts, reached through
 * PlacementMode, holds start-of-section placements. It is settled before each lookup of another
 * section and once at the end, so the returned document has every held node in place.
 */
#include <exception>
#include <string>

#include "inject/entry_nodes.hpp"
#include "inject/inject.hpp"
#include "inject/placement.hpp"
#include "inject/sidecar_spec.hpp"
#include "yaml/tree.hpp"

namespace velloric {

namespace {

// The index is the entry's 0-based position in its list; for example verb "failed to apply", list
// "injection", index 2 and type "table" give "failed to apply injection #2 (table)".
std::string entry_context(std::string_view verb, std::string_view list, std::size_t index, const std::string& type) {
  return std::string(verb) + " " + std::string(list) + " #" + std::to_string(index) + " (" + type + ")";
}

// Looks up the target section; a missing one fails when strict and is
// skipped with a warning when lenient (returns null then).
Result<SectionNode*> target_section(SectionIndex& sections, const InjectionSpec& entry, const PlacementMode& mode) {
  SectionNode* section = sections.find(entry.target.section);
  if (section != nullptr) return section;
  std::string message = "target section not found: " + entry.target.section;
  if (mode.strict) return make_error(std::move(message));
  mode.warn("WARN: " + message + "\n");
  return static_cast<SectionNode*>(nullptr);
}

// The lenient success skips the entry with the section untouched, and apply_list moves on to the
// next entry.
Result<void> unsupported(std::string_view what, const std::string& type, const PlacementMode& mode) {
  std::string message = "unsupported " + std::string(what) + " type: " + type;
  if (mode.strict) return make_error(std::move(message));
  mode.warn("WARN: " + message + "\n");
  return {};
}

// Unpacks the pair into the inclusive start/end bounds that wrap_block_range_as_admonition takes.
Result<void> wrap_range(SectionNode& section, const InjectionSpec& entry, std::size_t index, BlockRange range,
                        const PlacementMode& mode) {
  return wrap_block_range_as_admonition(section, entry, index, range.start, range.end, mode);
}

Result<void> apply_reclassify(SectionNode& section, const InjectionSpec& entry, std::size_t index,
                              const PlacementMode& mode) {
  if (!is_admonition_type(entry.type)) return unsupported("reclassify", entry.type, mode);
  // The first key pair with both halves present is used; a lone start_block with no end_block is
  // ignored. With no pair at all this fails in lenient mode too, because no range means nothing to
  // wrap.
  auto range = first_block_range(entry.target);
  if (!range) {
    return make_error(
        "reclassify admonition requires start/end block selectors (start_block/end_block, from_block/to_block, "
        "start_node/end_node, or from_node/to_node)");
  }
  return wrap_range(section, entry, index, *range, mode);
}

// A builder failure is passed up before anything is inserted; a built value is wrapped in a Node
// and placed by insert_node's selector order.
template <class T>
Result<void> place_built(SectionNode& section, Result<T> built, const InjectionSpec& entry, const PlacementMode& mode) {
  if (!built) return std::move(built).error();
  return insert_node(section, Node(std::move(built).value()), entry, mode);
}

Result<void> apply_injection(SectionNode& section, const InjectionSpec& entry, std::size_t index,
                             const PlacementMode& mode) {
  const std::string& type = entry.type;
  if (is_admonition_type(type)) {
    // A block range on an admonition entry wraps existing children, exactly as reclassify does,
    // and no placement selector is consulted.
    if (auto range = first_block_range(entry.target)) return wrap_range(section, entry, index, *range, mode);
    Node node(build_admonition(entry, index));
    // For a new admonition "after_block" wins over "position" and "prepend".
    if (entry.target.after_block) return insert_after_block(section, std::move(node), *entry.target.after_block, mode);
    return insert_node(section, std::move(node), entry, mode);
  }
  // Three spellings of the code type lead to the same builder.
  if (type == "code" || type == "codeblock" || type == "code_block") {
    return place_built(section, build_code_block(entry, index), entry, mode);
  }
  if (type == "table") return place_built(section, build_table(entry, index), entry, mode);
  if (type == "figure") return place_built(section, build_figure(entry, index), entry, mode);
  if (type == "paragraph") return place_built(section, build_paragraph(entry, index), entry, mode);
  return unsupported("injection", type, mode);
}

using Apply = Result<void> (*)(SectionNode&, const InjectionSpec&, std::size_t, const PlacementMode&);

// Entries are applied in list order, so a later entry's counting selectors see the nodes that
// earlier entries placed in the same section.
Result<void> apply_list(SectionIndex& sections, const std::vector<InjectionSpec>& entries, std::string_view list,
                        Apply apply, const PlacementMode& mode) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const InjectionSpec& entry = entries[i];
    // Validation runs before the section lookup, so a bad position fails even when the target
    // section does not exist.
    if (auto valid = validate_target_keys(entry, mode); !valid) {
      return context(std::move(valid).error(),
                     entry_context("failed to validate target keys for", list, i, entry.type));
    }
    // Settling replaces the held section's child vector, which would leave any section pointer
    // into it dangling. It must therefore happen before the lookup. It is skipped for the same
    // section so a run of front placements stays one pass.
    if (mode.front != nullptr) mode.front->settle_unless_for(entry.target.section);
    auto section = target_section(sections, entry, mode);
    if (!section) return context(std::move(section).error(), entry_context("failed to apply", list, i, entry.type));
    // A null section means the lenient lookup already warned; the entry is skipped.
    if (*section == nullptr) continue;
    if (auto applied = apply(**section, entry, i, mode); !applied) {
      return context(std::move(applied).error(), entry_context("failed to apply", list, i, entry.type));
    }
  }
  return {};
}

// `doc` is the caller's copy of the BASE AST (or the tree it gave away).
Result<Document> merge_sidecar(Document doc, std::string_view sidecar_yaml, bool strict, const WarningSink& warn) {
  auto tree = yaml::parse(sidecar_yaml);
  if (!tree) return context(std::move(tree).error(), "failed to parse sidecar YAML");
  auto root = read_sidecar_root(tree.value());
  if (!root) return context(std::move(root).error(), "failed to extract injections from sidecar YAML");

  // Front placements wait until their section is read or the merge ends, so
  // many of them into one section stay linear.
  FrontInserts front;
  // front lives on this frame only; its held nodes must be settled into doc before doc is
  // returned.
  PlacementMode mode{strict, warn, &front};
  SectionIndex sections(doc.children);
  // Reclassify runs first, so its block indices count the base children before any injected node
  // is added.
  if (auto r = apply_list(sections, root->reclassify, "reclassify", apply_reclassify, mode); !r) {
    return std::move(r).error();
  }
  if (auto r = apply_list(sections, root->injections, "injection", apply_injection, mode); !r) {
    return std::move(r).error();
  }
  // Places the nodes of the last front run; without this they would be dropped with front.
  front.settle();
  return doc;
}

}  // namespace

// The document is moved in, so no copy of the base tree is made on this path.
Result<Document> merge_basic_ast_and_sidecar_yaml(Document&& base, std::string_view sidecar_yaml, bool strict,
                                                  const WarningSink& warn) {
  try {
    return merge_sidecar(std::move(base), sidecar_yaml, strict, warn);
  } catch (const std::exception& e) {
    // Only resource exhaustion gets here; the readers catch their own faults.
    return make_error("failed to merge sidecar YAML", e.what());
  }
}

Result<Document> merge_basic_ast_and_sidecar_yaml(const Document& base, std::string_view sidecar_yaml, bool strict,
                                                  const WarningSink& warn) {
  try {
    // The copy is made inside the try block because copying a large tree can throw on allocation.
    Document copy = base;
    return merge_basic_ast_and_sidecar_yaml(std::move(copy), sidecar_yaml, strict, warn);
  } catch (const std::exception& e) {
    return make_error("failed to merge sidecar YAML", e.what());
  }
}

// Lenient warnings from this overload go to the standard error sink.
Result<Document> merge_basic_ast_and_sidecar_yaml(const Document& base, std::string_view sidecar_yaml, bool strict) {
  return merge_basic_ast_and_sidecar_yaml(base, sidecar_yaml, strict, stderr_warning_sink());
}

}  // namespace velloric
