// The document tree shared by every subsystem: plain records, deep-copyable,
// with no behaviour beyond copying. Field order is the JSON member order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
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

class Node;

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

// Holds one large record on the heap so a Node stays small; copies are deep.
// A default-made or moved-from box reads as an empty record (and a mutable
// access gives it one), like a moved-from record held in place.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  explicit Boxed(T&& record) : ptr_(std::make_unique<T>(std::move(record))) {}
  explicit Boxed(const T& record) : ptr_(std::make_unique<T>(record)) {}
  Boxed(const Boxed& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  const T& get() const { return ptr_ ? *ptr_ : empty(); }
  T& get() {
    if (!ptr_) ptr_ = std::make_unique<T>();
    return *ptr_;
  }

 private:
  static const T& empty() {
    static const T kEmpty;
    return kEmpty;
  }
  std::unique_ptr<T> ptr_;
};

namespace node_detail {
// How a Node keeps each record: the small ones in place, the large ones boxed.
template <class T>
struct Stored {
  using type = Boxed<T>;
};
template <>
struct Stored<ParagraphNode> {
  using type = ParagraphNode;
};
template <>
struct Stored<BulletListNode> {
  using type = BulletListNode;
};
template <>
struct Stored<OrderedListNode> {
  using type = OrderedListNode;
};
template <class T>
using stored_t = typename Stored<std::decay_t<T>>::type;

template <class T>
const T& unbox(const T& record) {
  return record;
}
template <class T>
T& unbox(T& record) {
  return record;
}
template <class T>
const T& unbox(const Boxed<T>& box) {
  return box.get();
}
template <class T>
T& unbox(Boxed<T>& box) {
  return box.get();
}
}  // namespace node_detail

// One block of the tree. The kinds are in the order of the "type" values:
// section, paragraph, bullet_list, ordered_list, list_item, cover, figure,
// code_block, table, admonition. Records are reached through as<T>(), is<T>()
// and visit(); how they are stored is private.
class Node {
  template <class T>
  using stored_t = node_detail::stored_t<T>;
  using Variant = std::variant<stored_t<SectionNode>, ParagraphNode, BulletListNode, OrderedListNode,
                               stored_t<ListItemNode>, stored_t<CoverNode>, stored_t<FigureNode>,
                               stored_t<CodeBlockNode>, stored_t<TableNode>, stored_t<AdmonitionNode>>;

 public:
  Node() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Node>>>
  Node(T&& record)  // NOLINT(google-explicit-constructor)
      : value_(std::in_place_type<stored_t<T>>, std::forward<T>(record)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<stored_t<T>>(value_);
  }
  template <class T>
  T* as() {
    auto* stored = std::get_if<stored_t<T>>(&value_);
    return stored == nullptr ? nullptr : &node_detail::unbox(*stored);
  }
  template <class T>
  const T* as() const {
    const auto* stored = std::get_if<stored_t<T>>(&value_);
    return stored == nullptr ? nullptr : &node_detail::unbox(*stored);
  }
  // Position of the kind in the "type" order above.
  std::size_t kind() const { return value_.index(); }
  // Calls `f` with the record, whatever its kind.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit([&f](const auto& stored) -> decltype(auto) { return f(node_detail::unbox(stored)); }, value_);
  }
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&f](auto& stored) -> decltype(auto) { return f(node_detail::unbox(stored)); }, value_);
  }

 private:
  Variant value_;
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
