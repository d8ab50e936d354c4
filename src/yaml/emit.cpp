// Writing a tree with libyaml's emitter. libyaml decides whether a scalar can
// stay plain or needs quotes by YAML's syntax; what it cannot know is our
// typing, so every string that a plain scalar would turn into another kind
// is quoted here first.
#include <yaml.h>

#include <algorithm>

#include "common/text.hpp"
#include "yaml/tree.hpp"

namespace velloric::yaml {
namespace {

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
  if (s.empty() || !(dec(s[0]) || s[0] == '+' || s[0] == '-' || s[0] == '.')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return hex(c) || c == '_' || c == ':' || c == '.' || c == '+' || c == '-' || c == 'x' || c == 'X' || c == 'o' ||
           c == 'O' || c == 'b' || c == 'B';
  });
}

// Characters that only a double-quoted scalar carries unchanged. Line feeds
// count too: a literal block would do, but the SIDECAR's line readers (render
// settings, the Web IDE, the language server) take every line for a key of
// its own, so each value stays on its line.
bool needs_double_quotes(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = decode_utf8(s, pos);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return true;
  }
  return false;
}

int write_to_string(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

class Emitter {
 public:
  Emitter() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, write_to_string, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_width(&emitter_, -1);  // never fold long lines
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  ~Emitter() {
    if (ok_) yaml_emitter_delete(&emitter_);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  bool ok() const { return ok_; }
  std::string& output() { return out_; }
  std::string error() const { return emitter_.problem != nullptr ? emitter_.problem : "the YAML emitter failed"; }

  // libyaml takes the event over and frees it, also on failure.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

 private:
  yaml_emitter_t emitter_{};
  std::string out_;
  bool ok_ = false;
};

yaml_char_t* chars(const std::string& s) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data())); }
yaml_char_t* tag_or_null(const std::string& tag) { return tag.empty() ? nullptr : chars(tag); }

Result<void> fail(const Emitter& emitter) { return make_error(emitter.error()); }

// The text and style that make `v` read back as itself.
Result<std::pair<std::string, yaml_scalar_style_t>> scalar_form(const Value& v, bool is_key) {
  switch (v.kind) {
    case Kind::String:
      if (needs_double_quotes(v.text)) return std::pair{v.text, YAML_DOUBLE_QUOTED_SCALAR_STYLE};
      if (v.tag.empty() && plain_reads_as_other_kind(v.text)) return std::pair{v.text, YAML_SINGLE_QUOTED_SCALAR_STYLE};
      // libyaml quotes what a plain scalar cannot hold (": ", " #", a leading "-"...).
      return std::pair{v.text, YAML_PLAIN_SCALAR_STYLE};
    case Kind::Null:
      if (!v.text.empty() && resolve_plain_scalar(v.text).kind == Kind::Null) {
        return std::pair{v.text, YAML_PLAIN_SCALAR_STYLE};
      }
      // An empty plain scalar is null as a value, but a key needs a word.
      return std::pair{std::string(is_key || !v.tag.empty() ? "~" : ""), YAML_PLAIN_SCALAR_STYLE};
    default:
      if (!v.tag.empty() || resolve_plain_scalar(v.text).kind == v.kind) {
        return std::pair{v.text, YAML_PLAIN_SCALAR_STYLE};
      }
      return make_error("the text '" + v.text + "' does not read back as its kind");
  }
}

Result<void> emit_scalar(Emitter& emitter, const Value& v, bool is_key) {
  auto form = scalar_form(v, is_key);
  if (!form) return std::move(form).error();
  auto& [text, style] = form.value();
  const int implicit = v.tag.empty() ? 1 : 0;
  yaml_event_t event;
  if (yaml_scalar_event_initialize(&event, nullptr, tag_or_null(v.tag), chars(text), static_cast<int>(text.size()),
                                   implicit, implicit, style) == 0) {
    return make_error("out of memory while writing YAML");
  }
  if (!emitter.emit(event)) return fail(emitter);
  return {};
}

Result<void> emit_start(Emitter& emitter, const Value& v) {
  const int implicit = v.tag.empty() ? 1 : 0;
  yaml_event_t event;
  int made = 0;
  if (v.kind == Kind::Sequence) {
    auto style = v.items.empty() ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE;
    made = yaml_sequence_start_event_initialize(&event, nullptr, tag_or_null(v.tag), implicit, style);
  } else {
    auto style = v.entries.empty() ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE;
    made = yaml_mapping_start_event_initialize(&event, nullptr, tag_or_null(v.tag), implicit, style);
  }
  if (made == 0) return make_error("out of memory while writing YAML");
  if (!emitter.emit(event)) return fail(emitter);
  return {};
}

Result<void> emit_end(Emitter& emitter, Kind kind) {
  yaml_event_t event;
  int made =
      kind == Kind::Sequence ? yaml_sequence_end_event_initialize(&event) : yaml_mapping_end_event_initialize(&event);
  if (made == 0) return make_error("out of memory while writing YAML");
  if (!emitter.emit(event)) return fail(emitter);
  return {};
}

// A node starts: a scalar is written whole, a collection opens and goes on
// the stack of collections being written.
struct Open {
  const Value* node;
  std::size_t next = 0;  // sequences: next item; mappings: 2 * entry + (0 key, 1 value)
};

Result<void> emit_node(Emitter& emitter, const Value& v, bool is_key, std::vector<Open>& stack) {
  if (v.is_scalar()) return emit_scalar(emitter, v, is_key);
  if (auto r = emit_start(emitter, v); !r) return r;
  stack.push_back(Open{&v});
  return {};
}

Result<void> emit_tree(Emitter& emitter, const Value& root) {
  std::vector<Open> stack;
  if (auto r = emit_node(emitter, root, false, stack); !r) return r;
  while (!stack.empty()) {
    const std::size_t top = stack.size() - 1;
    const Value& node = *stack[top].node;
    const std::size_t next = stack[top].next++;
    Result<void> r;
    if (node.kind == Kind::Sequence && next < node.items.size()) {
      r = emit_node(emitter, node.items[next], false, stack);
    } else if (node.kind == Kind::Mapping && next / 2 < node.entries.size()) {
      const Entry& e = node.entries[next / 2];
      r = next % 2 == 0 ? emit_node(emitter, e.key, true, stack) : emit_node(emitter, e.value, false, stack);
    } else {
      stack.pop_back();
      r = emit_end(emitter, node.kind);
    }
    if (!r) return r;
  }
  return {};
}

}  // namespace

bool plain_reads_as_other_kind(std::string_view text) {
  return resolve_plain_scalar(text).kind != Kind::String || legacy_non_string(text);
}

Result<std::string> emit(const Value& root) {
  Emitter emitter;
  if (!emitter.ok()) return make_error("out of memory while writing YAML");
  yaml_event_t event;
  yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
  if (!emitter.emit(event)) return make_error(emitter.error());
  yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
  if (!emitter.emit(event)) return make_error(emitter.error());
  if (auto r = emit_tree(emitter, root); !r) return std::move(r).error();
  yaml_document_end_event_initialize(&event, 1);
  if (!emitter.emit(event)) return make_error(emitter.error());
  yaml_stream_end_event_initialize(&event);
  if (!emitter.emit(event)) return make_error(emitter.error());
  std::string text = std::move(emitter.output());
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace velloric::yaml
