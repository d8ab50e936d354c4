/*
 * Turns the command-line paths of a build into a BuildPlan. make_build_plan picks project mode
 * when the input is a directory and file mode otherwise, and each mode fills the plan in its own
 * way: project mode derives its SIDECAR and default output names from the folder, while file mode
 * takes them from the arguments. refuse_outputs_over_inputs is then run on a finished plan, before
 * anything is written.
 */
#include "cli/build_plan.hpp"

#include <system_error>
#include <utility>

#include "common/text.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;
namespace {

// Any error from status, or a path that does not resolve to anything, counts as absent.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// The error carries the given message together with the system's own text for the failure.
Result<fs::path> canonical_or(const fs::path& path, const std::string& message) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return make_error(message, ec.message());
  return canonical;
}

// The parent of an absolute path, or nothing at the root.
std::optional<fs::path> parent_of(const fs::path& path) {
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::optional<fs::path> optional_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return fs::path(*text);
}

}  // namespace

// For a canonical "/work/proj" this gives "proj"; "/" has no relative part and gives nothing.
std::optional<std::string> last_component(const fs::path& path) {
  if (!path.has_relative_path()) return std::nullopt;
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

Result<BuildPlan> make_build_plan(const BuildPlanArgs& args) {
  std::error_code ec;
  // An error from is_directory, such as a missing path, falls through to file mode, which reports
  // the missing input itself.
  if (fs::is_directory(args.input, ec)) return make_project_build_plan(args);
  return make_file_build_plan(args);
}

Result<BuildPlan> make_project_build_plan(const BuildPlanArgs& args) {
  // Refused before the file system is touched at all.
  if (args.sidecar) {
    return make_error("--sidecar is not allowed in project mode; use the project's SIDECAR/sidecar.yaml instead.");
  }
  // Canonicalizing resolves ".", ".." and symlinks, so "./proj/." yields ".../proj" and the name
  // is the real folder's name, never "." or empty.
  auto dir = canonical_or(args.input, "failed to canonicalize project directory: " + args.input);
  if (!dir.ok()) return std::move(dir).error();
  auto name = last_component(dir.value());
  if (!name) return make_error("invalid project directory name");

  BuildPlan plan;
  plan.input = dir.value() / "input.vlr";
  if (!metadata_readable(plan.input)) {
    return make_error("project mode expects input.vlr in directory: " + dir.value().string());
  }
  // The SIDECAR is optional here: when it is absent, plan.sidecar stays empty and the build runs
  // without a merge.
  fs::path sidecar = dir.value() / "SIDECAR" / "sidecar.yaml";
  if (metadata_readable(sidecar)) plan.sidecar = sidecar;
  // Outputs given as arguments are kept as written, not canonicalized; otherwise the folder
  // "/w/proj" gives "/w/proj/proj.html", "proj.base_ast.json" and "proj.final_ast.json".
  plan.output = args.output ? fs::path(*args.output) : dir.value() / (*name + ".html");
  plan.base_json = args.base_json ? fs::path(*args.base_json) : dir.value() / (*name + ".base_ast.json");
  plan.final_json = args.final_json ? fs::path(*args.final_json) : dir.value() / (*name + ".final_ast.json");
  plan.work_dir = dir.value();
  plan.strict = args.strict;
  return plan;
}

Result<BuildPlan> make_file_build_plan(const BuildPlanArgs& args) {
  // Existence is checked first so that a missing input gets this plain message rather than a
  // canonicalize failure.
  if (!metadata_readable(args.input)) return make_error("input file does not exist: " + args.input);
  auto input = canonical_or(args.input, "failed to canonicalize input file: " + args.input);
  if (!input.ok()) return std::move(input).error();
  // Checked only after the input, so a missing input is reported ahead of a missing -o.
  if (!args.output) return make_error("-o/--o is required in file mode");

  BuildPlan plan;
  plan.input = input.value();
  plan.output = *args.output;
  std::optional<fs::path> work_dir;
  if (args.sidecar) {
    auto sidecar = canonical_or(*args.sidecar, "failed to canonicalize SIDECAR file: " + *args.sidecar);
    if (!sidecar.ok()) return std::move(sidecar).error();
    plan.sidecar = sidecar.value();
    // The project is the folder above the SIDECAR's own folder.
    if (auto folder = parent_of(sidecar.value())) work_dir = parent_of(*folder);
  }
  // For the SIDECAR "/w/p/SIDECAR/sidecar.yaml" the work folder is "/w/p"; without a SIDECAR it is
  // the input's folder, and "." only when the input has no parent.
  plan.work_dir = work_dir ? *work_dir : parent_of(plan.input).value_or(fs::path("."));
  // File mode has no default JSON paths, and an unset one is simply not written.
  plan.base_json = optional_path(args.base_json);
  plan.final_json = optional_path(args.final_json);
  plan.strict = args.strict;
  return plan;
}

Result<void> refuse_output_over_input(const fs::path& output, const std::string& output_what, const fs::path& input,
                                      const std::string& input_what) {
  // Only an existing file can be an input; equivalent() compares the files
  // themselves, so a symlink or hard link to the input is caught too.
  std::error_code ec;
  // Any error, including an output that does not exist yet, counts as a different file and passes.
  if (!fs::equivalent(output, input, ec) || ec) return {};
  return make_error("refusing to overwrite an input: " + output_what + " " + output.string() + " is the " + input_what +
                    " " + input.string());
}

Result<void> refuse_outputs_over_inputs(const BuildPlan& plan) {
  const std::pair<const std::optional<fs::path>*, const char*> outputs[] = {{&plan.base_json, "BASE AST JSON file"},
                                                                            {&plan.final_json, "FINAL AST JSON file"}};
  auto check = [&](const fs::path& output, const std::string& what) -> Result<void> {
    // Each output is checked against the input first, then against the SIDECAR if there is one.
    if (auto r = refuse_output_over_input(output, what, plan.input, "input file"); !r.ok()) return r;
    if (plan.sidecar) return refuse_output_over_input(output, what, *plan.sidecar, "SIDECAR file");
    return {};
  };
  // The HTML output is checked first, then each JSON path that is set; the first clash is
  // returned.
  if (auto r = check(plan.output, "output HTML file"); !r.ok()) return r;
  for (const auto& [path, what] : outputs) {
    if (!*path) continue;
    if (auto r = check(**path, what); !r.ok()) return r;
  }
  return {};
}

}  // namespace velloric::cli
