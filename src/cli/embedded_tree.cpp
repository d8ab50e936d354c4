#include "cli/embedded_tree.hpp"

#include <map>
#include <optional>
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

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

Error link_refused(const fs::path& path) {
  return make_error("refusing to write through a symbolic link: " + path.string());
}

// The first symbolic link standing where `dir` puts a folder or file below
// `target` (a link further down a linked folder is never reached).
std::optional<fs::path> first_link_below(const EmbeddedDir& dir, const fs::path& target) {
  for (const auto& entry : dir.entries) {
    fs::path place = target / entry_name(entry.path);
    if (is_link(place)) return place;
    if (entry.kind == EmbeddedEntry::Kind::Dir) {
      if (auto inner = first_link_below(entry.dir, place)) return inner;
    }
  }
  return std::nullopt;
}

Result<void> write_below(const EmbeddedDir& dir, const fs::path& target, bool force) {
  if (auto created = create_dir_all(target); !created.ok()) return created;
  for (const auto& entry : dir.entries) {
    std::string name = entry_name(entry.path);
    if (name.empty()) {
      return make_error(std::string(entry.kind == EmbeddedEntry::Kind::Dir ? "embedded directory" : "embedded file") +
                        " entry has no file name: " + entry.path);
    }
    fs::path destination = target / name;
    // Checked again right before each use: the tree may change while it is written.
    if (is_link(destination)) return link_refused(destination);
    if (entry.kind == EmbeddedEntry::Kind::Dir) {
      if (auto written = write_below(entry.dir, destination, force); !written.ok()) return written;
      continue;
    }
    if (!force && anything_at(destination)) return make_error("file already exists: " + destination.string());
    // Renamed into place: an interrupted init never leaves a half-written
    // file, and a link that appears meanwhile is replaced, not followed.
    if (auto written = replace_file(destination, entry.bytes); !written.ok()) {
      return context(std::move(written).error(), "failed to write file: " + destination.string());
    }
  }
  return {};
}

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
  // A link inside the target would send the sample's files elsewhere; it is
  // refused before anything is written.
  if (auto link = first_link_below(dir, target)) return link_refused(*link);
  return write_below(dir, target, force);
}

}  // namespace velloric::cli
