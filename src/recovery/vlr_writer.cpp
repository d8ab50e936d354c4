#include "recovery/vlr_writer.hpp"

#include <algorithm>
#include <optional>

#include "common/regex.hpp"
#include "common/text.hpp"
#include "parser/patterns.hpp"
#include "recovery/image_source.hpp"
#include "recovery/notices.hpp"

namespace velloric::recovery {
namespace {

using namespace markdown;
using recovery_text::kMaxLineLength;

std::optional<std::size_t> title_heading_index(const std::vector<Block>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (const auto* h = std::get_if<HeadingBlock>(&blocks[i]); h && h->level == 1) return i;
  return std::nullopt;
}

unsigned base_level(const std::vector<Block>& blocks) {
  unsigned base = 0;
  for (const auto& block : blocks)
    if (const auto* h = std::get_if<HeadingBlock>(&block); h && h->level >= 2 && (base == 0 || h->level < base))
      base = h->level;
  return base == 0 ? 2 : base;
}

// Fills the template's two "{}" places in order.
std::string heading_jump_message(std::size_t from, std::size_t to) {
  std::string text = recovery_text::kHeadingJump;
  for (std::size_t value : {from, to}) {
    std::size_t at = text.find("{}");
    text.replace(at, 2, std::to_string(value));
  }
  return text;
}

// The title a front matter gives, if any.
std::optional<std::string> front_matter_title(const std::vector<Block>& blocks) {
  for (const auto& block : blocks)
    if (const auto* front = std::get_if<FrontMatterBlock>(&block)) return front->title;
  return std::nullopt;
}

// `text` with every run of spaces made one space; true when there was one.
bool collapse_space_runs(std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  const bool changed = out.size() != text.size();
  text = std::move(out);
  return changed;
}

bool is_web_address(std::string_view source) {
  return starts_with(source, "https://") || starts_with(source, "http://");
}

// TEXTv1.2 forbids tabs; in running text a tab is just white space.
std::string without_tabs(std::string_view text, bool& replaced) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t') {
      c = ' ';
      replaced = true;
    }
  }
  return out;
}

bool fits_line(std::string_view line) {
  return line.size() <= kMaxLineLength || count_code_points(line) <= kMaxLineLength;
}

// Byte offset just past the first `count` code points (the size when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) decode_utf8(text, pos);
  return pos;
}

const parser::Patterns* patterns() {
  static const Result<const parser::Patterns*> compiled = parser::source_patterns();
  return compiled.ok() ? compiled.value() : nullptr;
}

// A line the section body would read as a heading line (alone between blank
// lines), a bullet item or an ordered item instead of paragraph text.
bool reads_as_other_block(std::string_view line) {
  const parser::Patterns* p = patterns();
  if (p == nullptr) return true;
  return p->heading.is_match(line) || p->bullet_item.is_match(line) || p->ordered_item.is_match(line);
}

// The start of a line that would make it a bullet or ordered item, whatever
// follows; continuation lines of a paragraph must not start so.
bool starts_like_item(std::string_view rest) {
  static const Result<Regex> start = Regex::compile(R"(^(?:\s*-\s|\d+\)\s))");
  if (!start.ok()) return true;
  return start.value().is_match(rest.substr(0, prefix_bytes(rest, 64)));
}

bool ends_sentence(std::string_view before) {
  while (!before.empty() && (before.back() == '"' || before.back() == '\'' || before.back() == ')'))
    before.remove_suffix(1);
  return !before.empty() && (before.back() == '.' || before.back() == '!' || before.back() == '?');
}

// Splits a paragraph text into lines of at most kMaxLineLength code points,
// breaking at runs of spaces, after a sentence where one is in reach. No
// line may start like a list item, since it would end the paragraph there.
// Nothing when some stretch has no usable break.
std::optional<std::vector<std::string_view>> split_paragraph(std::string_view text) {
  if (starts_like_item(text)) return std::nullopt;
  std::vector<std::string_view> lines;
  while (!fits_line(text)) {
    const std::size_t window = prefix_bytes(text, kMaxLineLength + 1);
    std::size_t best_word = std::string_view::npos;
    std::size_t best_sentence = std::string_view::npos;
    for (std::size_t at = window; at-- > 1;) {
      if (text[at] != ' ') continue;
      std::size_t line_end = at;
      while (line_end > 0 && text[line_end - 1] == ' ') --line_end;
      std::size_t next = at;
      while (next < text.size() && text[next] == ' ') ++next;
      if (line_end == 0 || next >= text.size() || starts_like_item(text.substr(next))) continue;
      if (best_word == std::string_view::npos) best_word = at;
      if (ends_sentence(text.substr(0, line_end))) {
        best_sentence = at;
        break;
      }
      // Prefer a sentence end, but not one that leaves a very short line.
      if (at < window / 2) break;
    }
    std::size_t at = best_sentence != std::string_view::npos ? best_sentence : best_word;
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t line_end = at;
    while (text[line_end - 1] == ' ') --line_end;
    std::size_t next = at;
    while (text[next] == ' ') ++next;
    lines.push_back(text.substr(0, line_end));
    text.remove_prefix(next);
  }
  lines.push_back(text);
  return lines;
}

// Cuts `text` to at most `limit` code points, at the last space when there
// is one; returns the kept head and the rest (both trimmed).
std::pair<std::string, std::string> cut_at_word(std::string_view text, std::size_t limit) {
  std::size_t end = prefix_bytes(text, limit);
  if (end >= text.size()) return {std::string(text), std::string()};
  std::size_t space = text.substr(0, end + 1).rfind(' ');
  if (space != std::string_view::npos && space > 0) end = space;
  return {std::string(trim(text.substr(0, end))), std::string(trim(text.substr(end)))};
}

struct TitlePlan {
  std::string title;
  bool subtitle_note = false;
  bool heading_as_paragraph = false;  // the title heading's text goes into the body
  std::vector<RecoveryNotice> notices;
};

TitlePlan plan_title(const std::vector<Block>& blocks, std::string_view fallback) {
  TitlePlan plan;
  const auto index = title_heading_index(blocks);
  std::size_t line = 1;
  bool use_fallback = true;
  if (index) {
    const auto& heading = std::get<HeadingBlock>(blocks[*index]);
    line = heading.line;
    bool tabs = false;
    const std::string untabbed = without_tabs(heading.text, tabs);
    // The cover reads a title beginning or ending with a space as something
    // else; other white space it keeps as written.
    std::string_view trimmed = untabbed;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    if (is_blank(trimmed)) {
      plan.notices.push_back(RecoveryNotice{line, recovery_text::kEmptyTitle});
    } else if (!fits_line(trimmed)) {
      plan.heading_as_paragraph = true;
      plan.notices.push_back(RecoveryNotice{line, recovery_text::kLongTitle});
    } else {
      plan.title = std::string(trimmed);
      use_fallback = false;
      if (tabs) plan.notices.push_back(RecoveryNotice{line, recovery_text::kTabs});
      if (trimmed.size() != untabbed.size()) plan.notices.push_back(RecoveryNotice{line, recovery_text::kTitleSpaces});
    }
  }
  if (use_fallback) {
    bool tabs = false;
    const auto front = front_matter_title(blocks);
    plan.title = std::string(trim(without_tabs(trim(front ? std::string_view(*front) : fallback), tabs)));
    plan.title = cut_at_word(plan.title, kMaxLineLength).first;
  }
  const parser::Patterns* p = patterns();
  if (!plan.title.empty() && (p == nullptr || p->heading.is_match(plan.title))) {
    plan.subtitle_note = true;
    plan.notices.push_back(RecoveryNotice{line, recovery_text::kTitleReadsAsHeading});
  }
  return plan;
}

class Writer {
 public:
  Writer(const std::vector<Block>& blocks, std::vector<RecoveryNotice>& notices, TitlePlan title,
         const LocalImageCheck& check_image)
      : blocks_(blocks),
        notices_(notices),
        check_image_(check_image),
        title_index_(title_heading_index(blocks)),
        base_(base_level(blocks)),
        title_(std::move(title)) {}

  WrittenBody run() {
    out_.title = title_.title;
    out_.title_subtitle_note = title_.subtitle_note;
    if (!title_index_) title_notices();
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (const auto* h = std::get_if<HeadingBlock>(&blocks_[i])) {
        if (title_index_ && *title_index_ == i) {
          // It gave the title; only when it could not, its text stays here.
          title_notices();
          if (title_.heading_as_paragraph) {
            if (out_.sections == 0) default_section();
            paragraph_text(h->text, h->line);
          }
          continue;
        }
        heading(*h);
        continue;
      }
      if (out_.sections == 0) default_section();
      std::visit([this](const auto& b) { block(b); }, blocks_[i]);
    }
    if (out_.sections == 0) default_section();
    return std::move(out_);
  }

 private:
  void notice(std::size_t line, std::string message) { notices_.push_back(RecoveryNotice{line, std::move(message)}); }

  void title_notices() {
    for (auto& n : title_.notices) notices_.push_back(std::move(n));
    title_.notices.clear();
  }

  void push_section(const std::string& number, std::string_view title, std::size_t depth) {
    out_.body += number;
    out_.body += ' ';
    out_.body += title;
    out_.body += "\n\n";
    ++out_.sections;
    current_number_ = number;
    current_depth_ = depth;
    blocks_in_section_ = 0;
  }

  void default_section() {
    counters_.assign(1, 1);
    push_section("1", "Recovered content", 1);
  }

  void heading(const HeadingBlock& h) {
    std::size_t depth = (h.level >= base_ ? h.level - base_ : 0) + 1;
    // A section needs its parent, so the first one is at the top level.
    const std::size_t deepest = out_.sections > 0 ? current_depth_ + 1 : 1;
    if (depth > deepest) {
      notice(h.line, heading_jump_message(depth, deepest));
      depth = deepest;
    }
    if (counters_.size() < depth) {
      counters_.resize(depth, 1);
    } else {
      counters_.resize(depth);
      ++counters_.back();
    }
    std::string number;
    for (std::size_t k = 0; k < counters_.size(); ++k) {
      if (k > 0) number += '.';
      number += std::to_string(counters_[k]);
    }
    bool tabs = false;
    std::string title(trim(without_tabs(h.text, tabs)));
    if (tabs) notice(h.line, recovery_text::kTabs);
    if (title.empty()) {
      notice(h.line, recovery_text::kEmptyHeading);
      title = recovery_text::kUntitledSection;
    }
    std::string rest;
    if (!fits_line(title) || count_code_points(title) + number.size() + 1 > kMaxLineLength) {
      notice(h.line, recovery_text::kLongHeading);
      std::tie(title, rest) = cut_at_word(title, kMaxLineLength - number.size() - 1);
    }
    push_section(number, title, depth);
    if (!rest.empty()) paragraph_text(rest, h.line);
  }

  TableTarget next_target() const {
    TableTarget target{current_number_, std::nullopt};
    if (blocks_in_section_ > 0) target.after_block = blocks_in_section_ - 1;
    return target;
  }

  void inject(SidecarInjection entry) {
    out_.injections.push_back(std::move(entry));
    ++blocks_in_section_;
  }

  // One paragraph as TEXTv1.2 can hold it: on one line, over several lines
  // when too long, or as an injected paragraph when neither reads back as
  // this paragraph.
  void paragraph_text(std::string_view raw, std::size_t line) {
    const std::string_view text = trim(raw);
    if (text.empty()) {
      // The blank lines are harmless; the block is not counted.
      out_.body += "\n\n";
      notice(line, recovery_text::kEmptyParagraph);
      return;
    }
    bool tabs = false;
    const std::string vlr = without_tabs(text, tabs);
    if (fits_line(vlr)) {
      if (reads_as_other_block(vlr)) {
        notice(line, recovery_text::kParagraphToSidecar);
        inject(ParagraphEntry{std::string(text), next_target()});
        return;
      }
      if (tabs) notice(line, recovery_text::kTabs);
      out_.body += vlr;
      out_.body += "\n\n";
      ++blocks_in_section_;
      return;
    }
    auto lines = split_paragraph(vlr);
    if (!lines) {
      notice(line, recovery_text::kLongParagraphToSidecar);
      inject(ParagraphEntry{std::string(text), next_target()});
      return;
    }
    if (tabs) notice(line, recovery_text::kTabs);
    notice(line, recovery_text::kLongParagraph);
    for (const auto& piece : *lines) {
      out_.body += piece;
      out_.body += '\n';
    }
    out_.body += '\n';
    ++blocks_in_section_;
  }

  void block(const HeadingBlock&) {}  // handled in run()

  void block(const ParagraphBlock& p) {
    if (starts_with(p.text, ">")) notice(p.line, recovery_text::kBlockQuote);
    paragraph_text(p.text, p.line);
  }

  // Items that fit a line are written as lists; an item too long for one
  // line ends the list and follows as a paragraph. Levels are kept valid
  // where such a cut removed an item's parent.
  void block(const BulletListBlock& list) {
    bool tabs = false;
    std::vector<std::pair<unsigned, std::string>> run;
    auto flush = [&] {
      if (run.empty()) return;
      unsigned previous = 0;
      for (std::size_t k = 0; k < run.size(); ++k) {
        unsigned level = k == 0 ? 0u : std::min(run[k].first, previous + 1);
        previous = level;
        out_.body.append(2 * static_cast<std::size_t>(level), ' ');
        out_.body += "- ";
        out_.body += run[k].second;
        out_.body += '\n';
      }
      out_.body += '\n';
      ++blocks_in_section_;
      run.clear();
    };
    for (const auto& item : list.items) {
      const unsigned level = item.level > 2 ? 2 : item.level;
      std::string text(trim(without_tabs(item.text, tabs)));
      if (count_code_points(text) + 2 * level + 2 > kMaxLineLength) {
        flush();
        notice(list.line, recovery_text::kLongListItem);
        paragraph_text(text, list.line);
        continue;
      }
      run.emplace_back(level, std::move(text));
    }
    flush();
    if (tabs) notice(list.line, recovery_text::kTabs);
  }

  void block(const NumberedListBlock& list) {
    bool tabs = false;
    std::size_t k = 0;
    auto end_run = [&] {
      if (k == 0) return;
      out_.body += '\n';
      ++blocks_in_section_;
      k = 0;
    };
    for (const auto& item : list.items) {
      std::string text(trim(without_tabs(item, tabs)));
      std::string marker = std::to_string(k + 1) + ") ";
      if (count_code_points(text) + marker.size() > kMaxLineLength) {
        end_run();
        notice(list.line, recovery_text::kLongListItem);
        paragraph_text(text, list.line);
        continue;
      }
      out_.body += marker;
      out_.body += text;
      out_.body += '\n';
      ++k;
    }
    end_run();
    if (tabs) notice(list.line, recovery_text::kTabs);
  }

  // A table is kept whole: short rows are padded, the extra cells of long
  // rows joined into the last cell, and runs of spaces in cells (which would
  // split a cell in the row text) made single.
  void block(const TableBlock& t) {
    const std::size_t columns = t.header.size();
    std::size_t short_row = 0;
    std::size_t long_row = 0;
    std::size_t spaces = 0;
    TableEntry entry;
    entry.columns = t.header;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const std::size_t line = t.line + 2 + r;
      std::vector<std::string> row = t.rows[r];
      if (row.size() < columns) {
        if (short_row == 0) short_row = line;
        row.resize(columns);
      } else if (row.size() > columns) {
        if (long_row == 0) long_row = line;
        std::string last;
        for (std::size_t c = columns - 1; c < row.size(); ++c) {
          if (row[c].empty()) continue;
          if (!last.empty()) last += " | ";
          last += row[c];
        }
        row.resize(columns);
        row.back() = std::move(last);
      }
      if (r > 0) entry.data_source += '\n';
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (collapse_space_runs(row[c]) && spaces == 0) spaces = line;
        if (c > 0) entry.data_source += "    ";
        entry.data_source += row[c];
      }
    }
    std::vector<RecoveryNotice> repairs;
    if (short_row != 0) repairs.push_back(RecoveryNotice{short_row, recovery_text::kTableShortRow});
    if (long_row != 0) repairs.push_back(RecoveryNotice{long_row, recovery_text::kTableLongRow});
    if (spaces != 0) repairs.push_back(RecoveryNotice{spaces, recovery_text::kTableSpaces});
    std::stable_sort(repairs.begin(), repairs.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
    for (auto& repair : repairs) notices_.push_back(std::move(repair));
    entry.target = next_target();
    inject(std::move(entry));
  }

  void block(const CodeBlock& c) {
    if (c.content.empty()) notice(c.line, recovery_text::kEmptyCode);
    inject(CodeEntry{c.content, c.language, next_target()});
  }

  void block(const FrontMatterBlock& f) { inject(CodeEntry{f.content, "yaml", next_target()}); }

  // An image becomes a figure when its source passes the source rule and,
  // for a local file, the caller found it; otherwise its Markdown stays as
  // text.
  void block(const ImageBlock& img) {
    const char* refusal = image_source_accepted(img.source) ? nullptr : recovery_text::kUnsafeImage;
    std::string src = img.source;
    if (refusal == nullptr && !is_web_address(img.source) && check_image_) {
      LocalImage found = check_image_(img.source);
      if (found.status == LocalImage::Status::Missing) refusal = recovery_text::kMissingImage;
      if (found.status == LocalImage::Status::Refused) refusal = recovery_text::kRefusedImage;
      src = std::move(found.src);
    }
    if (refusal != nullptr) {
      notice(img.line, refusal);
      paragraph_text("![" + img.alt + "](" + img.source + ")", img.line);
      return;
    }
    out_.images.push_back(RecoveredImage{img.source, img.alt, img.line});
    inject(FigureEntry{std::move(src), img.alt, next_target()});
  }

  const std::vector<Block>& blocks_;
  std::vector<RecoveryNotice>& notices_;
  const LocalImageCheck& check_image_;
  const std::optional<std::size_t> title_index_;
  const unsigned base_;
  TitlePlan title_;
  WrittenBody out_;
  std::vector<std::size_t> counters_;
  std::string current_number_;
  std::size_t current_depth_ = 0;
  std::size_t blocks_in_section_ = 0;
};

}  // namespace

std::string choose_title(const std::vector<Block>& blocks, std::string_view fallback) {
  if (auto index = title_heading_index(blocks)) return std::get<HeadingBlock>(blocks[*index]).text;
  if (auto front = front_matter_title(blocks)) return std::string(trim(*front));
  return std::string(trim(fallback));
}

WrittenBody write_blocks(const std::vector<Block>& blocks, std::vector<RecoveryNotice>& notices,
                         std::string_view fallback_title, const LocalImageCheck& check_image) {
  return Writer(blocks, notices, plan_title(blocks, fallback_title), check_image).run();
}

}  // namespace velloric::recovery
