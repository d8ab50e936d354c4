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
#include <set>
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

// The first bytes of each request, up to this many, count in the amount
// for first bytes; only bytes past it draw on the shared amount for large
// bodies, so small requests do not wait behind large ones.
constexpr std::size_t kFirstRequestBytes = std::size_t{256} << 10;
// What one round takes of the listener's backlog and of one connection's
// bytes, so that a flood of connects or one fast large body cannot keep the
// loop from the other connections.
constexpr int kAcceptsPerRound = 64;
constexpr std::size_t kReadPerRound = std::size_t{256} << 10;
// While a request waits for request memory, one that holds some and has
// sent nothing for this long is closed, so that clients which stop halfway
// cannot hold the memory others need.
constexpr auto kStallWhileOthersWait = std::chrono::milliseconds(1000);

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
  std::uint64_t serial = 0;  // tells a connection from a later one on the same descriptor
  Phase phase = Phase::Reading;
  RequestReader reader;
  std::optional<HttpRequest> request;
  std::deque<ReplyBuffer::Piece> reply;
  std::size_t reply_sent = 0;   // of the front piece
  Clock::time_point deadline;   // none while Queued
  Clock::time_point last_byte;  // of the request, while Reading
  std::size_t first = 0;        // request bytes counted in the amount for first bytes
  std::size_t shared = 0;       // request bytes counted in the shared amount
  bool paused = false;          // waiting for request memory
  bool unread = false;          // bytes may be waiting past this round's share

  // Nothing of a request has come yet: all a connect flood ever sends.
  bool silent() const { return phase == Phase::Reading && reader.held() == 0; }
  bool answered() const { return phase == Phase::Closing; }
};

// A connection as the queues of the loop name it; stale once the
// connection has closed (its descriptor may then be another's).
struct Ticket {
  int fd;
  std::uint64_t serial;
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
          accept_some();
          continue;
        }
        auto it = connections_.find(fd);
        if (it == connections_.end()) continue;
        switch (it->second.phase) {
          case Phase::Reading:
            if (!it->second.paused && !it->second.unread) read_from(fd, it->second);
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
      read_unread();
      expire(Clock::now());
      close_stalled(Clock::now());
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
    if (!ready_.empty() || !unread_.empty()) return 0;
    std::optional<Clock::time_point> next;
    if (!deadlines_.empty()) next = deadlines_.begin()->first;
    if (!paused_.empty() && (!next || next_stall_check_ < *next)) next = next_stall_check_;
    if (!next) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60000));
  }

  // Deadlines in order, so a round costs the same with ten connections as
  // with thousands.
  void set_deadline(int fd, Connection& c, Clock::time_point when) {
    clear_deadline(fd, c);
    c.deadline = when;
    deadlines_.emplace(when, fd);
  }
  void clear_deadline(int fd, const Connection& c) {
    if (c.phase != Phase::Queued) deadlines_.erase({c.deadline, fd});
  }

  // The listener is level-triggered: what is left in its backlog is
  // reported again next round, after the connections have been served.
  void accept_some() {
    for (int round = 0; round < kAcceptsPerRound; ++round) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        if ((error == EMFILE || error == ENFILE) && evict()) continue;
        std::fprintf(stderr, "WARN: connection failed: %s\n", os_text(error).c_str());
        // Out of descriptors with nothing to close: accept again once a
        // connection has closed, instead of spinning on the backlog.
        if (error == EMFILE || error == ENFILE) watch_listener(false);
        return;
      }
      if (connections_.size() >= limits_.max_connections && !evict()) {
        // Every connection holds a whole request or its reply.
        std::fprintf(stderr, "WARN: connection failed: %zu connections open, each with a request in progress\n",
                     connections_.size());
        ::close(fd);
        continue;
      }
      Connection& c = connections_[fd];
      c.serial = ++serials_;
      c.last_byte = Clock::now();
      set_deadline(fd, c, c.last_byte + limits_.deadline);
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
      if (auto it = connections_.find(fd); it != connections_.end() && it->second.silent()) {
        remember(silent_, {fd, it->second.serial}, &Connection::silent);
      }
    }
  }

  Connection* live(const Ticket& t) {
    auto it = connections_.find(t.fd);
    return it != connections_.end() && it->second.serial == t.serial ? &it->second : nullptr;
  }

  // Appends to one of the eviction queues, first dropping the tickets at
  // its front that no longer hold, so the queue stays about as long as the
  // connections it stands for.
  void remember(std::deque<Ticket>& queue, Ticket t, bool (Connection::*holds)() const) {
    while (!queue.empty()) {
      const Connection* front = live(queue.front());
      if (front && (front->*holds)()) break;
      queue.pop_front();
    }
    queue.push_back(t);
  }

  // Makes room for a new connection by closing one that loses nothing by
  // it: the longest answered (its reply is out), else the one that has
  // waited longest without sending a byte. A connection whose request has
  // begun, or whose reply is going out, is never closed for a newcomer;
  // false when every connection is such a one.
  bool evict() {
    while (!answered_.empty()) {
      Ticket t = answered_.front();
      answered_.pop_front();
      Connection* c = live(t);
      if (c && c->answered()) {
        close(t.fd, {});
        return true;
      }
    }
    while (!silent_.empty()) {
      Ticket t = silent_.front();
      silent_.pop_front();
      Connection* c = live(t);
      if (!c || !c->silent()) continue;
      // Its first bytes may be waiting unread in this round.
      read_from(t.fd, *c);
      c = live(t);
      if (!c) return true;  // it closed on its own
      if (!c->silent()) continue;
      close(t.fd,
            "connection closed to make room for a new one (" + std::to_string(limits_.max_connections) + " open)");
      return true;
    }
    return false;
  }

  void close(int fd, const std::string& warning) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    if (!warning.empty()) warn_request_failed(warning);
    clear_deadline(fd, it->second);
    release_memory(it->second);
    ::close(fd);  // which also ends its registration
    connections_.erase(it);
    if (!accepting_) watch_listener(true);
    resume_paused();
  }

  // Whether the connection may receive more of its request. While the
  // head arrives its bytes are counted as they come (a connection that has
  // sent nothing holds nothing), and a receive starts only while the amount
  // for first bytes has room. Once the head is in, the whole request is
  // counted at once: its first bytes (up to kFirstRequestBytes) in that
  // amount, the rest of its declared body in the shared one. So memory goes
  // to requests that can finish rather than to many parts of which none
  // can, and a request that waits for memory holds no more than its head
  // brought: were the waiting ones to hold the memory, nothing would give it
  // back until their deadlines. False (and nothing counted) when either
  // amount lacks room.
  bool may_receive(Connection& c) {
    if (!c.reader.head_known()) return first_used_ < limits_.first_request_bytes;
    const std::size_t whole = c.reader.whole_size();
    const std::size_t first = std::max(c.first, std::min(whole, kFirstRequestBytes));
    const std::size_t shared = std::max(c.shared, whole > kFirstRequestBytes ? whole - kFirstRequestBytes : 0);
    if (first > c.first && first_used_ + (first - c.first) > limits_.first_request_bytes) return false;
    if (shared > c.shared && shared_used_ + (shared - c.shared) > limits_.shared_request_bytes) return false;
    first_used_ += first - c.first;
    c.first = first;
    shared_used_ += shared - c.shared;
    c.shared = shared;
    return true;
  }

  void count_received(Connection& c) {
    const std::size_t first = std::min(c.reader.held(), kFirstRequestBytes);
    if (first <= c.first) return;
    first_used_ += first - c.first;
    c.first = first;
  }

  void release_memory(Connection& c) {
    first_used_ -= c.first;
    shared_used_ -= c.shared;
    c.first = 0;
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
      if (!may_receive(c)) return;
      paused_.pop_front();
      c.paused = false;
      read_from(fd, c);
    }
  }

  void read_from(int fd, Connection& c) {
    char chunk[kReceiveChunk];
    c.unread = false;
    for (std::size_t budget = kReadPerRound;;) {
      std::size_t ask = c.reader.next_receive_size();
      if (ask > budget) {
        // Edge-triggered: nothing reports these bytes again, so they are
        // read next round.
        c.unread = true;
        unread_.push_back({fd, c.serial});
        return;
      }
      if (!may_receive(c)) {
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
      budget -= static_cast<std::size_t>(got);
      c.last_byte = Clock::now();
      auto whole = c.reader.take(std::string_view(chunk, static_cast<std::size_t>(got)));
      if (!whole.ok()) return close(fd, join_chain(whole.error()));
      count_received(c);
      if (whole.value()) {
        c.request = c.reader.release();
        clear_deadline(fd, c);
        c.phase = Phase::Queued;
        ready_.push_back(fd);
        return;
      }
    }
  }

  // Closes the holders of request memory that have stopped sending while
  // another request waits for memory.
  void close_stalled(Clock::time_point now) {
    if (paused_.empty() || now < next_stall_check_) return;
    next_stall_check_ = now + kStallWhileOthersWait / 4;
    std::vector<Ticket> holders;
    for (auto& [fd, c] : connections_) {
      if (c.first + c.shared > 0 && c.phase == Phase::Reading && !c.paused) holders.push_back({fd, c.serial});
    }
    auto stalled = [&](const Connection* c) {
      return c && c->phase == Phase::Reading && now - c->last_byte >= kStallWhileOthersWait;
    };
    for (const Ticket& t : holders) {
      if (!stalled(live(t))) continue;
      // Bytes waiting unread are no stall: the loop was busy elsewhere.
      read_from(t.fd, *live(t));
      if (!stalled(live(t))) continue;
      close(t.fd, "request stalled for " + seconds_text(kStallWhileOthersWait) +
                      " while holding memory other requests wait for");
    }
  }

  void read_unread() {
    std::deque<Ticket> due;
    due.swap(unread_);
    for (const Ticket& t : due) {
      Connection* c = live(t);
      if (c && c->unread && c->phase == Phase::Reading && !c->paused) read_from(t.fd, *c);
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
    release_memory(c);
    c.reply = reply.take();
    c.phase = Phase::Writing;
    set_deadline(fd, c, Clock::now() + limits_.deadline);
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
      set_deadline(fd, c, Clock::now() + limits_.deadline);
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
    set_deadline(fd, c, Clock::now() + std::min(limits_.close_wait, limits_.deadline));
    remember(answered_, {fd, c.serial}, &Connection::answered);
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
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      int fd = deadlines_.begin()->second;
      switch (connections_.at(fd).phase) {
        case Phase::Reading:
          close(fd, "HTTP request not received whole within " + seconds_text(limits_.deadline));
          break;
        case Phase::Writing:
          close(fd, "client took none of the reply for " + seconds_text(limits_.deadline));
          break;
        default:
          close(fd, {});
      }
    }
  }

  int listener_;
  ApiAuth& auth_;
  ServeLimits limits_;
  int epoll_;
  bool accepting_ = false;
  std::unordered_map<int, Connection> connections_;
  std::uint64_t serials_ = 0;
  std::set<std::pair<Clock::time_point, int>> deadlines_;
  std::deque<int> ready_;        // whole requests, in the order they completed
  std::deque<int> paused_;       // waiting for request memory, in order
  std::deque<Ticket> silent_;    // connections that had sent nothing when accepted, oldest first
  std::deque<Ticket> answered_;  // replies sent, waiting for the client's close, oldest first
  std::deque<Ticket> unread_;    // more bytes to read next round
  std::size_t first_used_ = 0;
  std::size_t shared_used_ = 0;
  Clock::time_point next_stall_check_;
};

}  // namespace

void serve_connections(int listener, ApiAuth& auth, const ServeLimits& limits) {
  Loop loop(listener, auth, limits);
  loop.run();
}

}  // namespace velloric::server
