// Properties: every generated Markdown text recovers to a project that a
// strict build accepts, and what its writer put in reaches the built page.
// VELLORIC_RECOVERY_CASES and VELLORIC_RECOVERY_SEED widen or move the run
// (the default is a few thousand cases, fast enough for CI).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "common/text.hpp"
#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "markdown_gen.hpp"
#include "memory_resolver.hpp"
#include "parser/parser.hpp"
#include "recovery/notices.hpp"
#include "recovery/recovery.hpp"
#include "recovery/recovery_check.hpp"
#include "render/render.hpp"

namespace velloric {
namespace {

// An unset or empty variable gives the fallback. Otherwise the text is read as a decimal number,
// and text without leading digits gives 0, which runs no cases.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// Counts the cases that both recover and pass check_recovery, and collects every notice message
// seen so the end of the test can check that each change the writer makes is reached.
TEST(RecoveryProperty, GeneratedMarkdownRecoversToAStrictProject) {
  const std::uint64_t cases = env_number("VELLORIC_RECOVERY_CASES", 3000);
  const std::uint64_t first_seed = env_number("VELLORIC_RECOVERY_SEED", 20261010);
  std::uint64_t recovered = 0;
  std::size_t reported = 0;
  std::set<std::string> seen;
  for (std::uint64_t seed = first_seed; seed < first_seed + cases; ++seed) {
    // Every other case is a generated text with a few random edits.
    std::string markdown = test::generate_markdown(seed);
    // Odd seeds are mutated with the same seed, so a failing seed reruns exactly when
    // VELLORIC_RECOVERY_SEED is that seed and VELLORIC_RECOVERY_CASES is 1.
    if (seed % 2 == 1) markdown = test::mutate_markdown(std::move(markdown), seed);
    auto recovery = recover_markdown(markdown, "generated");
    // A recovery error is carried into `checked`, so recovery and check failures are reported the
    // same way below.
    Result<void> checked = recovery.ok() ? check_recovery(recovery.value()) : Result<void>(recovery.error());
    if (checked.ok()) {
      ++recovered;
      for (const auto& notice : recovery->notices) {
        seen.insert(notice.message);
        EXPECT_GE(notice.line, 1u) << "seed " << seed;
        EXPECT_LE(notice.line, std::max<std::size_t>(recovery->input_lines, 1)) << "seed " << seed;
      }
      continue;
    }
    // Only the first five failures are printed in detail, but the final count check still fails
    // for every lost case.
    if (++reported <= 5) ADD_FAILURE() << "seed " << seed << ": " << join_chain(checked.error());
  }
  std::printf("recovered %llu of %llu generated Markdown texts\n", static_cast<unsigned long long>(recovered),
              static_cast<unsigned long long>(cases));
  EXPECT_EQ(recovered, cases);
  // The generator reaches every change the writer makes to fit TEXTv1.2.
  if (cases >= 1000) {
    using namespace recovery_text;
    for (const char* message :
         {kParagraphToSidecar, kLongParagraph, kLongParagraphToSidecar, kEmptyParagraph, kEmptyListItem, kListLevels,
          kLongListItem, kTabs, kEmptyHeading, kLongHeading, kTitleSpaces, kEmptyTitle, kTitleReadsAsHeading,
          kFrontMatter, kIndentedCode, kCodeInList, kTableShortRow, kTableLongRow, kTableAsCode}) {
      EXPECT_TRUE(seen.count(message)) << message;
    }
  }
}

// What a reader of a page sees: its text without tags, scripts and styles
// (entities decoded), with the images' alternative texts; and separately
// the text of its tables and preformatted blocks.
struct PageText {
  std::string all;
  std::string tables_and_code;
};

// Called with i at '&'. The name runs to the next ';'. A known name or a numeric reference
// (decimal, or hex after x) is appended as UTF-8 and i moves past the ';'; for example "&#233;"
// appends U+00E9. Without a ';' the name is empty, and that case, like any unknown name, keeps a
// literal '&' and advances one byte.
void decode_entity(std::string_view html, std::size_t& i, std::string& out) {
  const std::size_t end = html.find(';', i);
  const std::string_view name = html.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
  static const std::map<std::string_view, const char*> names{{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                                             {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00a0"}};
  if (auto it = names.find(name); it != names.end()) {
    out += it->second;
  } else if (!name.empty() && name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    append_utf8(out, static_cast<char32_t>(std::stoul(std::string(name.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10)));
  } else {
    out += '&';
    ++i;
    return;
  }
  i = end + 1;
}

// Each tag becomes a space so words on either side of it do not join. The table/pre depth changes
// before that space is added, so an opening tag's space lands in tables_and_code and a closing
// tag's does not. Script and style contents are skipped up to their closing tag, and an unclosed
// '<' ends the scan.
PageText page_text(std::string_view html) {
  PageText text;
  int inside = 0;  // open table and pre elements
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string_view::npos) break;
      const std::string_view tag = html.substr(i, end - i + 1);
      i = end + 1;
      if (starts_with(tag, "<script") || starts_with(tag, "<style")) {
        const std::string_view close = starts_with(tag, "<script") ? "</script>" : "</style>";
        const std::size_t at = html.find(close, i);
        i = at == std::string_view::npos ? html.size() : at + close.size();
        continue;
      }
      if (starts_with(tag, "<table") || starts_with(tag, "<pre")) ++inside;
      if (starts_with(tag, "</table") || starts_with(tag, "</pre")) --inside;
      // Only a double-quoted alt attribute is found, and its value runs to the next double quote;
      // it goes into `all` only, not into tables_and_code.
      if (const std::size_t alt = tag.find(" alt=\""); alt != std::string_view::npos) {
        text.all += ' ';
        text.all += tag.substr(alt + 6, tag.find('"', alt + 6) - alt - 6);
      }
      text.all += ' ';
      if (inside > 0) text.tables_and_code += ' ';
      continue;
    }
    std::string piece;
    if (html[i] == '&')
      decode_entity(html, i, piece);
    else
      piece = html[i++];
    text.all += piece;
    if (inside > 0) text.tables_and_code += piece;
  }
  return text;
}

// Words: runs of letters, digits and other characters beyond ASCII between
// white space and ASCII punctuation.
std::map<std::string, std::size_t> word_counts(std::string_view text) {
  std::map<std::string, std::size_t> counts;
  std::string word;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t next = pos;
    const char32_t c = pos < text.size() ? decode_utf8(text, next) : U' ';
    const bool separator = is_unicode_space(c) || (c < 0x80 && !std::isalnum(static_cast<int>(c)));
    if (separator) {
      if (!word.empty()) ++counts[word];
      word.clear();
    } else {
      word.append(text.substr(pos, next - pos));
    }
    // At the end pos steps past text.size(), which stops the loop.
    pos = pos < text.size() ? next : pos + 1;
  }
  return counts;
}

// `text` with every run of white space made one space, none at the ends.
std::string squeezed(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_unicode_space(decode_utf8(text, pos))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The words that `have` lacks of `want`, with how many are missing.
std::string missing_words(const std::vector<std::string>& want, const std::map<std::string, std::size_t>& have) {
  std::map<std::string, std::size_t> needed;
  for (const auto& w : want)
    for (const auto& [word, n] : word_counts(w)) needed[word] += n;
  std::string missing;
  for (const auto& [word, n] : needed) {
    auto it = have.find(word);
    const std::size_t found = it == have.end() ? 0 : it->second;
    if (found < n) missing += word + " (" + std::to_string(n - found) + ") ";
  }
  return missing;
}

TEST(RecoveryProperty, GeneratedContentReachesTheBuiltPage) {
  // Runs a sixth as many cases as the test above, and each case parses, merges and renders a whole
  // page.
  const std::uint64_t cases = env_number("VELLORIC_RECOVERY_CASES", 3000) / 6;
  const std::uint64_t first_seed = env_number("VELLORIC_RECOVERY_SEED", 20261010);
  std::size_t reported = 0;
  // The loop stops once five failures have been reported.
  for (std::uint64_t seed = first_seed; seed < first_seed + cases && reported < 5; ++seed) {
    const test::GeneratedMarkdown generated = test::generate_markdown_parts(seed);
    auto recovery = recover_markdown(generated.text, "generated");
    ASSERT_TRUE(recovery.ok()) << "seed " << seed << ": " << recovery.error().message;
    auto document = parse_text(recovery->recovered_text);
    ASSERT_TRUE(document.ok()) << "seed " << seed << ": " << document.error().message;
    // A recovery without a SIDECAR merges an empty one.
    auto merged = merge_basic_ast_and_sidecar_yaml(document.value(), recovery->recovered_sidecar.value_or(""), true,
                                                   null_warning_sink());
    ASSERT_TRUE(merged.ok()) << "seed " << seed << ": " << join_chain(merged.error());
    // No files: the page is built from the document alone.
    auto page = render_html_with_resolver_profile(merged.value(), test::MemoryResolver(), RenderProfile::Screen);
    ASSERT_TRUE(page.ok());
    const PageText text = page_text(page.value());

    // Code spans are compared after white space is squeezed on both sides, so line breaks or
    // indentation that the page adds inside them do not count as changes.
    const std::string flat = squeezed(text.all);
    for (const auto& code : generated.code_spans) {
      if (flat.find(squeezed(code)) == std::string::npos) {
        ++reported;
        ADD_FAILURE() << "seed " << seed << ": code span changed: " << code;
      }
    }
    // Prose words must appear anywhere on the page, but table cell words only inside table or pre
    // elements, so a table recovered as code still passes.
    const std::string lost_words = missing_words(generated.words, word_counts(text.all));
    const std::string lost_cells = missing_words(generated.table_words, word_counts(text.tables_and_code));
    if (!lost_words.empty() || !lost_cells.empty()) {
      ++reported;
      ADD_FAILURE() << "seed " << seed << ": words lost: " << lost_words << "; table words lost: " << lost_cells;
    }
  }
}

}  // namespace
}  // namespace velloric
