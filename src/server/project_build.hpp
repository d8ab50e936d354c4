// Internals of the server's builds: the working-directory switch and the
// rendering step, exposed for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "server/project_access.hpp"

namespace velloric::server {

// Runs `step` (returning a Result) with `dir` as the process's current
// directory and puts the previous directory back, also when the step
// fails. The step's own error wins over a failed restore; after a
// successful step a failed restore is the result. Sound only because the
// server runs one request at a time on one thread.
template <class Step>
auto with_current_dir(const std::filesystem::path& dir, Step&& step) -> decltype(step()) {
  std::error_code ec;
  std::filesystem::path previous = std::filesystem::current_path(ec);
  if (ec) return make_error("failed to get current directory", ec.message());
  std::filesystem::current_path(dir, ec);
  if (ec) return make_error("failed to enter project directory: " + shown(dir), ec.message());
  auto result = std::forward<Step>(step)();
  std::filesystem::current_path(previous, ec);
  if (ec && result.ok()) return make_error("failed to restore directory: " + shown(previous), ec.message());
  return result;
}

// Renders `final_ast` with the named profile, the project root current.
Result<std::string> render_final_document_html(const std::filesystem::path& root, const Document& final_ast,
                                               std::string_view profile);

}  // namespace velloric::server
