/*
 * Converts between YAML text and the ordered Value tree, both ways through yaml-cpp. parse loads
 * every document, rejects more than one, and hands the single root to Reader, which walks it
 * recursively. On the way, Reader counts nodes, gives each scalar its kind, keeps only tags that
 * the kind alone cannot express, and rejects duplicate keys. To spot duplicates it compares each
 * key's text as written back by emit. emit walks the tree through emit_value, writing tags and
 * choosing quotes so that parsing the output again gives the same tree.
 */
#include "recovery/yaml_tree.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

#include "common/text.hpp"

namespace velloric::yaml {
namespace {

// The kind already records the core tags for int, float, bool, null, str, seq and map, so those
// are dropped after reading; any other tag under this prefix is kept.
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
// Aliases can make a small text expand to a huge tree; stop well before that hurts.
constexpr std::size_t kMaxNodes = 100'000;

bool dec(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Words and number shapes that older YAML readers take for booleans,
// nulls, numbers or dates; quoting them costs nothing.
bool legacy_non_string(std::string_view s) {
  // Document markers read as structure, not text, at the start of a line.
  if (starts_with(s, "---") || starts_with(s, "...")) return true;
  static const char* const words[] = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no",
                                      "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF"};
  for (const char* w : words)
    if (s == w) return true;
  // The shape test needs a leading digit, sign or dot, so "abc" is let through as plain here and
  // "-1" goes on to the character check.
  if (s.empty() || !(dec(s[0]) || s[0] == '+' || s[0] == '-' || s[0] == '.')) return false;
  // Each character must come from this set: "0x1F", "1e5", "12:30:00" and "2001-12-14" all match
  // and get quoted, while "1 2" fails on the space.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return hex(c) || c == '_' || c == ':' || c == '.' || c == '+' || c == '-' || c == 'x' || c == 'X' || c == 'o' ||
           c == 'O' || c == 'b' || c == 'B';
  });
}

// Characters that a plain or single-quoted scalar cannot carry unchanged.
bool needs_double_quotes(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // The loop ends only because decode_utf8 moves pos forward past each decoded character.
    char32_t c = decode_utf8(s, pos);
    // These are the C0 controls (tab and line feed among them), DEL, the C1 controls, the line and
    // paragraph separators and the byte order mark. Only double quotes can write them as escapes.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return true;
  }
  return false;
}

// The counter lives across the whole recursive walk, so kMaxNodes limits the total tree, alias
// expansions included, not one level.
struct Reader {
  std::size_t nodes = 0;

  Result<Value> convert(const YAML::Node& node) {
    // Keys count as nodes too, so the 100,001st node of any kind fails.
    if (++nodes > kMaxNodes) return make_error("YAML document is too large");
    Value out;
    std::string tag = node.Tag();
    // In YAML, "!" marks a quoted scalar and "?" or no tag marks a plain one; neither is an
    // explicit tag to keep.
    bool untagged = tag.empty() || tag == "?" || tag == "!";
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        out.kind = Value::Kind::Null;
        if (!untagged && !starts_with(tag, kCoreTagPrefix)) out.tag = tag;
        return out;
      case YAML::NodeType::Scalar:
        out.text = node.Scalar();
        // A quoted scalar is always text, so 'true' stays a string.
        if (tag == "!") {
          out.kind = Value::Kind::String;
        } else if (tag.empty() || tag == "?") {
          out.kind = resolve_plain_scalar(out.text).kind;
        } else if (starts_with(tag, kCoreTagPrefix)) {
          auto typed = resolve_tagged_scalar(tag, out.text);
          // An explicit core tag must fit its text: "!!int abc" fails here.
          if (!typed) return make_error("value '" + out.text + "' does not fit its tag " + tag);
          out.kind = typed->kind;
          std::string_view name = std::string_view(tag).substr(kCoreTagPrefix.size());
          // Tags such as timestamp or binary stay in tag so that emit writes them again.
          if (name != "int" && name != "float" && name != "bool" && name != "null" && name != "str") out.tag = tag;
        } else {
          out.kind = Value::Kind::String;
          out.tag = tag;
        }
        // Lowercasing lets emit_value's comparison with "true" treat "True" and "TRUE" as true,
        // and makes equal booleans compare equal.
        if (out.kind == Value::Kind::Bool) out.text = to_lower_ascii(out.text);
        // Clearing the text makes "~", "null" and an empty value compare equal.
        if (out.kind == Value::Kind::Null) out.text.clear();
        return out;
      case YAML::NodeType::Sequence:
        out.kind = Value::Kind::Sequence;
        break;
      case YAML::NodeType::Map:
        out.kind = Value::Kind::Mapping;
        break;
    }
    if (!untagged && tag != std::string(kCoreTagPrefix) + "seq" && tag != std::string(kCoreTagPrefix) + "map")
      out.tag = tag;
    if (out.kind == Value::Kind::Sequence) {
      for (const auto& item : node) {
        auto v = convert(item);
        if (!v.ok()) return v;
        out.items.push_back(std::move(v).value());
      }
      return out;
    }
    // Duplicates are found by the key's emitted text. "True" and "true" become the same bool and
    // collide, while the ints "1" and "01" keep their written text and do not.
    std::set<std::string> seen;
    for (const auto& pair : node) {
      auto key = convert(pair.first);
      if (!key.ok()) return key;
      auto value = convert(pair.second);
      if (!value.ok()) return value;
      auto mark = pair.first.Mark();
      auto canonical = emit(key.value());
      if (!canonical.ok()) return canonical.error();
      if (!seen.insert(canonical.value()).second) {
        std::string where =
            mark.is_null() ? std::string()
                           : " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
        return make_error("duplicate mapping key" + where);
      }
      out.entries.push_back(Entry{std::move(key).value(), std::move(value).value()});
    }
    return out;
  }
};

// A core tag is written as the short "!!name" form and a "!x" tag as a local tag. Anything else, a
// lone "!" included, is written verbatim.
void emit_tag(YAML::Emitter& out, const std::string& tag) {
  if (tag.empty()) return;
  if (starts_with(tag, kCoreTagPrefix)) {
    out << YAML::SecondaryTag(tag.substr(kCoreTagPrefix.size()));
  } else if (tag.size() > 1 && tag[0] == '!') {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

void emit_string(YAML::Emitter& out, const std::string& s) {
  // The double-quote test comes first, since single quotes cannot carry control characters. The
  // next branch quotes text such as "yes" or "123" so that it reads back as a string.
  if (needs_double_quotes(s))
    out << YAML::DoubleQuoted << s;
  else if (plain_reads_as_other_kind(s))
    out << YAML::SingleQuoted << s;
  else
    out << s;
}

void emit_value(YAML::Emitter& out, const Value& v) {
  emit_tag(out, v.tag);
  switch (v.kind) {
    case Value::Kind::Null:
      out << YAML::Null;
      return;
    case Value::Kind::Bool:
      out << (v.text == "true");
      return;
    case Value::Kind::Int:
    case Value::Kind::Float:
      // Numbers are written as their original text, so "0x1F" goes out unchanged.
      out << v.text;
      return;
    case Value::Kind::String:
      emit_string(out, v.text);
      return;
    case Value::Kind::Sequence:
      // An empty collection has no block form, so it is written in flow style as "[]" (or "{}"
      // below).
      if (v.items.empty()) out << YAML::Flow;
      out << YAML::BeginSeq;
      for (const auto& item : v.items) emit_value(out, item);
      out << YAML::EndSeq;
      return;
    case Value::Kind::Mapping:
      if (v.entries.empty()) out << YAML::Flow;
      out << YAML::BeginMap;
      for (const auto& e : v.entries) {
        out << YAML::Key;
        emit_value(out, e.key);
        out << YAML::Value;
        emit_value(out, e.value);
      }
      out << YAML::EndMap;
      return;
  }
}

}  // namespace

Value Value::string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

Value Value::integer(std::string digits) {
  Value v;
  v.kind = Kind::Int;
  v.text = std::move(digits);
  return v;
}

Value Value::sequence(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Sequence;
  v.items = std::move(items);
  return v;
}

Value Value::mapping() {
  Value v;
  v.kind = Kind::Mapping;
  return v;
}

// Only untagged string keys match: an int key whose text is "1", or a tagged string key, is not
// found by "1".
const Value* Value::find(std::string_view key) const {
  for (const auto& e : entries)
    if (e.key.kind == Kind::String && e.key.tag.empty() && e.key.text == key) return &e.value;
  return nullptr;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->find(key)); }

void Value::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  // A new key is always an untagged string.
  entries.push_back(Entry{string(std::string(key)), std::move(value)});
}

bool Value::swap_remove(std::string_view key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Value& k = entries[i].key;
    if (k.kind == Kind::String && k.tag.empty() && k.text == key) {
      // Removal changes the order: with entries a, b, c, removing a leaves c, b.
      if (i + 1 != entries.size()) entries[i] = std::move(entries.back());
      entries.pop_back();
      return true;
    }
  }
  return false;
}

bool operator==(const Value& a, const Value& b) {
  // Text and tag both count, so two ints written "1" and "01" are unequal.
  return a.kind == b.kind && a.text == b.text && a.tag == b.tag && a.items == b.items && a.entries == b.entries;
}

bool operator==(const Entry& a, const Entry& b) { return a.key == b.key && a.value == b.value; }

bool plain_reads_as_other_kind(std::string_view text) {
  return resolve_plain_scalar(text).kind != Value::Kind::String || legacy_non_string(text);
}

Result<Value> parse(std::string_view text) {
  std::vector<YAML::Node> documents;
  try {
    // All documents are loaded so that a second one can be refused rather than silently ignored.
    documents = YAML::LoadAll(std::string(text));
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  if (documents.size() > 1) return make_error("a YAML text with several documents is not supported");
  if (documents.empty()) return Value::null();
  // Converting nodes can throw from yaml-cpp, so errors from the walk are turned into error
  // results too.
  try {
    Reader reader;
    return reader.convert(documents.front());
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

Result<std::string> emit(const Value& root) {
  try {
    YAML::Emitter out;
    out.SetIndent(2);
    emit_value(out, root);
    if (!out.good()) return make_error(out.GetLastError());
    std::string text = out.c_str();
    // A trailing newline is added only to non-empty output.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace velloric::yaml
