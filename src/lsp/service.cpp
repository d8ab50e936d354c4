/*
 * Runs one JSON-RPC session over a ReadFn/WriteFn pair. The caller's thread is the reader: it
 * pulls frames, tracks the lifecycle state and answers lifecycle and error cases itself. It hands
 * request handlers, and the slow rest of notifications, to a fixed pool of worker threads through
 * a bounded queue. Each request in handling sits in pending_ under its id key with a token, and
 * whichever of its result, its cancellation or "exit" removes the entry writes its single answer.
 * Every frame is written under write_mutex_, so frames never interleave, and state changes that
 * gate output happen under that same lock.
 */
#include "lsp/service.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lsp/jsonrpc.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;

// initializing is set and cleared by the reader within one dispatch of "initialize"; exited makes
// read_loop return after the current message.
enum class State { not_initialized, initializing, initialized, shut_down, exited };

// The Service itself is the Client handed to the factory, so the backend's notify calls reach
// write_mutex_ and the state check from any thread.
class Service final : public Client {
 public:
  Service(ReadFn read, WriteFn write, ServiceLimits limits)
      : reader_(std::move(read)), write_(std::move(write)), limits_(limits) {}

  // The table is built before any worker starts, so workers only read it. stop_workers runs after
  // read_loop returns and lets the workers finish every job still queued; only "exit" discards
  // queued jobs.
  Result<void> run(const ServiceFactory& factory) {
    table_ = factory(*this);
    if (auto started = start_workers(); !started.ok()) return started;
    read_loop();
    stop_workers();
    return {};
  }

  // Checking the state and writing under write_mutex_ keeps a notification from overtaking the
  // initialize answer, which switches to initialized under the same lock, and from following
  // exit's state change.
  bool notify(std::string_view method, const json& params) override {
    std::lock_guard lock(write_mutex_);
    State s = state_.load();
    if (s != State::initialized && s != State::shut_down) return false;
    return write_locked(notification_body(method, params));
  }

 private:
  // token tells a later request that reuses the same id apart from the one a job was queued for;
  // id keeps the client's JSON id to answer with.
  struct PendingRequest {
    std::uint64_t token;
    json id;
  };

  // ---- output: one whole frame at a time ----

  bool write_locked(std::string_view body) {
    // After one failed write no further write is tried, and every later call returns false.
    if (output_broken_) return false;
    if (!write_(frame_message(body))) output_broken_ = true;
    return !output_broken_;
  }
  void write_body(std::string_view body) {
    std::lock_guard lock(write_mutex_);
    write_locked(body);
  }
  void reply_error(const json& id, int code, std::string_view message, const std::optional<json>& data = std::nullopt) {
    write_body(error_body(id, code, message, data));
  }

  // ---- workers and the waiting queue ----

  Result<void> start_workers() {
    try {
      // One thread per max_in_handling. If a thread cannot be created, the ones already running
      // are stopped and joined before the error is returned.
      for (std::size_t i = 0; i < limits_.max_in_handling; ++i) workers_.emplace_back([this] { work_loop(); });
    } catch (const std::system_error& e) {
      stop_workers();
      return make_error("failed to start Velloric LSP runtime", e.code().message());
    }
    return {};
  }

  void stop_workers() {
    {
      std::lock_guard lock(queue_mutex_);
      closing_ = true;
    }
    queue_not_empty_.notify_all();
    queue_not_full_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
  }

  void work_loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mutex_);
        // A worker returns only when closing_ is set and the queue is empty, so jobs queued before
        // closing still run.
        queue_not_empty_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        // busy_ rises under the same lock as the pop, so wait_until_idle never sees an empty queue
        // while a taken job is not yet counted.
        ++busy_;
      }
      // A slot has been freed: wakes the reader if it is blocked in enqueue.
      queue_not_full_.notify_one();
      try {
        job();
      } catch (...) {
        // A handler never fails the service; its message simply had no effect.
      }
      {
        std::lock_guard lock(queue_mutex_);
        --busy_;
      }
      // Wakes a shutdown waiting in wait_until_idle; it rechecks both the queue and busy_.
      queue_idle_.notify_all();
    }
  }

  void wait_until_idle() {
    std::unique_lock lock(queue_mutex_);
    queue_idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  }

  // Blocks while the queue is full: reading pauses until a worker takes a job.
  void enqueue(std::function<void()> job) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_not_full_.wait(lock, [&] { return queue_.size() < limits_.queue_capacity || closing_; });
      // Once closing_ is set the job is dropped rather than queued.
      if (closing_) return;
      queue_.push_back(std::move(job));
    }
    queue_not_empty_.notify_one();
  }

  // ---- requests in handling, by id ----

  bool is_pending(const std::string& key) {
    std::lock_guard lock(pending_mutex_);
    return pending_.count(key) != 0;
  }
  // Called by a queued job before it runs, to skip a request that was cancelled, or whose id was
  // reused, while it waited.
  bool still_current(const std::string& key, std::uint64_t token) {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(key);
    return it != pending_.end() && it->second.token == token;
  }
  // Exactly one answer per request: the first of its result and its
  // cancellation to take the entry writes.
  bool take_pending(const std::string& key, std::uint64_t token) {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(key);
    if (it == pending_.end() || it->second.token != token) return false;
    pending_.erase(it);
    return true;
  }

  // Malformed params and an id not in pending_ (unknown or already answered) are ignored. Removing
  // the entry here makes the job's later take_pending fail, so the request gets only this -32800
  // answer.
  void cancel(const Params& params) {
    if (!params || !params->is_object()) return;
    auto id = params->find("id");
    if (id == params->end() || !(id->is_string() || id->is_number_integer())) return;
    json answered_id;
    {
      std::lock_guard lock(pending_mutex_);
      auto it = pending_.find(id_key(*id));
      if (it == pending_.end()) return;
      answered_id = std::move(it->second.id);
      pending_.erase(it);
    }
    reply_error(answered_id, error_code::request_cancelled, "Canceled");
  }

  // ---- the reader ----

  void read_loop() {
    // A framing error or a frame that is no JSON-RPC message gets one error answer with a null id
    // and ends the session; the end of input ends it silently.
    for (;;) {
      Frame frame = reader_.next();
      if (frame.kind == Frame::Kind::end) return;
      if (frame.kind == Frame::Kind::error) {
        reply_error(nullptr, error_code::parse_error, "Parse error");
        return;
      }
      auto read = read_message(frame.body);
      // read_message yields either an int error code or a Message.
      if (const int* code = std::get_if<int>(&read)) {
        reply_error(nullptr, *code, *code == error_code::parse_error ? "Parse error" : "Invalid request");
        return;
      }
      dispatch(std::get<Message>(std::move(read)));
      // "exit" ends the reading at once; anything the client sent afterwards is never read.
      if (state_.load() == State::exited) return;
    }
  }

  void dispatch(Message message) {
    switch (message.kind) {
      case Message::Kind::response:
        return;  // the server sends no requests, so no answer is awaited
      case Message::Kind::notification:
        return dispatch_notification(message);
      case Message::Kind::request:
        return dispatch_request(std::move(message));
    }
  }

  void dispatch_notification(const Message& message) {
    // "exit" is honored in every state; any other notification is dropped unless the session is
    // initialized, so after "shutdown" only "exit" has an effect.
    if (message.method == "exit") return exit();
    if (state_.load() != State::initialized) return;
    // Cancellation is handled by the service, never by the table.
    if (message.method == "$/cancelRequest") return cancel(message.params);
    auto it = table_.notifications.find(message.method);
    if (it == table_.notifications.end()) return;
    std::function<void()> rest;
    try {
      // The quick part runs here on the reader, in arrival order; if it throws, the notification
      // is dropped and no rest is queued.
      rest = it->second(message.params);
    } catch (...) {
      return;
    }
    // An empty function means the handler had no slow rest.
    if (rest) enqueue(std::move(rest));
  }

  void dispatch_request(Message message) {
    const json& id = message.id;
    switch (state_.load()) {
      case State::not_initialized:
        // Before initialization, only "initialize" with params is accepted; every other request
        // gets -32002.
        if (message.method != "initialize")
          return reply_error(id, error_code::server_not_initialized, "Server not initialized");
        if (!message.params) return reply_error(id, error_code::invalid_params, "Missing params field");
        // Nothing further is read until the answer is out; the server's own
        // messages may follow it at once.
        state_ = State::initializing;
        {
          std::lock_guard lock(write_mutex_);
          write_locked(result_body(id, table_.initialize_result));
          // The switch to initialized happens under the write lock, after the answer, so a notify
          // blocked on the lock goes out only after the initialize result.
          state_ = State::initialized;
        }
        return;
      case State::initialized:
        break;
      // Requests arriving after "shutdown" or "exit" are answered -32600.
      default:
        return reply_error(id, error_code::invalid_request, "Invalid request");
    }
    // A second "initialize" is rejected once initialized.
    if (message.method == "initialize") return reply_error(id, error_code::invalid_request, "Invalid request");

    // id_key turns the JSON id into the string key used by pending_.
    std::string key = id_key(id);
    if (message.method == "shutdown") {
      // A shutdown that reuses the id of a request still in handling is rejected.
      if (is_pending(key)) return reply_error(id, error_code::invalid_request, "Invalid request");
      // Everything the client sent before "shutdown" is answered before it.
      wait_until_idle();
      // wait_until_idle returns only with the queue empty and no job running, and only the reader
      // enqueues, so nothing new can start before this answer.
      std::lock_guard lock(write_mutex_);
      write_locked(result_body(id, nullptr));
      state_ = State::shut_down;
      return;
    }
    auto it = table_.requests.find(message.method);
    if (it == table_.requests.end()) {
      std::optional<json> data;
      // The method name goes in data only for names that is_protocol_method does not recognize.
      if (!is_protocol_method(message.method)) data = message.method;
      return reply_error(id, error_code::method_not_found, "Method not found", data);
    }
    // A request reusing the id of one still in handling is rejected, leaving the first one's entry
    // intact.
    if (is_pending(key)) return reply_error(id, error_code::invalid_request, "Invalid request");
    if (it->second.check) {
      // check runs on the reader, so the -32602 answer goes out in arrival order without using a
      // worker.
      if (auto problem = it->second.check(message.params)) return reply_error(id, error_code::invalid_params, *problem);
    }

    // next_token_ is touched only by the reader, so it needs no lock; each queued request gets a
    // distinct token.
    std::uint64_t token = next_token_++;
    {
      std::lock_guard lock(pending_mutex_);
      pending_.emplace(key, PendingRequest{token, id});
    }
    // Points into table_.requests, which is left unchanged once run has built it, so the pointer
    // stays valid in the job.
    const RequestHandler* handler = &it->second;
    enqueue([this, handler, key = std::move(key), token, id = message.id, params = std::move(message.params)] {
      if (!still_current(key, token)) return;  // cancelled while waiting
      json result;
      try {
        result = handler->run(params);
      } catch (...) {
        // A handler that throws is answered with a null result.
        result = nullptr;
      }
      // Writes only if neither a cancellation nor "exit" took the entry first.
      if (take_pending(key, token)) write_body(result_body(id, result));
    });
  }

  // "exit": nothing more is read or sent on the server's own account; the
  // requests still waiting or running are answered as cancelled.
  void exit() {
    {
      std::lock_guard lock(write_mutex_);
      // Set under the write lock so every notify that takes the lock afterwards sees exited and
      // drops its message.
      state_ = State::exited;
    }
    {
      std::lock_guard lock(queue_mutex_);
      // Queued jobs are discarded; the requests among them are still in pending_ and are answered
      // as cancelled below. A job already running finds no entry in take_pending and writes
      // nothing.
      queue_.clear();
    }
    queue_not_full_.notify_all();
    std::vector<json> cancelled;
    {
      std::lock_guard lock(pending_mutex_);
      for (auto& [key, request] : pending_) cancelled.push_back(std::move(request.id));
      pending_.clear();
    }
    for (const auto& id : cancelled) reply_error(id, error_code::request_cancelled, "Canceled");
  }

  FrameReader reader_;
  WriteFn write_;
  ServiceLimits limits_;
  ServiceTable table_;
  // Read by the reader without a lock; every change except the switch to initializing happens
  // under write_mutex_.
  std::atomic<State> state_{State::not_initialized};

  std::mutex write_mutex_;
  // Guarded by write_mutex_.
  bool output_broken_ = false;

  std::mutex queue_mutex_;
  std::condition_variable queue_not_empty_;
  std::condition_variable queue_not_full_;
  std::condition_variable queue_idle_;
  std::size_t busy_ = 0;  // jobs running
  std::deque<std::function<void()>> queue_;
  // Set only by stop_workers, after reading ends or when the workers cannot all be started.
  bool closing_ = false;
  std::vector<std::thread> workers_;

  std::mutex pending_mutex_;
  std::unordered_map<std::string, PendingRequest> pending_;
  std::uint64_t next_token_ = 0;  // reader thread only
};

}  // namespace

Result<void> serve(ReadFn read, WriteFn write, const ServiceFactory& factory, ServiceLimits limits) {
  // Zero limits are raised to 1: with no worker nothing queued would ever run, and with zero
  // capacity enqueue would block forever.
  if (limits.max_in_handling == 0) limits.max_in_handling = 1;
  if (limits.queue_capacity == 0) limits.queue_capacity = 1;
  Service service(std::move(read), std::move(write), limits);
  return service.run(factory);
}

}  // namespace velloric::lsp
