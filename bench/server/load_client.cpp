// Drives a running `velloric serve` with signed requests, one connection per
// request (every reply closes its connection), from a few client threads, and
// prints requests/s, latency percentiles and failures. With HELD > 0 it
// keeps that many other connections open the whole time, half of them
// silent and half trickling one byte of a request head every 5 s, each
// opened again as soon as the server closes it; every request then gives
// up after 2 s, and a phase stops after 20 failures in a row.
//
// Usage: server_load PORT KEY_URLSAFE_BASE64 SOURCE_FILE [REQUESTS] [THREADS] [HELD]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(std::uint16_t port, int timeout_seconds) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (timeout_seconds > 0) {
    timeval tv{timeout_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on a fresh connection; returns the status or -1.
int round_trip(std::uint16_t port, const std::string& request, int timeout_seconds) {
  int fd = connect_to(port, timeout_seconds);
  if (fd < 0) return -1;
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply = velloric::bench::read_to_end(fd);
  ::close(fd);
  if (reply.size() < 12 || !reply.starts_with("HTTP/1.1 ")) return -1;
  std::size_t body = reply.find("\r\n\r\n");
  if (body == std::string::npos || reply.find("\"ok\":true", body) == std::string::npos) return -1;
  return std::stoi(reply.substr(9, 3));
}

struct Outcome {
  double seconds = 0;
  std::vector<double> latencies;  // ms, sorted
  int failures = 0;
  int done = 0;
  bool stalled = false;
};

// `requests` round trips from `threads` threads; `make(i)` gives request i.
template <class Make>
Outcome run_phase(std::uint16_t port, int requests, int threads, int timeout_seconds, Make make) {
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::atomic<int> failures_in_a_row{0};
  std::atomic<bool> stalled{false};
  std::mutex mutex;
  Outcome outcome;
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<double> mine;
      while (!stalled) {
        int i = next++;
        if (i >= requests) break;
        std::string request = make(i);
        auto begin = Clock::now();
        int status = round_trip(port, request, timeout_seconds);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (status == 200) {
          failures_in_a_row = 0;
        } else {
          ++failures;
          if (++failures_in_a_row >= 20) stalled = true;
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      outcome.latencies.insert(outcome.latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& th : pool) th.join();
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(outcome.latencies.begin(), outcome.latencies.end());
  outcome.failures = failures.load();
  outcome.done = static_cast<int>(outcome.latencies.size());
  outcome.stalled = stalled;
  return outcome;
}

double percentile(const Outcome& o, double p) {
  if (o.latencies.empty()) return 0;
  return o.latencies[static_cast<std::size_t>(p * static_cast<double>(o.latencies.size() - 1))];
}

// Keeps `count` connections open until `stop`: even ones silent, odd ones
// sending the next byte of a request head every 5 s. A connection the
// server closes is opened again at once.
class HeldConnections {
 public:
  HeldConnections(std::uint16_t port, int count) : port_(port), fds_(static_cast<std::size_t>(count), -1) {
    for (int& fd : fds_) fd = connect_to(port_, 0);
    thread_ = std::thread([this] { hold(); });
  }
  ~HeldConnections() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int reopened() const { return reopened_; }

 private:
  void hold() {
    const std::string head = "POST /api/parse HTTP/1.1\r\nContent-Length: 10\r\n";
    std::vector<std::size_t> sent(fds_.size(), 0);
    auto next_trickle = Clock::now() + std::chrono::seconds(5);
    while (!stop_) {
      std::vector<pollfd> polls;
      for (int fd : fds_) polls.push_back(pollfd{fd, POLLIN, 0});
      ::poll(polls.data(), polls.size(), 50);
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] >= 0 && polls[i].revents == 0) continue;
        // Closed by the server (or never opened): open again.
        if (fds_[i] >= 0) ::close(fds_[i]);
        fds_[i] = connect_to(port_, 0);
        sent[i] = 0;
        ++reopened_;
      }
      if (Clock::now() < next_trickle) continue;
      next_trickle += std::chrono::seconds(5);
      for (std::size_t i = 1; i < fds_.size(); i += 2) {
        if (fds_[i] < 0 || sent[i] >= head.size()) continue;
        if (::send(fds_[i], head.data() + sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent[i];
      }
    }
  }

  std::uint16_t port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  auto args = velloric::bench::port_and_key(argc, argv, "server_load PORT KEY SOURCE_FILE [REQUESTS] [THREADS] [HELD]");
  if (!args) return 2;
  auto [port, key] = *args;
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  int requests = argc > 4 ? std::stoi(argv[4]) : 10000;
  int threads = argc > 5 ? std::stoi(argv[5]) : 4;
  int held_count = argc > 6 ? std::stoi(argv[6]) : 0;
  std::string body = nlohmann::json{{"text", text.str()}}.dump();
  const int timeout = held_count > 0 ? 2 : 0;
  // Nonces differ from run to run, so runs against one server never replay.
  const std::string run_tag = std::to_string(Clock::now().time_since_epoch().count());

  std::optional<HeldConnections> held;
  if (held_count > 0) {
    held.emplace(port, held_count);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server take them in
  }

  // Health first: one client, signed although the route does not need it.
  Outcome health = run_phase(port, 1000, 1, timeout, [&](int i) {
    return velloric::bench::signed_request(key, "GET", "/api/health", "",
                                           "health-" + run_tag + "-" + std::to_string(i));
  });
  std::printf("health: %d/%d ok, 1 client: %.0f requests/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms%s\n",
              health.done - health.failures, 1000, health.done / health.seconds, percentile(health, 0.5),
              percentile(health, 0.99), health.latencies.empty() ? 0.0 : health.latencies.back(),
              health.stalled ? " (stalled: 20 failures in a row)" : "");

  Outcome parse = run_phase(port, requests, threads, timeout, [&](int i) {
    return velloric::bench::signed_request(key, "POST", "/api/parse", body,
                                           "load-" + run_tag + "-" + std::to_string(i));
  });
  std::printf(
      "parse: %d signed requests of %zu source bytes, %d clients: %.0f requests/s, p50 %.2f ms, p99 %.2f ms, "
      "failures %d%s\n",
      requests, text.str().size(), threads, parse.done / parse.seconds, percentile(parse, 0.5), percentile(parse, 0.99),
      parse.failures + (requests - parse.done), parse.stalled ? " (stalled: 20 failures in a row)" : "");
  if (held) {
    std::printf("held: %d other connections open throughout (half silent, half trickling), opened again %d times\n",
                held_count, held->reopened());
  }
  return parse.failures == 0 && health.failures == 0 && parse.done == requests ? 0 : 1;
}
