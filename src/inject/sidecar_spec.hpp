// The SIDECAR's "injections" and "reclassify" entries as records, and the
// reader that fills them from the YAML tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "yaml/tree.hpp"

namespace velloric {

// Counts are 0-based and read as unsigned 64-bit integers.
using Count = std::uint64_t;

struct TargetSpec {
  std::string section;
  std::optional<std::string> position;
  bool prepend = false;
  std::optional<Count> before_paragraph;
  std::optional<Count> after_paragraph;
  std::optional<Count> after_list;
  std::optional<Count> after_note;
  std::optional<Count> start_block;
  std::optional<Count> end_block;
  std::optional<Count> from_block;
  std::optional<Count> to_block;
  std::optional<Count> start_node;
  std::optional<Count> end_node;
  std::optional<Count> from_node;
  std::optional<Count> to_node;
  std::optional<Count> after_block;
  std::map<std::string, yaml::Value> extra;  // keys that are no selector, in byte order
};

struct InjectionSpec {
  std::optional<std::string> id;
  std::string type;
  std::optional<std::string> level;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<std::string> src;
  std::optional<std::string> alt;
  std::optional<std::string> caption;
  std::optional<std::string> width;
  std::optional<std::string> alignment;
  std::optional<std::string> language;
  std::optional<std::string> code;
  std::optional<std::string> content;
  std::optional<std::vector<std::string>> headers;
  std::optional<std::vector<std::vector<std::string>>> rows;
  std::optional<std::string> csv;
  std::optional<std::string> data_source;
  std::optional<std::vector<std::string>> columns;
  std::optional<yaml::Value> render_hints;  // absent also when given as YAML null
  TargetSpec target;
};

struct SidecarRoot {
  std::vector<InjectionSpec> injections;
  std::vector<InjectionSpec> reclassify;
};

// Finds and reads both lists ("injections" first). The error's message is
// the reader's own text, e.g. "missing field `type`".
Result<SidecarRoot> read_sidecar_root(const yaml::Value& root);

}  // namespace velloric
