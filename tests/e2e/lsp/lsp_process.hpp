// Runs `velloric lsp` as a child process and talks to it in framed messages.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velloric::lsp::testing {

// Owns one server child and its three pipes. Tests send through the public methods and read the
// replies in the order they arrive.
class LspProcess {
 public:
  explicit LspProcess(const std::string& binary, const std::string& workdir = "") {
    // in feeds the child's standard input, while out and err carry its standard output and
    // standard error back.
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    // In the child, the pipe ends are put on descriptors 0, 1 and 2 and every original is closed.
    // If the child kept in[1], closing the test's end would never give it end of input.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      // _exit skips the exit handlers and the stdio buffers that fork copied from the parent.
      // Status 126 means chdir failed, and 127 means execl did not start the binary.
      if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) ::_exit(126);
      ::execl(binary.c_str(), binary.c_str(), "lsp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent closed the child's ends above. If out[1] were left open here, reads on
    // from_child_ would never see end of file. SIGPIPE is ignored below, so a write to a server
    // that has gone fails instead of ending the test.
    to_child_ = in[1];
    from_child_ = out[0];
    errors_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);
  }

  // Closes input first. It then kills and reaps any child that wait_exit has not already reaped,
  // so no process outlives the object.
  ~LspProcess() {
    close_input();
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    for (int fd : {from_child_, errors_})
      if (fd >= 0) ::close(fd);
  }

  // write may take only part of the buffer, so it loops on the rest; a failed write returns early.
  void send_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(to_child_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;  // the server is gone; the test sees that elsewhere
      done += static_cast<std::size_t>(n);
    }
  }
  void send(const nlohmann::json& message) {
    // Content-Length counts the bytes of the dumped JSON body.
    std::string body = message.dump();
    send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void request(int id, const std::string& method, const nlohmann::json& params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  void notify(const std::string& method, const nlohmann::json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }

  // Calling it again does nothing, since the descriptor is then -1.
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }

  // The next message, or none when the output ends or nothing comes in time.
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Messages already buffered are returned even after end of output or past the deadline.
      if (auto m = take_buffered()) return m;
      if (eof_) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{from_child_, POLLIN, 0};
      // A poll timeout or interruption loops back, so the deadline is checked again.
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      // A read of 0 or an error counts as end of output, and eof_ stays set.
      if (n <= 0) {
        eof_ = true;
      } else {
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }

  // Reads until a message satisfies `pred`; the skipped ones are kept in `seen`.
  template <class Pred>
  nlohmann::json until(Pred pred) {
    // Every message read, the matching one included, is appended to seen. A null result means next
    // gave up.
    for (;;) {
      auto m = next();
      if (!m) {
        ADD_FAILURE() << "the expected message never came";
        return nullptr;
      }
      seen.push_back(*m);
      if (pred(*m)) return *m;
    }
  }
  nlohmann::json response(int id) {
    // Messages that have a method are excluded, so a server request or notification carrying the
    // same id is not taken as the answer.
    return until([id](const nlohmann::json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
  }
  nlohmann::json diagnostics_for(const std::string& uri) {
    return until([&](const nlohmann::json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    })["params"]["diagnostics"];
  }

  // One publication for each of `uris` (in any order): what the server sends
  // for one notification of a project with a SIDECAR. Returns uri -> list.
  std::map<std::string, nlohmann::json> lists_for(const std::vector<std::string>& uris) {
    // The predicate skips a second publication for a uri already collected. If until gives up, the
    // loop stops and the map holds fewer entries than uris.
    std::map<std::string, nlohmann::json> lists;
    while (lists.size() < uris.size()) {
      auto m = until([&](const nlohmann::json& msg) {
        if (msg.value("method", "") != "textDocument/publishDiagnostics") return false;
        const std::string uri = msg["params"]["uri"];
        return std::find(uris.begin(), uris.end(), uri) != uris.end() && !lists.count(uri);
      });
      if (m.is_null()) break;
      lists[m["params"]["uri"]] = m["params"]["diagnostics"];
    }
    return lists;
  }

  // Waits for the process to end; its exit status, or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // The child is polled every 2 ms. A death by signal N is reported as 128 + N.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_status_) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ::usleep(2000);
    }
    return *exit_status_;
  }

  // Nonblocking reads return what is already in the pipe and stop when it is empty instead of
  // waiting. Called after wait_exit, the server has finished writing.
  std::string stderr_text() {
    std::string text;
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(errors_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

  std::vector<nlohmann::json> seen;

 private:
  std::optional<nlohmann::json> take_buffered() {
    // With the header Content-Length: 2, two CRLFs and the body {}, head_end is 17, the body
    // starts at 21 and the message is complete once 23 bytes are buffered.
    std::size_t head_end = buffer_.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    const std::string prefix = "Content-Length: ";
    EXPECT_EQ(buffer_.compare(0, prefix.size(), prefix), 0) << "only Content-Length is written";
    std::size_t length = std::stoul(buffer_.substr(prefix.size(), head_end - prefix.size()));
    if (buffer_.size() < head_end + 4 + length) return std::nullopt;
    auto body = buffer_.substr(head_end + 4, length);
    buffer_.erase(0, head_end + 4 + length);
    return nlohmann::json::parse(body);
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int errors_ = -1;
  bool eof_ = false;
  std::string buffer_;
  // Set once the child is reaped. wait_exit then answers from it, and the destructor skips the
  // kill.
  std::optional<int> exit_status_;
};

}  // namespace velloric::lsp::testing
