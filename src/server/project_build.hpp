// Internals of the server's builds: the rendering step, exposed for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "server/project_access.hpp"

namespace velloric::server {

// Renders `final_ast` with the named profile; templates, style sheets and
// images are read relative to `root`.
Result<std::string> render_final_document_html(const std::filesystem::path& root, const Document& final_ast,
                                               std::string_view profile);

}  // namespace velloric::server
