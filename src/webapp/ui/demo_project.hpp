// The demo project that the Web IDE opens on the public demo site, and the
// test that tells that site's host names from every other host.
#pragma once

#include <string_view>
#include <vector>

#include "webapp/core/web_core.hpp"

namespace velloric::webapp::ui {

inline constexpr std::string_view kDemoProjectName = "SIDECAR_capability_demo";

// The sample project's 22 SIDECAR files byte for byte, plus its input.vlr
// with the demo's eight lines, as text files with their types.
ProjectFiles hosted_demo_project_files();

// The demo site's host names, fixed when the module is built
// (VELLORIC_WEBAPP_DEMO_HOSTS); empty when the build names none.
const std::vector<std::string_view>& demo_host_names();
bool is_demo_host(std::string_view host_name);

}  // namespace velloric::webapp::ui
