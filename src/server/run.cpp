#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "common/base64.hpp"
#include "common/version.hpp"
#include "server/auth.hpp"
#include "server/event_loop.hpp"
#include "server/server.hpp"
#include "server/webapp_files.hpp"

extern char** environ;

namespace velloric::server {
namespace {

std::string os_text(int error) { return std::error_code(error, std::system_category()).message(); }

// A positive whole number below `ceiling` from the variable `name`, if set.
std::optional<long> lower_setting(const char* name, long ceiling) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0 || value >= ceiling) return std::nullopt;
  return value;
}

// The tests shorten the deadlines through VELLORIC_SERVE_DEADLINE_MS (whole
// milliseconds) and lower the connection cap through
// VELLORIC_SERVE_MAX_CONNECTIONS; a value that would raise them, or is no
// number, is ignored, so the variables can never weaken the server.
ServeLimits serve_limits() {
  ServeLimits limits;
  if (auto ms = lower_setting("VELLORIC_SERVE_DEADLINE_MS", limits.deadline.count())) {
    limits.deadline = std::chrono::milliseconds(*ms);
  }
  if (auto cap = lower_setting("VELLORIC_SERVE_MAX_CONNECTIONS", static_cast<long>(limits.max_connections))) {
    limits.max_connections = static_cast<std::size_t>(*cap);
  }
  return limits;
}

// Descriptors kept apart from the connections: the listener, epoll, the
// files a build or an export opens.
constexpr std::size_t kSpareDescriptors = 64;

// Raises the soft limit on descriptors to fit every connection the server
// keeps open (never past the hard limit), and lowers the cap to what fits.
void fit_descriptors(ServeLimits& limits) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(limits.max_connections + kSpareDescriptors);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  }
  if (limit.rlim_cur < wanted) {
    auto room = static_cast<std::size_t>(limit.rlim_cur);
    limits.max_connections =
        std::max<std::size_t>(room > 2 * kSpareDescriptors ? room - kSpareDescriptors : room / 2, 1);
  }
}

Result<int> bind_loopback(std::uint16_t port, const std::string& address) {
  auto failure = [&](int error) { return make_error("failed to bind local server to " + address, os_text(error)); };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(errno);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    int error = errno;
    ::close(fd);
    return failure(error);
  }
  return fd;
}

std::uint16_t bound_port(int fd, std::uint16_t requested) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return requested;
  return ntohs(addr.sin_port);
}

// Starts the desktop's opener on the address without a shell and without
// waiting. SIGCHLD is ignored in the server so the finished child is
// reaped by the system; the child itself gets default signal handling.
Result<void> launch_browser(const std::string& url) {
  std::signal(SIGCHLD, SIG_IGN);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return make_error("failed to launch default browser", os_text(error));
  return {};
}

}  // namespace

std::string banner_text(const std::string& address, const std::string& key_text) {
  std::string out;
  out += std::string("Velloric ") + kSystemVersion + "\n";
  out += "\n";
  out += "Server:    http://" + address + "\n";
  out += "Web IDE:   http://" + address + "/webapp/\n";
  out += "API:       http://" + address + "/api/version\n";
  out += "Scope:     loopback only (127.0.0.1)\n";
  out += "\n";
  out += "API key:   " + key_text + "\n";
  out += "            Paste this key into the WebAPP when prompted.\n";
  out += "            The key expires when this server process stops.\n";
  return out;
}

Result<void> run(std::uint16_t port, bool no_browser) {
  std::string requested = "127.0.0.1:" + std::to_string(port);
  auto listener = bind_loopback(port, requested);
  if (!listener.ok()) return std::move(listener).error();
  int fd = listener.value();
  std::string address = "127.0.0.1:" + std::to_string(bound_port(fd, port));
  std::string webapp_url = "http://" + address + "/webapp/";

  auto created = new_api_auth();
  if (!created.ok()) {
    ::close(fd);
    return std::move(created).error();
  }
  ApiAuth auth = std::move(created).value();
  std::string key_text =
      base64url_encode_nopad(std::string_view(reinterpret_cast<const char*>(auth.key.data()), auth.key.size()));

  std::string banner = banner_text(address, key_text);
  std::fwrite(banner.data(), 1, banner.size(), stdout);
  std::fflush(stdout);
  if (webapp_files().empty()) {
    std::fprintf(stderr,
                 "WARN: the Web IDE is not built into this velloric; to build it, run in the source folder: %.*s\n",
                 static_cast<int>(kWebappBuildCommand.size()), kWebappBuildCommand.data());
  }

  // A client that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (!no_browser) {
    if (auto launched = launch_browser(webapp_url); !launched.ok()) {
      std::fprintf(stderr, "WARN: could not open browser automatically: %s\n", launched.error().message.c_str());
    }
  }

  ServeLimits limits = serve_limits();
  fit_descriptors(limits);
  serve_connections(fd, auth, limits);
}

}  // namespace velloric::server
