// The document tree shared by every subsystem: plain records, deep-copyable,
// with no behaviour beyond copying. Field order is the JSON member order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velloric {

using TextMap = std::map<std::string, std::string>;         // keys in byte order
using RenderHints = std::map<std::string, nlohmann::json>;  // keys in byte order

struct SourceRef {
  std::uint64_t line = 0;
};

struct Node;

struct ListItemNode {
  std::string text;
  std::vector<ListItemNode> children;  // left out of JSON when empty
  std::string node_id;
};

struct SectionNode {
  std::string number;  // as written, trailing "." kept
  std::string title;
  std::uint8_t level = 0;
  std::vector<Node> children;
  std::string node_id;
  std::optional<SourceRef> source;
  std::optional<std::string> semantic_type;
  std::optional<RenderHints> render_hints;
};

struct ParagraphNode {
  std::string text;
  std::string node_id;
};

struct BulletListNode {
  std::vector<ListItemNode> items;
  std::string node_id;
};

struct OrderedListNode {
  std::vector<ListItemNode> items;
  std::string node_id;
};

struct CoverNode {
  std::string layout;
  TextMap fields;
  std::string node_id;
};

struct FigureNode {
  std::string src;
  std::optional<std::string> alt;
  std::optional<std::string> caption;
  std::optional<std::string> width;
  std::optional<RenderHints> render_hints;
  std::string node_id;
};

struct CodeBlockNode {
  std::optional<std::string> language;
  std::string content;
  std::optional<std::string> caption;
  std::optional<RenderHints> render_hints;
  std::string node_id;
};

struct TableNode {
  std::string data_source;
  std::optional<std::string> caption;
  std::optional<std::vector<std::string>> columns;
  std::optional<RenderHints> render_hints;
  std::string node_id;
};

struct AdmonitionNode {
  std::string level;
  std::vector<Node> children;
  std::optional<RenderHints> render_hints;
  std::string node_id;
};

// One block of the tree. The variant's alternatives are in the order of the
// "type" values: section, paragraph, bullet_list, ordered_list, list_item,
// cover, figure, code_block, table, admonition.
struct Node {
  using Variant = std::variant<SectionNode, ParagraphNode, BulletListNode, OrderedListNode, ListItemNode, CoverNode,
                               FigureNode, CodeBlockNode, TableNode, AdmonitionNode>;
  Variant value;

  Node() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Node>>>
  Node(T&& record) : value(std::forward<T>(record)) {}  // NOLINT(google-explicit-constructor)

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&value);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  // Position of the kind in the "type" order above.
  std::size_t kind() const { return value.index(); }
  // Calls `f` with the record, whatever its kind.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), value);
  }
};

// The "type" tag of a node ("section", "paragraph", ...).
const char* node_type_name(const Node& node);
// Every node kind has an id; this reads it whatever the kind.
const std::string& node_id_of(const Node& node);

struct DocumentCover {
  std::string type = "cover";
  std::string title;
  std::string subtitle;     // empty when none; left out of JSON when empty
  std::string description;  // empty when none; left out of JSON when empty
  TextMap metadata;
};

struct Document {
  std::string type = "document";
  std::optional<DocumentCover> cover;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> description;
  TextMap metadata;
  std::vector<Node> children;
  std::string node_id = "doc";
};

// Builds a node id: empty parts dropped, spaces become "_", joined by "-";
// the prefix alone when no part is left.
std::string mk_node_id(std::string_view prefix, const std::vector<std::string>& parts);
std::string mk_node_id(std::string_view prefix, std::initializer_list<std::string_view> parts);

}  // namespace velloric
