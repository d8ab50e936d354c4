// Render hints of injected nodes, made from an entry's "render_hints" value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "yaml/tree.hpp"

namespace velloric {

// YAML to JSON by the usual correspondence. Gives nothing for a value JSON
// cannot hold: a non-finite number, a key that is a collection or null, two
// keys that become the same JSON name, or nesting beyond yaml::kMaxDepth.
// Integer and boolean keys become their decimal / "true" / "false" names.
std::optional<nlohmann::json> yaml_to_json(const yaml::Value& value);

// The members of `value` when it converts to a JSON object; absent otherwise
// (also when `value` is null).
std::optional<RenderHints> value_to_render_hints(const yaml::Value* value);

// value_to_render_hints plus member `name` = `extra` when `extra` is present
// (replacing a member of that name); absent when the result is empty.
std::optional<RenderHints> merge_extra_hints(const yaml::Value* value, std::string_view name,
                                             const std::optional<std::string>& extra);

}  // namespace velloric
