/*
 * Turns a YAML text into a shared, typed tree by handling yaml-cpp's parse events itself instead
 * of using its node API. load_yaml_document checks UTF-8, feeds the text through MemoryBuffer, and
 * lets TreeBuilder receive the events. TreeBuilder keeps a stack of open collections and attaches
 * each finished node to the top frame. It enforces one document, the nesting limit, unique scalar
 * mapping keys and a cap on how far aliases may expand the tree. Any breach throws LoadFailure,
 * which is caught and returned as an error.
 */
#include "inject/yaml_tree.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <exception>
#include <istream>
#include <map>
#include <streambuf>
#include <unordered_set>

#include "common/text.hpp"

namespace velloric {

const YamlValue* YamlValue::find(std::string_view key) const {
  for (const auto& e : entries) {
    if (e.key->kind == YamlKind::String && e.key->text == key) return e.value.get();
  }
  return nullptr;
}

namespace {

// Lets yaml-cpp read the caller's text without copying it.
class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(std::string_view text) {
    char* p = const_cast<char*>(text.data());  // read-only: the get area is never written
    setg(p, p, p + text.size());
  }
};

struct LoadFailure {
  std::string message;
};

std::string at(const YAML::Mark& mark, const std::string& message) {
  if (mark.is_null()) return message;
  return "error at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": " +
         message;
}

// Equal for keys that YAML treats as the same node; empty for collections,
// which are not checked.
std::string key_identity(const YamlValue& key) {
  // A fitting integer is keyed by its sign and numeric magnitude, so different spellings that
  // resolve to the same value collide. Floats and oversized integers are keyed by their written
  // text only.
  switch (key.kind) {
    case YamlKind::Null:
      return "n";
    case YamlKind::Bool:
      return key.scalar.bool_value ? "b1" : "b0";
    case YamlKind::Int:
      if (key.scalar.int_fits)
        return std::string(key.scalar.negative ? "i-" : "i") + std::to_string(key.scalar.magnitude);
      return "I" + key.text;
    case YamlKind::Float:
      return "f" + key.text;
    case YamlKind::String:
      return "s" + key.text;
    default:
      return {};
  }
}

std::string describe_key(const YamlValue& key) {
  if (key.kind == YamlKind::String) return "\"" + key.text + "\"";
  if (key.kind == YamlKind::Null) return "null";
  if (!key.is_scalar()) return "of a collection";
  return key.text;
}

// Nodes and bytes that the tree would hold with every alias copied out.
struct Expansion {
  std::uint64_t nodes = 0;
  std::uint64_t bytes = 0;
  std::size_t depth = 0;  // collections on the deepest path
};

class TreeBuilder : public YAML::EventHandler {
 public:
  // Both caps grow with the input's size; a 1000-byte text allows 2,001,000 nodes and 67,108,864 +
  // 2000 = 67,110,864 bytes.
  explicit TreeBuilder(std::size_t text_size)
      : max_nodes_(2'000'000 + static_cast<std::uint64_t>(text_size)),
        max_bytes_((std::uint64_t{64} << 20) + 2 * static_cast<std::uint64_t>(text_size)) {}

  YamlRef root() const { return root_; }

  void OnDocumentStart(const YAML::Mark& mark) override {
    // A second document is rejected as soon as it starts, before any of its nodes are built.
    if (++documents_ > 1) throw LoadFailure{at(mark, "more than one YAML document")};
  }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto node = std::make_shared<YamlValue>();
    node->kind = YamlKind::Null;
    node->scalar.kind = YamlKind::Null;
    node->line = mark.line + 1;
    complete(std::move(node), anchor, Expansion{1, 0, 0}, mark);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    // Anchors are registered only in complete, so an anchor on a collection that is still open is
    // not yet in the map.
    if (it == anchors_.end()) throw LoadFailure{at(mark, "alias refers to a node that contains it")};
    // The alias adds the stored subtree's full depth at this point, so the depth limit holds as if
    // the alias were copied out.
    if (stack_.size() + it->second.second.depth > kMaxYamlDepth) throw too_deep(mark);
    // The anchored node is reused rather than copied, but its stored Expansion is added again, so
    // the size caps count every alias as a full copy.
    complete(it->second.first, YAML::NullAnchor, it->second.second, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    std::optional<YamlScalar> scalar;
    // A "?" tag marks an untagged plain scalar, which gets core-schema typing; any explicit tag
    // must accept the value or loading fails.
    if (tag == "?") {
      scalar = resolve_plain_scalar(value);
    } else {
      scalar = resolve_tagged_scalar(tag, value);
      if (!scalar) throw LoadFailure{at(mark, "invalid value for tag " + tag + ": " + value)};
    }
    auto node = std::make_shared<YamlValue>();
    node->kind = scalar->kind;
    node->scalar = *scalar;
    node->text = value;
    node->line = mark.line + 1;
    complete(std::move(node), anchor, Expansion{1, value.size(), 0}, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(YamlKind::Sequence, mark, anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(YamlKind::Mapping, mark, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    std::shared_ptr<YamlValue> node;
    YAML::anchor_t anchor;
    YAML::Mark mark;
    Expansion expansion;
    YamlRef pending_key;
    std::unordered_set<std::string> keys;
  };

  LoadFailure too_deep(const YAML::Mark& mark) const {
    return LoadFailure{at(mark, "collections nested deeper than " + std::to_string(kMaxYamlDepth) + " levels")};
  }

  void open(YamlKind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
    // Adding this collection must not make the open stack exceed kMaxYamlDepth.
    if (stack_.size() + 1 > kMaxYamlDepth) throw too_deep(mark);
    auto node = std::make_shared<YamlValue>();
    node->kind = kind;
    node->line = mark.line + 1;
    stack_.push_back(Frame{std::move(node), anchor, mark, Expansion{1, 0, 1}, nullptr, {}});
  }

  void close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    complete(std::move(frame.node), frame.anchor, frame.expansion, frame.mark);
  }

  void complete(YamlRef node, YAML::anchor_t anchor, const Expansion& expansion, const YAML::Mark& mark) {
    total_nodes_ += expansion.nodes;
    total_bytes_ += expansion.bytes;
    if (total_nodes_ > max_nodes_ || total_bytes_ > max_bytes_) {
      throw LoadFailure{at(mark, "aliases expand the document beyond its size limit")};
    }
    if (anchor != YAML::NullAnchor) anchors_[anchor] = {node, expansion};
    if (stack_.empty()) {
      root_ = std::move(node);
      return;
    }
    Frame& parent = stack_.back();
    parent.expansion.nodes += expansion.nodes;
    parent.expansion.bytes += expansion.bytes;
    // The parent's depth becomes one more than its deepest child, so a leaf collection has depth
    // 1.
    if (expansion.depth + 1 > parent.expansion.depth) parent.expansion.depth = expansion.depth + 1;
    // Only the open frame is mutable; completed nodes are shared read-only.
    auto& target = *parent.node;
    if (target.kind == YamlKind::Sequence) {
      target.items.push_back(std::move(node));
      return;
    }
    // Mapping children arrive as key, value, key, value; a null pending_key means this node is a
    // key. Keys that are collections have an empty identity and are not checked for duplicates.
    if (!parent.pending_key) {
      std::string identity = key_identity(*node);
      if (!identity.empty() && !parent.keys.insert(std::move(identity)).second) {
        throw LoadFailure{at(mark, "duplicate mapping key " + describe_key(*node))};
      }
      parent.pending_key = std::move(node);
      return;
    }
    target.entries.push_back(YamlEntry{std::move(parent.pending_key), std::move(node)});
    parent.pending_key = nullptr;
  }

  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, std::pair<YamlRef, Expansion>> anchors_;
  YamlRef root_;
  int documents_ = 0;
  std::uint64_t total_nodes_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t max_nodes_;
  std::uint64_t max_bytes_;
};

YamlRef null_value() {
  auto node = std::make_shared<YamlValue>();
  node->scalar.kind = YamlKind::Null;
  return node;
}

}  // namespace

Result<YamlRef> load_yaml_document(std::string_view text) {
  if (!is_valid_utf8(text)) return make_error("the text is not valid UTF-8");
  TreeBuilder builder(text.size());
  try {
    MemoryBuffer buffer(text);
    std::istream in(&buffer);
    YAML::Parser parser(in);
    // The second call only matters when a first document existed; if another follows,
    // OnDocumentStart throws.
    if (parser.HandleNextDocument(builder)) parser.HandleNextDocument(builder);
  } catch (const LoadFailure& failure) {
    return make_error(failure.message);
  } catch (const YAML::Exception& e) {
    return make_error(at(e.mark, e.msg));
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  YamlRef root = builder.root();
  // A text with no document never completes a root, so the caller gets a null value instead of a
  // null pointer.
  return root ? root : null_value();
}

}  // namespace velloric
