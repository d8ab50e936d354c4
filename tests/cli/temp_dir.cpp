/*
 * Gives each test its own folder under the system temp path and removes it, with all its contents,
 * when the object is destroyed; read_all returns a file's bytes unchanged.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velloric::test {
namespace fs = std::filesystem;

// The working directory at construction is kept so the destructor can step back out before
// deleting the tree.
TempDir::TempDir() : start_dir_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "velloric-cli-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing.
  std::error_code ec;
  fs::current_path(start_dir_, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(std::string_view rel, std::string_view content) const {
  fs::path target = path_ / rel;
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace velloric::test
