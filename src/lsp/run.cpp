#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "lsp/backend.hpp"
#include "lsp/lsp.hpp"

namespace velloric::lsp {

Result<void> run(int in_fd, int out_fd) {
  ReadFn read = [in_fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      ssize_t n = ::read(in_fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  };
  WriteFn write = [out_fd](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(out_fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  std::unique_ptr<Backend> backend;
  return serve(std::move(read), std::move(write), [&backend](Client& client) {
    backend = std::make_unique<Backend>(client);
    return backend->service_table();
  });
}

Result<void> run() {
  // A client that goes away must not kill the server mid-write; the write
  // fails instead and the server ends with its input.
  std::signal(SIGPIPE, SIG_IGN);
  return run(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace velloric::lsp
