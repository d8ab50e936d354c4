// "recover markdown": turns a Markdown file into a complete project.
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

// The recovered text must not only parse: it must read back as the sections
// that were written, and the recovered SIDECAR must place every entry, or the
// project would not build (a paragraph such as "2 apples" reads as a heading).
Result<void> check_recovered(const MarkdownRecovery& recovery) {
  auto document = parse_text(recovery.recovered_text);
  if (!document.ok()) return context(std::move(document).error(), "Markdown recovery produced invalid VLR");
  if (document->children.size() != recovery.sections) {
    return make_error("Markdown recovery produced invalid VLR",
                      "the recovered text reads as " + std::to_string(document->children.size()) + " sections where " +
                          std::to_string(recovery.sections) + " were written");
  }
  if (recovery.recovered_sidecar) {
    auto merged =
        merge_basic_ast_and_sidecar_yaml(document.value(), *recovery.recovered_sidecar, true, null_warning_sink());
    if (!merged.ok()) return context(std::move(merged).error(), "Markdown recovery produced invalid VLR");
  }
  return {};
}

// Clears the way for a new output folder; only a real directory is removed,
// and never one that holds the Markdown file itself.
Result<void> prepare_output(const fs::path& output, const fs::path& markdown_path, bool force) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(output, ec);
  if (ec || !fs::exists(status)) return {};
  const std::string shown = output.string();
  if (!force) return make_error("recovery output already exists: " + shown + " (use --force to replace it)");
  if (!fs::is_directory(status)) return make_error("recovery output path is not a directory: " + shown);
  // Refuse before deleting anything that the next step would refuse anyway.
  if (!is_valid_utf8(shown)) return make_error("invalid output path");
  const fs::path canonical_output = fs::canonical(output, ec);
  auto folder = markdown_folder(markdown_path);
  if (!ec && folder.ok() && path_within(folder.value(), canonical_output))
    return make_error("recovery output directory holds the Markdown input: " + shown);
  fs::remove_all(output, ec);
  if (ec) return make_error("failed to remove existing recovery directory: " + shown, ec.message());
  return {};
}

}  // namespace

Result<void> handle_recover_markdown(const std::string& input, const std::optional<std::string>& output, bool force) {
  const fs::path markdown_path(input);
  auto markdown = read_file_text(markdown_path);
  if (!markdown.ok()) return context(std::move(markdown).error(), "failed to read Markdown input: " + input);

  const std::string title = title_for(markdown_path);
  auto recovered = recover_markdown(markdown.value(), title);
  if (!recovered.ok()) return std::move(recovered).error();
  const MarkdownRecovery& recovery = recovered.value();
  if (auto checked = check_recovered(recovery); !checked.ok()) return checked;

  fs::path output_dir = output ? fs::path(*output) : fs::path(markdown_path).replace_filename(title + "-recovered");
  // Nothing on disk has been touched up to here.
  if (auto prepared = prepare_output(output_dir, markdown_path, force); !prepared.ok()) return prepared;
  if (!is_valid_utf8(output_dir.string())) return make_error("invalid output path");

  if (auto scaffold = handle_init(output_dir.string(), false); !scaffold.ok()) return scaffold;
  if (auto written = write_file(output_dir / "input.vlr", recovery.recovered_text); !written.ok())
    return context(std::move(written).error(), "failed to write recovered input.vlr");
  if (auto merged = merge_recovered_sidecar(output_dir, recovery, title); !merged.ok()) return merged;

  auto folder = markdown_folder(markdown_path);
  if (!folder.ok()) return std::move(folder).error();
  if (auto copied = copy_recovered_images(folder.value(), output_dir, recovery.recovered_images); !copied.ok())
    return copied;

  if (auto report = write_file(output_dir / "recovery.json", recovery_json_text(recovery)); !report.ok())
    return context(std::move(report).error(), "failed to write recovery.json");

  std::string summary = "Recovered Markdown -> " + output_dir.string() + "\n";
  summary += "  input.vlr\n";
  summary += "  recovery.json\n";
  summary += "  SIDECAR/sidecar.yaml (initialized + merged)\n";
  summary += "  sections: " + std::to_string(recovery.sections) + "\n";
  summary += "  notices:  " + std::to_string(recovery.notices.size()) + "\n";
  std::cout << summary << std::flush;
  return {};
}

}  // namespace velloric::cli
