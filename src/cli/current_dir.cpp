/*
 * Wraps the three current-directory changes that with_current_dir makes, using the error_code
 * overloads of std::filesystem. A failure therefore comes back as a Result error carrying the
 * system's message instead of an exception.
 */
#include "cli/current_dir.hpp"

#include <system_error>

namespace velloric::cli {
namespace fs = std::filesystem;

Result<fs::path> remember_current_dir() {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) return make_error("failed to get current working directory", ec.message());
  return current;
}

Result<void> enter_dir(const fs::path& dir) {
  std::error_code ec;
  fs::current_path(dir, ec);
  if (ec) return make_error("failed to change working directory to: " + dir.string(), ec.message());
  return {};
}

Result<void> restore_dir(const fs::path& previous) {
  std::error_code ec;
  fs::current_path(previous, ec);
  if (ec) return make_error("failed to restore previous working directory: " + previous.string(), ec.message());
  return {};
}

}  // namespace velloric::cli
