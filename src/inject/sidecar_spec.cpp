#include "inject/sidecar_spec.hpp"

#include <cstdio>

#include "common/text.hpp"

namespace velloric {

namespace {

// Reading stops at the first fault; it travels as an exception inside this
// file only and becomes an Error at read_sidecar_root.
struct ReadFailure {
  std::string message;
};

constexpr std::size_t kShownTextLimit = 80;

// What was found, in the words of the reader's messages.
std::string describe(const YamlValue& v) {
  switch (v.kind) {
    case YamlKind::Null:
      return "unit value";
    case YamlKind::Bool:
      return std::string("boolean `") + (v.scalar.bool_value ? "true" : "false") + "`";
    case YamlKind::Int:
      if (v.scalar.int_fits) {
        return std::string("integer `") + (v.scalar.negative ? "-" : "") + std::to_string(v.scalar.magnitude) + "`";
      }
      return "integer `" + v.text + "`";
    case YamlKind::Float:
      return "floating point `" + v.text + "`";
    case YamlKind::String:
      return "string " + debug_quoted(v.text, kShownTextLimit);
    case YamlKind::Sequence:
      return "sequence";
    case YamlKind::Mapping:
      return "map";
  }
  return "value";
}

[[noreturn]] void invalid_type(const YamlValue& found, std::string_view expected) {
  throw ReadFailure{"invalid type: " + describe(found) + ", expected " + std::string(expected)};
}

[[noreturn]] void invalid_value(const YamlValue& found, std::string_view expected) {
  throw ReadFailure{"invalid value: " + describe(found) + ", expected " + std::string(expected)};
}

[[noreturn]] void missing_field(std::string_view name) {
  throw ReadFailure{"missing field `" + std::string(name) + "`"};
}

constexpr std::string_view kText = "a string";
constexpr std::string_view kCount = "a non-negative integer";
constexpr std::string_view kBool = "a boolean";
constexpr std::string_view kSequence = "a sequence";

std::string read_text(const YamlValue& v) {
  if (v.kind != YamlKind::String) invalid_type(v, kText);
  return v.text;
}

std::optional<std::string> read_optional_text(const YamlValue& v) {
  if (v.kind == YamlKind::Null) return std::nullopt;
  return read_text(v);
}

std::optional<Count> read_optional_count(const YamlValue& v) {
  if (v.kind == YamlKind::Null) return std::nullopt;
  if (v.kind != YamlKind::Int) invalid_type(v, kCount);
  if (v.scalar.negative || !v.scalar.int_fits) invalid_value(v, kCount);
  return v.scalar.magnitude;
}

bool read_bool(const YamlValue& v) {
  if (v.kind != YamlKind::Bool) invalid_type(v, kBool);
  return v.scalar.bool_value;
}

std::vector<std::string> read_texts(const YamlValue& v) {
  if (v.kind != YamlKind::Sequence) invalid_type(v, kSequence);
  std::vector<std::string> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(read_text(*item));
  return out;
}

std::optional<std::vector<std::string>> read_optional_texts(const YamlValue& v) {
  if (v.kind == YamlKind::Null) return std::nullopt;
  return read_texts(v);
}

std::optional<std::vector<std::vector<std::string>>> read_optional_rows(const YamlValue& v) {
  if (v.kind == YamlKind::Null) return std::nullopt;
  if (v.kind != YamlKind::Sequence) invalid_type(v, kSequence);
  std::vector<std::vector<std::string>> out;
  out.reserve(v.items.size());
  for (const auto& row : v.items) out.push_back(read_texts(*row));
  return out;
}

const std::string& key_text(const YamlValue& key) {
  if (key.kind != YamlKind::String) invalid_type(key, "field identifier");
  return key.text;
}

// Calls `on_key` for every entry of a record mapping, in document order;
// null reads as an empty mapping.
template <class OnKey>
void each_field(const YamlValue& v, std::string_view record, OnKey on_key) {
  if (v.kind == YamlKind::Null) return;
  if (v.kind != YamlKind::Mapping) invalid_type(v, record);
  for (const auto& e : v.entries) on_key(key_text(*e.key), *e.value, e.value);
}

TargetSpec read_target(const YamlValue& v) {
  TargetSpec t;
  bool has_section = false;
  each_field(v, "struct TargetSpec", [&](const std::string& key, const YamlValue& value, const YamlRef& ref) {
    if (key == "section") {
      t.section = read_text(value);
      has_section = true;
    } else if (key == "position") {
      t.position = read_optional_text(value);
    } else if (key == "prepend") {
      t.prepend = read_bool(value);
    } else if (key == "before_paragraph") {
      t.before_paragraph = read_optional_count(value);
    } else if (key == "after_paragraph") {
      t.after_paragraph = read_optional_count(value);
    } else if (key == "after_list") {
      t.after_list = read_optional_count(value);
    } else if (key == "after_note") {
      t.after_note = read_optional_count(value);
    } else if (key == "start_block") {
      t.start_block = read_optional_count(value);
    } else if (key == "end_block") {
      t.end_block = read_optional_count(value);
    } else if (key == "from_block") {
      t.from_block = read_optional_count(value);
    } else if (key == "to_block") {
      t.to_block = read_optional_count(value);
    } else if (key == "start_node") {
      t.start_node = read_optional_count(value);
    } else if (key == "end_node") {
      t.end_node = read_optional_count(value);
    } else if (key == "from_node") {
      t.from_node = read_optional_count(value);
    } else if (key == "to_node") {
      t.to_node = read_optional_count(value);
    } else if (key == "after_block") {
      t.after_block = read_optional_count(value);
    } else {
      t.extra[key] = ref;
    }
  });
  if (!has_section) missing_field("section");
  return t;
}

InjectionSpec read_entry(const YamlValue& v) {
  InjectionSpec s;
  bool has_type = false;
  bool has_target = false;
  each_field(v, "struct InjectionSpec", [&](const std::string& key, const YamlValue& value, const YamlRef& ref) {
    if (key == "id") {
      s.id = read_optional_text(value);
    } else if (key == "type") {
      s.type = read_text(value);
      has_type = true;
    } else if (key == "level") {
      s.level = read_optional_text(value);
    } else if (key == "title") {
      s.title = read_optional_text(value);
    } else if (key == "text") {
      s.text = read_optional_text(value);
    } else if (key == "src") {
      s.src = read_optional_text(value);
    } else if (key == "alt") {
      s.alt = read_optional_text(value);
    } else if (key == "caption") {
      s.caption = read_optional_text(value);
    } else if (key == "width") {
      s.width = read_optional_text(value);
    } else if (key == "alignment") {
      s.alignment = read_optional_text(value);
    } else if (key == "language") {
      s.language = read_optional_text(value);
    } else if (key == "code") {
      s.code = read_optional_text(value);
    } else if (key == "content") {
      s.content = read_optional_text(value);
    } else if (key == "headers") {
      s.headers = read_optional_texts(value);
    } else if (key == "rows") {
      s.rows = read_optional_rows(value);
    } else if (key == "csv") {
      s.csv = read_optional_text(value);
    } else if (key == "data_source") {
      s.data_source = read_optional_text(value);
    } else if (key == "columns") {
      s.columns = read_optional_texts(value);
    } else if (key == "render_hints") {
      if (value.kind != YamlKind::Null) s.render_hints = ref;
    } else if (key == "target") {
      s.target = read_target(value);
      has_target = true;
    }
    // Any other key of an entry is ignored.
  });
  if (!has_type) missing_field("type");
  if (!has_target) missing_field("target");
  return s;
}

std::vector<InjectionSpec> read_list(const YamlValue* v) {
  std::vector<InjectionSpec> out;
  if (v == nullptr || v->kind == YamlKind::Null) return out;
  if (v->kind != YamlKind::Sequence) invalid_type(*v, kSequence);
  out.reserve(v->items.size());
  for (const auto& item : v->items) out.push_back(read_entry(*item));
  return out;
}

// The root key wins whenever present (even as null); "structure" is the
// fallback place.
const YamlValue* find_list(const YamlValue& root, std::string_view name) {
  if (root.kind != YamlKind::Mapping) return nullptr;
  if (const YamlValue* direct = root.find(name)) return direct;
  const YamlValue* structure = root.find("structure");
  if (structure == nullptr || structure->kind != YamlKind::Mapping) return nullptr;
  return structure->find(name);
}

}  // namespace

Result<SidecarRoot> read_sidecar_root(const YamlValue& root) {
  try {
    SidecarRoot out;
    out.injections = read_list(find_list(root, "injections"));
    out.reclassify = read_list(find_list(root, "reclassify"));
    return out;
  } catch (const ReadFailure& failure) {
    return make_error(failure.message);
  }
}

}  // namespace velloric
