/*
 * Converts a parsed YAML value into nlohmann::json and from there into render hints. Scalars
 * convert directly. Collections are walked without recursion: each open collection is a frame on a
 * vector, and a finished frame is attached to its parent under its remembered key. Any part that
 * cannot convert makes the whole result absent. value_to_render_hints keeps only object results,
 * and merge_extra_hints can add one string member to them.
 */
#include "inject/render_hints.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velloric {

namespace {

using yaml::Kind;
using yaml::Value;

// Integers that fit become JSON integers. Non-negative values up to the int64 maximum are signed,
// larger ones unsigned, and negatives are signed down to the int64 minimum. Anything else uses the
// scalar's double.
std::optional<nlohmann::json> number_to_json(const Value& v) {
  const yaml::Scalar s = v.scalar();
  if (v.kind == Kind::Int && s.int_fits) {
    constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!s.negative) {
      if (s.magnitude <= kInt64Max) return nlohmann::json(static_cast<std::int64_t>(s.magnitude));
      return nlohmann::json(s.magnitude);
    }
    if (s.magnitude <= kInt64Max) return nlohmann::json(-static_cast<std::int64_t>(s.magnitude));
    // A magnitude of int64 max + 1 is exactly the int64 minimum; negating it as int64 would
    // overflow, so it is matched directly. Larger negative magnitudes fall through to the double.
    if (s.magnitude == kInt64Max + 1) return nlohmann::json(std::numeric_limits<std::int64_t>::min());
  }
  if (!std::isfinite(s.number)) return std::nullopt;
  return nlohmann::json(s.number);
}

// Integer keys use their decimal form, for example -5 becomes "-5". An integer too big to fit
// keeps its source text.
std::optional<std::string> key_name(const Value& key) {
  switch (key.kind) {
    case Kind::String:
      return key.text;
    case Kind::Bool:
      return std::string(key.scalar().bool_value ? "true" : "false");
    case Kind::Int: {
      const yaml::Scalar s = key.scalar();
      if (!s.int_fits) return key.text;
      return std::string(s.negative ? "-" : "") + std::to_string(s.magnitude);
    }
    default:
      return std::nullopt;
  }
}

std::optional<nlohmann::json> scalar_to_json(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return nlohmann::json(nullptr);
    case Kind::Bool:
      return nlohmann::json(v.scalar().bool_value);
    case Kind::Int:
    case Kind::Float:
      return number_to_json(v);
    // Strings and any other scalar kind keep their source text.
    default:
      return nlohmann::json(v.text);
  }
}

// A collection being converted: its JSON so far and the next child to visit.
struct Open {
  const Value* node;
  nlohmann::json out;
  // Index of the next item or entry to convert; when it equals the collection's size the frame is
  // finished.
  std::size_t next = 0;
  std::string name;  // the member name this collection gets in its parent mapping
};

// Adds a finished child to the open collection; false when its name repeats.
bool attach(Open& parent, std::string name, nlohmann::json child) {
  if (parent.out.is_array()) {
    parent.out.push_back(std::move(child));
    return true;
  }
  if (parent.out.contains(name)) return false;
  parent.out[name] = std::move(child);
  return true;
}

}  // namespace

// Walks with a stack of open collections, so a deep value costs heap, not
// call stack.
std::optional<nlohmann::json> yaml_to_json(const Value& value) {
  if (value.is_scalar()) return scalar_to_json(value);
  std::vector<Open> stack;
  stack.push_back(Open{&value, value.is_sequence() ? nlohmann::json::array() : nlohmann::json::object(), 0, {}});
  while (true) {
    // The reference is taken again on each pass because a push_back on stack can move every frame.
    Open& top = stack.back();
    const Value& node = *top.node;
    const std::size_t count = node.is_sequence() ? node.items.size() : node.entries.size();
    if (top.next == count) {
      nlohmann::json done = std::move(top.out);
      std::string name = std::move(top.name);
      stack.pop_back();
      if (stack.empty()) return done;
      if (!attach(stack.back(), std::move(name), std::move(done))) return std::nullopt;
      continue;
    }
    // next is advanced before a possible push, since top may no longer be valid afterwards.
    const std::size_t i = top.next++;
    std::string name;
    const Value* child = nullptr;
    if (node.is_sequence()) {
      child = &node.items[i];
    } else {
      auto key = key_name(node.entries[i].key);
      if (!key) return std::nullopt;
      name = std::move(*key);
      child = &node.entries[i].value;
    }
    if (child->is_scalar()) {
      auto converted = scalar_to_json(*child);
      if (!converted || !attach(top, std::move(name), std::move(*converted))) return std::nullopt;
      continue;
    }
    // The depth count includes the root frame.
    if (stack.size() >= yaml::kMaxDepth) return std::nullopt;
    stack.push_back(
        Open{child, child->is_sequence() ? nlohmann::json::array() : nlohmann::json::object(), 0, std::move(name)});
  }
}

// A scalar or sequence converts to a non-object and yields absent, as does any conversion failure.
std::optional<RenderHints> value_to_render_hints(const Value* value) {
  if (value == nullptr || value->kind == Kind::Null) return std::nullopt;
  auto json = yaml_to_json(*value);
  if (!json || !json->is_object()) return std::nullopt;
  RenderHints hints;
  for (auto it = json->begin(); it != json->end(); ++it) hints.emplace(it.key(), std::move(it.value()));
  return hints;
}

std::optional<RenderHints> merge_extra_hints(const Value* value, std::string_view name,
                                             const std::optional<std::string>& extra) {
  // Missing or unconvertible hints count as empty. For example, a null value with extra "wide"
  // under name "width" gives {"width": "wide"}, and the extra member replaces one already present.
  RenderHints hints = value_to_render_hints(value).value_or(RenderHints{});
  if (extra) hints[std::string(name)] = *extra;
  if (hints.empty()) return std::nullopt;
  return hints;
}

}  // namespace velloric
