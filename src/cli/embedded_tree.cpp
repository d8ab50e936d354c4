#include "cli/embedded_tree.hpp"

#include <map>
#include <system_error>

#include "common/fs.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;
namespace {

// A folder while the flat rows are being sorted in.
struct Folder {
  std::map<std::string, Folder> folders;  // byte order of names
  std::map<std::string, const EmbeddedFileData*> files;
};

EmbeddedDir to_dir(const Folder& folder, const std::string& path) {
  EmbeddedDir dir{path, {}};
  auto f = folder.folders.begin();
  auto file = folder.files.begin();
  while (f != folder.folders.end() || file != folder.files.end()) {
    bool take_folder = file == folder.files.end() || (f != folder.folders.end() && f->first < file->first);
    EmbeddedEntry entry;
    if (take_folder) {
      entry.kind = EmbeddedEntry::Kind::Dir;
      entry.path = path.empty() ? f->first : path + "/" + f->first;
      entry.dir = to_dir(f->second, entry.path);
      ++f;
    } else {
      entry.kind = EmbeddedEntry::Kind::File;
      entry.path = file->second->path;
      entry.bytes = std::string_view(reinterpret_cast<const char*>(file->second->data), file->second->size);
      ++file;
    }
    dir.entries.push_back(std::move(entry));
  }
  return dir;
}

Result<void> create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error("failed to create directory: " + dir.string(), ec.message());
  return {};
}

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The last component of an entry's "/"-separated path.
std::string entry_name(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

EmbeddedDir build_embedded_tree(std::span<const EmbeddedFileData> files) {
  Folder root;
  for (const auto& file : files) {
    std::string_view rest = file.path;
    Folder* folder = &root;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
      folder = &folder->folders[std::string(rest.substr(0, slash))];
    }
    folder->files[std::string(rest)] = &file;
  }
  return to_dir(root, "");
}

const EmbeddedDir& init_sample() {
  static const EmbeddedDir tree = build_embedded_tree(init_sample_files());
  return tree;
}

Result<void> write_dir_recursive(const EmbeddedDir& dir, const fs::path& target, bool force) {
  if (auto created = create_dir_all(target); !created.ok()) return created;
  for (const auto& entry : dir.entries) {
    std::string name = entry_name(entry.path);
    if (entry.kind == EmbeddedEntry::Kind::Dir) {
      if (name.empty()) return make_error("embedded directory entry has no file name: " + entry.path);
      if (auto written = write_dir_recursive(entry.dir, target / name, force); !written.ok()) return written;
      continue;
    }
    if (name.empty()) return make_error("embedded file entry has no file name: " + entry.path);
    fs::path destination = target / name;
    if (!force && anything_at(destination)) return make_error("file already exists: " + destination.string());
    if (auto written = write_file(destination, entry.bytes); !written.ok()) {
      return context(std::move(written).error(), "failed to write file: " + destination.string());
    }
  }
  return {};
}

}  // namespace velloric::cli
