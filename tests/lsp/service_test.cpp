// The protocol service: lifecycle, errors that reach the client, scheduling.
#include <atomic>
#include <future>

#include "service_harness.hpp"

namespace velloric::lsp {
namespace {

using namespace velloric::lsp::testing;

// A gate that handlers wait on until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // The flag is set under the lock before the notify, and wait checks the flag, so a wait that
    // begins after open returns at once. The gate never closes again.
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A small table: "echo" answers its params, "slow" waits for the gate, the
// notification "note" records its text on the reader and again on a worker.
struct Fixture {
  // Set when the service calls the factory. It is atomic because the test thread polls it while
  // the service thread stores it.
  std::atomic<Client*> client{nullptr};
  Gate gate;
  std::atomic<int> running{0};
  // The highest number of "slow" handlers seen running at the same moment.
  std::atomic<int> max_running{0};
  // Counts the params checks of "echo" and "slow", that is, how many requests got as far as being
  // checked.
  std::atomic<int> checks{0};
  std::mutex mutex;
  std::vector<std::string> noted;
  // What notify returned to each "slow" handler after the gate opened, which shows whether the
  // service still sent to the client at that point.
  std::vector<bool> late_notify_results;

  ServiceFactory factory() {
    return [this](Client& c) {
      client = &c;
      ServiceTable table;
      table.initialize_result = {{"capabilities", json::object()}};
      // Each request entry pairs a check, which returns an error text or nothing, with the handler
      // that makes the result. The text "Missing params field" comes back to the client as -32602.
      table.requests["echo"] = {[this](const Params& p) -> std::optional<std::string> {
                                  ++checks;
                                  if (!p) return "Missing params field";
                                  return std::nullopt;
                                },
                                [](const Params& p) { return *p; }};
      table.requests["slow"] = {[this](const Params&) -> std::optional<std::string> {
                                  ++checks;
                                  return std::nullopt;
                                },
                                [this](const Params&) {
                                  int now = ++running;
                                  int seen = max_running.load();
                                  // Raises max_running to now unless another thread already stored
                                  // a larger value. A failed compare_exchange_weak reloads seen,
                                  // and the loop stops once seen is at least now.
                                  while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
                                  }
                                  gate.wait();
                                  --running;
                                  bool sent = client.load()->notify("slow/done", json::object());
                                  std::lock_guard lock(mutex);
                                  late_notify_results.push_back(sent);
                                  return json("slow done");
                                }};
      // The outer function runs as the notification is read, in arrival order. The function it
      // returns runs later on a worker.
      table.notifications["note"] = [this](const Params& p) -> std::function<void()> {
        std::string text = p ? p->value("text", "") : "";
        {
          std::lock_guard lock(mutex);
          noted.push_back("read " + text);
        }
        return [this, text] {
          std::lock_guard lock(mutex);
          noted.push_back("worked " + text);
        };
      };
      return table;
    };
  }
};

json initialize(ServiceRun& run, int id = 0) {
  run.send(request(id, "initialize", json::object()));
  return run.output.wait_for_id(id);
}

// Throws through at() if the message has no error, which fails the test rather than reading a
// null.
int error_code_of(const json& m) { return m.at("error").at("code").get<int>(); }

TEST(Service, LifecycleAnswers) {
  Fixture f;
  ServiceRun run(f.factory());
  run.send(request(1, "echo", {{"a", 1}}));
  EXPECT_EQ(error_code_of(run.output.wait_for_id(1)), -32002);
  EXPECT_EQ(run.output.wait_for_id(1)["error"]["message"], "Server not initialized");
  run.send(notification("note", {{"text", "early"}}));
  // request() leaves out params when given null, so this initialize has no params field at all and
  // fails the check.
  run.send(request(2, "initialize", nullptr));
  auto missing = run.output.wait_for_id(2);
  EXPECT_EQ(error_code_of(missing), -32602);
  EXPECT_EQ(missing["error"]["message"], "Missing params field");

  auto init = initialize(run, 3);
  EXPECT_EQ(init["result"], json({{"capabilities", json::object()}}));
  run.send(request(4, "initialize", {{"x", 1}}));
  // A second initialize after a successful one is an invalid request.
  EXPECT_EQ(error_code_of(run.output.wait_for_id(4)), -32600);
  run.send(request(5, "echo", {{"a", 1}}));
  EXPECT_EQ(run.output.wait_for_id(5)["result"], json({{"a", 1}}));

  run.send(request(6, "shutdown", nullptr));
  EXPECT_TRUE(run.output.wait_for_id(6)["result"].is_null());
  run.send(request(7, "echo", {{"a", 1}}));
  auto after = run.output.wait_for_id(7);
  EXPECT_EQ(error_code_of(after), -32600);
  EXPECT_EQ(after["error"]["message"], "Invalid request");
  run.send(notification("note", {{"text", "late"}}));
  EXPECT_TRUE(run.finish());
  // Neither "early" nor "late" was read, so both notifications were dropped before their handler
  // ran.
  EXPECT_TRUE(f.noted.empty()) << "notifications before initialize and after shutdown are dropped";
}

TEST(Service, UnknownMethodsAndBadParams) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  run.send(request(1, "velloric/custom"));
  run.send(request(2, "textDocument/completion"));
  run.send(notification("velloric/whatever"));
  run.send(request(3, "echo", nullptr));
  auto custom = run.output.wait_for_id(1);
  // A name outside the protocol carries itself as error.data, while a protocol method missing from
  // the table gets no data.
  EXPECT_EQ(error_code_of(custom), -32601);
  EXPECT_EQ(custom["error"]["message"], "Method not found");
  EXPECT_EQ(custom["error"]["data"], "velloric/custom");
  auto completion = run.output.wait_for_id(2);
  EXPECT_EQ(error_code_of(completion), -32601);
  EXPECT_FALSE(completion["error"].contains("data"));
  auto bad = run.output.wait_for_id(3);
  EXPECT_EQ(error_code_of(bad), -32602);
  EXPECT_EQ(bad["error"]["message"], "Missing params field");
  EXPECT_TRUE(run.finish());
  // The four messages are the initialize answer and the three request answers.
  EXPECT_EQ(run.output.messages().size(), 4u) << "an unknown notification gets no answer";
}

TEST(Service, UnreadableMessageIsAnsweredAndEndsTheService) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // Bad headers and text that is not JSON or not UTF-8 (\xc3 followed by \x28) are answered
  // -32700. Valid JSON that is not a message is answered -32600.
  const Case cases[] = {
      {"charset", "Content-Length: 2\r\nContent-Type: a; charset=latin1\r\n\r\n{}", -32700},
      {"three header lines", "A: 1\r\nB: 2\r\nContent-Length: 2\r\n\r\n{}", -32700},
      {"not json", frame_message("{nope"), -32700},
      {"not utf-8", frame_message("\"\xc3\x28\""), -32700},
      {"json but no message", frame_message("[1,2]"), -32600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ServiceRun run(f.factory());
    initialize(run);
    run.send_raw(c.bytes);
    run.send(request(9, "echo", {{"a", 1}}));
    ASSERT_TRUE(run.ended_by_itself());
    auto messages = run.output.messages();
    // Only the initialize answer and the error, with a null id, reach the output.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1]["id"].is_null());
    EXPECT_EQ(error_code_of(messages[1]), c.code);
    EXPECT_EQ(messages[1]["error"]["message"], c.code == -32700 ? "Parse error" : "Invalid request");
    EXPECT_EQ(f.checks.load(), 0) << "nothing after the bad message is handled";
    // The service's result is still ok after ending on an unreadable message.
    EXPECT_TRUE(run.finish());
  }
}

TEST(Service, CancelledRequestIsAnsweredOnce) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  run.send(request(1, "slow"));
  run.send(notification("$/cancelRequest", {{"id", 1}}));
  auto cancelled = run.output.wait_for_id(1);
  EXPECT_EQ(error_code_of(cancelled), -32800);
  EXPECT_EQ(cancelled["error"]["message"], "Canceled");
  f.gate.open();
  run.send(request(2, "echo", {{"b", 2}}));
  run.output.wait_for_id(2);
  EXPECT_TRUE(run.finish());
  int answers_for_1 = 0;
  for (const auto& m : run.output.messages())
    if (m.contains("id") && m["id"] == 1) ++answers_for_1;
  // The handler for request 1 still finishes after the gate opens, but its result is not sent a
  // second time.
  EXPECT_EQ(answers_for_1, 1);
}

TEST(Service, IdOfARequestInHandlingCannotBeReused) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  run.send(request("x", "slow"));
  // The reused id "x" is refused with -32600 while the first "x" is still in handling, and that
  // error carries "x" as well.
  run.send(request("x", "echo", {{"c", 3}}));
  auto reused = run.output.wait_for_id("x");
  EXPECT_EQ(error_code_of(reused), -32600);
  f.gate.open();
  // Searches from index 1, past the initialize answer, for the one result message.
  auto done = run.output.wait_for([](const json& m) { return m.contains("result"); }, 1);
  EXPECT_EQ(done["id"], "x");
  EXPECT_EQ(done["result"], "slow done");
  EXPECT_TRUE(run.finish());
}

TEST(Service, ExitCancelsWhatIsInHandlingAndEnds) {
  Fixture f;
  // Given the "one worker" note below and the one-running, two-waiting note in
  // ReadingPausesWhileTheQueueIsFull, the first limit is the worker count and the second the queue
  // size.
  ServiceRun run(f.factory(), ServiceLimits{1, 100});
  initialize(run);
  run.send(request(1, "slow"));
  while (f.running.load() < 1) std::this_thread::yield();
  run.send(request(2, "slow"));  // waits: the one worker is busy
  run.send(notification("exit"));
  EXPECT_EQ(error_code_of(run.output.wait_for_id(1)), -32800);
  EXPECT_EQ(error_code_of(run.output.wait_for_id(2)), -32800);
  f.gate.open();
  EXPECT_TRUE(run.ended_by_itself()) << "exit ends the service without the input ending";
  EXPECT_TRUE(run.finish());
  ASSERT_EQ(f.late_notify_results.size(), 1u) << "a request waiting at exit never runs";
  EXPECT_FALSE(f.late_notify_results[0]) << "nothing is sent to the client after exit";
  // The initialize answer and the two cancellations: the result of request 1 is not sent.
  EXPECT_EQ(run.output.messages().size(), 3u);
}

TEST(Service, ClientMessagesOnlyWhileInitializedOrShutDown) {
  Fixture f;
  ServiceRun run(f.factory());
  while (f.client.load() == nullptr) std::this_thread::yield();
  // Before initialize, notify returns false and nothing reaches the output.
  EXPECT_FALSE(f.client.load()->notify("a/before", json::object()));
  initialize(run);
  EXPECT_TRUE(f.client.load()->notify("a/initialized", json::object()));
  run.send(request(1, "shutdown", nullptr));
  run.output.wait_for_id(1);
  EXPECT_TRUE(f.client.load()->notify("a/shut_down", {{"x", 1}}));
  EXPECT_TRUE(run.finish());
  std::vector<std::string> methods;
  for (const auto& m : run.output.messages())
    if (m.contains("method")) methods.push_back(m["method"]);
  EXPECT_EQ(methods, (std::vector<std::string>{"a/initialized", "a/shut_down"}));
}

TEST(Service, AtMostFourInHandlingAndAnswersAsTheyFinish) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  for (int id = 1; id <= 10; ++id) run.send(request(id, "slow"));
  run.send(request(11, "echo", {{"fast", true}}));
  while (f.running.load() < 4) std::this_thread::yield();
  // Gives a fifth handler time to start if the limit of four were not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(f.running.load(), 4);
  f.gate.open();
  for (int id = 1; id <= 11; ++id) run.output.wait_for_id(id);
  EXPECT_TRUE(run.finish());
  EXPECT_EQ(f.max_running.load(), 4);
}

TEST(Service, ReadingPausesWhileTheQueueIsFull) {
  Fixture f;
  ServiceRun run(f.factory(), ServiceLimits{1, 2});
  initialize(run);
  for (int id = 1; id <= 6; ++id) run.send(request(id, "slow"));
  while (f.checks.load() < 4) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One running, two waiting, one read and held until there is room.
  EXPECT_EQ(f.checks.load(), 4);
  f.gate.open();
  for (int id = 1; id <= 6; ++id) EXPECT_EQ(run.output.wait_for_id(id)["result"], "slow done");
  EXPECT_TRUE(run.finish());
}

TEST(Service, ShutdownIsAnsweredAfterEverythingBeforeIt) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  run.send(request(1, "slow"));
  run.send(request(2, "shutdown", nullptr));
  while (f.running.load() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Only the initialize answer is out: shutdown is not answered while request 1 is still in
  // handling.
  EXPECT_EQ(run.output.messages().size(), 1u) << "shutdown waits for the slow request";
  f.gate.open();
  run.output.wait_for_id(2);
  std::vector<json> answered;
  for (const auto& m : run.output.messages())
    if (m.contains("id")) answered.push_back(m["id"]);
  EXPECT_EQ(answered, (std::vector<json>{0, 1, 2}));
  EXPECT_TRUE(run.finish());
}

TEST(Service, EndOfInputFinishesWhatWasRead) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  for (int i = 0; i < 20; ++i) run.send(notification("note", {{"text", std::to_string(i)}}));
  for (int id = 1; id <= 20; ++id) run.send(request(id, "echo", {{"n", id}}));
  // Closing the input still lets everything already read be handled before the service ends.
  EXPECT_TRUE(run.finish());
  // The initialize answer plus the 20 echo answers. Notifications get no answers.
  EXPECT_EQ(run.output.messages().size(), 21u);
  std::vector<std::string> read_order;
  for (const auto& n : f.noted)
    if (n.rfind("read ", 0) == 0) read_order.push_back(n.substr(5));
  ASSERT_EQ(read_order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(read_order[i], std::to_string(i));
  // 20 "read" entries in arrival order and 20 "worked" entries, so the worker part of every
  // notification ran.
  EXPECT_EQ(f.noted.size(), 40u);
}

TEST(Service, FramesAreNeverInterleaved) {
  Fixture f;
  ServiceRun run(f.factory());
  initialize(run);
  const std::string big(100000, 'z');
  // Forty responses of about 100 KB each. OutputSink splits them by Content-Length, so any mixing
  // of two frames' bytes would break parsing or the match of each result with its id.
  for (int id = 1; id <= 40; ++id) run.send(request(id, "echo", {{"big", big}, {"id", id}}));
  EXPECT_TRUE(run.finish());
  auto messages = run.output.messages();
  ASSERT_EQ(messages.size(), 41u);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["result"]["big"], big);
    EXPECT_EQ(messages[i]["result"]["id"], messages[i]["id"]);
  }
}

}  // namespace
}  // namespace velloric::lsp
