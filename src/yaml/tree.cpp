/*
 * Builds the ordered Value tree from libyaml's event stream and supplies the mapping helpers, tree
 * equality and the error texts of parse. parse checks the UTF-8 first, then feeds each event from
 * a Parser into a TreeBuilder. It stops at the first libyaml error or the first event the builder
 * refuses. TreeBuilder keeps a stack of open collections whose children wait in per-depth buffers
 * until the end event. complete then takes each finished node: it registers anchors, adds to the
 * parent's expansion totals and checks mapping keys for repeats. Aliases become copies of the
 * stored anchored node once depth and expansion limits allow.
 */
#include "yaml/tree.hpp"

#include <yaml.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/text.hpp"

namespace velloric::yaml {

Value Value::string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

Value Value::integer(std::string digits) {
  Value v;
  v.kind = Kind::Int;
  v.text = std::move(digits);
  return v;
}

Value Value::sequence(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Sequence;
  v.style = Style::Block;
  v.items = std::move(items);
  return v;
}

Value Value::mapping() {
  Value v;
  v.kind = Kind::Mapping;
  v.style = Style::Block;
  return v;
}

// Nothing typed is stored on the node: every call resolves the text again, by its tag when it has
// one.
Scalar Value::scalar() const {
  switch (kind) {
    case Kind::Null:
    case Kind::Bool:
    case Kind::Int:
    case Kind::Float: {
      if (tag.empty()) return resolve_plain_scalar(text);
      // The reader only gives these kinds to texts that fit their tag.
      if (auto typed = resolve_tagged_scalar(tag, text)) return *typed;
      // When the tag does not fit the text, the plain reading stands in rather than an empty
      // result.
      return resolve_plain_scalar(text);
    }
    default:
      return Scalar{};
  }
}

const Value* Value::find(std::string_view key) const {
  // Only keys of kind String match, so a key read as the int 1 is not found with "1". The first
  // match wins.
  for (const auto& e : entries)
    if (e.key.kind == Kind::String && e.key.text == key) return &e.value;
  return nullptr;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->find(key)); }

void Value::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // A key made here comes from Value::string: no tag, Plain style, line and column 0.
  entries.push_back(Entry{string(std::string(key)), std::move(value)});
}

bool Value::swap_remove(std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Value& k = entries[i].key;
    if (k.kind == Kind::String && k.text == key) {
      // Moving the last entry into the gap makes removal constant time but changes entry order;
      // removing the last entry just pops it.
      if (i + 1 != entries.size()) entries[i] = std::move(entries.back());
      entries.pop_back();
      return true;
    }
  }
  return false;
}

namespace {

bool same_node(const Value& a, const Value& b) {
  // Checking child counts here lets operator== pair the children of x and y by index without
  // running past either.
  return a.kind == b.kind && a.tag == b.tag && a.text == b.text && a.items.size() == b.items.size() &&
         a.entries.size() == b.entries.size();
}

}  // namespace

// Compared with a stack of pairs still to look at, so that the depth of a
// tree never becomes the depth of the call stack.
bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!same_node(*x, *y)) return false;
    for (std::size_t i = 0; i < x->items.size(); ++i) pending.emplace_back(&x->items[i], &y->items[i]);
    for (std::size_t i = 0; i < x->entries.size(); ++i) {
      pending.emplace_back(&x->entries[i].key, &y->entries[i].key);
      pending.emplace_back(&x->entries[i].value, &y->entries[i].value);
    }
  }
  return true;
}

bool operator==(const Entry& a, const Entry& b) { return a.key == b.key && a.value == b.value; }

namespace {

std::string at(std::size_t line, std::size_t column, const std::string& message) {
  return "error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

std::string at(const yaml_mark_t& mark, const std::string& message) {
  return at(mark.line + 1, mark.column + 1, message);
}

// libyaml's reader reports a byte offset; count lines and characters to it.
yaml_mark_t mark_of_offset(std::string_view text, std::size_t offset) {
  yaml_mark_t mark{};
  std::size_t pos = 0;
  // An offset past the end gives the mark of the text's end. Each decode_utf8 call adds one
  // column, so columns count characters, not bytes; a line feed resets the column.
  while (pos < text.size() && pos < offset) {
    if (text[pos] == '\n') {
      ++mark.line;
      mark.column = 0;
      ++pos;
      continue;
    }
    decode_utf8(text, pos);
    ++mark.column;
  }
  return mark;
}

// The syntax error libyaml stopped at. When a construct runs into the end of
// the text (an unterminated quote or bracket) or a line ends before a key's
// ":", libyaml stops past the mistake; the place where that construct
// started is where to look, so that place leads the message.
std::string syntax_error(const yaml_parser_t& parser, std::string_view text) {
  const std::string problem = parser.problem != nullptr ? parser.problem : "invalid YAML";
  switch (parser.error) {
    case YAML_MEMORY_ERROR:
      return "out of memory while reading YAML";
    case YAML_READER_ERROR:
      // Reader errors carry only a byte offset, so the line and column are counted here.
      return at(mark_of_offset(text, parser.problem_offset), problem);
    default:
      break;
  }
  if (parser.context == nullptr) return at(parser.problem_mark, problem);
  const std::string context = parser.context;
  const yaml_mark_t end = mark_of_offset(text, text.size());
  // A problem mark at the end of the text means libyaml ran out of text, as in `a: "abc` with no
  // closing quote. The error is then reported where the quote opened.
  const bool at_end = parser.problem_mark.line == end.line && parser.problem_mark.column == end.column;
  if (at_end || problem == "could not find expected ':'") return at(parser.context_mark, problem + " " + context);
  // Otherwise both places are given: where libyaml stopped and where the enclosing construct
  // began.
  return at(parser.problem_mark, problem + " " + context + " that starts at line " +
                                     std::to_string(parser.context_mark.line + 1) + ", column " +
                                     std::to_string(parser.context_mark.column + 1));
}

// Equal for keys that YAML treats as the same node; collections are never
// equal (they are not checked).
bool same_key(const Value& a, const Value& b) {
  // Keys of different kinds never match, so the string "1" and the int 1 are distinct keys.
  if (a.kind != b.kind || !a.is_scalar()) return false;
  switch (a.kind) {
    case Kind::Null:
      // Every null spelling ("~", "null", empty) is the same key.
      return true;
    case Kind::Bool:
      return a.scalar().bool_value == b.scalar().bool_value;
    case Kind::Int: {
      Scalar x = a.scalar();
      Scalar y = b.scalar();
      // Ints that fit compare by sign and magnitude, so "0x10" and "16" collide, as do "-0" and
      // "0". Larger ints and floats compare by written text, so "1.0" and "1.00" are different
      // keys.
      if (x.int_fits && y.int_fits) return x.negative == y.negative && x.magnitude == y.magnitude;
      return a.text == b.text;
    }
    default:
      return a.text == b.text;
  }
}

// A text that is equal for keys that `same_key` finds equal; empty for
// collections.
std::string key_identity(const Value& key) {
  // The prefix letter keeps kinds apart, and ints use the same magnitude as same_key: "0x10" and
  // "16" both give "i16".
  switch (key.kind) {
    case Kind::Null:
      return "n";
    case Kind::Bool:
      return key.scalar().bool_value ? "b1" : "b0";
    case Kind::Int: {
      Scalar s = key.scalar();
      if (s.int_fits) return std::string(s.negative ? "i-" : "i") + std::to_string(s.magnitude);
      return "I" + key.text;
    }
    case Kind::Float:
      return "f" + key.text;
    case Kind::String:
      return "s" + key.text;
    default:
      return {};
  }
}

std::string describe_key(const Value& key) {
  if (key.kind == Kind::String) return "\"" + key.text + "\"";
  if (key.kind == Kind::Null) return "null";
  if (!key.is_scalar()) return "of a collection";
  return key.text;
}

std::string tag_of(const yaml_char_t* tag) { return tag != nullptr ? reinterpret_cast<const char*>(tag) : ""; }

// Nodes and bytes that a node holds, and the collections on its deepest path:
// what an alias to it adds to the tree.
struct Expansion {
  std::uint64_t nodes = 0;
  std::uint64_t bytes = 0;
  std::size_t depth = 0;
};

// Mappings this long look up repeated keys in a hash set instead of a scan.
constexpr std::size_t kKeyIndexFrom = 16;

class TreeBuilder {
 public:
  // The limits grow with the text. A 1,048,576-byte text allows 100,000 + 65,536 = 165,536 copied
  // nodes and 16 MiB + 1 MiB of copied scalar bytes.
  explicit TreeBuilder(std::size_t text_size)
      : max_alias_nodes_(100'000 + static_cast<std::uint64_t>(text_size) / 16),
        max_alias_bytes_((std::uint64_t{16} << 20) + static_cast<std::uint64_t>(text_size)) {}

  const std::string& error() const { return error_; }
  Value take_root() { return std::move(root_); }

  // False (with error() set) when the event makes the document unacceptable.
  bool on_event(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        // Counting document starts refuses a second document as soon as it begins.
        if (++documents_ > 1) return fail(at(event.start_mark, "more than one YAML document"));
        return true;
      case YAML_ALIAS_EVENT:
        return on_alias(event);
      case YAML_SCALAR_EVENT:
        return on_scalar(event);
      case YAML_SEQUENCE_START_EVENT:
        return open(Kind::Sequence, event.data.sequence_start.tag, event.data.sequence_start.anchor,
                    event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE, event.start_mark);
      case YAML_MAPPING_START_EVENT:
        return open(Kind::Mapping, event.data.mapping_start.tag, event.data.mapping_start.anchor,
                    event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE, event.start_mark);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        return close();
      default:
        return true;
    }
  }

 private:
  // One open collection: its node without children, the anchor to register when it closes, the
  // sizes gathered so far, and in a mapping the key waiting for its value.
  struct Frame {
    Value node;
    std::string anchor;
    Expansion expansion;
    bool has_key = false;
    Value key;
    // Made only once a mapping reaches kKeyIndexFrom entries.
    std::unique_ptr<std::unordered_set<std::string>> key_index;
  };

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::string too_deep(const yaml_mark_t& mark) const {
    return at(mark, "collections nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  static void place(Value& node, const yaml_mark_t& mark) {
    node.line = static_cast<std::uint32_t>(mark.line + 1);
    node.column = static_cast<std::uint32_t>(mark.column + 1);
  }

  bool on_scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    Value node;
    node.text.assign(reinterpret_cast<const char*>(s.value), s.length);
    node.tag = tag_of(s.tag);
    switch (s.style) {
      case YAML_SINGLE_QUOTED_SCALAR_STYLE:
        node.style = Style::SingleQuoted;
        break;
      case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
        node.style = Style::DoubleQuoted;
        break;
      case YAML_LITERAL_SCALAR_STYLE:
        node.style = Style::Literal;
        break;
      case YAML_FOLDED_SCALAR_STYLE:
        node.style = Style::Folded;
        break;
      default:
        node.style = Style::Plain;
        break;
    }
    if (node.tag.empty()) {
      // Only plain scalars are typed; quoted and block scalars are strings.
      node.kind = node.style == Style::Plain ? resolve_plain_scalar(node.text).kind : Kind::String;
    } else {
      auto typed = resolve_tagged_scalar(node.tag, node.text);
      // A core tag whose text does not fit, such as `!!int abc`, refuses the document.
      if (!typed) return fail(at(event.start_mark, "invalid value for tag " + node.tag + ": " + node.text));
      node.kind = typed->kind;
    }
    place(node, event.start_mark);
    // A scalar counts as one node with its text's bytes and adds no collection depth.
    const Expansion expansion{1, node.text.size(), 0};
    return complete(std::move(node), tag_of(s.anchor), expansion, event.start_mark);
  }

  bool on_alias(const yaml_event_t& event) {
    const std::string name = tag_of(event.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) {
      // An anchor is registered only when its node completes. A name missing from anchors_ but
      // held by an open frame therefore means the alias sits inside its own anchored node.
      for (const auto& frame : stack_) {
        if (frame.anchor == name) return fail(at(event.start_mark, "alias refers to a node that contains it"));
      }
      return fail(at(event.start_mark, "alias *" + name + " refers to no anchor"));
    }
    const Expansion& expansion = it->second.second;
    // The copy's collections stack on top of those open now, so both count against kMaxDepth.
    if (stack_.size() + expansion.depth > kMaxDepth) return fail(too_deep(event.start_mark));
    // Totals sum over every alias used. An anchored node's expansion already includes aliases
    // copied into it. Chains of anchors that each alias the previous one several times are
    // therefore counted at their full expanded size and stopped early.
    alias_nodes_ += expansion.nodes;
    alias_bytes_ += expansion.bytes;
    if (alias_nodes_ > max_alias_nodes_ || alias_bytes_ > max_alias_bytes_) {
      return fail(at(event.start_mark, "aliases expand the document beyond its size limit"));
    }
    // The stored node is copied so that later aliases to the same anchor still find it.
    Value copy = it->second.first;
    // The empty anchor keeps the copy from being registered again.
    return complete(std::move(copy), {}, expansion, event.start_mark);
  }

  bool open(Kind kind, const yaml_char_t* tag, const yaml_char_t* anchor, bool flow, const yaml_mark_t& mark) {
    if (stack_.size() + 1 > kMaxDepth) return fail(too_deep(mark));
    Frame frame;
    frame.node.kind = kind;
    frame.node.style = flow ? Style::Flow : Style::Block;
    frame.node.tag = tag_of(tag);
    place(frame.node, mark);
    frame.anchor = tag_of(anchor);
    frame.expansion = Expansion{1, 0, 1};
    stack_.push_back(std::move(frame));
    // The per-depth buffers only grow. A buffer left from an earlier collection at this depth is
    // cleared, keeping its capacity.
    if (items_.size() < stack_.size()) {
      items_.resize(stack_.size());
      entries_.resize(stack_.size());
    }
    items_[stack_.size() - 1].clear();
    entries_[stack_.size() - 1].clear();
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    // Read before the pop, while stack_.size() - 1 is still this frame's depth.
    auto& items = items_[stack_.size() - 1];
    auto& entries = entries_[stack_.size() - 1];
    frame.node.items.reserve(items.size());
    for (auto& item : items) frame.node.items.push_back(std::move(item));
    frame.node.entries.reserve(entries.size());
    for (auto& entry : entries) frame.node.entries.push_back(std::move(entry));
    items.clear();
    entries.clear();
    stack_.pop_back();
    // Turns the node's 1-based position back into a 0-based mark for any error complete reports.
    yaml_mark_t mark{};
    mark.line = frame.node.line - 1;
    mark.column = frame.node.column - 1;
    return complete(std::move(frame.node), frame.anchor, frame.expansion, mark);
  }

  bool is_repeated_key(Frame& frame, const std::vector<Entry>& entries, const Value& key) {
    if (!key.is_scalar()) return false;
    // Small mappings are scanned. The index is filled from the existing keys the first time a key
    // arrives at kKeyIndexFrom or more entries. From then on each checked key is inserted, and a
    // failed insert means a repeat.
    if (entries.size() < kKeyIndexFrom) {
      for (const auto& e : entries)
        if (same_key(e.key, key)) return true;
      return false;
    }
    if (!frame.key_index) {
      frame.key_index = std::make_unique<std::unordered_set<std::string>>();
      for (const auto& e : entries)
        if (e.key.is_scalar()) frame.key_index->insert(key_identity(e.key));
    }
    return !frame.key_index->insert(key_identity(key)).second;
  }

  bool complete(Value node, const std::string& anchor, const Expansion& expansion, const yaml_mark_t& mark) {
    // The anchor stores a copy taken before the node moves on; a later anchor of the same name
    // replaces it.
    if (!anchor.empty()) anchors_[anchor] = {node, expansion};
    if (stack_.empty()) {
      root_ = std::move(node);
      return true;
    }
    Frame& parent = stack_.back();
    parent.expansion.nodes += expansion.nodes;
    parent.expansion.bytes += expansion.bytes;
    // A parent's depth is one more than its deepest child.
    if (expansion.depth + 1 > parent.expansion.depth) parent.expansion.depth = expansion.depth + 1;
    if (parent.node.kind == Kind::Sequence) {
      items_[stack_.size() - 1].push_back(std::move(node));
      return true;
    }
    // Mapping children alternate: one completion is held as the key, the next pairs with it into
    // an entry. The key is checked for repeats as soon as it completes, before its value is read.
    if (!parent.has_key) {
      if (is_repeated_key(parent, entries_[stack_.size() - 1], node))
        return fail(at(mark, "duplicate mapping key " + describe_key(node)));
      parent.key = std::move(node);
      parent.has_key = true;
      return true;
    }
    entries_[stack_.size() - 1].push_back(Entry{std::move(parent.key), std::move(node)});
    parent.key = Value{};
    parent.has_key = false;
    return true;
  }

  std::vector<Frame> stack_;
  // Children of the open collection at each depth. Kept between collections
  // so that their capacity is reused: each finished collection then takes
  // one exact allocation instead of growing its own vector step by step.
  std::vector<std::vector<Value>> items_;
  std::vector<std::vector<Entry>> entries_;
  // Anchor name to a copy of the anchored node and that node's expansion.
  std::unordered_map<std::string, std::pair<Value, Expansion>> anchors_;
  Value root_;
  std::string error_;
  int documents_ = 0;
  // Running totals over all aliases, checked against the two max_ limits.
  std::uint64_t alias_nodes_ = 0;
  std::uint64_t alias_bytes_ = 0;
  std::uint64_t max_alias_nodes_;
  std::uint64_t max_alias_bytes_;
};

// Owns a libyaml parser for one parse.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    // ok_ lets the destructor delete only a parser that was set up.
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (!ok_) return;
    // libyaml asserts on a null input even when it is empty (a default string_view).
    static const unsigned char kNoText[1] = {0};
    const unsigned char* input = text.empty() ? kNoText : reinterpret_cast<const unsigned char*>(text.data());
    yaml_parser_set_input_string(&parser_, input, text.size());
    // The text is checked UTF-8; never let a leading byte order mark pick UTF-16.
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  // Not copyable, so yaml_parser_delete runs once per parser.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ok() const { return ok_; }
  yaml_parser_t& get() { return parser_; }

 private:
  yaml_parser_t parser_{};
  bool ok_ = false;
};

class Event {
 public:
  Event() = default;
  // The loop in parse makes a new Event each step, so libyaml's allocations for it are freed at
  // the end of that iteration.
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t* get() { return &event_; }

 private:
  yaml_event_t event_{};
};

}  // namespace

Result<Value> parse(std::string_view text) {
  // The whole text is checked before libyaml sees it, which the UTF-8 encoding setting in Parser
  // relies on.
  if (!is_valid_utf8(text)) return make_error("the text is not valid UTF-8");
  Parser parser(text);
  if (!parser.ok()) return make_error("out of memory while reading YAML");
  TreeBuilder builder(text.size());
  for (;;) {
    Event event;
    // A zero return means libyaml failed, and its parser fields describe the error.
    if (yaml_parser_parse(&parser.get(), event.get()) == 0) return make_error(syntax_error(parser.get(), text));
    if (!builder.on_event(*event.get())) return make_error(builder.error());
    if (event.get()->type == YAML_STREAM_END_EVENT) break;
  }
  // With no node in the text, root_ is still the default Value, of kind Null.
  return builder.take_root();
}

}  // namespace velloric::yaml
