/*
 * Compiles a template into literal and slot segments by cutting its text at each key in turn, then
 * fills from those segments when that gives what tpl would. The constructor records per key how
 * many slots it got and the literal byte count. It also decides whether the template is safe:
 * every key well formed and no literal before a slot ending in an open "{KEY" tail. direct checks
 * the values on each fill, and fill falls back to tpl when that check fails.
 */
#include "render/compiled_template.hpp"

#include <cstring>
#include <limits>

#include "render/templates.hpp"

namespace velloric {
namespace {

bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// Every key this renderer fills has the form "{[A-Z_]+}"; the reasoning of
// the compiled fill rests on it.
bool is_placeholder_key(std::string_view key) {
  // Example: "{A}" and "{LIST_CLASS}" pass; "{}", "{a}" and "TEXT" fail.
  if (key.size() < 3 || key.front() != '{' || key.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < key.size(); ++i)
    if (!is_key_char(key[i])) return false;
  return true;
}

}  // namespace

bool may_hold_placeholder(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Examples: "{}" and "{a}" give false; "{AB}" and an unclosed "x{A_" give true, the latter
    // because text after it could complete a key.
    const void* hit = std::memchr(p, '{', static_cast<std::size_t>(end - p));
    if (hit == nullptr) return false;
    p = static_cast<const char*>(hit) + 1;
    const char* name = p;
    while (p < end && is_key_char(*p)) ++p;
    if (p == end || (*p == '}' && p > name)) return true;
  }
  return false;
}

bool ends_with_open_placeholder(std::string_view text) {
  // Backwards over the [A-Z_] tail only: large texts are not scanned.
  std::size_t i = text.size();
  while (i > 0 && is_key_char(text[i - 1])) --i;
  // Example: "lvl-{LE" and "{" give true, "lvl-" and "" give false.
  return i > 0 && text[i - 1] == '{';
}

CompiledTemplate::CompiledTemplate(std::string_view text, std::vector<std::string_view> keys) : text_(text) {
  keys_.assign(keys.begin(), keys.end());
  counts_.assign(keys_.size(), 0);
  // Offsets and sizes are 32-bit; a text too long gets no segments, stays unsafe, and every fill
  // uses tpl.
  const bool fits = text_.size() < std::numeric_limits<std::uint32_t>::max();
  safe_ = fits;
  if (fits && !text_.empty()) segments_.push_back({0, static_cast<std::uint32_t>(text_.size()), -1});
  std::vector<Segment> next;
  // The segments are cut for every key, also once the template has proved
  // unsafe, so that the counts stay true for the keys after that point.
  for (std::size_t k = 0; k < keys_.size() && fits; ++k) {
    const std::string& key = keys_[k];
    if (key.empty()) continue;  // `tpl` skips empty keys
    if (!is_placeholder_key(key)) {
      safe_ = false;
      continue;
    }
    next.clear();
    for (const Segment& seg : segments_) {
      if (seg.slot >= 0) {
        next.push_back(seg);
        continue;
      }
      std::string_view literal(text_.data() + seg.offset, seg.size);
      std::size_t from = 0;
      // Example: literal "a{X}b{X}" with key "{X}" becomes literal "a", slot, literal "b", slot; a
      // text that is only the key leaves one slot and no literal.
      for (std::size_t hit; (hit = literal.find(key, from)) != std::string_view::npos; from = hit + key.size()) {
        if (hit > from)
          next.push_back({static_cast<std::uint32_t>(seg.offset + from), static_cast<std::uint32_t>(hit - from), -1});
        next.push_back({0, 0, static_cast<std::int32_t>(k)});
      }
      if (from < literal.size())
        next.push_back(
            {static_cast<std::uint32_t>(seg.offset + from), static_cast<std::uint32_t>(literal.size() - from), -1});
    }
    segments_.swap(next);
    // Example of an unsafe stage: in "{{A}B}" the literal "{" sits before the {A} slot, and a
    // value "A" would form "{AB}" for a later key {AB}.
    for (std::size_t i = 0; i + 1 < segments_.size(); ++i) {
      const Segment& seg = segments_[i];
      if (seg.slot < 0 && segments_[i + 1].slot >= 0 &&
          ends_with_open_placeholder(std::string_view(text_.data() + seg.offset, seg.size)))
        safe_ = false;
    }
  }
  // Each literal is counted once; values add nothing to literal_bytes_.
  for (const Segment& seg : segments_) {
    if (seg.slot >= 0)
      ++counts_[static_cast<std::size_t>(seg.slot)];
    else
      literal_bytes_ += seg.size;
  }
}

bool CompiledTemplate::direct(std::span<const std::string_view> values) const {
  // Fewer values than keys always falls back; keys with no slot are not checked, as their values
  // never land.
  if (!safe_ || values.size() < keys_.size()) return false;
  // The last key's value may hold anything: no key is searched after it.
  for (std::size_t k = 0; k + 1 < keys_.size(); ++k)
    if (counts_[k] != 0 && may_hold_placeholder(values[k])) return false;
  return true;
}

std::size_t CompiledTemplate::first_slot(std::size_t key) const {
  for (std::size_t i = 0; i < segments_.size(); ++i)
    if (segments_[i].slot == static_cast<std::int32_t>(key)) return i;
  return std::string::npos;
}

void CompiledTemplate::fill_range(std::string& out, std::span<const std::string_view> values, std::size_t begin,
                                  std::size_t end) const {
  // `end` past the segment count is clamped, so npos fills to the end.
  for (std::size_t i = begin; i < end && i < segments_.size(); ++i) {
    const Segment& seg = segments_[i];
    if (seg.slot < 0)
      out.append(text_, seg.offset, seg.size);
    else
      out += values[static_cast<std::size_t>(seg.slot)];
  }
}

void CompiledTemplate::fill(std::string& out, std::span<const std::string_view> values) const {
  if (direct(values)) {
    fill_range(out, values, 0, segments_.size());
    return;
  }
  Placeholders pairs;
  pairs.reserve(keys_.size());
  for (std::size_t k = 0; k < keys_.size(); ++k)
    pairs.emplace_back(keys_[k], k < values.size() ? values[k] : std::string_view());
  out += tpl(text_, pairs);
}

}  // namespace velloric
