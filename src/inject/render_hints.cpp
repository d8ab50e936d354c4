#include "inject/render_hints.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace velloric {

namespace {

std::optional<nlohmann::json> number_to_json(const YamlValue& v) {
  const YamlScalar& s = v.scalar;
  if (v.kind == YamlKind::Int && s.int_fits) {
    constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!s.negative) {
      if (s.magnitude <= kInt64Max) return nlohmann::json(static_cast<std::int64_t>(s.magnitude));
      return nlohmann::json(s.magnitude);
    }
    if (s.magnitude <= kInt64Max) return nlohmann::json(-static_cast<std::int64_t>(s.magnitude));
    if (s.magnitude == kInt64Max + 1) return nlohmann::json(std::numeric_limits<std::int64_t>::min());
  }
  if (!std::isfinite(s.number)) return std::nullopt;
  return nlohmann::json(s.number);
}

std::optional<std::string> key_name(const YamlValue& key) {
  switch (key.kind) {
    case YamlKind::String:
      return key.text;
    case YamlKind::Bool:
      return std::string(key.scalar.bool_value ? "true" : "false");
    case YamlKind::Int:
      if (!key.scalar.int_fits) return key.text;
      return std::string(key.scalar.negative ? "-" : "") + std::to_string(key.scalar.magnitude);
    default:
      return std::nullopt;
  }
}

std::optional<nlohmann::json> convert(const YamlValue& v, std::size_t depth) {
  switch (v.kind) {
    case YamlKind::Null:
      return nlohmann::json(nullptr);
    case YamlKind::Bool:
      return nlohmann::json(v.scalar.bool_value);
    case YamlKind::Int:
    case YamlKind::Float:
      return number_to_json(v);
    case YamlKind::String:
      return nlohmann::json(v.text);
    case YamlKind::Sequence: {
      if (depth >= kMaxYamlDepth) return std::nullopt;
      nlohmann::json out = nlohmann::json::array();
      for (const auto& item : v.items) {
        auto converted = convert(*item, depth + 1);
        if (!converted) return std::nullopt;
        out.push_back(std::move(*converted));
      }
      return out;
    }
    case YamlKind::Mapping: {
      if (depth >= kMaxYamlDepth) return std::nullopt;
      nlohmann::json out = nlohmann::json::object();
      for (const auto& e : v.entries) {
        auto name = key_name(*e.key);
        if (!name || out.contains(*name)) return std::nullopt;
        auto converted = convert(*e.value, depth + 1);
        if (!converted) return std::nullopt;
        out[*name] = std::move(*converted);
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> yaml_to_json(const YamlValue& value) { return convert(value, 0); }

std::optional<RenderHints> value_to_render_hints(const YamlValue* value) {
  if (value == nullptr || value->kind == YamlKind::Null) return std::nullopt;
  auto json = yaml_to_json(*value);
  if (!json || !json->is_object()) return std::nullopt;
  RenderHints hints;
  for (auto it = json->begin(); it != json->end(); ++it) hints.emplace(it.key(), std::move(it.value()));
  return hints;
}

std::optional<RenderHints> merge_extra_hints(const YamlValue* value, std::string_view name,
                                             const std::optional<std::string>& extra) {
  RenderHints hints = value_to_render_hints(value).value_or(RenderHints{});
  if (extra) hints[std::string(name)] = *extra;
  if (hints.empty()) return std::nullopt;
  return hints;
}

}  // namespace velloric
