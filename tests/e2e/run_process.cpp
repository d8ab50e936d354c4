/*
 * Runs a child program with empty stdin and with stdout and stderr sent to fresh temporary files,
 * then waits for it to finish. It then reads both files into a ProcessResult and deletes them.
 */
#include "run_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "temp_dir.hpp"

namespace velloric::test {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) {
  // Output goes to files, so a chatty child can never block on a full pipe.
  char out_name[] = "/tmp/velloric-e2e-out-XXXXXX";
  char err_name[] = "/tmp/velloric-e2e-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  ProcessResult result;
  // If either temporary file cannot be created, nothing runs and the default result comes back:
  // status -1 and empty output.
  if (out_fd < 0 || err_fd < 0) return result;

  // execv needs argv[0] to be the program path, then the args, then a null terminator.
  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in_fd = open("/dev/null", O_RDONLY);
    // A failed redirect or chdir exits with 127, the same code as a failed execv, so callers see
    // status 127 rather than -1.
    if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  // Status is set only on a normal exit; a failed fork or a signal death leaves -1.
  if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  close(out_fd);
  close(err_fd);
  result.out = read_all(out_name);
  result.err = read_all(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}

}  // namespace velloric::test
