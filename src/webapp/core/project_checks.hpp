// Project checks of the Web IDE: the template check that gates every
// browser build, and the structure lines that Validate and Build show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webapp/core/sidecar_flat.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {

// Nothing when the key names a text file of the project, else the problem.
std::optional<std::string> validate_declared_text_template(const SidecarFlat& flat, const ProjectFiles& files,
                                                           const KeyPath& keys);
// The nine block and page templates, then cover and header when enabled; first problem wins.
std::optional<std::string> validate_strict_sidecar_templates(const SidecarFlat& flat, const ProjectFiles& files);
// Status lines about folders, built files, referenced paths, the base template and style sheets.
std::vector<std::string> validate_sidecar_project_structure(std::string_view project_name, const ProjectFiles& files,
                                                            std::string_view sidecar_text);

}  // namespace velloric::webapp
