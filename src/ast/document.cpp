/*
 * Reads a node's type name and id whatever its kind, and builds node ids from a prefix and parts.
 */
#include "ast/document.hpp"

namespace velloric {

const char* node_type_name(const Node& node) {
  static constexpr const char* kNames[] = {"section", "paragraph", "bullet_list", "ordered_list", "list_item",
                                           "cover",   "figure",    "code_block",  "table",        "admonition"};
  // Indexed by the variant's alternative index, so this order must match Node's alternatives.
  return kNames[node.kind()];
}

const std::string& node_id_of(const Node& node) {
  return node.visit([](const auto& record) -> const std::string& { return record.node_id; });
}

namespace {

template <class Parts>
std::string build_node_id(std::string_view prefix, const Parts& parts) {
  std::size_t size = prefix.size();
  // Reserves an upper bound: prefix "sec" with parts {"1", "", "Intro text"} reserves 17 and
  // yields "sec-1-Intro_text".
  for (const auto& part : parts) size += part.size() + 1;
  std::string id;
  id.reserve(size);
  id += prefix;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    id += '-';
    for (char c : part) id += c == ' ' ? '_' : c;
  }
  return id;
}

}  // namespace

std::string mk_node_id(std::string_view prefix, const std::vector<std::string>& parts) {
  return build_node_id(prefix, parts);
}

std::string mk_node_id(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  return build_node_id(prefix, parts);
}

}  // namespace velloric
