#include "recovery/vlr_writer.hpp"

#include <optional>

#include "common/text.hpp"
#include "recovery/image_source.hpp"
#include "recovery/notices.hpp"

namespace velloric::recovery {
namespace {

using namespace markdown;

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

bool has_double_space(const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows)
    for (const auto& cell : row)
      if (cell.find("  ") != std::string::npos) return true;
  return false;
}

class Writer {
 public:
  Writer(const std::vector<Block>& blocks, std::vector<RecoveryNotice>& notices)
      : blocks_(blocks), notices_(notices), title_index_(title_heading_index(blocks)), base_(base_level(blocks)) {}

  WrittenBody run() {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (const auto* h = std::get_if<HeadingBlock>(&blocks_[i])) {
        if (title_index_ && *title_index_ == i) continue;  // it gave the title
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
    if (out_.sections > 0 && depth > current_depth_ + 1) {
      notices_.push_back(RecoveryNotice{h.line, heading_jump_message(depth, current_depth_ + 1)});
      depth = current_depth_ + 1;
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
    push_section(number, trim(h.text), depth);
  }

  TableTarget next_target() const {
    TableTarget target{current_number_, std::nullopt};
    if (blocks_in_section_ > 0) target.after_block = blocks_in_section_ - 1;
    return target;
  }

  void block(const HeadingBlock&) {}  // handled in run()

  void block(const ParagraphBlock& p) {
    if (starts_with(p.text, ">")) notices_.push_back(RecoveryNotice{p.line, recovery_text::kBlockQuote});
    out_.body += trim(p.text);
    out_.body += "\n\n";
    ++blocks_in_section_;
  }

  void block(const BulletListBlock& list) {
    for (const auto& item : list.items) {
      out_.body.append(2 * static_cast<std::size_t>(item.level > 2 ? 2 : item.level), ' ');
      out_.body += "- ";
      out_.body += trim(item.text);
      out_.body += '\n';
    }
    out_.body += '\n';
    ++blocks_in_section_;
  }

  void block(const NumberedListBlock& list) {
    for (std::size_t k = 0; k < list.items.size(); ++k) {
      out_.body += std::to_string(k + 1);
      out_.body += ") ";
      out_.body += trim(list.items[k]);
      out_.body += '\n';
    }
    out_.body += '\n';
    ++blocks_in_section_;
  }

  void block(const TableBlock& t) {
    for (const auto& row : t.rows) {
      if (row.size() != t.header.size()) {
        notices_.push_back(RecoveryNotice{t.line, recovery_text::kTableColumns});
        return;
      }
    }
    if (has_double_space(t.rows)) {
      notices_.push_back(RecoveryNotice{t.line, recovery_text::kTableSpaces});
      return;
    }
    TableEntry entry;
    entry.columns = t.header;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      if (r > 0) entry.data_source += '\n';
      for (std::size_t c = 0; c < t.rows[r].size(); ++c) {
        if (c > 0) entry.data_source += "    ";
        entry.data_source += t.rows[r][c];
      }
    }
    entry.target = next_target();
    out_.injections.emplace_back(std::move(entry));
    ++blocks_in_section_;
  }

  void block(const CodeBlock& c) {
    if (c.content.empty()) notices_.push_back(RecoveryNotice{c.line, recovery_text::kEmptyCode});
    out_.injections.emplace_back(CodeEntry{c.content, c.language, next_target()});
    ++blocks_in_section_;
  }

  void block(const ImageBlock& img) {
    if (image_source_accepted(img.source)) {
      out_.images.push_back(RecoveredImage{img.source, img.alt, img.line});
      out_.injections.emplace_back(FigureEntry{img.source, img.alt, next_target()});
    } else {
      notices_.push_back(RecoveryNotice{img.line, recovery_text::kUnsafeImage});
      out_.body += "![" + img.alt + "](" + img.source + ")\n\n";
    }
    ++blocks_in_section_;
  }

  const std::vector<Block>& blocks_;
  std::vector<RecoveryNotice>& notices_;
  const std::optional<std::size_t> title_index_;
  const unsigned base_;
  WrittenBody out_;
  std::vector<std::size_t> counters_;
  std::string current_number_;
  std::size_t current_depth_ = 0;
  std::size_t blocks_in_section_ = 0;
};

}  // namespace

std::string choose_title(const std::vector<Block>& blocks, std::string_view fallback) {
  if (auto index = title_heading_index(blocks)) return std::get<HeadingBlock>(blocks[*index]).text;
  return std::string(trim(fallback));
}

WrittenBody write_blocks(const std::vector<Block>& blocks, std::vector<RecoveryNotice>& notices) {
  return Writer(blocks, notices).run();
}

}  // namespace velloric::recovery
