// A real editor client: headless Neovim with its built-in LSP client opens a
// project and must receive diagnostics and document symbols.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "run_process.hpp"
#include "temp_project.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;
using testing::kGoodSource;
using testing::TempProject;

// Returns the first executable `name` in the directories of PATH, with an empty entry standing for
// the current directory. An empty result makes the test skip.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TEST(Neovim, OpensAProjectAndReceivesDiagnosticsAndSymbols) {
  const std::string nvim = find_on_path("nvim");
  if (nvim.empty()) GTEST_SKIP() << "nvim is not installed";
  TempProject project;
  std::string source = kGoodSource;
  source.replace(source.find("Last."), 5, "La\tst.");
  project.write("input.vlr", source);
  project.write("SIDECAR/sidecar.yaml", "render:\n  header:\n    logo: assets/none.svg\n");
  project.mkdir("home");
  const std::string out = project.path("result.json").string();

  // HOME and the XDG folders point inside the project, so Neovim neither loads nor writes the
  // user's own configuration and state. -n and -i NONE turn off the swap file and the shada file.
  test::ProcessResult run =
      test::run_process(nvim, {"--headless", "-n", "-i", "NONE", "-u", VELLORIC_TEST_DATA "/nvim_check.lua"},
                        {.env = {{"VELLORIC_BIN", VELLORIC_BIN},
                                 {"VELLORIC_PROJECT", project.root().string()},
                                 {"VELLORIC_OUT", out},
                                 {"HOME", project.path("home").string()},
                                 {"XDG_CONFIG_HOME", project.path("home/config").string()},
                                 {"XDG_DATA_HOME", project.path("home/data").string()},
                                 {"XDG_STATE_HOME", project.path("home/state").string()},
                                 {"XDG_CACHE_HOME", project.path("home/cache").string()}},
                         .timeout = std::chrono::seconds(90)});
  // On failure, Neovim's own output is printed, and the result file at VELLORIC_OUT must exist.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::ifstream in(out);
  ASSERT_TRUE(in) << "Neovim wrote no result";
  json result = json::parse(in);
  EXPECT_EQ(result["errors"], json::array()) << result.dump();

  ASSERT_EQ(result["diagnostics"].size(), 1u) << result.dump();
  // line is zero-based, while the message counts lines from 1.
  EXPECT_EQ(result["diagnostics"][0]["line"], 17);
  EXPECT_EQ(result["diagnostics"][0]["message"], "Line 18: Tab character is forbidden (spaces only).");
  EXPECT_EQ(result["diagnostics"][0]["source"], "velloric");
  EXPECT_EQ(result["diagnostics"][0]["severity"], 1);

  // Symbol names must come in document order: the three headings of the source.
  std::vector<std::string> names;
  for (const auto& s : result["symbols"]) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"1 One", "1.1 Sub", "2 Two"}));
  EXPECT_EQ(result["symbols"][1]["line"], 11);
}

}  // namespace
}  // namespace velloric::lsp
