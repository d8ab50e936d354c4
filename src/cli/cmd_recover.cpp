// "recover markdown": turns a Markdown file into a complete project.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/recover_images.hpp"
#include "cli/recover_sidecar.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "recovery/recovery.hpp"
#include "recovery/recovery_check.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDefaultTitle = "Recovered document";

// The file's stem when it is usable as a title, else the default.
std::string title_for(const fs::path& markdown_path) {
  const fs::path name = markdown_path.filename();
  if (name.empty() || name == "." || name == "..") return kDefaultTitle;
  std::string stem = name.stem().string();
  if (!is_valid_utf8(stem) || is_blank(stem)) return kDefaultTitle;
  return stem;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The files this run reads: the Markdown itself (and the folder that holds
// it) and every local image it references that can be found.
bool holds_markdown(const fs::path& canonical_output, const fs::path& markdown_path) {
  std::error_code ec;
  auto folder = markdown_folder(markdown_path);
  if (folder.ok() && path_within(folder.value(), canonical_output)) return true;
  const fs::path file = fs::canonical(markdown_path, ec);
  return !ec && path_within(file, canonical_output);
}

std::optional<std::string> held_image(const fs::path& canonical_output, const fs::path& markdown_path,
                                      const MarkdownRecovery& recovery) {
  auto folder = markdown_folder(markdown_path);
  if (!folder.ok()) return std::nullopt;
  for (const auto& image : recovery.recovered_images) {
    if (starts_with(image.source_path, "https://") || starts_with(image.source_path, "http://")) continue;
    const ImageFile found = find_image_file(folder.value(), image.source_path);
    if (found.status == LocalImage::Status::Found && path_within(found.file, canonical_output))
      return image.source_path;
  }
  return std::nullopt;
}

// The current folder, or a folder that holds it.
bool holds_current_folder(const fs::path& canonical_output) {
  std::error_code ec;
  const fs::path current = fs::canonical(fs::current_path(ec), ec);
  return !ec && path_within(current, canonical_output);
}

// A folder that a recovery made: it holds "input.vlr" and a "recovery.json"
// that reads back as a recovery report.
bool is_recovery_output(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(dir / "input.vlr", ec))) return false;
  if (!fs::is_regular_file(fs::symlink_status(dir / "recovery.json", ec))) return false;
  constexpr std::uint64_t kReportLimit = 64ull * 1024 * 1024;
  auto report = read_file_text(dir / "recovery.json", kReportLimit);
  if (!report.ok()) return false;
  auto read = recovery_from_json(report.value());
  return read.ok() && read->format == "markdown";
}

// Decides whether the output may be written (and, with --force, replaced
// later); removes nothing. --force replaces only an empty folder or an
// earlier recovery's output, and never one that holds the Markdown, the
// current folder or an image the Markdown references.
Result<void> check_output(const fs::path& output, const fs::path& markdown_path, const MarkdownRecovery& recovery,
                          bool force) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(output, ec);
  if (ec || !fs::exists(status)) return {};
  const std::string shown = output.string();
  if (!force) return make_error("recovery output already exists: " + shown + " (use --force to replace it)");
  if (!fs::is_directory(status)) return make_error("recovery output path is not a directory: " + shown);
  if (!is_valid_utf8(shown)) return make_error("invalid output path");
  const fs::path canonical_output = fs::canonical(output, ec);
  if (ec) return make_error("failed to remove existing recovery directory: " + shown, ec.message());
  if (holds_markdown(canonical_output, markdown_path))
    return make_error("recovery output directory holds the Markdown input: " + shown);
  if (holds_current_folder(canonical_output))
    return make_error("recovery output directory holds the current folder: " + shown);
  if (auto image = held_image(canonical_output, markdown_path, recovery))
    return make_error("recovery output directory holds an image the Markdown references: " + shown, *image);
  const bool empty = fs::is_empty(canonical_output, ec);
  if ((ec || !empty) && !is_recovery_output(canonical_output))
    return make_error("refusing to replace a folder that is not a recovery output: " + shown);
  return {};
}

// The output path made absolute, without a trailing separator, so that its
// parent is the folder the new project is built in.
fs::path settled(const fs::path& output) {
  std::error_code ec;
  fs::path path = fs::absolute(output, ec);
  if (ec) path = output;
  path = path.lexically_normal();
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
  return path;
}

// A new, empty folder beside `target`, named after it.
Result<fs::path> make_sibling(const fs::path& target, const char* role) {
  static unsigned counter = 0;
  const std::string stem = "." + target.filename().string() + "." + role + "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = target.parent_path() / (stem + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec) return make_error("failed to create directory: " + candidate.string(), ec.message());
  }
  return make_error("failed to create directory beside: " + target.string());
}

// A free name beside `target` for moving the old output out of the way.
fs::path free_sibling(const fs::path& target, const char* role) {
  static unsigned counter = 0;
  const std::string stem = "." + target.filename().string() + "." + role + "-" + std::to_string(::getpid()) + "-";
  fs::path candidate;
  do {
    candidate = target.parent_path() / (stem + std::to_string(counter++));
  } while (exists_no_follow(candidate));
  return candidate;
}

// Folders this run created, removed again when it fails.
class Cleanup {
 public:
  void add(fs::path path) { paths_.push_back(std::move(path)); }
  void release() { paths_.clear(); }
  ~Cleanup() {
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
      std::error_code ec;
      fs::remove_all(*it, ec);
    }
  }

 private:
  std::vector<fs::path> paths_;
};

// The project as `build` reads it: the source parses and the SIDECAR merges
// strictly.
Result<void> check_project(const fs::path& dir) {
  constexpr const char* kInvalid = "Markdown recovery produced invalid VLR";
  auto source = read_file_text(dir / "input.vlr");
  if (!source.ok()) return context(std::move(source).error(), kInvalid);
  auto sidecar = read_file_text(dir / "SIDECAR" / "sidecar.yaml");
  if (!sidecar.ok()) return context(std::move(sidecar).error(), kInvalid);
  auto document = parse_text(source.value());
  if (!document.ok()) return context(std::move(document).error(), kInvalid);
  auto merged =
      merge_basic_ast_and_sidecar_yaml(std::move(document).value(), sidecar.value(), true, null_warning_sink());
  if (!merged.ok()) return context(std::move(merged).error(), kInvalid);
  return {};
}

// Everything the project holds, written into `dir` (an empty folder).
Result<void> write_project(const fs::path& dir, const fs::path& markdown_path, const MarkdownRecovery& recovery,
                           const std::string& title) {
  if (auto scaffold = handle_init(dir.string(), false); !scaffold.ok()) return scaffold;
  if (auto written = write_file(dir / "input.vlr", recovery.recovered_text); !written.ok())
    return context(std::move(written).error(), "failed to write recovered input.vlr");
  if (auto merged = merge_recovered_sidecar(dir, recovery, title); !merged.ok()) return merged;

  auto folder = markdown_folder(markdown_path);
  if (!folder.ok()) return std::move(folder).error();
  if (auto copied = copy_recovered_images(folder.value(), dir, recovery.recovered_images); !copied.ok()) return copied;

  if (auto report = write_file(dir / "recovery.json", recovery_json_text(recovery)); !report.ok())
    return context(std::move(report).error(), "failed to write recovery.json");
  return check_project(dir);
}

// Puts the complete project at `target`; an old output folder (allowed by
// check_output) is removed only once the new one stands in its place.
Result<void> move_into_place(const fs::path& built, const fs::path& target, const std::string& shown) {
  std::error_code ec;
  if (!exists_no_follow(target)) {
    fs::rename(built, target, ec);
    if (ec) return make_error("failed to move recovered project into place: " + shown, ec.message());
    return {};
  }
  const fs::path old = free_sibling(target, "replaced");
  fs::rename(target, old, ec);
  if (ec) return make_error("failed to remove existing recovery directory: " + shown, ec.message());
  fs::rename(built, target, ec);
  if (ec) {
    std::error_code back;
    fs::rename(old, target, back);
    return make_error("failed to move recovered project into place: " + shown, ec.message());
  }
  fs::remove_all(old, ec);
  if (ec) return make_error("failed to remove existing recovery directory: " + old.string(), ec.message());
  return {};
}

// The Markdown file's text: UTF-8, one leading byte order mark dropped.
Result<std::string> read_markdown(const fs::path& path, const std::string& shown) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return context(std::move(bytes).error(), "failed to read Markdown input: " + shown);
  std::string text = std::move(bytes).value();
  const std::size_t size = text.size();
  drop_utf8_bom(text);
  const std::size_t valid = valid_utf8_prefix(text);
  if (valid != text.size()) {
    const std::size_t offset = valid + (size - text.size());
    return make_error("Markdown input is not valid UTF-8 at byte offset " + std::to_string(offset) + ": " + shown);
  }
  return text;
}

}  // namespace

Result<void> handle_recover_markdown(const std::string& input, const std::optional<std::string>& output, bool force) {
  const fs::path markdown_path(input);
  auto markdown = read_markdown(markdown_path, input);
  if (!markdown.ok()) return std::move(markdown).error();

  const std::string title = title_for(markdown_path);
  auto folder = markdown_folder(markdown_path);
  if (!folder.ok()) return std::move(folder).error();
  // An image that is missing or not fit to copy stays in the text as written.
  auto check_image = [&folder](std::string_view source) {
    ImageFile found = find_image_file(folder.value(), source);
    return LocalImage{found.status, std::move(found.src)};
  };
  auto recovered = recover_markdown(markdown.value(), title, check_image);
  if (!recovered.ok()) return std::move(recovered).error();
  const MarkdownRecovery& recovery = recovered.value();
  if (auto checked = check_recovery(recovery); !checked.ok()) return checked;

  fs::path output_dir = output ? fs::path(*output) : fs::path(markdown_path).replace_filename(title + "-recovered");
  // Nothing on disk has been touched up to here.
  if (auto allowed = check_output(output_dir, markdown_path, recovery, force); !allowed.ok()) return allowed;
  const std::string shown = output_dir.string();
  if (!is_valid_utf8(shown)) return make_error("invalid output path");

  // The project is built and checked beside its place, then moved there
  // whole: a failure leaves neither a partial project nor a lost old one.
  const fs::path target = settled(output_dir);
  Cleanup cleanup;
  fs::path missing = target.parent_path();
  fs::path first_missing;
  while (!missing.empty() && !exists_no_follow(missing)) {
    first_missing = missing;
    if (missing == missing.parent_path()) break;
    missing = missing.parent_path();
  }
  if (!first_missing.empty()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return make_error("failed to create directory: " + target.parent_path().string(), ec.message());
    cleanup.add(first_missing);
  }
  auto building = make_sibling(target, "recovering");
  if (!building.ok()) return std::move(building).error();
  cleanup.add(building.value());

  if (auto written = write_project(building.value(), markdown_path, recovery, title); !written.ok()) return written;
  if (auto placed = move_into_place(building.value(), target, shown); !placed.ok()) {
    // Once moved, the new project stands; only the old one could not be removed.
    if (!exists_no_follow(building.value())) cleanup.release();
    return placed;
  }
  cleanup.release();

  std::string summary = "Recovered Markdown -> " + shown + "\n";
  summary += "  input.vlr\n";
  summary += "  recovery.json\n";
  summary += "  SIDECAR/sidecar.yaml (initialized + merged)\n";
  summary += "  sections: " + std::to_string(recovery.sections) + "\n";
  summary += "  notices:  " + std::to_string(recovery.notices.size()) + "\n";
  std::cout << summary << std::flush;
  return {};
}

}  // namespace velloric::cli
