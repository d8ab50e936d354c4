/*
 * Runs a child program with standard input empty and its output and error sent to temporary files,
 * then reads and deletes those files. In the child, the working folder, extra environment and
 * address-space limit are set before execv. The parent waits through wait_for, which kills the
 * child once the deadline passes. gone_process_id forks a child that exits at once and reaps it.
 */
#include "run_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "temp_dir.hpp"

namespace velloric::test {
namespace {

// The exit status once `pid` ends, or -1 when it ends by a signal or has to
// be killed after `timeout`.
int wait_for(pid_t pid, const std::optional<std::chrono::milliseconds>& timeout) {
  int status = 0;
  // Without a timeout this blocks; a failed waitpid, or an end other than a normal exit, gives -1.
  if (!timeout) return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto deadline = std::chrono::steady_clock::now() + *timeout;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  // Output goes to files, so a chatty child can never block on a full pipe.
  const std::string dir = std::filesystem::temp_directory_path().string();
  std::string out_name = dir + "/velloric-out-XXXXXX";
  std::string err_name = dir + "/velloric-err-XXXXXX";
  int out_fd = mkstemp(out_name.data());
  int err_fd = mkstemp(err_name.data());
  ProcessResult result;
  // If either temporary file cannot be made, no child is started and the result keeps status -1
  // and empty output.
  if (out_fd < 0 || err_fd < 0) return result;

  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in_fd = open("/dev/null", O_RDONLY);
    // Any setup failure in the child, or execv returning, exits with 127, which the parent then
    // reports as the status.
    if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (options.address_space) {
      const rlimit limit{*options.address_space, *options.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // If fork fails, status stays -1, but both files are still read and removed.
  if (pid > 0) result.status = wait_for(pid, options.timeout);
  close(out_fd);
  close(err_fd);
  result.out = read_all(out_name);
  result.err = read_all(err_name);
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  return result;
}

pid_t gone_process_id() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace velloric::test
