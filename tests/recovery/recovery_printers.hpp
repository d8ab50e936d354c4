// Readable GoogleTest output for recovery values: notices, blocks and
// SIDECAR entries print as their fields instead of their bytes.
#pragma once

#include <ostream>

#include "recovery/markdown_blocks.hpp"
#include "recovery/recovery.hpp"
#include "recovery/sidecar_entries.hpp"

namespace velloric {

// GoogleTest finds each PrintTo by argument-dependent lookup, so each overload sits in the
// namespace of the type it prints. A notice prints as {line, "message"}.
inline void PrintTo(const RecoveryNotice& n, std::ostream* os) { *os << "{" << n.line << ", \"" << n.message << "\"}"; }

}  // namespace velloric

namespace velloric::markdown {

inline void PrintTo(const HeadingBlock& b, std::ostream* os) {
  *os << "Heading{" << b.level << ", \"" << b.text << "\", " << b.line << "}";
}
inline void PrintTo(const ParagraphBlock& b, std::ostream* os) {
  *os << "Paragraph{\"" << b.text << "\", " << b.line << "}";
}
inline void PrintTo(const BulletListBlock& b, std::ostream* os) {
  *os << "Bullets{";
  // Each item prints as its nesting level and text, before the block's line.
  for (const auto& item : b.items) *os << "{" << item.level << ", \"" << item.text << "\"}";
  *os << ", " << b.line << "}";
}
inline void PrintTo(const NumberedListBlock& b, std::ostream* os) {
  *os << "Numbered{";
  // Each item is followed by a space, so the line number comes straight after the last one.
  for (const auto& item : b.items) *os << "\"" << item << "\" ";
  *os << b.line << "}";
}
inline void PrintTo(const TableBlock& b, std::ostream* os) {
  *os << "Table{" << b.header.size() << " columns, " << b.rows.size() << " rows, " << b.line << "}";
}
inline void PrintTo(const CodeBlock& b, std::ostream* os) {
  *os << "Code{" << b.language.value_or("-") << ", \"" << b.content << "\", " << b.line << "}";
}
inline void PrintTo(const ImageBlock& b, std::ostream* os) {
  *os << "Image{\"" << b.source << "\", \"" << b.alt << "\", " << b.line << "}";
}
inline void PrintTo(const FrontMatterBlock& b, std::ostream* os) {
  *os << "FrontMatter{\"" << b.content << "\", " << b.title.value_or("-") << ", " << b.line << "}";
}

}  // namespace velloric::markdown

namespace velloric::recovery {

inline void PrintTo(const TableTarget& t, std::ostream* os) {
  *os << t.section << (t.after_block ? " after " + std::to_string(*t.after_block) : std::string(" start"));
}
inline void PrintTo(const TableEntry& e, std::ostream* os) {
  *os << "Table{" << e.columns.size() << " columns, \"" << e.data_source << "\", ";
  // Each entry prints its target last, through the target printer above.
  PrintTo(e.target, os);
  *os << "}";
}
inline void PrintTo(const FigureEntry& e, std::ostream* os) {
  *os << "Figure{\"" << e.src << "\", \"" << e.alt << "\", ";
  PrintTo(e.target, os);
  *os << "}";
}
inline void PrintTo(const CodeEntry& e, std::ostream* os) {
  *os << "Code{\"" << e.content << "\", " << e.language.value_or("-") << ", ";
  PrintTo(e.target, os);
  *os << "}";
}
inline void PrintTo(const ParagraphEntry& e, std::ostream* os) {
  *os << "Paragraph{\"" << e.text << "\", ";
  PrintTo(e.target, os);
  *os << "}";
}

}  // namespace velloric::recovery
