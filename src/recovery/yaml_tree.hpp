// An ordered YAML value tree that keeps mapping key order and the kind of
// every scalar, read with yaml-cpp and written back with yaml-cpp's emitter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "inject/yaml_scalar.hpp"

namespace velloric::yaml {

struct Entry;

struct Value {
  using Kind = YamlKind;

  Kind kind = Kind::Null;
  std::string text;            // a scalar's text: the string itself, or a number or boolean as written
  std::string tag;             // an explicit tag outside the core schema; empty when none
  std::vector<Value> items;    // Sequence
  std::vector<Entry> entries;  // Mapping, in document order

  static Value null() { return Value{}; }
  static Value string(std::string s);
  static Value integer(std::string digits);
  static Value sequence(std::vector<Value> items = {});
  static Value mapping();

  bool is_mapping() const { return kind == Kind::Mapping; }
  bool is_sequence() const { return kind == Kind::Sequence; }

  // Mapping helpers for text keys. `find` returns nullptr when absent.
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

bool operator==(const Value& a, const Value& b);
bool operator==(const Entry& a, const Entry& b);

// Parses one YAML document (an empty text is null). Refuses repeated keys,
// several documents and trees that grow past a fixed size. The error message
// is the reader's own text.
Result<Value> parse(std::string_view text);

// Writes the tree in block style: strings that would read as another kind
// are single-quoted, strings with line breaks or control characters
// double-quoted, so that `parse` gives the same tree back.
Result<std::string> emit(const Value& root);

// True when `text` written as a plain scalar would not read back as that text.
bool plain_reads_as_other_kind(std::string_view text);

}  // namespace velloric::yaml
