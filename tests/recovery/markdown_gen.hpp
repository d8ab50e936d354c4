// A seeded generator of varied Markdown for the recovery's property test:
// the kinds of documents people write (numbered headings, nested and
// indented lists, emphasis-only and long paragraphs, tables, code, images,
// quotes, front matter), with the awkward corners that TEXTv1.2 cannot hold
// as written mixed in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velloric::test {

// Same seed, same text. Always valid UTF-8 without carriage returns.
std::string generate_markdown(std::uint64_t seed);

// A generated text with what its writer put in as content, for checking
// that a recovery keeps it.
struct GeneratedMarkdown {
  std::string text;
  std::vector<std::string> words;        // every word of the prose, cells and alternative texts
  std::vector<std::string> code_spans;   // the text of every code span
  std::vector<std::string> table_words;  // the words of every table cell
};
GeneratedMarkdown generate_markdown_parts(std::uint64_t seed);

// `text` with a few bytes changed at random places: marker characters, white
// space and line feeds inserted, characters removed (UTF-8 kept valid).
std::string mutate_markdown(std::string text, std::uint64_t seed);

}  // namespace velloric::test
