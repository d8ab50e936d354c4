// "init": writes the embedded sample project into a new or empty folder.
#include <system_error>

#include "cli/commands.hpp"
#include "cli/embedded_tree.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;

Result<void> handle_init(const std::string& path, bool force) {
  const fs::path target(path);
  std::error_code ec;
  // An error or a missing target both take the create path; create_directories also makes any
  // missing parents.
  fs::file_status status = fs::status(target, ec);
  if (ec || !fs::exists(status)) {
    std::error_code create_ec;
    fs::create_directories(target, create_ec);
    if (create_ec) return make_error("failed to create directory: " + path, create_ec.message());
    return write_dir_recursive(init_sample(), target, force);
  }
  // An existing non-directory is refused even with force.
  if (!fs::is_directory(status)) return make_error("target exists but is not a directory: " + path);

  fs::directory_iterator listing(target, ec);
  if (ec) return make_error("failed to read target directory: " + path, ec.message());
  // A freshly opened iterator that equals the end iterator means the folder has no entries; with
  // force, a non-empty folder is written into anyway.
  const bool empty = listing == fs::directory_iterator();
  if (!empty && !force) {
    return make_error("target directory already exists and is not empty: " + path + " (use --force to overwrite)");
  }
  return write_dir_recursive(init_sample(), target, force);
}

}  // namespace velloric::cli
