#include "server/event_loop.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/http.hpp"
#include "server/router.hpp"
#include "server/webapp_files.hpp"

namespace velloric::server {
namespace {

using Clock = std::chrono::steady_clock;

// Every connection may hold this much of its request on its own; only
// bytes past it draw on the shared amount, so small requests never wait.
constexpr std::size_t kOwnRequestBytes = std::size_t{256} << 10;

std::string os_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::string seconds_text(std::chrono::milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

void warn_request_failed(const std::string& why) { std::fprintf(stderr, "WARN: request failed: %s\n", why.c_str()); }

// A reply as the handlers write it, kept until the client has taken it:
// the pieces handed over, and embedded files referred to, not copied.
class ReplyBuffer : public Stream {
 public:
  struct Piece {
    std::string owned;
    std::string_view fixed;  // when not empty: bytes that live as long as the program
    std::string_view bytes() const { return fixed.empty() ? std::string_view(owned) : fixed; }
  };

  Result<std::size_t> receive(char*, std::size_t) override { return std::size_t{0}; }
  Result<void> send(std::string_view bytes) override { return send_owned(std::string(bytes)); }
  Result<void> send_owned(std::string bytes) override {
    if (!bytes.empty()) pieces_.push_back(Piece{std::move(bytes), {}});
    return {};
  }
  Result<void> send_static(std::string_view bytes) override {
    if (!bytes.empty()) pieces_.push_back(Piece{{}, bytes});
    return {};
  }
  std::deque<Piece> take() { return std::move(pieces_); }

 private:
  std::deque<Piece> pieces_;
};

enum class Phase : std::uint8_t {
  Reading,  // the request is arriving
  Queued,   // the request is whole and waits for its turn
  Writing,  // the reply is going out
  Closing,  // the reply is out; waiting for the client to close
};

struct Connection {
  Phase phase = Phase::Reading;
  RequestReader reader;
  std::optional<HttpRequest> request;
  std::deque<ReplyBuffer::Piece> reply;
  std::size_t reply_sent = 0;  // of the front piece
  Clock::time_point deadline;
  Clock::time_point last_progress;
  std::size_t shared = 0;  // request bytes counted in the shared amount
  bool paused = false;     // waiting for the shared amount to allow more
};

class Loop {
 public:
  Loop(int listener, ApiAuth& auth, const ServeLimits& limits)
      : listener_(listener), auth_(auth), limits_(limits), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
    watch_listener(true);
  }

  [[noreturn]] void run() {
    epoll_event events[64];
    while (true) {
      int count = ::epoll_wait(epoll_, events, 64, timeout_ms());
      for (int i = 0; i < count; ++i) {
        int fd = events[i].data.fd;
        if (fd == listener_) {
          accept_all();
          continue;
        }
        auto it = connections_.find(fd);
        if (it == connections_.end()) continue;
        switch (it->second.phase) {
          case Phase::Reading:
            if (!it->second.paused) read_from(fd, it->second);
            break;
          case Phase::Writing:
            send_reply(fd, it->second);
            break;
          case Phase::Closing:
            drain(fd);
            break;
          case Phase::Queued:
            break;
        }
      }
      expire(Clock::now());
      // One request per round, so reading goes on between the handlers.
      if (!ready_.empty()) handle_next();
    }
  }

 private:
  void watch_listener(bool on) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener_;
    ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_, &event);
    accepting_ = on;
  }

  int timeout_ms() const {
    if (!ready_.empty()) return 0;
    std::optional<Clock::time_point> next;
    for (const auto& [fd, c] : connections_) {
      if (c.phase != Phase::Queued && (!next || c.deadline < *next)) next = c.deadline;
    }
    if (!next) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60000));
  }

  void accept_all() {
    while (true) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        if ((error == EMFILE || error == ENFILE) && evict_idlest()) continue;
        std::fprintf(stderr, "WARN: connection failed: %s\n", os_text(error).c_str());
        // Out of descriptors with nothing to close: accept again once a
        // connection has closed, instead of spinning on the backlog.
        if (error == EMFILE || error == ENFILE) watch_listener(false);
        return;
      }
      if (connections_.size() >= limits_.max_connections && !evict_idlest()) {
        // Every connection holds a whole request or its reply.
        std::fprintf(stderr, "WARN: connection failed: %zu connections open, each with a request in progress\n",
                     connections_.size());
        ::close(fd);
        continue;
      }
      auto now = Clock::now();
      Connection& c = connections_[fd];
      c.deadline = now + limits_.deadline;
      c.last_progress = now;
      // Registered once, edge-triggered: each phase acts on its own and then
      // waits for the next change, so nothing is registered anew per phase,
      // and a connection that waits for its turn is not reported again and
      // again.
      epoll_event event{};
      event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
      event.data.fd = fd;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
      // The request has often arrived with the connection already.
      read_from(fd, c);
    }
  }

  // Closes the connection that has made no progress for the longest time,
  // among those still reading a request or sending a reply.
  bool evict_idlest() {
    auto idlest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->second.phase == Phase::Queued) continue;
      if (idlest == connections_.end() || it->second.last_progress < idlest->second.last_progress) idlest = it;
    }
    if (idlest == connections_.end()) return false;
    bool answered = idlest->second.phase == Phase::Closing;
    close(idlest->first, answered ? std::string()
                                  : "connection closed to make room for a new one (" +
                                        std::to_string(limits_.max_connections) + " open)");
    return true;
  }

  void close(int fd, const std::string& warning) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    if (!warning.empty()) warn_request_failed(warning);
    release_shared(it->second);
    ::close(fd);  // which also ends its registration
    connections_.erase(it);
    if (!accepting_) watch_listener(true);
    resume_paused();
  }

  // Counts the connection's request bytes past its own allowance as
  // `held`; false (and nothing counted) when the shared amount cannot
  // take them.
  bool reserve_shared(Connection& c, std::size_t held) {
    std::size_t needed = held > kOwnRequestBytes ? held - kOwnRequestBytes : 0;
    if (needed <= c.shared) return true;
    if (shared_used_ - c.shared + needed > limits_.shared_request_bytes) return false;
    shared_used_ += needed - c.shared;
    c.shared = needed;
    return true;
  }

  void release_shared(Connection& c) {
    shared_used_ -= c.shared;
    c.shared = 0;
  }

  void resume_paused() {
    while (!paused_.empty()) {
      int fd = paused_.front();
      auto it = connections_.find(fd);
      if (it == connections_.end() || !it->second.paused) {
        paused_.pop_front();
        continue;
      }
      Connection& c = it->second;
      if (!reserve_shared(c, c.reader.held() + c.reader.next_receive_size())) return;
      paused_.pop_front();
      c.paused = false;
      read_from(fd, c);
    }
  }

  void read_from(int fd, Connection& c) {
    char chunk[kReceiveChunk];
    while (true) {
      std::size_t ask = c.reader.next_receive_size();
      if (!reserve_shared(c, c.reader.held() + ask)) {
        c.paused = true;
        paused_.push_back(fd);
        return;
      }
      ssize_t got = ::recv(fd, chunk, ask, MSG_DONTWAIT);
      if (got < 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        return close(fd, join_chain(c.reader.receive_failed(os_text(error))));
      }
      if (got == 0) return close(fd, join_chain(c.reader.closed()));
      c.last_progress = Clock::now();
      auto whole = c.reader.take(std::string_view(chunk, static_cast<std::size_t>(got)));
      if (!whole.ok()) return close(fd, join_chain(whole.error()));
      if (whole.value()) {
        c.request = c.reader.release();
        c.phase = Phase::Queued;
        ready_.push_back(fd);
        return;
      }
    }
  }

  void handle_next() {
    int fd = ready_.front();
    ready_.pop_front();
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    ReplyBuffer reply;
    // Writing into a buffer cannot fail.
    (void)answer_request(*c.request, reply, auth_, webapp_files());
    c.request.reset();
    c.reader = RequestReader();
    release_shared(c);
    c.reply = reply.take();
    c.phase = Phase::Writing;
    c.last_progress = Clock::now();
    c.deadline = c.last_progress + limits_.deadline;
    send_reply(fd, c);
    resume_paused();
  }

  void send_reply(int fd, Connection& c) {
    while (!c.reply.empty()) {
      iovec parts[16];
      std::size_t count = 0;
      for (const auto& piece : c.reply) {
        if (count == std::size(parts)) break;
        std::string_view bytes = piece.bytes();
        if (count == 0) bytes.remove_prefix(c.reply_sent);
        parts[count++] = iovec{const_cast<char*>(bytes.data()), bytes.size()};
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        return close(fd, os_text(error));
      }
      c.last_progress = Clock::now();
      c.deadline = c.last_progress + limits_.deadline;
      auto left = static_cast<std::size_t>(sent);
      while (left > 0) {
        std::size_t rest = c.reply.front().bytes().size() - c.reply_sent;
        if (left < rest) {
          c.reply_sent += left;
          break;
        }
        left -= rest;
        c.reply.pop_front();
        c.reply_sent = 0;
      }
    }
    // Our side is done; the client's close ends the connection.
    ::shutdown(fd, SHUT_WR);
    c.phase = Phase::Closing;
    c.deadline = Clock::now() + std::min(limits_.close_wait, limits_.deadline);
    drain(fd);
  }

  // Reads and drops what the client still sends, until it closes.
  void drain(int fd) {
    char sink[4096];
    while (true) {
      ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return close(fd, {});
    }
  }

  void expire(Clock::time_point now) {
    std::vector<std::pair<int, std::string>> expired;
    for (const auto& [fd, c] : connections_) {
      if (c.phase == Phase::Queued || c.deadline > now) continue;
      switch (c.phase) {
        case Phase::Reading:
          expired.emplace_back(fd, "HTTP request not received whole within " + seconds_text(limits_.deadline));
          break;
        case Phase::Writing:
          expired.emplace_back(fd, "client took none of the reply for " + seconds_text(limits_.deadline));
          break;
        default:
          expired.emplace_back(fd, std::string());
      }
    }
    for (const auto& [fd, warning] : expired) close(fd, warning);
  }

  int listener_;
  ApiAuth& auth_;
  ServeLimits limits_;
  int epoll_;
  bool accepting_ = false;
  std::unordered_map<int, Connection> connections_;
  std::deque<int> ready_;   // whole requests, in the order they completed
  std::deque<int> paused_;  // waiting for the shared request bytes, in order
  std::size_t shared_used_ = 0;
};

}  // namespace

void serve_connections(int listener, ApiAuth& auth, const ServeLimits& limits) {
  Loop loop(listener, auth, limits);
  loop.run();
}

}  // namespace velloric::server
