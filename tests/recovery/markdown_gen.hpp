// A seeded generator of varied Markdown for the recovery's property test:
// the kinds of documents people write (numbered headings, nested and
// indented lists, emphasis-only and long paragraphs, tables, code, images,
// quotes, front matter), with the awkward corners that TEXTv1.2 cannot hold
// as written mixed in.
#pragma once

#include <cstdint>
#include <string>

namespace velloric::test {

// Same seed, same text. Always valid UTF-8 without carriage returns.
std::string generate_markdown(std::uint64_t seed);

// `text` with a few bytes changed at random places: marker characters, white
// space and line feeds inserted, characters removed (UTF-8 kept valid).
std::string mutate_markdown(std::string text, std::uint64_t seed);

}  // namespace velloric::test
