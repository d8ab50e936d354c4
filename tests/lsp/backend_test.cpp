// The backend behind the protocol service: store updates by the sync
// notifications, text_for, and the publication gate.
#include "lsp/backend.hpp"

#include <sys/stat.h>

#include "service_harness.hpp"
#include "temp_project.hpp"

namespace velloric::lsp {
namespace {

using namespace velloric::lsp::testing;

// backend is declared before run, so it already exists whenever run's factory assigns it.
struct BackendRun {
  std::unique_ptr<Backend> backend;
  ServiceRun run{[this](Client& client) {
    backend = std::make_unique<Backend>(client);
    return backend->service_table();
  }};
  // Request ids for sync start at 100, apart from the initialize request's id 0.
  int next_id = 100;

  // Finishes the initialize handshake before any test message is sent.
  BackendRun() {
    run.send(request(0, "initialize", json::object()));
    run.output.wait_for_id(0);
  }
  // A round trip: every notification sent before it has done its store write.
  void sync() {
    int id = next_id++;
    // A document symbol request for an untitled URI gives no symbols; only the arrival of its
    // reply matters.
    run.send(request(id, "textDocument/documentSymbol", {{"textDocument", {{"uri", "untitled:x"}}}}));
    run.output.wait_for_id(id);
  }
  // Dereferences the normalized URI, so only URIs that normalize may be passed. sync runs first,
  // so earlier notifications have reached the store.
  std::optional<std::string> stored(const std::string& uri) {
    sync();
    return backend->documents().get(*normalize_uri(uri));
  }
};

json doc(const std::string& uri) { return {{"uri", uri}}; }

// An empty contentChanges keeps the text. didSave replaces it only when it carries text, didClose
// removes it, and a second close is harmless.
TEST(Backend, SyncNotificationsKeepTheStore) {
  BackendRun b;
  const std::string uri = "file:///tmp/velloric-none/input.vlr";
  b.run.send(notification("textDocument/didOpen",
                          {{"textDocument", {{"uri", uri}, {"languageId", "vlr"}, {"version", 1}, {"text", "one"}}}}));
  EXPECT_EQ(b.stored(uri), std::optional<std::string>("one"));

  b.run.send(notification("textDocument/didChange", {{"textDocument", doc(uri)}, {"contentChanges", json::array()}}));
  EXPECT_EQ(b.stored(uri), std::optional<std::string>("one")) << "no change leaves the text";

  json changes = json::array();
  changes.push_back({{"text", "a"}});
  changes.push_back(
      {{"text", "b"},
       {"range", json{{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}});
  changes.push_back(
      {{"range", json{{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
       {"rangeLength", 1},
       {"text", "third"}});
  b.run.send(notification("textDocument/didChange", {{"textDocument", doc(uri)}, {"contentChanges", changes}}));
  EXPECT_EQ(b.stored(uri), std::optional<std::string>("third")) << "the last change is the whole text";

  b.run.send(notification("textDocument/didSave", {{"textDocument", doc(uri)}}));
  EXPECT_EQ(b.stored(uri), std::optional<std::string>("third"));
  b.run.send(notification("textDocument/didSave", {{"textDocument", doc(uri)}, {"text", "saved"}}));
  EXPECT_EQ(b.stored(uri), std::optional<std::string>("saved"));

  b.run.send(notification("textDocument/didClose", {{"textDocument", doc(uri)}}));
  EXPECT_FALSE(b.stored(uri));
  b.run.send(notification("textDocument/didClose", {{"textDocument", doc(uri)}}));
  EXPECT_FALSE(b.stored(uri));

  // Notifications whose parameters do not fit are dropped.
  b.run.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", uri}}}}));
  b.run.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", "not a uri"}, {"text", "x"}}}}));
  EXPECT_FALSE(b.stored(uri));
  EXPECT_TRUE(b.run.finish());
}

// Keys are normalized: scheme case and "./" segments vanish, and percent-escape hex case is
// folded. An escaped colon and a literal one stay distinct keys.
TEST(Backend, StoreKeysAreUrisAsParsed) {
  BackendRun b;
  b.run.send(
      notification("textDocument/didOpen", {{"textDocument", {{"uri", "FILE:///tmp/a/./x.vlr"}, {"text", "1"}}}}));
  b.run.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", "file:///c%3A/x.vlr"}, {"text", "2"}}}}));
  b.run.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", "file:///c:/x.vlr"}, {"text", "3"}}}}));
  b.sync();
  EXPECT_EQ(b.backend->text_for("file:///tmp/a/x.vlr"), std::optional<std::string>("1"));
  EXPECT_EQ(b.backend->text_for("file:///c%3a/x.vlr"), std::optional<std::string>("2"));
  EXPECT_EQ(b.backend->text_for("file:///c:/x.vlr"), std::optional<std::string>("3"));
  EXPECT_TRUE(b.run.finish());
}

// Only regular files holding valid UTF-8 are read. A Latin-1 byte, a directory, a FIFO, a missing
// file, a device and a non-file scheme all give nullopt. An open document wins over the disk.
TEST(Backend, TextForReadsOrdinaryUtf8FilesOnly) {
  TempProject p;
  p.write("ok.vlr", "disk text");
  p.write("latin1.vlr", "caf\xe9");
  p.mkdir("folder.vlr");
  // mkfifo must succeed, or the pipe case would only test a missing file.
  ASSERT_EQ(::mkfifo(p.path("pipe.vlr").c_str(), 0600), 0);
  BackendRun b;
  EXPECT_EQ(b.backend->text_for(p.uri("ok.vlr")), std::optional<std::string>("disk text"));
  for (const char* rel : {"latin1.vlr", "folder.vlr", "pipe.vlr", "missing.vlr"}) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(b.backend->text_for(p.uri(rel)));
  }
  EXPECT_FALSE(b.backend->text_for("file:///dev/zero"));
  EXPECT_FALSE(b.backend->text_for("untitled:ok.vlr"));
  b.run.send(notification("textDocument/didOpen", {{"textDocument", {{"uri", p.uri("ok.vlr")}, {"text", "open"}}}}));
  b.sync();
  EXPECT_EQ(b.backend->text_for(p.uri("ok.vlr")), std::optional<std::string>("open"));
  EXPECT_TRUE(b.run.finish());
}

// Exactly one leading byte order mark is removed, from disk and open text alike.
TEST(Backend, TextForDropsOneLeadingByteOrderMark) {
  TempProject p;
  p.write("bom.vlr", "\xEF\xBB\xBFTitle\n");
  p.write("two.vlr", "\xEF\xBB\xBF\xEF\xBB\xBFx");
  BackendRun b;
  EXPECT_EQ(b.backend->text_for(p.uri("bom.vlr")), std::optional<std::string>("Title\n"));
  EXPECT_EQ(b.backend->text_for(p.uri("two.vlr")), std::optional<std::string>("\xEF\xBB\xBFx"));  // only one
  b.run.send(notification("textDocument/didOpen",
                          {{"textDocument", {{"uri", p.uri("bom.vlr")}, {"text", "\xEF\xBB\xBFopen"}}}}));
  b.sync();
  EXPECT_EQ(b.backend->text_for(p.uri("bom.vlr")), std::optional<std::string>("open"));
  EXPECT_TRUE(b.run.finish());
}

TEST(Backend, InitializedSendsTheLogMessage) {
  BackendRun b;
  b.run.send(notification("initialized"));
  auto log = b.run.output.wait_for([](const json& m) { return m.value("method", "") == "window/logMessage"; });
  // Type 3 is the LSP info message level.
  EXPECT_EQ(log["params"], json({{"type", 3}, {"message", "Velloric LSP v2026.10.10-820 initialized"}}));
  EXPECT_TRUE(b.run.finish());
}

// pass runs the callback and returns true unless the version is below the last one passed for that
// URI. Equal versions pass again, and each URI is tracked on its own.
TEST(PublicationGate, NeverReplacesANewerList) {
  PublicationGate gate;
  std::vector<std::string> sent;
  // Each call makes a closure that records its label, so sent lists only the callbacks the gate
  // ran.
  auto send = [&](const char* what) { return [&sent, what] { sent.push_back(what); }; };
  EXPECT_TRUE(gate.pass("a", 5, send("a5")));
  EXPECT_FALSE(gate.pass("a", 3, send("a3")));
  EXPECT_TRUE(gate.pass("a", 5, send("a5 again")));
  EXPECT_TRUE(gate.pass("b", 1, send("b1")));
  EXPECT_TRUE(gate.pass("a", 6, send("a6")));
  EXPECT_EQ(sent, (std::vector<std::string>{"a5", "a5 again", "b1", "a6"}));
}

}  // namespace
}  // namespace velloric::lsp
