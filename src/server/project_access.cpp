// Project directory access: browsing folders, opening a project, reading
// one file and writing one text file, all kept inside the project root.
#include "server/project_access.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "common/warnings.hpp"
#include "server/handlers.hpp"

namespace velloric::server {
namespace fs = std::filesystem;
namespace {

// The OS would read a path text only up to its first NUL byte; such a text
// names something else than what was sent, so it is refused.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A NUL byte would make the OS read a shorter path, so such a path fails with the system's
// invalid-argument message; otherwise canonical resolves links, "." and ".." and fails when
// anything on the path is missing.
Result<fs::path> resolve(const fs::path& path) {
  std::error_code ec;
  if (has_nul(path.native())) ec = std::make_error_code(std::errc::invalid_argument);
  fs::path result = ec ? fs::path() : fs::canonical(path, ec);
  if (ec) return make_error(ec.message());
  return result;
}

// The lower-cased extension: the part of the file name after its last ".",
// none when there is no "." or the only one leads the name, or when it is
// not UTF-8.
std::optional<std::string> lower_extension(const fs::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  // ".gitignore" has no extension, "a.tar.gz" gives "gz", and "name." gives an empty extension
  // that matches nothing in either table.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return to_lower_ascii(extension);
}

// Where the bytes stop being UTF-8, as the cause of a refused text file.
Error utf8_error(std::string_view bytes) {
  // valid_utf8_prefix gives the length of the valid part, which is the index of the first bad
  // byte.
  return make_error("invalid UTF-8 sequence at byte " + std::to_string(valid_utf8_prefix(bytes)));
}

nlohmann::json text_file(std::string text, const fs::path& path) {
  return {{"kind", "text"}, {"mime", project_content_type(path)}, {"text", std::move(text)}};
}

nlohmann::json binary_file(std::string_view bytes, const fs::path& path) {
  return {{"base64", base64_encode(bytes)}, {"kind", "binary"}, {"mime", project_content_type(path)}};
}

// The project file for `bytes` read from `relative`; text files must be UTF-8.
Result<nlohmann::json> project_file(std::string bytes, const fs::path& relative) {
  // Files with a non-text extension are always base64 encoded whatever their bytes; a text file
  // that is not UTF-8 fails the whole request rather than falling back to binary.
  if (!is_text_project_file(relative)) return binary_file(bytes, relative);
  if (!is_valid_utf8(bytes)) {
    return context(utf8_error(bytes), "project text file is not UTF-8: " + shown(relative));
  }
  return text_file(std::move(bytes), relative);
}

bool is_build_output(const fs::path& relative, const std::optional<std::string>& project_name) {
  // Only entries directly in the root are build outputs, and none when the root's name is not
  // UTF-8: for root "/p/book", "book.html" is skipped while "sub/book.html" and "book.pdf" are
  // kept.
  if (!project_name || std::distance(relative.begin(), relative.end()) != 1) return false;
  const std::string& name = relative.native();
  for (std::string_view suffix : {".html", ".base_ast.json", ".final_ast.json", ".final_ast.html"}) {
    if (name == *project_name + std::string(suffix)) return true;
  }
  return false;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps instead of wrapping: max - 1 plus 5 gives max, so a later "total > limit" test still
  // fires.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::string shown(const fs::path& path) { return lossy_utf8(path.native()); }

// A backslash is an ordinary character of a name here, so it stays as it is.
std::string reply_path(const fs::path& relative) { return lossy_utf8(relative.native()); }

Result<std::string> path_text(const fs::path& path) {
  // Replies carry the native path text only when it is valid UTF-8; shown() is used only for the
  // error text.
  if (!is_valid_utf8(path.native())) return make_error("project path is not valid UTF-8: " + shown(path));
  return path.native();
}

// Containment is by whole components, not string prefix: "/p/ab" is not inside "/p/a".
bool is_inside(const fs::path& root, const fs::path& path) { return relative_inside(root, path).has_value(); }

// Components are compared literally, without resolving links or "..", so both paths must be in the
// same form; the callers pass canonical paths or entries built from the canonical root. A path
// equal to root yields an empty relative path.
std::optional<fs::path> relative_inside(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (const fs::path& component : root) {
    // Root "/p/a/" ends in an empty component, which must not be matched against the path.
    if (component.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != component) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

bool skip_temporary_file(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().native();
  if (!is_temporary_file_name(name)) return false;
  // A stale temporary file is unlinked during the scan; whether or not that succeeds, every
  // temporary name is left out.
  if (is_stale_temporary_file_name(name)) ::unlink(entry.path().c_str());
  return true;
}

std::unordered_set<std::string> names_read_as_others(const std::vector<fs::directory_entry>& entries) {
  std::unordered_set<std::string> unnamed;
  auto name_of = [](const fs::directory_entry& entry) { return entry.path().filename().native(); };
  // Most folders hold UTF-8 names only, and then there is nothing to compare.
  if (std::all_of(entries.begin(), entries.end(), [&](const auto& e) { return is_valid_utf8(name_of(e)); })) {
    return unnamed;
  }
  // Symlinks, and entries whose link status cannot be read, are not counted, as
  // collect_project_entries never lists symlinks.
  auto listed = [](const fs::directory_entry& entry) {
    std::error_code ec;
    return !entry.is_symlink(ec) && !ec;
  };
  // This local map shadows the function shown() within this body.
  std::unordered_map<std::string, int> shown;  // name as shown -> entries shown so
  for (const fs::directory_entry& entry : entries) {
    if (listed(entry)) ++shown[lossy_utf8(name_of(entry))];
  }
  for (const fs::directory_entry& entry : entries) {
    std::string name = name_of(entry);
    if (!is_valid_utf8(name) && listed(entry) && shown[lossy_utf8(name)] > 1) unnamed.insert(std::move(name));
  }
  return unnamed;
}

void sort_by_file_name(std::vector<fs::directory_entry>& entries) {
  // Orders by raw bytes of the file name, so listing order does not depend on the directory
  // iterator.
  std::stable_sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
}

Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder, std::string_view failure_message) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened fails with the given message and the folder name; an error
  // while iterating fails with the system text only.
  if (ec) return make_error(std::string(failure_message) + shown(folder), ec.message());
  std::vector<fs::directory_entry> entries;
  // increment with an error code never throws; the loop breaks and the error is returned below, so
  // no partial list is handed out.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  if (ec) return make_error(ec.message());
  sort_by_file_name(entries);
  return entries;
}

Result<fs::path> canonical_project_root(std::string_view text) {
  // Links and ".." in the text are resolved, so the returned root is the real directory; the error
  // quotes the text as sent.
  auto root = resolve(fs::path(std::string(text)));
  if (!root.ok()) return context(std::move(root).error(), "project directory not found: " + lossy_utf8(text));
  std::error_code ec;
  if (!fs::is_directory(root.value(), ec)) {
    return make_error("project path is not a directory: " + shown(root.value()));
  }
  return root;
}

Result<fs::path> validate_relative_project_path(std::string_view text) {
  fs::path path{std::string(text)};
  // Refuses an empty text, a NUL byte and anything with a root ("/x"); "." components and doubled
  // separators pass, and where links lead is left to the callers.
  bool valid = !text.empty() && !has_nul(text) && !path.has_root_path();
  for (const fs::path& component : path) {
    if (!valid) break;
    // Only a component equal to ".." is refused: "a/../b" fails, "a/..b" passes.
    valid = component != "..";
  }
  if (!valid) return make_error("invalid project-relative path: " + lossy_utf8(text));
  return path;
}

bool is_text_project_file(const fs::path& path) {
  // svg is read and written as text, yet project_content_type gives it no charset.
  static const std::string_view kText[] = {"md",  "js",  "vlr", "yml",  "htm",  "css", "xml",
                                           "svg", "csv", "txt", "yaml", "json", "html"};
  auto extension = lower_extension(path);
  return extension && std::find(std::begin(kText), std::end(kText), *extension) != std::end(kText);
}

std::string project_content_type(const fs::path& path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"md", "text/plain; charset=utf-8"},
      {"vlr", "text/plain; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"yml", "application/yaml; charset=utf-8"},
      {"yaml", "application/yaml; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"xml", "application/xml; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"pdf", "application/pdf"},
  };
  // The lookup uses the lower-cased extension, so "A.PNG" gives image/png; anything unlisted, or
  // with no extension, is sent as octet-stream.
  if (auto extension = lower_extension(path)) {
    for (const auto& [ext, type] : kTypes) {
      if (ext == *extension) return std::string(type);
    }
  }
  return "application/octet-stream";
}

// Walks the tree depth first; files (keyed by relative name), file_names (folders and files) and
// the running byte total are shared by every recursive call, so the limit covers the whole
// project.
Result<void> collect_project_entries(const fs::path& root, const fs::path& folder, nlohmann::json& files,
                                     std::vector<std::string>& file_names, std::uint64_t& total, std::uint64_t limit) {
  auto entries = list_folder(folder, "failed to read project directory: ");
  if (!entries.ok()) return std::move(entries).error();
  // The project name comes from the root, not the folder being scanned, so build outputs are
  // recognised only at the top level.
  std::string root_name = root.filename().native();
  std::optional<std::string> project_name;
  if (is_valid_utf8(root_name)) project_name = root_name;
  const std::unordered_set<std::string> unnamed = names_read_as_others(entries.value());

  for (const fs::directory_entry& entry : entries.value()) {
    auto relative = relative_inside(root, entry.path());
    // Entries come from folders under the root, so a failure here means the entry path no longer
    // starts with the root's components.
    if (!relative) return make_error("project entry escaped project root");
    std::error_code ec;
    // symlink_status reports a link as a link, so links are skipped below and never followed,
    // whether to files or folders.
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return make_error(ec.message());
    if (fs::is_symlink(status)) continue;
    // Under the name it would be listed by, the client would find another
    // file or none; so it is not listed (nor, for a folder, its contents).
    if (unnamed.contains(entry.path().filename().native())) {
      stderr_warning_sink()("WARN: project entry not listed (" + std::string(kNameReadsAsAnother) +
                            "): " + debug_quoted(relative->native()) + "\n");
      continue;
    }
    if (fs::is_directory(status)) {
      // A folder is listed even when it holds nothing.
      file_names.push_back(reply_path(*relative));
      if (auto scanned = collect_project_entries(root, entry.path(), files, file_names, total, limit); !scanned.ok()) {
        return scanned;
      }
      continue;
    }
    // FIFOs, sockets and devices are no project files; reading a FIFO would
    // block the server's only thread.
    if (!fs::is_regular_file(status) || skip_temporary_file(entry)) continue;
    if (is_build_output(*relative, project_name)) continue;

    std::string name = reply_path(*relative);
    file_names.push_back(name);
    // The size is added before the file is read, so an oversized project fails without loading the
    // file that crosses the limit.
    std::uintmax_t size = entry.file_size(ec);
    if (ec) return make_error(ec.message());
    total = saturating_add(total, size);
    // limit >> 20 turns bytes into whole MiB: 67108864 shows as "64".
    if (total > limit) return make_error("project content exceeds " + std::to_string(limit >> 20) + " MiB limit");

    auto bytes = read_file_bytes(entry.path());
    if (!bytes.ok()) return context(std::move(bytes).error(), "failed to read project file: " + shown(entry.path()));
    auto file = project_file(std::move(bytes).value(), *relative);
    if (!file.ok()) return std::move(file).error();
    // The key is the same reply_path text that went into file_names.
    files[name] = std::move(file).value();
  }
  return {};
}

Result<nlohmann::json> open_project(std::string_view project_path) {
  auto root = canonical_project_root(project_path);
  if (!root.ok()) return std::move(root).error();
  std::string name = root->filename().native();
  // A root of "/" has an empty file name and is refused, as is a name that is not UTF-8.
  if (name.empty() || !is_valid_utf8(name)) return make_error("invalid project directory name");
  auto root_text = path_text(root.value());
  if (!root_text.ok()) return std::move(root_text).error();

  nlohmann::json files = nlohmann::json::object();
  std::vector<std::string> file_names;
  std::uint64_t total = 0;
  if (auto scanned = collect_project_entries(root.value(), root.value(), files, file_names, total); !scanned.ok()) {
    return std::move(scanned).error();
  }
  // Sorted by bytes after the walk, so folders and files interleave: "a.txt" comes before "a/b"
  // because "." is below "/".
  std::sort(file_names.begin(), file_names.end());
  return nlohmann::json{{"file_names", std::move(file_names)},
                        {"files", std::move(files)},
                        {"ok", true},
                        {"project_name", std::move(name)},
                        {"project_path", std::move(root_text).value()}};
}

Result<nlohmann::json> list_directories(std::string_view path) {
  std::error_code ec;
  fs::path requested;
  // A blank path means the process's current directory, which builds change while they run.
  if (is_blank(path)) {
    requested = fs::current_path(ec);
    if (ec) return make_error("failed to get current directory", ec.message());
  } else {
    requested = std::string(path);
  }
  auto canonical_path = resolve(requested);
  if (!canonical_path.ok()) {
    return context(std::move(canonical_path).error(), "directory not found: " + shown(requested));
  }
  const fs::path& dir = canonical_path.value();
  if (!fs::is_directory(dir, ec)) return make_error("path is not a directory: " + shown(dir));
  auto dir_text = path_text(dir);
  if (!dir_text.ok()) return std::move(dir_text).error();

  fs::directory_iterator it(dir, ec);
  if (ec) return make_error("failed to read directory: " + shown(dir), ec.message());
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // symlink_status keeps links to folders out of the list; entries whose status cannot be read
    // are skipped, and an iteration error ends the list early without failing the request.
    fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_directory(status)) continue;
    names.push_back(lossy_utf8(it->path().filename().native()));
  }
  // Case-insensitive for ASCII only, and stable: "B" and "a" come out as "a", "B".
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return to_lower_ascii(a) < to_lower_ascii(b); });

  nlohmann::json parent = nullptr;
  // The filesystem root has no relative path, so its parent is null; dir is canonical and was
  // checked as UTF-8, so its parent is too.
  if (dir.has_relative_path()) parent = dir.parent_path().native();  // a prefix of a UTF-8 path
  // is_regular_file follows links, so a link named input.vlr to a regular file also marks a
  // project.
  bool is_project = fs::is_regular_file(dir / "input.vlr", ec);
  return nlohmann::json{{"directories", std::move(names)},
                        {"is_project", is_project},
                        {"ok", true},
                        {"parent", std::move(parent)},
                        {"path", std::move(dir_text).value()}};
}

Result<nlohmann::json> read_project_file(std::string_view project_path, std::string_view path) {
  auto root = canonical_project_root(project_path);
  if (!root.ok()) return std::move(root).error();
  auto root_text = path_text(root.value());
  if (!root_text.ok()) return std::move(root_text).error();
  auto relative = validate_relative_project_path(path);
  if (!relative.ok()) return std::move(relative).error();

  // Links inside the joined path are resolved, so a link leading out of the project is caught by
  // the containment test below.
  auto file = resolve(root.value() / relative.value());
  if (!file.ok()) return context(std::move(file).error(), "project file not found: " + lossy_utf8(path));
  std::error_code ec;
  // A path that resolves to a folder or other non-regular file gets the same "outside project
  // root" message.
  if (!is_inside(root.value(), file.value()) || !fs::is_regular_file(file.value(), ec)) {
    return make_error("project file is outside project root: " + lossy_utf8(path));
  }
  auto bytes = read_file_bytes(file.value());
  if (!bytes.ok()) return context(std::move(bytes).error(), "failed to read project file: " + shown(file.value()));
  // Text or binary is decided by the relative name as requested, not by the resolved target's
  // name.
  auto project = project_file(std::move(bytes).value(), relative.value());
  if (!project.ok()) return std::move(project).error();
  return nlohmann::json{{"file", std::move(project).value()},
                        {"ok", true},
                        {"path", reply_path(relative.value())},
                        {"project_path", std::move(root_text).value()}};
}

Result<nlohmann::json> write_project_text_file(std::string_view project_path, std::string_view path,
                                               std::string_view text) {
  auto root = canonical_project_root(project_path);
  if (!root.ok()) return std::move(root).error();
  auto root_text = path_text(root.value());
  if (!root_text.ok()) return std::move(root_text).error();
  auto relative = validate_relative_project_path(path);
  if (!relative.ok()) return std::move(relative).error();
  // Only text extensions may be written; the check uses the requested name.
  if (!is_text_project_file(relative.value())) {
    return make_error("server text write is not allowed for binary file: " + lossy_utf8(path));
  }

  const fs::path target = root.value() / relative.value();
  const std::string outside = "project file is outside project root: " + lossy_utf8(path);
  fs::path destination;
  std::error_code ec;
  // status follows links, so a dangling link reports not-found and takes the new-file branch.
  fs::file_status status = fs::status(target, ec);
  if (ec || !fs::exists(status)) {
    if (!target.has_parent_path()) return make_error("project file has no parent directory");
    auto parent = resolve(target.parent_path());
    if (!parent.ok()) {
      return context(std::move(parent).error(),
                     "project file parent directory not found: " + shown(target.parent_path()));
    }
    // Covers a relative path through a folder link, such as "link/new.txt" where link points
    // outside the project.
    if (!is_inside(root.value(), parent.value())) return make_error(outside);
    // The new file goes into the canonical parent; a dangling link at the
    // target is replaced by the file, never followed to where it points.
    destination = parent.value() / target.filename();
  } else {
    auto resolved = resolve(target);
    if (!resolved.ok()) {
      return context(std::move(resolved).error(), "failed to resolve project file: " + shown(target));
    }
    if (!is_inside(root.value(), resolved.value()) || !fs::is_regular_file(resolved.value(), ec)) {
      return make_error(outside);
    }
    // A link inside the project that points at a project file updates that
    // file and stays a link.
    destination = resolved.value();
  }
  // Errors name the target as requested, not the resolved destination.
  if (auto written = replace_file(destination, text); !written.ok()) {
    return context(std::move(written).error(), "failed to write project file: " + shown(target));
  }
  // "bytes" is the size of the text as received, in bytes.
  return nlohmann::json{{"bytes", text.size()},
                        {"ok", true},
                        {"path", reply_path(relative.value())},
                        {"project_path", std::move(root_text).value()}};
}

}  // namespace velloric::server
