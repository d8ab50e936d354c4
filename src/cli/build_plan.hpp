// The build plan: file mode or project mode, canonical inputs, default
// output names and the working directory of a build.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace velloric::cli {

struct BuildPlan {
  std::filesystem::path input;  // canonical
  std::filesystem::path output;
  std::filesystem::path work_dir;
  std::optional<std::filesystem::path> sidecar;
  std::optional<std::filesystem::path> base_json;
  std::optional<std::filesystem::path> final_json;
  bool strict = true;
};

struct BuildPlanArgs {
  std::string input;
  std::optional<std::string> sidecar;
  std::optional<std::string> output;
  std::optional<std::string> base_json;
  std::optional<std::string> final_json;
  bool strict = true;
};

// Asks the file system only whether paths exist and what they resolve to.
Result<BuildPlan> make_build_plan(const BuildPlanArgs& args);
Result<BuildPlan> make_project_build_plan(const BuildPlanArgs& args);
Result<BuildPlan> make_file_build_plan(const BuildPlanArgs& args);

// Fails, before anything is written, when an output path names the same
// file as an input (symlinks and hard links followed): "refusing to
// overwrite an input: {output what} {output} is the {input what} {input}".
Result<void> refuse_output_over_input(const std::filesystem::path& output, const std::string& output_what,
                                      const std::filesystem::path& input, const std::string& input_what);
// refuse_output_over_input for every output of the plan against its source
// and SIDECAR.
Result<void> refuse_outputs_over_inputs(const BuildPlan& plan);

// The last component of a path as UTF-8, or nothing when the path ends in
// a root, ".", ".." or a name that is not UTF-8.
std::optional<std::string> last_component(const std::filesystem::path& path);

}  // namespace velloric::cli
