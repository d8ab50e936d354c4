// Shared helpers of the renderer tests: hand-built documents and golden
// files. (Files from memory: MemoryResolver in tests/support.)
#pragma once

#include <filesystem>
#include <string>

#include "ast/document.hpp"

namespace velloric::testing {

std::filesystem::path data_dir();
std::string read_data_file(const std::string& relative);

// Compares with tests/render/data/golden/<name>; VELLORIC_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& name, const std::string& actual);

SectionNode make_section(std::string number, std::string title, std::uint8_t level, std::vector<Node> children = {});
ParagraphNode make_paragraph(std::string text, std::string id = "p");
ListItemNode make_item(std::string text, std::vector<ListItemNode> children = {});

// A small document as the parser would give it: cover, metadata, three sections.
Document sample_document();

}  // namespace velloric::testing
