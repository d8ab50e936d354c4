/*
 * Generates pseudo-random Markdown from a seed for tests, and mutates text with small edits.
 * Generator draws every choice from one Rng. It writes an optional front matter block, an optional
 * top heading and a random number of blocks into out_. As it writes, it records the plain words,
 * the code-span texts and the words inside real tables. Because the call order is fixed, a given
 * seed gives the same output each time. mutate_markdown makes its own Rng and inserts or deletes
 * whole UTF-8 characters.
 */
#include "markdown_gen.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace velloric::test {
namespace {

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Adds a fixed increment to the state, then mixes the result with shifts and multiplies, so the
  // state advances by the same step on each call.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // n == 0 returns 0 instead of taking a remainder by zero.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  // below(100) yields 0 to 99, so chance(10) is true for 10 of the 100 values and chance(0) never
  // is.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Mixes ASCII words with accented, CJK and symbol words, so the output holds multi-byte UTF-8
// text.
constexpr std::array<std::string_view, 24> kWords = {
    "data",   "file",  "build", "value",  "parser", "section", "rule",   "list",   "table", "Müller", "東京",   "naïve",
    "report", "cache", "reads", "writes", "keeps",  "small",   "strict", "shared", "€",     "→",      "Zürich", "line"};

// Fragments that TEXTv1.2 or the recovery treat specially.
// Code spans whose text holds emphasis markers or runs of spaces.
constexpr std::array<std::string_view, 6> kCodeSpans = {"__init__.py", "2**31 - 1", "a~~b~~c",
                                                        "snake__case", "x  y",      "**kept**"};

// Used as the first line of a paragraph or as a list item's text, so each string meets the reader
// at the start of a line or an item. Entries holding a line feed or tabs split or indent the
// written line.
constexpr std::array<std::string_view, 36> kOddStarts = {
    "2024 was a good year.",
    "3 items remain.",
    "1.2 is the version.",
    "1. not a list",  // becomes a numbered list item in Markdown
    "123456789012345678901 is large.",
    "**0)** starts oddly",
    "**2)** x",
    "**-** dash",
    "0)",
    "**",
    "__",
    "``",
    "~~",
    "** **",
    "**\u00a0**",
    "> quoted text",
    "> 12 quoted",
    "-\tdash tab",
    "7\tseven",
    "a\tb\tc",
    "\u0663 items",  // an Arabic-Indic digit
    "\u0663 \u0664",
    "1.\u00a0nbsp",
    "-\u00a0nbsp bullet",
    "1)\u00a0nbsp ordered",
    "% Title Block",
    "Setext\n======",
    "<div>html</div>",
    "trailing space ",
    "text with ![icon](img/a.png) inline",
    "---",
    "***",
    "| lonely | pipe |",
    "12.",
    "` `",  // a blank code span: nothing is left
    "a**b and snake__case",
};

// Text placed after the hashes, including empty and space-only titles, leading numbers, a tab and
// a closing run of hashes.
constexpr std::array<std::string_view, 14> kHeadingTexts = {
    "Introduction", "1 Introduction", "1984 Review", "2.3. Numbered",        "**Bold** title", "**",         "", " ",
    "a\tb",         "C# ##",          "10) Ten",     "\u0661 Unicode digit", "** Spaced **",   "`  Spaced `"};

// Relative, absolute, URL, drive-letter and backslash forms of an image path.
constexpr std::array<std::string_view, 8> kImageSources = {"img/a.png",
                                                           "https://example.org/x.png",
                                                           "http://example.org/y.png",
                                                           "../up.png",
                                                           "/abs.png",
                                                           "./dot.png",
                                                           "C:/win.png",
                                                           "a\\b.png"};

// One step is repeated depth times before a list marker. Besides two spaces, steps of 1, 3 and 4
// spaces and a tab are drawn.
constexpr std::array<std::string_view, 6> kIndentSteps = {"", "  ", "    ", " ", "   ", "\t"};

// Appends to out_ as it goes, and run moves out_ out, so one Generator yields one result.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  GeneratedMarkdown run() {
    if (rng_.chance(10)) front_matter();
    if (rng_.chance(70)) heading(1);
    // 1 to 25 blocks normally, and 1 to 120 in 5% of runs.
    const std::size_t blocks = 1 + rng_.below(rng_.chance(5) ? 120 : 25);
    for (std::size_t i = 0; i < blocks; ++i) block();
    // Half the time the final line feed is dropped, so readers also see text whose last line is
    // unterminated.
    if (rng_.chance(50) && !out_.text.empty() && out_.text.back() == '\n') out_.text.pop_back();
    return std::move(out_);
  }

 private:
  void line(std::string_view text) {
    out_.text += text;
    out_.text += '\n';
  }
  void blank() {
    if (!rng_.chance(10)) out_.text += '\n';  // sometimes blocks touch
  }

  // Each of the n words has a 3% chance of being replaced by a kCodeSpans entry, which is recorded
  // only in code_spans. Otherwise the word is recorded in words, then bolded 8% of the time or,
  // failing that, put in backticks 4% of the time, which records it in code_spans too. About 3% of
  // joins use two spaces.
  std::string sentence(std::size_t min_words, std::size_t max_words) {
    std::string s;
    // There are max_words - min_words + 1 choices, so sentence(2, 14) gives 2 to 14 words; callers
    // must pass min_words no greater than max_words.
    const std::size_t n = min_words + rng_.below(max_words - min_words + 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) s += rng_.chance(3) ? "  " : " ";
      std::string_view w = rng_.pick(kWords);
      if (rng_.chance(3)) {
        const std::string_view code = rng_.pick(kCodeSpans);
        out_.code_spans.emplace_back(code);
        s += '`';
        s += code;
        s += '`';
        continue;
      }
      out_.words.emplace_back(w);
      if (rng_.chance(8)) {
        s += "**";
        s += w;
        s += "**";
      } else if (rng_.chance(4)) {
        out_.code_spans.emplace_back(w);
        s += '`';
        s += w;
        s += '`';
      } else {
        s += w;
      }
    }
    // 70% of sentences end with '.', 15% with '!' and 15% with nothing.
    s += rng_.chance(70) ? "." : (rng_.chance(50) ? "!" : "");
    return s;
  }

  // Fixed front matter with an unquoted title; only run calls it, before anything else is written.
  void front_matter() {
    line("---");
    line("title: Front matter");
    line("tags: [a, b]");
    line("---");
    blank();
  }

  // In a numbered heading, each extra number part after the first is added with 70% chance,
  // stopping at the first miss and never exceeding the level. So a level-3 heading may read '4.2.1
  // ...' and a level-1 heading always has a single number.
  void heading(unsigned level) {
    std::string text(level, '#');
    text += ' ';
    if (rng_.chance(35)) {
      // Numbered headings, as many documents carry them.
      text += std::to_string(1 + rng_.below(5));
      for (unsigned k = 1; k < level && rng_.chance(70); ++k) {
        text += '.';
        text += std::to_string(1 + rng_.below(4));
      }
      if (rng_.chance(30)) text += '.';
      text += ' ';
      text += sentence(1, 4);
    } else if (rng_.chance(25)) {
      text += rng_.pick(kHeadingTexts);
    } else if (rng_.chance(2)) {
      text += std::string(10'100, 'h');
    } else {
      text += sentence(1, 5);
    }
    // Added after the text is built, so the hashes no longer start the line.
    if (rng_.chance(5)) text.insert(0, "  ");
    line(text);
    blank();
  }

  // Writes 1 to 4 lines with no blank line between them; only the first line may be taken from
  // kOddStarts.
  void paragraph() {
    const std::size_t lines = 1 + rng_.below(4);
    for (std::size_t i = 0; i < lines; ++i) {
      if (i == 0 && rng_.chance(25)) {
        line(rng_.pick(kOddStarts));
      } else {
        line(sentence(2, 14));
      }
    }
    blank();
  }

  // kind 0 is one unbroken run of 'x', kinds 1 and 3 are plain sentences, and kind 2 adds
  // marker-like fragments. The target is 10,000 to 24,999 bytes, and sentences are added until it
  // is reached, so the text can run one sentence past it.
  void long_paragraph() {
    std::string text;
    const unsigned kind = static_cast<unsigned>(rng_.below(4));
    const std::size_t target = 10'000 + rng_.below(15'000);
    if (kind == 0) {
      text.assign(target, 'x');  // no word break at all
    } else {
      while (text.size() < target) {
        if (!text.empty()) text += ' ';
        text += sentence(3, 12);
        // Split points that would start a list or heading on the next line.
        if (kind == 2 && rng_.chance(20)) text += " - dash 1) one 2024 year";
      }
    }
    // Markdown may hold it on one line or spread over several.
    if (rng_.chance(50)) {
      line(text);
    } else {
      // Between words, not inside a code span.
      std::size_t cut = text.find(' ', text.size() / 2);
      // An odd count of backticks before the cut means it falls inside a code span, so the cut
      // moves to the next space. If no space is left, cut is npos and the whole text stays on one
      // line; kind 0, which has no spaces, always does.
      while (cut != std::string::npos && std::count(text.begin(), text.begin() + static_cast<long>(cut), '`') % 2 != 0)
        cut = text.find(' ', cut + 1);
      line(text.substr(0, cut));
      if (cut != std::string::npos) line(text.substr(cut + 1));
    }
    blank();
  }

  // After the first item, each item's depth is redrawn 35% of the time from 0 to depth + 2, so
  // nesting can jump two levels or drop back to 0. Numbered lists number only depth 0 and half of
  // the deeper items, mixing in bullets. 20% of the numbers are drawn from 0 to 29 instead of
  // running in sequence.
  void list() {
    const std::size_t items = 1 + rng_.below(8);
    const std::string_view step = rng_.pick(kIndentSteps);
    const bool numbered = rng_.chance(30);
    std::size_t depth = rng_.chance(10) ? 1 : 0;
    for (std::size_t i = 0; i < items; ++i) {
      if (i > 0 && rng_.chance(35)) depth = rng_.below(depth + 3);
      std::string text;
      for (std::size_t d = 0; d < depth; ++d) text += step;
      if (numbered && (depth == 0 || rng_.chance(50))) {
        text += std::to_string(rng_.chance(80) ? i + 1 : rng_.below(30));
        text += rng_.chance(50) ? ". " : ") ";
      } else {
        text += rng_.pick(std::array<std::string_view, 3>{"- ", "* ", "+ "});
      }
      // inside holds only spaces even when step is a tab, so continuation lines line up by width,
      // not by the indent characters used.
      const std::string inside(text.size(), ' ');  // where the item's text starts
      if (rng_.chance(8))
        text += rng_.pick(std::array<std::string_view, 6>{"", "**", " ", "\t", "** **", "` `"});
      else if (rng_.chance(10))
        text += rng_.pick(kOddStarts);
      else
        text += sentence(1, 8);
      // 1% of items get a 10,050-character word appended.
      if (rng_.chance(1)) text += ' ' + std::string(10'050, 'L');
      line(text);
      // What items hold besides their first line: more text, with or without
      // indentation, after a blank line, and code.
      if (rng_.chance(10)) line((rng_.chance(50) ? inside : std::string()) + sentence(1, 6));
      if (rng_.chance(5)) {
        line("");
        line(inside + sentence(1, 6));
      }
      if (rng_.chance(5)) {
        if (rng_.chance(50)) line("");
        line(inside + "```sh");
        line(inside + "brew update");
        line(inside + "  --verbose");
        line(inside + "```");
      }
      if (rng_.chance(5)) {
        line("");
        line(inside + "    make install");
      }
      if (rng_.chance(8)) line("");  // a loose list
    }
    blank();
  }

  // A fixed block of lines indented by four spaces or a tab, with a blank line inside, holding
  // look-alikes of a list, a heading and a table.
  void indented_code() {
    for (std::string_view code : {"    x = 1", "    * 2.7.6", "", "    # not a heading", "\t| a | b |"}) line(code);
    blank();
  }

  // is_table holds only when there are at least two columns and every separator cell is '---'.
  // Only then does cell copy the words that sentence appended after index first into table_words,
  // so table_words holds just the words of real tables.
  void table() {
    const std::size_t columns = 1 + rng_.below(4);
    std::vector<bool> aligned;  // ":-:" has too few hyphens for a separator
    for (std::size_t c = 0; c < columns; ++c) aligned.push_back(rng_.chance(80));
    const bool is_table = columns >= 2 && std::find(aligned.begin(), aligned.end(), false) == aligned.end();
    auto cell = [&](std::size_t min_words, std::size_t max_words) {
      const std::size_t first = out_.words.size();
      std::string text = sentence(min_words, max_words);
      if (is_table) out_.table_words.insert(out_.table_words.end(), out_.words.begin() + first, out_.words.end());
      return text;
    };
    std::string header = "|";
    std::string separator = "|";
    for (std::size_t c = 0; c < columns; ++c) {
      header += ' ';
      header += cell(1, 2);
      header += " |";
      separator += aligned[c] ? " --- |" : " :-: |";
    }
    line(header);
    line(separator);
    // 0 to 4 rows. 15% of rows have 1 to 5 cells whatever columns is, and 10% of cells are left
    // empty.
    const std::size_t rows = rng_.below(5);
    for (std::size_t r = 0; r < rows; ++r) {
      std::string row = "|";
      const std::size_t cells = rng_.chance(85) ? columns : 1 + rng_.below(5);
      for (std::size_t c = 0; c < cells; ++c) {
        row += ' ';
        if (!rng_.chance(10)) row += cell(1, 3);
        row += " |";
      }
      line(row);
    }
    blank();
  }

  // The fence is 3 or 4 backticks, or tildes 25% of the time, and the closing line repeats the
  // exact opening fence.
  void code() {
    const bool tilde = rng_.chance(25);
    const std::string fence(3 + rng_.below(2), tilde ? '~' : '`');
    std::string open = fence;
    if (rng_.chance(60)) open += rng_.pick(std::array<std::string_view, 4>{"python", "yaml", "c++ extra", "bash"});
    line(open);
    const std::size_t lines = rng_.below(5);
    for (std::size_t i = 0; i < lines; ++i) {
      line(rng_.pick(std::array<std::string_view, 8>{"x = 1", "  indented", "\ttab", "key: value", "# not a heading",
                                                     "- not a list", "", "'quote' \"double\" \\ back"}));
    }
    if (!rng_.chance(4)) line(fence);  // sometimes never closed
    blank();
  }

  // The alt text is empty 20% of the time, and the source comes from kImageSources.
  void image() {
    std::string text = "![";
    text += rng_.chance(80) ? sentence(1, 3) : std::string();
    text += "](";
    text += rng_.pick(kImageSources);
    text += ")";
    line(text);
    blank();
  }

  // kind in 0 to 99 picks by cumulative ranges: 18% headings of level 1 to 6, 30% paragraphs, 3%
  // long paragraphs, 19% lists, 8% tables, 8% fenced code, 3% indented code, 5% images and the
  // last 6% block quotes.
  void block() {
    const std::size_t kind = rng_.below(100);
    if (kind < 18) {
      heading(static_cast<unsigned>(1 + rng_.below(6)));
    } else if (kind < 48) {
      paragraph();
    } else if (kind < 51) {
      long_paragraph();
    } else if (kind < 70) {
      list();
    } else if (kind < 78) {
      table();
    } else if (kind < 86) {
      code();
    } else if (kind < 89) {
      indented_code();
    } else if (kind < 94) {
      image();
    } else {
      std::string quote = rng_.chance(50) ? "> " : "> **Note:** ";
      quote += sentence(2, 6);
      line(quote);
      blank();
    }
  }

  // The single source of every choice, so the order of calls above fixes the output for each seed.
  Rng rng_;
  GeneratedMarkdown out_;
};

}  // namespace

// Both functions build a fresh Generator, so a seed gives the same text from either; the parts
// version also returns the recorded words and spans.
std::string generate_markdown(std::uint64_t seed) { return Generator(seed).run().text; }

GeneratedMarkdown generate_markdown_parts(std::uint64_t seed) { return Generator(seed).run(); }

// Makes 1 to 6 edits. 30% of them delete one whole character at a random position, and the rest
// insert a piece from kPieces there.
std::string mutate_markdown(std::string text, std::uint64_t seed) {
  constexpr std::array<std::string_view, 22> kPieces = {"#", " ",  "\t", "-", "1",      ".",        ")", "*",
                                                        "`", "|",  "\n", "!", "[",      "](a.png)", ">", "~",
                                                        "_", "  ", "0",  ":", "\u00a0", "\u0663"};
  Rng rng(seed ^ 0x5eedULL);
  const std::size_t edits = 1 + rng.below(6);
  for (std::size_t e = 0; e < edits; ++e) {
    // at may equal the size, which appends at the end, and a deletion also needs at to be below
    // the size.
    std::size_t at = rng.below(text.size() + 1);
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;  // a character start
    if (rng.chance(30) && at < text.size()) {
      std::size_t end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      text.erase(at, end - at);
    } else {
      text.insert(at, rng.pick(kPieces));
    }
  }
  return text;
}

}  // namespace velloric::test
