// The SIDECAR injections a recovery makes, and their YAML text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.hpp"

namespace velloric::recovery {

// "section", then "position": "start" (no after_block) or "after_block": n.
struct TableTarget {
  std::string section;
  std::optional<std::size_t> after_block;
  bool operator==(const TableTarget&) const = default;
};

struct TableEntry {
  std::vector<std::string> columns;
  std::string data_source;
  TableTarget target;
  bool operator==(const TableEntry&) const = default;
};

struct FigureEntry {
  std::string src;
  std::string alt;
  TableTarget target;
  bool operator==(const FigureEntry&) const = default;
};

struct CodeEntry {
  std::string content;
  std::optional<std::string> language;
  TableTarget target;
  bool operator==(const CodeEntry&) const = default;
};

// A paragraph that TEXTv1.2 cannot hold as written (it would read as a
// heading or list item, or is too long for a line without a word break).
struct ParagraphEntry {
  std::string text;
  TableTarget target;
  bool operator==(const ParagraphEntry&) const = default;
};

using SidecarInjection = std::variant<TableEntry, FigureEntry, CodeEntry, ParagraphEntry>;

// One YAML document whose root holds "injections" with the entries in order.
Result<std::string> write_recovered_sidecar(const std::vector<SidecarInjection>& injections);

}  // namespace velloric::recovery
