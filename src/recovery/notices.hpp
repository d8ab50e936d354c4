// The fixed texts of recovery notices and errors. The heading-jump notice
// is a template whose two "{}" take numbers.
#pragma once

namespace velloric::recovery_text {

inline constexpr const char* kUnclosedFence = "Unclosed Markdown code fence; recovered until end of file.";
inline constexpr const char* kMixedList =
    "Nested or mixed numbered list recovered as VLR bullets; numbering discarded.";
inline constexpr const char* kOddIndent = "List indentation normalized to VLR two-space nesting.";
inline constexpr const char* kDeepList = "List nesting deeper than VLR supports was clamped to depth 3.";
inline constexpr const char* kHeadingJump = "Markdown heading level jump was normalized from level {} to level {}.";
inline constexpr const char* kBlockQuote = "Block quote recovered as plain paragraph text.";
inline constexpr const char* kTableColumns = "Markdown table has inconsistent column counts; table omitted.";
inline constexpr const char* kTableSpaces =
    "Markdown table contains consecutive spaces inside a cell; SIDECAR table omitted to prevent cell "
    "corruption.";
inline constexpr const char* kEmptyCode = "Empty fenced code block preserved as a SIDECAR code block.";
inline constexpr const char* kUnsafeImage =
    "Image source is unsupported or unsafe; original Markdown retained as text.";

inline constexpr const char* kCrlfInput = "Markdown recovery expects LF input; normalize CRLF before recovery.";
inline constexpr const char* kNoTitle =
    "Cannot recover document title: Markdown has no H1 and no fallback title was provided.";

// The version written into every recovered cover and SIDECAR.
inline constexpr const char* kRecoveredVersion = "v2026.10.10-820";

}  // namespace velloric::recovery_text
