#include "recovery/markdown_blocks.hpp"

#include "common/text.hpp"
#include "recovery/notices.hpp"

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

void notice(std::vector<RecoveryNotice>& notices, std::size_t line, const char* message) {
  notices.push_back(RecoveryNotice{line, message});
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

// Empty items are dropped (TEXTv1.2 has no empty item); a list left without
// items gives no block.
std::optional<Block> read_list(const std::vector<ListItem>& items, std::size_t first_line,
                               std::vector<RecoveryNotice>& notices) {
  bool all_numbered_top = true;
  bool any_numbered = false;
  for (const auto& item : items) {
    any_numbered = any_numbered || item.numbered;
    all_numbered_top = all_numbered_top && item.numbered && item.level == 0;
  }
  std::vector<std::string> texts;
  std::vector<const ListItem*> kept;
  for (const auto& item : items) {
    texts.push_back(clean_inline(item.text));
    if (!is_empty_item(texts.back())) kept.push_back(&item);
  }
  if (all_numbered_top) {
    for (std::size_t k = 0; k < items.size(); ++k)
      if (is_empty_item(texts[k])) notice(notices, first_line + k, recovery_text::kEmptyListItem);
    if (kept.empty()) return std::nullopt;
    NumberedListBlock list;
    list.line = first_line;
    for (std::size_t k = 0; k < items.size(); ++k)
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
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto& item = items[k];
    if (item.indentation % 2 != 0) notice(notices, first_line + k, recovery_text::kOddIndent);
    if (item.level > 2) notice(notices, first_line + k, recovery_text::kDeepList);
    if (is_empty_item(texts[k])) {
      notice(notices, first_line + k, recovery_text::kEmptyListItem);
      continue;
    }
    list.items.push_back(BulletEntry{levels[next_kept++], std::move(texts[k])});
  }
  if (list.items.empty()) return std::nullopt;
  return list;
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
  std::string out = replace_all(text, "**", "");
  out = replace_all(out, "__", "");
  out = replace_all(out, "`", "");
  return replace_all(out, "~~", "");
}

std::vector<Block> parse_markdown_blocks(const std::vector<std::string_view>& lines,
                                         std::vector<RecoveryNotice>& notices) {
  std::vector<Block> blocks;
  std::size_t i = 0;
  const std::size_t n = lines.size();
  while (i < n) {
    std::string_view line = lines[i];
    const std::size_t number = i + 1;
    if (is_blank(line)) {
      ++i;
      continue;
    }
    if (auto fence = opening_fence(line)) {
      CodeBlock code;
      code.language = fence->language;
      code.line = number;
      std::size_t k = i + 1;
      bool closed = false;
      for (; k < n; ++k) {
        if (closes_fence(lines[k], *fence)) {
          closed = true;
          break;
        }
        if (k > i + 1) code.content += '\n';
        code.content += lines[k];
      }
      if (!closed) notice(notices, number, recovery_text::kUnclosedFence);
      blocks.emplace_back(std::move(code));
      i = closed ? k + 1 : n;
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
      i += 2;
      while (i < n && !is_blank(lines[i]) && contains_pipe(lines[i])) table.rows.push_back(pipe_cells(lines[i++]));
      blocks.emplace_back(std::move(table));
      continue;
    }
    if (auto first = list_item(line)) {
      std::vector<ListItem> items{std::move(*first)};
      std::size_t k = i + 1;
      for (; k < n; ++k) {
        auto next = list_item(lines[k]);
        if (!next) break;
        items.push_back(std::move(*next));
      }
      if (auto list = read_list(items, number, notices)) blocks.push_back(std::move(*list));
      i = k;
      continue;
    }
    // Paragraph: runs until a line that another rule would claim.
    std::size_t k = i + 1;
    for (; k < n; ++k) {
      std::string_view next = lines[k];
      if (is_blank(next) || atx_heading(next) || standalone_image(next) || list_item(next) ||
          starts_table(lines, k, 1) || starts_fence_like(next))
        break;
    }
    blocks.emplace_back(ParagraphBlock{clean_inline(join_trimmed(lines, i, k)), number});
    i = k;
  }
  return blocks;
}

}  // namespace velloric::markdown
