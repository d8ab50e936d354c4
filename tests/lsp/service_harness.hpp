// Runs the protocol service on a thread with an in-memory input the test
// feeds and an output it can wait on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lsp/framing.hpp"
#include "lsp/jsonrpc.hpp"
#include "lsp/service.hpp"

namespace velloric::lsp::testing {

using nlohmann::json;

// A byte pipe: reads block until bytes arrive or the pipe is closed.
class InputPipe {
 public:
  void send(std::string_view bytes) {
    {
      std::lock_guard lock(mutex_);
      data_.append(bytes);
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  std::ptrdiff_t read(char* buffer, std::size_t size) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pos_ < data_.size() || closed_; });
    std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string data_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

// Collects the server's frames as JSON values.
class OutputSink {
 public:
  bool write(std::string_view bytes) {
    {
      std::lock_guard lock(mutex_);
      raw_.append(bytes);
      parse_locked();
    }
    cv_.notify_all();
    return true;
  }
  std::vector<json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The first message (from index `from` on) that `pred` accepts; fails the
  // test after a generous time limit instead of hanging.
  json wait_for(const std::function<bool(const json&)>& pred, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    json found;
    bool ok = cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (std::size_t i = from; i < messages_.size(); ++i)
        if (pred(messages_[i])) {
          found = messages_[i];
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no such message; output so far: " << raw_;
    return found;
  }
  json wait_for_id(const json& id) {
    return wait_for([&](const json& m) { return m.contains("id") && m["id"] == id; });
  }

 private:
  void parse_locked() {
    for (;;) {
      std::size_t head_end = raw_.find("\r\n\r\n", parsed_);
      if (head_end == std::string::npos) return;
      std::size_t length = std::stoul(raw_.substr(parsed_ + 16, head_end - parsed_ - 16));
      if (raw_.size() < head_end + 4 + length) return;
      messages_.push_back(json::parse(raw_.substr(head_end + 4, length)));
      parsed_ = head_end + 4 + length;
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string raw_;
  std::size_t parsed_ = 0;
  std::vector<json> messages_;
};

inline std::string frame(const json& message) { return frame_message(message.dump()); }

inline json request(const json& id, std::string method, const json& params = json::object()) {
  json m{{"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}};
  if (!params.is_null()) m["params"] = params;
  return m;
}

inline json notification(std::string method, const json& params = json::object()) {
  json m{{"jsonrpc", "2.0"}, {"method", std::move(method)}};
  if (!params.is_null()) m["params"] = params;
  return m;
}

class ServiceRun {
 public:
  explicit ServiceRun(ServiceFactory factory, ServiceLimits limits = {}) {
    thread_ = std::thread([this, factory = std::move(factory), limits] {
      auto r = serve([this](char* b, std::size_t n) { return input.read(b, n); },
                     [this](std::string_view bytes) { return output.write(bytes); }, factory, limits);
      std::lock_guard lock(done_mutex_);
      ok_ = r.ok();
      done_ = true;
      done_cv_.notify_all();
    });
  }
  ~ServiceRun() {
    input.close();
    if (thread_.joinable()) thread_.join();
  }
  void send(const json& message) { input.send(frame(message)); }
  void send_raw(std::string_view bytes) { input.send(bytes); }
  // Waits for the service to end by itself (not by closing the input).
  bool ended_by_itself() {
    std::unique_lock lock(done_mutex_);
    return done_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; });
  }
  // Closes the input and waits for the end; the service's result.
  bool finish() {
    input.close();
    if (thread_.joinable()) thread_.join();
    return ok_;
  }

  InputPipe input;
  OutputSink output;

 private:
  std::thread thread_;
  std::mutex done_mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool ok_ = false;
};

}  // namespace velloric::lsp::testing
