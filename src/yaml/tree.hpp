// The one YAML layer of the system: an ordered value tree read with libyaml's
// event parser and written with libyaml's emitter. Every node keeps its tag,
// its style and where it starts; scalars are typed by the YAML 1.2 core
// schema. Reading refuses what a SIDECAR must not hold (a second document,
// repeated keys, text that is not UTF-8) and bounds nesting depth and alias
// expansion, so code that walks a tree can rely on those bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "yaml/scalar.hpp"

namespace velloric::yaml {

// How a node was written. Scalars: one of the five scalar styles; sequences
// and mappings: Block or Flow. Nodes made in code are Plain / Block.
enum class Style : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Block, Flow };

inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Collections may nest this deep, aliases included; deeper texts are refused
// so that nothing walking the tree later can exhaust the stack.
inline constexpr std::size_t kMaxDepth = 256;

struct Entry;

struct Value {
  using Kind = yaml::Kind;

  Kind kind = Kind::Null;
  Style style = Style::Plain;
  // The tag as resolved by the reader ("tag:yaml.org,2002:str", "!custom",
  // "!" for the non-specific tag); empty when the node has none.
  std::string tag;
  // Scalars: the text (a string's value; a number, boolean or null as written).
  std::string text;
  std::vector<Value> items;    // Sequence
  std::vector<Entry> entries;  // Mapping, in document order, keys unique
  // 1-based line and column where the node starts; 0 for nodes made in code.
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  // Declared here, defined once Entry is complete (clang instantiates the
  // members of std::vector<Entry> at this class's end otherwise).
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value null();
  static Value string(std::string s);
  static Value integer(std::string digits);
  static Value sequence(std::vector<Value> items = {});
  static Value mapping();

  bool is_scalar() const { return kind != Kind::Sequence && kind != Kind::Mapping; }
  bool is_mapping() const { return kind == Kind::Mapping; }
  bool is_sequence() const { return kind == Kind::Sequence; }
  // The typed value of a scalar (kind String for collections).
  Scalar scalar() const;

  // Mapping helpers for string keys (whatever their tag). `find` returns
  // nullptr when absent.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  // An existing key keeps its place and takes the new value; a new key goes last.
  void set(std::string_view key, Value value);
  // Removes the key by moving the last entry into its place; false when absent.
  bool swap_remove(std::string_view key);
};

struct Entry {
  Value key;
  Value value;
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;
inline Value Value::null() { return Value{}; }

// Same kind, tag, text and children; styles and positions are not compared.
bool operator==(const Value& a, const Value& b);
bool operator==(const Entry& a, const Entry& b);

// Parses one YAML document; an empty text (or one with only comments) gives
// null. Aliases are resolved into copies of their anchored node. Errors read
// "error at line L, column C: " and the problem, libyaml's own text for
// syntax errors.
Result<Value> parse(std::string_view text);

// Writes the tree as one block-style document ending in a line feed, in
// libyaml's layout (two-space indentation, sequences in a mapping not
// indented): empty collections in flow style, strings that would read as
// another kind single-quoted, strings with line breaks or other control
// characters double-quoted, tags as kept, so that `parse` gives the same tree
// back. Anchors are not written; aliased nodes are written out in full.
Result<std::string> emit(const Value& root);

// True when `text` written as a plain scalar would not read back as that
// text, by the core schema or by older YAML readers (yes/no, 0b1, 1_000...).
bool plain_reads_as_other_kind(std::string_view text);

}  // namespace velloric::yaml
