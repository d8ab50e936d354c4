// The fixed texts of recovery notices and errors. The heading-jump notice
// is a template whose two "{}" take numbers.
#pragma once

#include <cstddef>

#include "common/version.hpp"

namespace velloric::recovery_text {

// Raised for each numbered line below by the code that finds the case; the writer's notices carry
// the Markdown line of the block they concern.
inline constexpr const char* kUnclosedFence = "Unclosed Markdown code fence; recovered until end of file.";
inline constexpr const char* kMixedList =
    "Nested or mixed numbered list recovered as VLR bullets; numbering discarded.";
inline constexpr const char* kOddIndent = "List indentation normalized to VLR two-space nesting.";
inline constexpr const char* kDeepList = "List nesting deeper than VLR supports was clamped to depth 3.";
// heading_jump_message fills the first "{}" with the depth the heading would take and the second
// with the deepest allowed, both counted from the shallowest heading level below 1: with "##" as
// base, a "####" straight after the first "##" gives "from level 3 to level 2".
inline constexpr const char* kHeadingJump = "Markdown heading level jump was normalized from level {} to level {}.";
// Raised when a paragraph's text starts with ">"; the text, marker included, is still written as a
// paragraph.
inline constexpr const char* kBlockQuote = "Block quote recovered as plain paragraph text.";
// Repairs that keep a Markdown table whole (each raised once per table, on
// the first row it concerns).
inline constexpr const char* kTableShortRow =
    "Markdown table row has fewer cells than its header; padded with empty cells.";
// The extra cells are joined with " | " into the last column, skipping empty ones.
inline constexpr const char* kTableLongRow =
    "Markdown table row has more cells than its header; the extra cells were joined into its last cell.";
inline constexpr const char* kTableSpaces = "Runs of spaces inside Markdown table cells collapsed to one space.";
inline constexpr const char* kTableAsCode =
    "Markdown table has an empty cell before a filled one, which a SIDECAR table row cannot hold; its lines were "
    "recovered as a SIDECAR code block.";
// The empty content is still injected as a code entry.
inline constexpr const char* kEmptyCode = "Empty fenced code block preserved as a SIDECAR code block.";
// The rebuilt "![alt](source)" text then goes through the paragraph path, so it may be split or
// injected too.
inline constexpr const char* kUnsafeImage =
    "Image source is unsupported or unsafe; original Markdown retained as text.";
inline constexpr const char* kMissingImage = "Image file not found; original Markdown retained as text.";
inline constexpr const char* kRefusedImage =
    "Image is not a regular image file within the Markdown folder; original Markdown retained as text.";

// Markdown that TEXTv1.2 holds only as SIDECAR code.
inline constexpr const char* kFrontMatter = "YAML front matter recovered as a SIDECAR code block.";
// Raised for paragraphs whose one-line text matches the heading, bullet or ordered item pattern,
// and also whenever those patterns failed to compile.
inline constexpr const char* kIndentedCode = "Indented Markdown code block recovered as a SIDECAR code block.";
inline constexpr const char* kCodeInList =
    "Code block inside a Markdown list item recovered as a SIDECAR code block after the list.";

// Changes the writer makes so that TEXTv1.2 can hold the document.
inline constexpr const char* kParagraphToSidecar =
    "Paragraph that VLR would read as a heading or list item moved to the SIDECAR as an injected paragraph.";
// The text is broken only at spaces, preferring a sentence end in the back half of the window; a
// break is never placed where the next line would start like a list item.
inline constexpr const char* kLongParagraph =
    "Paragraph longer than a VLR line split into lines at sentence or word boundaries.";
inline constexpr const char* kLongParagraphToSidecar =
    "Paragraph longer than a VLR line without a word boundary moved to the SIDECAR as an injected paragraph.";
// The empty paragraph still adds a blank-line pair to the body but is not counted as a block of
// the section.
inline constexpr const char* kEmptyParagraph = "Paragraph empty after removing inline markup dropped.";
inline constexpr const char* kEmptyListItem = "Empty list item dropped.";
inline constexpr const char* kListLevels =
    "List nesting normalized so that each item is at most one level deeper than the one before.";
// For bullets the limit counts two spaces per level plus "- "; for numbered items, the "n) "
// marker.
inline constexpr const char* kLongListItem = "List item longer than a VLR line recovered as a paragraph.";
// Raised at most once per title, heading, paragraph or list.
inline constexpr const char* kTabs = "Tab characters replaced by spaces.";
inline constexpr const char* kEmptyHeading = "Empty Markdown heading recovered with the title \"Untitled section\".";
// The cut leaves room for the section number and its space: under "2.1" the title keeps at most
// 9,996 code points.
inline constexpr const char* kLongHeading =
    "Markdown heading longer than a VLR line shortened; the rest of its text follows as a paragraph.";
// Raised when only leading or trailing spaces were removed from the H1 text; inner white space is
// kept.
inline constexpr const char* kTitleSpaces = "White space around the document title removed.";
inline constexpr const char* kEmptyTitle = "Markdown title heading is empty; the fallback title is used.";
// The heading's text is written as the first body paragraph, in the default section when no
// section exists yet.
inline constexpr const char* kLongTitle =
    "Markdown title heading longer than a VLR line; the fallback title is used and the heading kept as a "
    "paragraph.";
// The cover then puts the recovery note right under the title, in the same paragraph.
inline constexpr const char* kTitleReadsAsHeading =
    "Document title would read as a VLR section heading; the recovery note became its subtitle.";

// Placeholder title of a section whose Markdown heading is empty.
inline constexpr const char* kUntitledSection = "Untitled section";
// Longest line TEXTv1.2 accepts, in code points.
inline constexpr std::size_t kMaxLineLength = 10'000;

// Any carriage return at all is refused, a lone one included, before the UTF-8 test.
inline constexpr const char* kCrlfInput = "Markdown recovery expects LF input; normalize CRLF before recovery.";
// Reached only when the H1 is unusable and the front matter title, or else the fallback, is blank
// after trimming.
inline constexpr const char* kNoTitle =
    "Cannot recover document title: Markdown has no H1 and no fallback title was provided.";

// The version written into every recovered cover and SIDECAR.
inline constexpr const char* kRecoveredVersion = "v" VELLORIC_VERSION;

}  // namespace velloric::recovery_text
