/*
 * Reads a parsed sidecar tree into a SidecarRoot holding the injection and reclassify lists. Each
 * reader checks the value's kind and throws ReadFailure at the first mismatch. read_sidecar_root
 * catches it and returns it as an Error, so one bad field fails the whole read. The lists are
 * taken from the root mapping or from its "structure" mapping. Unknown target keys are kept for
 * later validation, while unknown entry keys are dropped.
 */
#include "inject/sidecar_spec.hpp"

#include <cstdio>

#include "common/text.hpp"

namespace velloric {

namespace {

using yaml::Kind;
using yaml::Value;

// Reading stops at the first fault; it travels as an exception inside this
// file only and becomes an Error at read_sidecar_root.
struct ReadFailure {
  std::string message;
};

// Caps how much of a string value is quoted inside an error message.
constexpr std::size_t kShownTextLimit = 80;

// What was found, in the words of the reader's messages.
std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return "unit value";
    case Kind::Bool:
      return std::string("boolean `") + (v.scalar().bool_value ? "true" : "false") + "`";
    case Kind::Int: {
      const yaml::Scalar s = v.scalar();
      if (s.int_fits) return std::string("integer `") + (s.negative ? "-" : "") + std::to_string(s.magnitude) + "`";
      return "integer `" + v.text + "`";
    }
    case Kind::Float:
      return "floating point `" + v.text + "`";
    case Kind::String:
      return "string " + debug_quoted(v.text, kShownTextLimit);
    case Kind::Sequence:
      return "sequence";
    case Kind::Mapping:
      return "map";
  }
  return "value";
}

// These helpers never return, so a reader can use the checked value right after calling one on the
// failing branch.
[[noreturn]] void invalid_type(const Value& found, std::string_view expected) {
  throw ReadFailure{"invalid type: " + describe(found) + ", expected " + std::string(expected)};
}

[[noreturn]] void invalid_value(const Value& found, std::string_view expected) {
  throw ReadFailure{"invalid value: " + describe(found) + ", expected " + std::string(expected)};
}

[[noreturn]] void missing_field(std::string_view name) {
  throw ReadFailure{"missing field `" + std::string(name) + "`"};
}

constexpr std::string_view kText = "a string";
constexpr std::string_view kCount = "a non-negative integer";
constexpr std::string_view kBool = "a boolean";
constexpr std::string_view kSequence = "a sequence";

std::string read_text(const Value& v) {
  if (v.kind != Kind::String) invalid_type(v, kText);
  return v.text;
}

std::optional<std::string> read_optional_text(const Value& v) {
  if (v.kind == Kind::Null) return std::nullopt;
  return read_text(v);
}

// Null reads as absent. A wrong kind is an invalid type, while a negative or oversized integer is
// an invalid value, e.g. -1 gives "invalid value: integer `-1`, expected a non-negative integer".
std::optional<Count> read_optional_count(const Value& v) {
  if (v.kind == Kind::Null) return std::nullopt;
  if (v.kind != Kind::Int) invalid_type(v, kCount);
  const yaml::Scalar s = v.scalar();
  if (s.negative || !s.int_fits) invalid_value(v, kCount);
  return s.magnitude;
}

// Unlike the optional readers, null is not accepted here; prepend must be a real boolean.
bool read_bool(const Value& v) {
  if (v.kind != Kind::Bool) invalid_type(v, kBool);
  return v.scalar().bool_value;
}

std::vector<std::string> read_texts(const Value& v) {
  if (v.kind != Kind::Sequence) invalid_type(v, kSequence);
  std::vector<std::string> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(read_text(item));
  return out;
}

std::optional<std::vector<std::string>> read_optional_texts(const Value& v) {
  if (v.kind == Kind::Null) return std::nullopt;
  return read_texts(v);
}

// Each row must itself be a sequence of strings; a single bad cell fails the whole read.
std::optional<std::vector<std::vector<std::string>>> read_optional_rows(const Value& v) {
  if (v.kind == Kind::Null) return std::nullopt;
  if (v.kind != Kind::Sequence) invalid_type(v, kSequence);
  std::vector<std::vector<std::string>> out;
  out.reserve(v.items.size());
  for (const auto& row : v.items) out.push_back(read_texts(row));
  return out;
}

// Non-string keys such as 1 or true fail with "field identifier" as the expected kind.
const std::string& key_text(const Value& key) {
  if (key.kind != Kind::String) invalid_type(key, "field identifier");
  return key.text;
}

// Calls `on_key` for every entry of a record mapping, in document order;
// null reads as an empty mapping.
template <class OnKey>
void each_field(const Value& v, std::string_view record, OnKey on_key) {
  if (v.kind == Kind::Null) return;
  if (v.kind != Kind::Mapping) invalid_type(v, record);
  for (const auto& e : v.entries) on_key(key_text(e.key), e.value);
}

TargetSpec read_target(const Value& v) {
  TargetSpec t;
  bool has_section = false;
  each_field(v, "struct TargetSpec", [&](const std::string& key, const Value& value) {
    if (key == "section") {
      // A null section fails here as an invalid type instead of being treated as absent.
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
      // Unknown keys keep their raw value; validate_target_keys reports them, failing when strict
      // and warning when lenient.
      t.extra[key] = value;
    }
  });
  if (!has_section) missing_field("section");
  return t;
}

InjectionSpec read_entry(const Value& v) {
  InjectionSpec s;
  bool has_type = false;
  bool has_target = false;
  each_field(v, "struct InjectionSpec", [&](const std::string& key, const Value& value) {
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
      // The raw YAML value is kept and converted to hints later; null is treated as if the key
      // were absent.
      if (value.kind != Kind::Null) s.render_hints = value;
    } else if (key == "target") {
      s.target = read_target(value);
      has_target = true;
    }
    // Any other key of an entry is ignored.
  });
  // The required-field checks run after every field has been read, so a bad field value is
  // reported before a missing type. A missing type is reported before a missing target.
  if (!has_type) missing_field("type");
  if (!has_target) missing_field("target");
  return s;
}

std::vector<InjectionSpec> read_list(const Value* v) {
  std::vector<InjectionSpec> out;
  // An absent key and a null value both give an empty list.
  if (v == nullptr || v->kind == Kind::Null) return out;
  if (v->kind != Kind::Sequence) invalid_type(*v, kSequence);
  out.reserve(v->items.size());
  for (const auto& item : v->items) out.push_back(read_entry(item));
  return out;
}

// The root key wins whenever present (even as null); "structure" is the
// fallback place.
const Value* find_list(const Value& root, std::string_view name) {
  if (root.kind != Kind::Mapping) return nullptr;
  if (const Value* direct = root.find(name)) return direct;
  const Value* structure = root.find("structure");
  if (structure == nullptr || structure->kind != Kind::Mapping) return nullptr;
  return structure->find(name);
}

}  // namespace

Result<SidecarRoot> read_sidecar_root(const yaml::Value& root) {
  try {
    SidecarRoot out;
    // Injections are read first, so when both lists are faulty only the injections fault is
    // reported.
    out.injections = read_list(find_list(root, "injections"));
    out.reclassify = read_list(find_list(root, "reclassify"));
    return out;
  } catch (const ReadFailure& failure) {
    return make_error(failure.message);
  }
}

}  // namespace velloric
