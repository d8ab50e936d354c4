// Hostile load on a running `velloric serve`, next to real signed clients,
// and what the real clients see. Scenarios:
//
//   flood   one process connects as fast as it can (six threads) and holds
//           every connection silently, as many as its descriptors allow,
//           closing its oldest to open more. Meanwhile: rounds of 20 signed
//           requests, each sent PAUSE ms after its connect (0, 20, 50, 100,
//           300), and five signed 30 MiB uploads at full speed.
//   stream  one client sends 32 MiB bodies back to back while another
//           asks /api/health every 5 ms: health latencies. The bodies go
//           without the key, so the figures show how the server shares its
//           reading; stream-writes sends signed 32 MiB file writes instead,
//           whose handling (hash, decode, write and sync) adds its own wait.
//   pool    five clients without the key each send most of a 32 MiB body
//           and then stop sending; then one signed 2 MiB write.
//
// A real request counts as answered when a 200 reply with "ok":true comes
// back within 15 s. Prints one line per measure.
//
// Usage: server_flood PORT KEY_URLSAFE_BASE64 PROJECT_DIR [SCENARIO...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReplySeconds = 15;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int connect_to(std::uint16_t port, bool blocking) {
  int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (blocking) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{kReplySeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// True when the reply is a 200 with "ok":true.
bool read_ok_reply(int fd) {
  std::string reply = velloric::bench::read_to_end(fd);
  return reply.starts_with("HTTP/1.1 200 ") && reply.find("\"ok\":true") != std::string::npos;
}

struct Signer {
  std::string key;
  std::string tag;  // differs from run to run, so nonces never repeat
  std::atomic<int> next{0};

  std::string request(const std::string& method, const std::string& path, const std::string& body) {
    return velloric::bench::signed_request(key, method, path, body, "flood-" + tag + "-" + std::to_string(next++));
  }
};

struct Answer {
  bool ok = false;
  double ms = 0;  // from connect to the reply's end
};

// One request on a fresh connection, sent `pause_ms` after the connect.
Answer round_trip(std::uint16_t port, const std::string& request, int pause_ms) {
  auto start = Clock::now();
  int fd = connect_to(port, true);
  if (fd < 0) return {false, ms_since(start)};
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  bool ok = send_all(fd, request) && read_ok_reply(fd);
  ::close(fd);
  return {ok, ms_since(start)};
}

std::string write_body(const std::string& project, const std::string& path, std::size_t text_bytes) {
  return nlohmann::json{{"project_path", project}, {"path", path}, {"text", std::string(text_bytes, 'x')}}.dump();
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

// Connects as fast as it can from six threads, holding up to `hold`
// connections without sending a byte; the oldest is closed for each new one.
class Flood {
 public:
  static constexpr int kThreads = 6;
  Flood(std::uint16_t port, std::size_t hold) : port_(port), hold_(hold) {
    for (int t = 0; t < kThreads; ++t) threads_.emplace_back([this] { run(); });
  }
  ~Flood() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  long connects() const { return connects_; }

 private:
  void run() {
    std::deque<int> held;
    while (!stop_) {
      int fd = connect_to(port_, false);
      if (fd < 0) {
        // Out of descriptors or ports for a moment: let some go.
        if (!held.empty()) {
          ::close(held.front());
          held.pop_front();
        }
        continue;
      }
      ++connects_;
      // Closed with a reset, as a flood would: no TIME_WAIT ties up ports.
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      held.push_back(fd);
      if (held.size() > hold_ / kThreads) {
        ::close(held.front());
        held.pop_front();
      }
    }
    for (int fd : held) ::close(fd);
  }

  std::uint16_t port_;
  std::size_t hold_;
  std::atomic<bool> stop_{false};
  std::atomic<long> connects_{0};
  std::vector<std::thread> threads_;
};

std::vector<Answer> in_parallel(int count, auto make_answer) {
  std::vector<Answer> answers(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = make_answer(i); });
  for (auto& t : threads) t.join();
  return answers;
}

void print_answers(const char* what, const std::vector<Answer>& answers, const char* extra = "") {
  std::vector<double> ms;
  int ok = 0;
  for (const Answer& a : answers) {
    ok += a.ok;
    ms.push_back(a.ms);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: %d/%zu answered, median %.0f ms, max %.0f ms%s\n", what, ok, answers.size(), ms[ms.size() / 2],
              ms.back(), extra);
}

void flood_scenario(std::uint16_t port, Signer& signer, const std::string& project) {
  // Descriptors for the real clients and the uploads stay free.
  std::size_t hold = descriptor_limit() > 400 ? descriptor_limit() - 200 : descriptor_limit() / 2;
  Flood flood(port, hold);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the server fills up
  long connects_at = flood.connects();
  auto since = Clock::now();
  std::string list = nlohmann::json{{"path", project}}.dump();
  for (int pause : {0, 20, 50, 100, 300}) {
    // Four at a time, as a page loads its files.
    std::vector<Answer> answers;
    for (int round = 0; round < 5; ++round) {
      auto four =
          in_parallel(4, [&](int) { return round_trip(port, signer.request("POST", "/api/fs/list", list), pause); });
      answers.insert(answers.end(), four.begin(), four.end());
    }
    std::string label = "flood: signed requests sent " + std::to_string(pause) + " ms after connect";
    print_answers(label.c_str(), answers);
  }
  auto uploads = in_parallel(5, [&](int i) {
    return round_trip(
        port,
        signer.request("POST", "/api/project/file/write",
                       write_body(project, "upload-" + std::to_string(i) + ".txt", std::size_t{30} << 20)),
        0);
  });
  print_answers("flood: signed 30 MiB uploads", uploads);
  double seconds = std::chrono::duration<double>(Clock::now() - since).count();
  std::printf("flood: %.0f connects/s from one process (holding up to %zu)\n",
              static_cast<double>(flood.connects() - connects_at) / seconds, hold);
}

// `signed_writes`: each body is a signed write of a 32 MiB file, which the
// server also hashes, decodes and syncs to disk; else each is a 32 MiB body
// without the key, refused once it is read.
void stream_scenario(std::uint16_t port, Signer& signer, const std::string& project, bool signed_writes) {
  const std::size_t length = std::size_t{32} << 20;
  // The largest write that fits the body limit.
  const std::string body = write_body(project, "stream.txt", length - 256);
  const std::string unsigned_request =
      "POST /api/project/file/write HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
      std::string(length, ' ');
  std::atomic<bool> stop{false};
  std::atomic<int> bodies{0};
  std::thread streamer([&] {
    while (!stop) {
      if (signed_writes) {
        bodies += round_trip(port, signer.request("POST", "/api/project/file/write", body), 0).ok;
      } else {
        round_trip(port, unsigned_request, 0);
        ++bodies;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> ms;
  int failed = 0;
  auto end = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < end) {
    Answer a = round_trip(port, "GET /api/health HTTP/1.1\r\n\r\n", 0);
    failed += !a.ok;
    ms.push_back(a.ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  streamer.join();
  std::sort(ms.begin(), ms.end());
  std::printf(
      "%s: /api/health beside one client streaming 32 MiB %s (%d sent): %zu asked, %d failed, "
      "p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
      signed_writes ? "stream-writes" : "stream", signed_writes ? "signed writes" : "bodies without the key",
      bodies.load(), ms.size(), failed, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
}

void pool_scenario(std::uint16_t port, Signer& signer, const std::string& project) {
  const std::size_t length = std::size_t{32} << 20;
  const std::string head = "POST /api/project/file/write HTTP/1.1\r\nContent-Length: " + std::to_string(length) +
                           "\r\nX-Velloric-Nonce: x\r\nX-Velloric-Signature: " + std::string(64, '0') + "\r\n\r\n";
  const std::string part(length - (std::size_t{1} << 20), ' ');
  std::vector<int> stalled;
  auto holders = in_parallel(5, [&](int) {
    int fd = connect_to(port, true);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Sends what the server takes within two seconds, then stops.
    bool all = fd >= 0 && send_all(fd, head) && send_all(fd, part);
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    stalled.push_back(fd);
    return Answer{all, 0};
  });
  int whole = 0;
  for (const Answer& a : holders) whole += a.ok;
  std::printf("pool: 5 clients without the key stopped after 31 MiB of a 32 MiB body (%d sent it all)\n", whole);
  Answer write = round_trip(
      port, signer.request("POST", "/api/project/file/write", write_body(project, "pool.txt", std::size_t{2} << 20)),
      0);
  print_answers("pool: then one signed 2 MiB write", {write});
  for (int fd : stalled) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  auto args = velloric::bench::port_and_key(argc, argv,
                                            "server_flood PORT KEY PROJECT_DIR [flood|stream|stream-writes|pool]...");
  if (!args) return 2;
  auto [port, key] = *args;
  raise_descriptor_limit();
  Signer signer{key, std::to_string(Clock::now().time_since_epoch().count())};
  std::string project = argv[3];
  std::vector<std::string> scenarios(argv + 4, argv + argc);
  if (scenarios.empty()) scenarios = {"flood", "stream", "stream-writes", "pool"};
  for (const std::string& s : scenarios) {
    if (s == "flood") {
      flood_scenario(port, signer, project);
    } else if (s == "stream" || s == "stream-writes") {
      stream_scenario(port, signer, project, s == "stream-writes");
    } else if (s == "pool") {
      pool_scenario(port, signer, project);
    } else {
      std::fprintf(stderr, "unknown scenario: %s\n", s.c_str());
      return 2;
    }
    // Let the server close what the scenario left behind.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 0;
}
