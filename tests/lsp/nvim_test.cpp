// A real editor client: headless Neovim with its built-in LSP client opens a
// project and must receive diagnostics and document symbols.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "temp_project.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;
using testing::kGoodSource;
using testing::TempProject;

// Returns the first PATH entry where name is executable, or an empty string. An empty PATH element
// stands for the current directory, as POSIX shells treat it.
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

// Runs argv with the given environment additions; the exit status, or -1
// when it had to be killed after `timeout`.
int run_with_timeout(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                     std::chrono::seconds timeout) {
  pid_t pid = ::fork();
  // Child only: the variables are set before execv so the editor inherits them, and 127 is the
  // exit status if exec fails.
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    // execv does no PATH search, so argv[0] must be a full path such as find_on_path returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Polls every 10 ms. An exit by signal and a killed child both report -1, and the killed child
  // is reaped before returning.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10000);
  }
}

TEST(Neovim, OpensAProjectAndReceivesDiagnosticsAndSymbols) {
  const std::string nvim = find_on_path("nvim");
  // Without Neovim the test is skipped instead of failing.
  if (nvim.empty()) GTEST_SKIP() << "nvim is not installed";
  TempProject project;
  std::string source = kGoodSource;
  source.replace(source.find("Last."), 5, "La\tst.");
  project.write("input.vlr", source);
  project.write("SIDECAR/sidecar.yaml", "render:\n  header:\n    logo: assets/none.svg\n");
  // HOME and the XDG folders point into the project, so the machine's own configuration and state
  // are not loaded. The Lua script given by -u is the only configuration.
  project.mkdir("home");
  const std::string out = project.path("result.json").string();

  int status = run_with_timeout({nvim, "--headless", "-n", "-i", "NONE", "-u", VELLORIC_TEST_DATA "/nvim_check.lua"},
                                {{"VELLORIC_BIN", VELLORIC_BIN},
                                 {"VELLORIC_PROJECT", project.root().string()},
                                 {"VELLORIC_OUT", out},
                                 {"HOME", project.path("home").string()},
                                 {"XDG_CONFIG_HOME", project.path("home/config").string()},
                                 {"XDG_DATA_HOME", project.path("home/data").string()},
                                 {"XDG_STATE_HOME", project.path("home/state").string()},
                                 {"XDG_CACHE_HOME", project.path("home/cache").string()}},
                                std::chrono::seconds(90));
  // Status 0 means Neovim exited normally before the 90-second limit. The script writes its
  // findings as JSON to VELLORIC_OUT.
  ASSERT_EQ(status, 0);
  std::ifstream in(out);
  ASSERT_TRUE(in) << "Neovim wrote no result";
  json result = json::parse(in);
  EXPECT_EQ(result["errors"], json::array()) << result.dump();

  // The result holds exactly one diagnostic, the tab error, carrying the server's source and
  // severity.
  ASSERT_EQ(result["diagnostics"].size(), 1u) << result.dump();
  EXPECT_EQ(result["diagnostics"][0]["line"], 17);
  EXPECT_EQ(result["diagnostics"][0]["message"], "Line 18: Tab character is forbidden (spaces only).");
  EXPECT_EQ(result["diagnostics"][0]["source"], "velloric");
  EXPECT_EQ(result["diagnostics"][0]["severity"], 1);

  std::vector<std::string> names;
  for (const auto& s : result["symbols"]) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"1 One", "1.1 Sub", "2 Two"}));
  EXPECT_EQ(result["symbols"][1]["line"], 11);
}

}  // namespace
}  // namespace velloric::lsp
