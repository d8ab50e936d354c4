// The SIDECAR as a typed YAML tree. Built from yaml-cpp's event stream so that
// we control what yaml-cpp leaves open: core-schema typing of plain scalars,
// duplicate keys, more than one document, nesting depth and alias expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "inject/yaml_scalar.hpp"

namespace velloric {

struct YamlValue;
// Aliases share the anchored node, so a tree is a DAG and never copied.
using YamlRef = std::shared_ptr<const YamlValue>;

struct YamlEntry {
  YamlRef key;
  YamlRef value;
};

struct YamlValue {
  YamlKind kind = YamlKind::Null;
  std::string text;                // scalars: the text as written (a string's value)
  YamlScalar scalar;               // scalars: the typed value
  std::vector<YamlRef> items;      // sequences
  std::vector<YamlEntry> entries;  // mappings, in document order, keys unique
  std::size_t line = 0;            // 1-based line where the node starts

  bool is_scalar() const { return kind != YamlKind::Sequence && kind != YamlKind::Mapping; }
  // The value of the mapping entry whose key is the string `key`, or null.
  const YamlValue* find(std::string_view key) const;
};

// Collections may nest this deep, aliases included; deeper texts are refused
// so that nothing walking the tree later can exhaust the stack.
inline constexpr std::size_t kMaxYamlDepth = 256;

// Parses one YAML document. An empty text (or one with only comments) gives a
// null value. The error's message is the YAML reader's own text.
Result<YamlRef> load_yaml_document(std::string_view text);

}  // namespace velloric
