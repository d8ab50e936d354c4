// The shell's fixed texts: placeholders, built-in pages, start-up statuses.
#pragma once

#include <string>
#include <string_view>

namespace velloric::webapp::ui {

// Shown as the project name while no project is open.
inline constexpr std::string_view kNoProjectName = "No project loaded";
inline constexpr std::string_view kVersionLabel = "Velloric Web IDE \u00B7 v2026.9.12-1345";

// Each line, including the last, ends with a line feed.
inline constexpr std::string_view kSourcePlaceholder =
    "Open a project directory first.\n\nPurpose:\n- This editor shows the project-local input.vlr\n"
    "- You can edit the TEXTv1.2 source here\n- Build uses only the currently loaded project files\n";
inline constexpr std::string_view kSidecarPlaceholder =
    "Open a project directory first.\n\nPurpose:\n- This editor shows SIDECAR/sidecar.yaml\n"
    "- Templates, CSS, and assets come only from the project directory\n"
    "- No fallback HTML or CSS is embedded in the web application\n";

// Complete HTML documents that declare utf-8, so each one renders on its own.
inline constexpr std::string_view kNoProjectPage =
    "<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>Velloric Web</title></head>\n<body>\n"
    "  <h1>No project loaded</h1>\n  <p>Open a project directory first.</p>\n</body>\n</html>\n";
inline constexpr std::string_view kProjectLoadedPage =
    "<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>Velloric Web</title></head>\n<body>\n"
    "  <h1>Project loaded</h1>\n  <p>Build to generate the preview from input.vlr and SIDECAR content.</p>\n"
    "</body>\n</html>\n";

// Three status lines separated by line feeds, with no line feed after the last.
inline constexpr std::string_view kStartupStatus =
    "INFO: Velloric Web IDE started.\nINFO: No project loaded.\n"
    "INFO: Use Open Project to load input.vlr and SIDECAR/sidecar.yaml from a project directory.";

// Asked before Open replaces editors holding unsaved edits.
inline constexpr std::string_view kDiscardEditsQuestion =
    "The editors hold changes that are not saved. Open another project and discard them?";

// Starts with the same first line as kStartupStatus. For "demo", the second line reads "OK:
// Embedded demo project 'demo' loaded."; the name is inserted as given.
inline std::string demo_startup_status(std::string_view project_name) {
  return "INFO: Velloric Web IDE started.\nOK: Embedded demo project '" + std::string(project_name) +
         "' loaded.\nINFO: Edit the source, then Validate and Build. Use Export Project to download your copy.";
}

}  // namespace velloric::webapp::ui
