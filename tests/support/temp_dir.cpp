/*
 * Creates a unique folder under the system temporary directory with mkdtemp and keeps its
 * canonical path. The destructor returns to the folder that was current at construction and
 * removes the tree, ignoring errors. write and write_all create the parent folders first, and
 * read_all returns the whole file as bytes.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velloric::test {
namespace fs = std::filesystem;

TempDir::TempDir() : start_dir_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "velloric-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(start_dir_, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(std::string_view rel, std::string_view content) const {
  fs::path target = path_ / rel;
  write_all(target, content);
  return target;
}

void write_all(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace velloric::test
