// Shared helpers of the renderer tests: an in-memory resolver, hand-built
// documents and golden files.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"

namespace velloric::testing {

// Files by path; `read_text` also refuses bytes that are not UTF-8.
class MemoryResolver final : public AssetResolver {
 public:
  std::map<std::string, std::string, std::less<>> files;
  // Every path asked for, in order: a test resolver for one thread only.
  mutable std::vector<std::string> reads;

  Result<std::string> read_bytes(std::string_view path) const override;
  Result<std::string> read_text(std::string_view path) const override;
};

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
