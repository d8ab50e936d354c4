// Templates compiled once against their key list, so a fill appends literal
// and value pieces straight into the output instead of rescanning the text
// once per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloric {

// True when `text` holds a '{' followed by [A-Z_]+ and then '}', or by
// [A-Z_]* and then the end of the text: some "{KEY}" placeholder could match inside it, or start in
// it and run on into whatever follows.
bool may_hold_placeholder(std::string_view text);
// True when `text` ends with '{' followed by [A-Z_]*: such a tail can join
// with the text after it into a placeholder.
bool ends_with_open_placeholder(std::string_view text);

// `tpl(text, {keys[k], values[k]}...)` computed by appending segments. The
// sequential filling is run once at compile time with every value replaced
// by an opaque slot. A fill is the same as `tpl` when
//  (a) no inserted value of a key that has later keys `may_hold_placeholder`
//      (so no later key can match inside a value or start in one), and
//  (b) at no stage of the compile does a literal right before a slot end
//      with '{' followed by [A-Z_]* (so no later key can start in a literal
//      and run on into a value, or across an empty value into the next
//      literal).
// Then every later match lies inside a literal, the same in both runs. (b)
// is checked once here; (a) on every fill. Anything else falls back to `tpl`.
class CompiledTemplate {
 public:
  CompiledTemplate() = default;
  CompiledTemplate(std::string_view text, std::vector<std::string_view> keys);

  // Appends the filled template; `values` in key order.
  void fill(std::string& out, std::span<const std::string_view> values) const;
  // True when `fill` with these values appends segments (rather than `tpl`).
  bool direct(std::span<const std::string_view> values) const;
  // False when no fill can append segments.
  bool safe() const { return safe_; }
  std::size_t key_count() const { return keys_.size(); }

  // How many times key `key` stands in the template once the keys before
  // it are filled with opaque values: how many times its value lands in the
  // output when the fill is `direct`. Otherwise the plain filling may find
  // the key elsewhere too (in an earlier value, or across a value's edge),
  // so every value must then be given.
  std::size_t slot_count(std::size_t key) const { return key < counts_.size() ? counts_[key] : 0; }
  // Index of the first segment holding key `key`'s value, or npos.
  std::size_t first_slot(std::size_t key) const;
  std::size_t segment_count() const { return segments_.size(); }
  // Appends segments [begin, end) (only valid when `direct(values)`).
  void fill_range(std::string& out, std::span<const std::string_view> values, std::size_t begin, std::size_t end) const;
  // Output bytes of the literal segments alone.
  std::size_t literal_bytes() const { return literal_bytes_; }
  const std::string& text() const { return text_; }

 private:
  struct Segment {
    std::uint32_t offset = 0;  // literal: offset into text_
    std::uint32_t size = 0;
    std::int32_t slot = -1;  // key index, or -1 for a literal
  };
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<Segment> segments_;
  std::vector<std::uint32_t> counts_;
  std::size_t literal_bytes_ = 0;
  bool safe_ = false;
};

}  // namespace velloric
