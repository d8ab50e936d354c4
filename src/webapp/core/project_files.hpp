// The in-memory project: path normalising, text access, the renderer's
// resolver over it and "data:" addresses for its images.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {

// Trims blanks, then outer double quotes, then outer single quotes, then
// blanks again, then one leading "./".
std::string normalize_project_path(std::string_view path);

// Whether some project file lies under `folder` (trailing "/" ignored).
bool contains_any_under(const ProjectFiles& files, std::string_view folder);

// The renderer's files come from the live project, never from the disk.
class WebProjectResolver final : public AssetResolver {
 public:
  explicit WebProjectResolver(ProjectFiles files) : files_(std::move(files)) {}
  Result<std::string> read_bytes(std::string_view path) const override;
  Result<std::string> read_text(std::string_view path) const override;

 private:
  ProjectFiles files_;
};

// "data:<type>;base64,<data>" for an .svg text file or any binary file.
std::optional<std::string> project_binary_to_data_url(const ProjectFiles& files, std::string_view path);

// Replaces figure sources that name project images by their "data:"
// addresses, in top-level nodes and inside sections and admonitions.
void rewrite_figure_sources_in_nodes(std::vector<Node>& nodes, const ProjectFiles& files);

// Whitespace trim that tolerates bytes that are not UTF-8 (only ASCII
// blanks are then removed), so no caller can read past a broken sequence.
std::string_view trim_blanks(std::string_view text);
std::string_view trim_start_blanks(std::string_view text);
std::string_view trim_end_blanks(std::string_view text);

}  // namespace velloric::webapp
