// Drives a running `velloric serve` with signed requests, one connection per
// request (every reply closes its connection), from a few client threads, and
// prints requests/s, latency percentiles and failures.
//
// Usage: server_load PORT KEY_URLSAFE_BASE64 SOURCE_FILE [REQUESTS] [THREADS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "server/auth.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velloric::server::hmac_sha256;
using velloric::server::signed_message;
using velloric::server::to_hex;

// One request on a fresh connection; returns the status or -1.
int round_trip(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[65536];
  while (true) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.size() < 12 || !reply.starts_with("HTTP/1.1 ")) return -1;
  std::size_t body = reply.find("\r\n\r\n");
  if (body == std::string::npos || reply.find("\"ok\":true", body) == std::string::npos) return -1;
  return std::stoi(reply.substr(9, 3));
}

std::string build_request(const std::string& key, const std::string& method, const std::string& path,
                          const std::string& body, std::uint64_t nonce_number) {
  std::string nonce = "load-" + std::to_string(nonce_number);
  std::string signature = to_hex(hmac_sha256(key, signed_message(method, path, nonce, body)));
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Velloric-Nonce: " + nonce +
         "\r\nX-Velloric-Signature: " + signature +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: server_load PORT KEY SOURCE_FILE [REQUESTS] [THREADS]\n");
    return 2;
  }
  auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  auto key = velloric::base64url_decode_nopad(argv[2]);
  if (!key || key->size() != 32) {
    std::fprintf(stderr, "bad key\n");
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  int requests = argc > 4 ? std::stoi(argv[4]) : 10000;
  int threads = argc > 5 ? std::stoi(argv[5]) : 4;
  std::string body = nlohmann::json{{"text", text.str()}}.dump();

  // Health first: the unsigned path.
  {
    auto start = Clock::now();
    int ok = 0;
    for (int i = 0; i < 1000; ++i) ok += round_trip(port, "GET /api/health HTTP/1.1\r\n\r\n") == 200;
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("health: %d/1000 ok, %.0f requests/s (1 client)\n", ok, 1000 / s);
  }

  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(requests));
  auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<double> mine;
      while (true) {
        int i = next++;
        if (i >= requests) break;
        std::string request = build_request(*key, "POST", "/api/parse", body, static_cast<std::uint64_t>(i));
        auto begin = Clock::now();
        int status = round_trip(port, request);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (status != 200) ++failures;
      }
      std::lock_guard<std::mutex> lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& th : pool) th.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) {
    return latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))];
  };
  std::printf(
      "parse: %d signed requests of %zu source bytes, %d clients: %.0f requests/s, p50 %.2f ms, p99 %.2f ms, "
      "failures %d\n",
      requests, text.str().size(), threads, requests / seconds, pct(0.5), pct(0.99), failures.load());
  return failures.load() == 0 ? 0 : 1;
}
