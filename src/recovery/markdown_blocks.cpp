#include "recovery/markdown_blocks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "common/text.hpp"
#include "recovery/notices.hpp"
#include "yaml/tree.hpp"

namespace velloric::markdown {
namespace {

std::size_t indentation_of(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::size_t run_of(std::string_view text, char c) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  return n;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Columns of leading white space as Markdown counts them: a tab advances to
// the next multiple of four.
std::size_t indent_columns(std::string_view line) {
  std::size_t columns = 0;
  for (char c : line) {
    if (c == ' ')
      ++columns;
    else if (c == '\t')
      columns = (columns / 4 + 1) * 4;
    else
      break;
  }
  return columns;
}

// `line` without up to `columns` columns of leading white space; a tab that
// reaches past them leaves its other columns as spaces.
std::string strip_columns(std::string_view line, std::size_t columns) {
  std::size_t column = 0;
  std::size_t pos = 0;
  std::string kept;
  while (column < columns && pos < line.size()) {
    if (line[pos] == ' ') {
      ++column;
    } else if (line[pos] == '\t') {
      const std::size_t next = (column / 4 + 1) * 4;
      if (next > columns) kept.assign(next - columns, ' ');
      column = next;
    } else {
      break;
    }
    ++pos;
  }
  return kept + std::string(line.substr(pos));
}

void notice(std::vector<RecoveryNotice>& notices, std::size_t line, const char* message) {
  notices.push_back(RecoveryNotice{line, message});
}

struct Fence {
  char marker = '`';
  std::size_t length = 0;
  std::optional<std::string> language;
};

std::optional<Fence> opening_fence(std::string_view line) {
  std::size_t indent = indentation_of(line);
  if (indent > 3) return std::nullopt;
  std::string_view rest = line.substr(indent);
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
  Fence fence;
  fence.marker = rest[0];
  fence.length = run_of(rest, fence.marker);
  if (fence.length < 3) return std::nullopt;
  std::string_view info = trim(rest.substr(fence.length));
  // A backtick fence cannot carry a backtick in its info string.
  if (fence.marker == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  if (!info.empty()) {
    std::size_t pos = 0;
    std::size_t word_end = info.size();
    while (pos < info.size()) {
      std::size_t at = pos;
      if (is_unicode_space(decode_utf8(info, pos))) {
        word_end = at;
        break;
      }
    }
    fence.language = std::string(info.substr(0, word_end));
  }
  return fence;
}

bool closes_fence(std::string_view line, const Fence& fence) {
  std::size_t indent = indentation_of(line);
  if (indent > 3) return false;
  std::string_view rest = line.substr(indent);
  std::size_t run = run_of(rest, fence.marker);
  return run >= fence.length && is_blank(rest.substr(run));
}

struct CodeRead {
  CodeBlock code;
  std::size_t next = 0;  // the first line after the block
};

// The code of the fence opened at `open`. Inside a list item the fence and
// its closing line may stand at any indentation, and up to `strip` columns
// of indentation (the fence's own) leave each line of the code.
CodeRead read_fence(const std::vector<std::string_view>& lines, std::size_t open, const Fence& fence, bool in_item,
                    std::size_t strip, std::vector<RecoveryNotice>& notices) {
  CodeRead read;
  read.code.language = fence.language;
  read.code.line = open + 1;
  std::size_t k = open + 1;
  for (; k < lines.size(); ++k) {
    if (closes_fence(in_item ? trim_start(lines[k]) : lines[k], fence)) break;
    if (k > open + 1) read.code.content += '\n';
    read.code.content += strip > 0 ? strip_columns(lines[k], strip) : std::string(lines[k]);
  }
  if (k == lines.size()) notice(notices, open + 1, recovery_text::kUnclosedFence);
  read.next = k == lines.size() ? k : k + 1;
  return read;
}

// An indented code block from `first` on: the lines indented by `columns`
// or more and the blank lines between them, without that indentation.
CodeRead read_indented(const std::vector<std::string_view>& lines, std::size_t first, std::size_t columns) {
  CodeRead read;
  read.code.line = first + 1;
  std::size_t end = first + 1;  // past the last line that is not blank
  for (std::size_t k = first; k < lines.size(); ++k) {
    if (is_blank(lines[k])) continue;
    if (indent_columns(lines[k]) < columns) break;
    end = k + 1;
  }
  for (std::size_t k = first; k < end; ++k) {
    if (k > first) read.code.content += '\n';
    read.code.content += strip_columns(lines[k], columns);
  }
  read.next = end;
  return read;
}

bool starts_fence_like(std::string_view line) {
  std::string_view rest = trim_start(line);
  return starts_with(rest, "```") || starts_with(rest, "~~~");
}

bool contains_pipe(std::string_view line) { return line.find('|') != std::string_view::npos; }

// A table header (or a paragraph-ending table start) at `i` when the next
// line is a separator for `min_cells` or more of this line's cells.
bool starts_table(const std::vector<std::string_view>& lines, std::size_t i, std::size_t min_cells) {
  if (i + 1 >= lines.size() || !contains_pipe(lines[i])) return false;
  std::size_t cells = pipe_cells(lines[i]).size();
  return cells >= min_cells && table_separator(lines[i + 1], cells);
}

std::string join_trimmed(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (k > from) out += ' ';
    out += trim(lines[k]);
  }
  return out;
}

// Three or more "-", "*" or "_" alone on a line, spaces between allowed.
bool thematic_break(std::string_view line) {
  std::string_view rest = trim(line);
  if (rest.empty() || (rest[0] != '-' && rest[0] != '*' && rest[0] != '_')) return false;
  std::size_t marks = 0;
  for (char c : rest) {
    if (c == rest[0])
      ++marks;
    else if (c != ' ' && c != '\t')
      return false;
  }
  return marks >= 3;
}

// "---", YAML lines that read as a mapping, and "---" (or "...") again, at
// the very start of the text.
std::optional<std::pair<FrontMatterBlock, std::size_t>> front_matter(const std::vector<std::string_view>& lines) {
  if (lines.empty() || trim_end(lines[0]) != "---") return std::nullopt;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::string_view line = trim_end(lines[k]);
    if (line != "---" && line != "...") continue;
    FrontMatterBlock block;
    for (std::size_t j = 1; j < k; ++j) {
      if (j > 1) block.content += '\n';
      block.content += lines[j];
    }
    auto yaml = yaml::parse(block.content);
    if (!yaml.ok() || !yaml->is_mapping()) return std::nullopt;
    const yaml::Value* title = yaml->find("title");
    if (title != nullptr && title->is_scalar() && title->kind != yaml::Kind::Null && !is_blank(title->text))
      block.title = title->text;
    return std::make_pair(std::move(block), k + 1);
  }
  return std::nullopt;
}

// Nesting levels from indentation alone (half of it, at most 2), as long as
// they make a valid TEXTv1.2 list: the first item at level 0 and no item more
// than one level below the one before. Otherwise each item's level follows
// from the indentations above it (deeper than its predecessor: one level
// more; otherwise the level of the nearest item indented no deeper), so 4-space
// steps and lists indented as a whole nest as they look.
std::vector<unsigned> bullet_levels(const std::vector<const ListItem*>& items, bool& normalized) {
  std::vector<unsigned> levels;
  for (const auto* item : items) levels.push_back(item->level > 2 ? 2u : item->level);
  bool valid = true;
  for (std::size_t k = 0; k < levels.size() && valid; ++k)
    valid = k == 0 ? levels[k] == 0 : levels[k] <= levels[k - 1] + 1;
  normalized = !valid;
  if (valid) return levels;
  std::vector<std::size_t> open;  // indentations of the enclosing items, outermost first
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::size_t indent = items[k]->indentation;
    while (!open.empty() && open.back() > indent) open.pop_back();
    if (open.empty() || open.back() < indent) open.push_back(indent);
    const std::size_t depth = open.size() - 1;
    levels[k] = depth > 2 ? 2u : static_cast<unsigned>(depth);
  }
  return levels;
}

bool is_empty_item(const std::string& cleaned) { return is_blank(cleaned); }

// One item of a list as read: its line, where its text starts, and its
// text with the continuation lines joined to it.
struct ListEntry {
  ListItem item;
  std::size_t line = 0;
  std::size_t content = 0;
  std::string text;
};

// The block of a list's items. Empty items are dropped (TEXTv1.2 has no empty
// item); a list left without items gives no block.
std::optional<Block> list_block(const std::vector<ListEntry>& entries, std::vector<RecoveryNotice>& notices) {
  bool all_numbered_top = true;
  bool any_numbered = false;
  for (const auto& entry : entries) {
    any_numbered = any_numbered || entry.item.numbered;
    all_numbered_top = all_numbered_top && entry.item.numbered && entry.item.level == 0;
  }
  std::vector<std::string> texts;
  std::vector<const ListItem*> kept;
  for (const auto& entry : entries) {
    texts.push_back(clean_inline(entry.text));
    if (!is_empty_item(texts.back())) kept.push_back(&entry.item);
  }
  const std::size_t first_line = entries.front().line;
  if (all_numbered_top) {
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (is_empty_item(texts[k])) notice(notices, entries[k].line, recovery_text::kEmptyListItem);
    if (kept.empty()) return std::nullopt;
    NumberedListBlock list;
    list.line = first_line;
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (!is_empty_item(texts[k])) list.items.push_back(std::move(texts[k]));
    return list;
  }
  if (any_numbered) notice(notices, first_line, recovery_text::kMixedList);
  bool normalized = false;
  const std::vector<unsigned> levels = bullet_levels(kept, normalized);
  if (normalized) notice(notices, first_line, recovery_text::kListLevels);
  BulletListBlock list;
  list.line = first_line;
  std::size_t next_kept = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const auto& item = entries[k].item;
    if (item.indentation % 2 != 0) notice(notices, entries[k].line, recovery_text::kOddIndent);
    if (item.level > 2) notice(notices, entries[k].line, recovery_text::kDeepList);
    if (is_empty_item(texts[k])) {
      notice(notices, entries[k].line, recovery_text::kEmptyListItem);
      continue;
    }
    list.items.push_back(BulletEntry{levels[next_kept++], std::move(texts[k])});
  }
  if (list.items.empty()) return std::nullopt;
  return list;
}

// A line directly under list text that ends the list: one that starts a
// block of its own rather than continuing the item's text.
bool ends_list(const std::vector<std::string_view>& lines, std::size_t k) {
  const std::string_view line = lines[k];
  return atx_heading(line) || standalone_image(line) || starts_table(lines, k, 2) || starts_fence_like(line) ||
         thematic_break(line) || starts_with(trim_start(line), ">");
}

// Reads the list whose first item stands at `first`, with what belongs to
// its items: continuation lines (joined to the item's text), further items
// after blank lines, and code blocks inside items, which follow the list
// block since a TEXTv1.2 list item holds text only. Returns the first line
// after the list.
std::size_t read_list(const std::vector<std::string_view>& lines, std::size_t first, std::vector<Block>& blocks,
                      std::vector<RecoveryNotice>& notices) {
  const std::size_t n = lines.size();
  std::vector<ListEntry> entries;
  std::vector<Block> inside;
  std::size_t current = 0;  // the entry that a continuation line joins
  // The items that later lines may still belong to, their indentations
  // rising: an item closes the ones indented as far or further.
  std::vector<std::size_t> open;
  auto add_item = [&](std::size_t k, ListItem item) {
    const std::size_t content = lines[k].size() - item.text.size();
    std::string text = item.text;
    while (!open.empty() && entries[open.back()].item.indentation >= item.indentation) open.pop_back();
    entries.push_back(ListEntry{std::move(item), k + 1, content, std::move(text)});
    current = entries.size() - 1;
    open.push_back(current);
  };
  // The item a line indented by `columns` belongs to: the latest one whose
  // marker stands further left, which is always open.
  auto owner = [&](std::size_t columns) -> std::optional<std::size_t> {
    auto it = std::partition_point(open.begin(), open.end(),
                                   [&](std::size_t e) { return entries[e].item.indentation < columns; });
    if (it == open.begin()) return std::nullopt;
    return *(it - 1);
  };
  // The list's notices, put in line order once the list is read.
  std::vector<RecoveryNotice> list_notices;
  auto code_inside = [&](CodeRead read) {
    notice(list_notices, read.code.line, recovery_text::kCodeInList);
    inside.emplace_back(std::move(read.code));
    return read.next;
  };
  add_item(first, *list_item(lines[first]));
  bool after_text = true;  // the line before was item text, which a plain line continues
  std::size_t k = first + 1;
  while (k < n) {
    const std::string_view line = lines[k];
    if (is_blank(line)) {
      std::size_t next = k;
      while (next < n && is_blank(lines[next])) ++next;
      if (next == n) break;
      // After a blank line the list goes on with an item of its own kind, a
      // nested item, or anything indented into an item.
      if (auto item = list_item(lines[next])) {
        const ListItem& top = entries.front().item;
        if (item->indentation <= top.indentation && item->numbered != top.numbered) break;
      } else if (!owner(indent_columns(lines[next]))) {
        break;
      }
      k = next;
      after_text = false;
      continue;
    }
    if (auto item = list_item(line)) {
      add_item(k, std::move(*item));
      ++k;
      after_text = true;
      continue;
    }
    const std::size_t columns = indent_columns(line);
    const auto holder = owner(columns);
    if (auto fence = opening_fence(trim_start(line)); fence && holder) {
      k = code_inside(read_fence(lines, k, *fence, true, columns, list_notices));
      after_text = false;
      continue;
    }
    if (!after_text) {
      if (!holder) break;
      const std::size_t code_columns = entries[*holder].content + 4;
      if (columns >= code_columns) {
        k = code_inside(read_indented(lines, k, code_columns));
        continue;
      }
    }
    if (ends_list(lines, k)) break;
    if (!after_text) current = *holder;
    std::string& text = entries[current].text;
    text.resize(trim_end(text).size());
    if (!text.empty()) text += ' ';
    text += trim(line);
    ++k;
    after_text = true;
  }
  if (auto list = list_block(entries, list_notices)) blocks.push_back(std::move(*list));
  for (auto& block : inside) blocks.push_back(std::move(block));
  std::stable_sort(list_notices.begin(), list_notices.end(),
                   [](const RecoveryNotice& a, const RecoveryNotice& b) { return a.line < b.line; });
  notices.insert(notices.end(), list_notices.begin(), list_notices.end());
  return k;
}

// A table whose rows hold an empty cell before a filled one: the SIDECAR's
// row text separates cells by runs of spaces, so such a cell would vanish
// and the cells after it move one column left.
bool has_inner_empty_cell(const TableBlock& table) {
  const std::size_t columns = table.header.size();
  for (const auto& row : table.rows) {
    bool empty_before = false;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (!row[c].empty() && empty_before) return true;
      if (row[c].empty() && c + 1 < columns) empty_before = true;
    }
  }
  return false;
}

// Inline markup.

// The code point at `pos`, advancing `pos`; ASCII without a full decode.
char32_t code_point_at(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return byte;
  }
  return decode_utf8(text, pos);
}

// The code point that ends just before `pos` (> 0).
char32_t code_point_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return decode_utf8(text, start);
}

// Where a run of "*", "_" or "~" stands in its word (the text between two
// stretches of white space), for the test whether it opens or closes a span.
// Only words that hold such runs are looked at, each once.
class WordEdges {
 public:
  explicit WordEdges(std::string_view text) : text_(text) {}

  // Only ASCII punctuation stands between the word's start and `pos`.
  bool starts_word(std::size_t pos) const { return starts_[pos - begin_] != 0; }
  // Only ASCII punctuation stands between `pos` and the word's end.
  bool ends_word(std::size_t pos) const { return ends_[pos - begin_] != 0; }
  // The word also holds a run of `marker` between letters, as "__init__.py"
  // does: a name, not a span.
  bool has_inner_run(char marker) const { return inner_[static_cast<std::size_t>(marker_kind(marker))]; }

  // Makes the word that holds `pos` the one the tests above ask about.
  void load(std::size_t pos) {
    if (loaded_ && pos >= begin_ && pos < end_) return;
    loaded_ = true;
    begin_ = pos;
    while (begin_ > 0) {
      std::size_t start = begin_ - 1;
      while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
      std::size_t at = start;
      if (is_unicode_space(code_point_at(text_, at))) break;
      begin_ = start;
    }
    end_ = pos;
    while (end_ < text_.size()) {
      std::size_t next = end_;
      if (is_unicode_space(code_point_at(text_, next))) break;
      end_ = next;
    }
    const std::size_t size = end_ - begin_;
    starts_.assign(size + 1, 0);
    ends_.assign(size + 1, 0);
    bool only_punctuation = true;
    for (std::size_t at = begin_; at < end_;) {
      starts_[at - begin_] = only_punctuation;
      const char32_t c = code_point_at(text_, at);
      only_punctuation = only_punctuation && is_ascii_punctuation(c);
    }
    starts_[size] = only_punctuation;
    only_punctuation = true;
    ends_[size] = 1;
    for (std::size_t at = end_; at-- > begin_;) {
      if ((static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) continue;  // inside a character
      std::size_t next = at;
      only_punctuation = only_punctuation && is_ascii_punctuation(code_point_at(text_, next));
      ends_[at - begin_] = only_punctuation;
    }
    inner_ = {false, false, false};
    for (std::size_t at = begin_; at < end_;) {
      const int kind = marker_kind(text_[at]);
      const std::size_t run = kind < 0 ? 1 : run_of(text_.substr(at, end_ - at), text_[at]);
      if (kind >= 0 && run >= 2 && !starts_word(at) && !ends_word(at + run))
        inner_[static_cast<std::size_t>(kind)] = true;
      at += run;
    }
  }

 private:
  static int marker_kind(char c) { return c == '*' ? 0 : c == '_' ? 1 : c == '~' ? 2 : -1; }

  std::string_view text_;
  bool loaded_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::vector<char> starts_;
  std::vector<char> ends_;
  std::array<bool, 3> inner_{};
};

// A piece of cleaned text: plain text, or a run of "*", "_" or "~" that may
// open or close an emphasis or strikethrough span.
struct InlinePiece {
  std::string text;
  char marker = 0;  // 0 for plain text
  bool opens = false;
  bool closes = false;
  std::size_t drop_front = 0;  // marker characters removed at the run's start
  std::size_t drop_back = 0;   // and at its end
  std::size_t left() const { return text.size() - drop_front - drop_back; }
};

// The runs of backticks of a text by length, to find the one that closes a
// code span without scanning the rest of the text for each opening run.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view text) {
    for (std::size_t pos = text.find('`'); pos != std::string_view::npos;) {
      const std::size_t run = run_of(text.substr(pos), '`');
      starts_[run].push_back(pos);
      pos = text.find('`', pos + run);
    }
  }

  // Where the first run of exactly `length` backticks at or after `from`
  // starts, or npos.
  std::size_t next(std::size_t from, std::size_t length) const {
    auto runs = starts_.find(length);
    if (runs == starts_.end()) return std::string_view::npos;
    auto it = std::lower_bound(runs->second.begin(), runs->second.end(), from);
    return it == runs->second.end() ? std::string_view::npos : *it;
  }

 private:
  std::map<std::size_t, std::vector<std::size_t>> starts_;
};

void add_text(std::vector<InlinePiece>& pieces, std::string_view text) {
  if (pieces.empty() || pieces.back().marker != 0) pieces.emplace_back();
  pieces.back().text += text;
}

// Pairs closers with the nearest opener of the same marker; each pair loses
// two marker characters on its inner side. Openers of other markers inside a
// pair can no longer be paired. One stack per marker keeps this linear.
void match_markers(std::vector<InlinePiece>& pieces) {
  auto stack_of = [](char marker) { return marker == '*' ? 0 : marker == '_' ? 1 : 2; };
  std::array<std::vector<std::size_t>, 3> openers;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    InlinePiece& piece = pieces[i];
    if (piece.marker == 0) continue;
    auto& own = openers[stack_of(piece.marker)];
    if (piece.closes && !own.empty()) {
      const std::size_t opener = own.back();
      own.pop_back();
      pieces[opener].drop_back += 2;
      piece.drop_front += 2;
      for (auto& other : openers)
        while (!other.empty() && other.back() > opener) other.pop_back();
      continue;
    }
    if (piece.opens) own.push_back(i);
  }
}

}  // namespace

std::optional<std::pair<unsigned, std::string>> atx_heading(std::string_view line) {
  std::string_view rest = trim_start(line);
  std::size_t hashes = run_of(rest, '#');
  if (hashes < 1 || hashes > 6) return std::nullopt;
  if (hashes >= rest.size() || rest[hashes] != ' ') return std::nullopt;
  std::string_view text = trim(rest.substr(hashes));
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  return std::make_pair(static_cast<unsigned>(hashes), std::string(trim_end(text)));
}

std::optional<ListItem> list_item(std::string_view line) {
  std::size_t indent = indentation_of(line);
  std::string_view rest = line.substr(indent);
  ListItem item;
  item.indentation = indent;
  item.level = static_cast<unsigned>(indent / 2);
  if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest[1] == ' ') {
    item.text = std::string(rest.substr(2));
    return item;
  }
  std::size_t digits = 0;
  while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
  if (digits == 0 || digits + 2 > rest.size()) return std::nullopt;
  if ((rest[digits] != '.' && rest[digits] != ')') || rest[digits + 1] != ' ') return std::nullopt;
  item.numbered = true;
  item.text = std::string(rest.substr(digits + 2));
  return item;
}

std::optional<Image> standalone_image(std::string_view line) {
  std::string_view text = trim(line);
  if (!starts_with(text, "![") || !ends_with(text, ")")) return std::nullopt;
  std::size_t mid = text.find("](", 2);
  if (mid == std::string_view::npos || mid + 2 >= text.size()) return std::nullopt;
  std::string_view source = text.substr(mid + 2, text.size() - 1 - (mid + 2));
  if (source.empty() || source.find_first_of("\n\r\"") != std::string_view::npos) return std::nullopt;
  return Image{std::string(source), std::string(text.substr(2, mid - 2))};
}

std::vector<std::string> pipe_cells(std::string_view line) {
  std::string_view text = trim(line);
  while (!text.empty() && text.front() == '|') text.remove_prefix(1);
  while (!text.empty() && text.back() == '|') text.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = text.find('|', start);
    std::string_view piece = text.substr(start, bar == std::string_view::npos ? text.size() - start : bar - start);
    cells.emplace_back(trim(piece));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

bool table_separator(std::string_view line, std::size_t columns) {
  auto cells = pipe_cells(line);
  if (cells.size() != columns) return false;
  for (const auto& cell : cells) {
    std::string_view c = cell;
    while (!c.empty() && c.front() == ':') c.remove_prefix(1);
    while (!c.empty() && c.back() == ':') c.remove_suffix(1);
    if (c.size() < 3 || c.find_first_not_of('-') != std::string_view::npos) return false;
  }
  return true;
}

std::string clean_inline(std::string_view text) {
  // Most text holds no markup at all.
  if (text.find_first_of("`*_~") == std::string_view::npos) return std::string(text);
  WordEdges edges(text);
  std::optional<BacktickRuns> backticks;  // made when a code span first needs it
  std::vector<InlinePiece> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && is_ascii_punctuation(static_cast<unsigned char>(text[i + 1]))) {
      add_text(pieces, text.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '`') {
      const std::size_t run = run_of(text.substr(i), '`');
      if (!backticks) backticks.emplace(text);
      const std::size_t close = backticks->next(i + run, run);
      if (close == std::string_view::npos) {
        add_text(pieces, text.substr(i, run));  // no code span: the backticks are text
        i += run;
        continue;
      }
      std::string_view code = text.substr(i + run, close - i - run);
      // One space on each side only pads the backticks off the code.
      if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' && code.find_first_not_of(' ') != code.npos)
        code = code.substr(1, code.size() - 2);
      add_text(pieces, code);
      i = close + run;
      continue;
    }
    if (c == '*' || c == '_' || c == '~') {
      const std::size_t run = run_of(text.substr(i), c);
      const bool candidate = c == '~' ? run == 2 : run >= 2;
      if (!candidate) {
        add_text(pieces, text.substr(i, run));
        i += run;
        continue;
      }
      InlinePiece piece;
      piece.text = std::string(text.substr(i, run));
      piece.marker = c;
      // A run opens at the start of a word and closes at its end (with
      // only punctuation outside it), never inside a name.
      std::size_t after = i + run;
      const bool space_after = after == text.size() || is_unicode_space(decode_utf8(text, after));
      const bool space_before = i == 0 || is_unicode_space(code_point_before(text, i));
      edges.load(i);
      const bool name = edges.has_inner_run(c);
      piece.opens = !space_after && !name && edges.starts_word(i);
      piece.closes = !space_before && !name && edges.ends_word(i + run);
      pieces.push_back(std::move(piece));
      i += run;
      continue;
    }
    const std::size_t next = std::min(text.find_first_of("\\`*_~", i + 1), text.size());
    add_text(pieces, text.substr(i, next - i));
    i = next;
  }
  match_markers(pieces);
  std::string out;
  for (const auto& piece : pieces) out += std::string_view(piece.text).substr(piece.drop_front, piece.left());
  return out;
}

std::vector<Block> parse_markdown_blocks(const std::vector<std::string_view>& lines,
                                         std::vector<RecoveryNotice>& notices) {
  std::vector<Block> blocks;
  std::size_t i = 0;
  const std::size_t n = lines.size();
  if (auto front = front_matter(lines)) {
    notice(notices, 1, recovery_text::kFrontMatter);
    blocks.emplace_back(std::move(front->first));
    i = front->second;
  }
  while (i < n) {
    std::string_view line = lines[i];
    const std::size_t number = i + 1;
    if (is_blank(line)) {
      ++i;
      continue;
    }
    if (auto fence = opening_fence(line)) {
      CodeRead read = read_fence(lines, i, *fence, false, 0, notices);
      blocks.emplace_back(std::move(read.code));
      i = read.next;
      continue;
    }
    // Indented by four columns where no paragraph goes on: code.
    if (indent_columns(line) >= 4) {
      CodeRead read = read_indented(lines, i, 4);
      notice(notices, number, recovery_text::kIndentedCode);
      blocks.emplace_back(std::move(read.code));
      i = read.next;
      continue;
    }
    if (auto image = standalone_image(line)) {
      blocks.emplace_back(ImageBlock{std::move(image->source), std::move(image->alt), number});
      ++i;
      continue;
    }
    if (auto heading = atx_heading(line)) {
      blocks.emplace_back(HeadingBlock{heading->first, clean_inline(heading->second), number});
      ++i;
      continue;
    }
    if (starts_table(lines, i, 2)) {
      TableBlock table;
      table.header = pipe_cells(line);
      table.line = number;
      std::size_t end = i + 2;
      while (end < n && !is_blank(lines[end]) && contains_pipe(lines[end]))
        table.rows.push_back(pipe_cells(lines[end++]));
      if (has_inner_empty_cell(table)) {
        // Kept as its own lines rather than with cells in the wrong columns.
        notice(notices, number, recovery_text::kTableAsCode);
        CodeBlock code{std::nullopt, std::string(lines[i]), number};
        for (std::size_t k = i + 1; k < end; ++k) (code.content += '\n') += lines[k];
        blocks.emplace_back(std::move(code));
      } else {
        blocks.emplace_back(std::move(table));
      }
      i = end;
      continue;
    }
    if (list_item(line)) {
      i = read_list(lines, i, blocks, notices);
      continue;
    }
    // Paragraph: runs until a line that another rule would claim.
    std::size_t k = i + 1;
    for (; k < n; ++k) {
      std::string_view next = lines[k];
      if (is_blank(next)) break;
      // Nothing indented by four columns or more interrupts a paragraph.
      if (indent_columns(next) >= 4) continue;
      if (atx_heading(next) || standalone_image(next) || list_item(next) || starts_table(lines, k, 1) ||
          starts_fence_like(next))
        break;
    }
    blocks.emplace_back(ParagraphBlock{clean_inline(join_trimmed(lines, i, k)), number});
    i = k;
  }
  return blocks;
}

}  // namespace velloric::markdown
