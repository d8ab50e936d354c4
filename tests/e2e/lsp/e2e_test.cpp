// `velloric lsp` as an editor meets it: a child process fed framed messages.
#include "lsp_process.hpp"
#include "temp_project.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;
using testing::kGoodSource;
using testing::LspProcess;
using testing::TempProject;

// Parameters that name only a document, the shape that documentSymbol and didClose take.
json text_document(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }

// A position at column 3 of `line`. The tests choose only the line, which is zero-based as in LSP.
json at_line(const std::string& uri, int line) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", 3}}}};
}

// The range the server is expected to give a whole line: columns 0 to 10000, compared as exact
// JSON.
json whole_line(int line) {
  return {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", 10000}}}};
}

// A complete diagnostic, so comparisons cover every field. Severity 1 is Error in LSP.
json error_at(int line, const std::string& message) {
  return {{"range", whole_line(line)}, {"severity", 1}, {"source", "velloric"}, {"message", message}};
}

// Each test gets its own project folder and server. lsp is declared after project, so it is
// destroyed first and the server is stopped before the folder goes.
class LspE2E : public ::testing::Test {
 protected:
  // Uses id 1, so the tests number their own requests from 2. The initialized notification
  // completes the handshake before any document message is sent.
  void initialize() {
    lsp.request(1, "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}});
    init_result = lsp.response(1)["result"];
    lsp.notify("initialized", json::object());
  }
  // Id 999 cannot clash with a test's ids. Exit after shutdown must give status 0. Standard error
  // is read only after the process has ended, so everything it wrote is already in the pipe.
  void end_cleanly() {
    lsp.request(999, "shutdown", nullptr);
    EXPECT_TRUE(lsp.response(999)["result"].is_null());
    lsp.notify("exit", nullptr);
    EXPECT_EQ(lsp.wait_exit(), 0);
    EXPECT_EQ(lsp.stderr_text(), "") << "the server writes nothing to standard error";
  }

  TempProject project;
  LspProcess lsp{VELLORIC_BIN};
  json init_result;
};

TEST_F(LspE2E, Lifecycle) {
  // Sent before initialize, so LSP's ServerNotInitialized code -32002 is expected. The id is 7
  // because 1 is kept for initialize.
  lsp.request(7, "textDocument/hover", at_line("file:///x.vlr", 0));
  auto early = lsp.response(7);
  EXPECT_EQ(early["error"], json({{"code", -32002}, {"message", "Server not initialized"}}));
  initialize();
  // The whole result is compared, so any added or changed capability fails here. textDocumentSync
  // 1 means each change carries the full text.
  EXPECT_EQ(init_result, json::parse(R"({
    "capabilities": {"textDocumentSync": 1, "hoverProvider": true, "definitionProvider": true,
                     "documentSymbolProvider": true,
                     "workspace": {"workspaceFolders": {"supported": true, "changeNotifications": true}}},
    "serverInfo": {"name": "Velloric LSP", "version": "2026.10.10-820"}})"));
  // The log message may come after other traffic, and until skips past that traffic. A log message
  // of type 3 is Info.
  auto log = lsp.until([](const json& m) { return m.value("method", "") == "window/logMessage"; });
  EXPECT_EQ(log["params"]["message"], "Velloric LSP v2026.10.10-820 initialized");
  EXPECT_EQ(log["params"]["type"], 3);

  // A second initialize is an Invalid Request (-32600).
  lsp.request(2, "initialize", json::object());
  EXPECT_EQ(lsp.response(2)["error"]["code"], -32600);
  // An unknown method gets Method not found (-32601) with its name in data. The LSP method below
  // is known but not served: it gets the same code without data, and the exact comparison tells
  // the two apart.
  lsp.request(3, "velloric/secret", json::object());
  EXPECT_EQ(lsp.response(3)["error"],
            json({{"code", -32601}, {"message", "Method not found"}, {"data", "velloric/secret"}}));
  lsp.request(4, "textDocument/references", json::object());
  EXPECT_EQ(lsp.response(4)["error"], json({{"code", -32601}, {"message", "Method not found"}}));
  // A hover without its textDocument and position is Invalid params (-32602).
  lsp.request(5, "textDocument/hover", json::object());
  EXPECT_EQ(lsp.response(5)["error"]["code"], -32602);
  // After this shutdown, a further request is refused as Invalid request. Exit below is sent while
  // standard input stays open.
  lsp.request(6, "shutdown", nullptr);
  EXPECT_TRUE(lsp.response(6)["result"].is_null());
  lsp.request(8, "textDocument/documentSymbol", text_document("file:///x.vlr"));
  EXPECT_EQ(lsp.response(8)["error"], json({{"code", -32600}, {"message", "Invalid request"}}));
  lsp.notify("exit", nullptr);
  EXPECT_EQ(lsp.wait_exit(), 0) << "exit ends the process while its input is still open";
}

// Closing standard input without a shutdown must still end the server with status 0.
TEST_F(LspE2E, EndOfInputWithoutShutdownIsSuccess) {
  initialize();
  lsp.close_input();
  EXPECT_EQ(lsp.wait_exit(), 0);
}

// A framing error cannot be skipped past, so each case uses its own server, which must answer once
// and stop.
TEST_F(LspE2E, FramingErrorsAreAnsweredAndEndTheService) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // -32700 is Parse error: a charset other than UTF-8, extra header lines, or a body that is not
  // JSON. A JSON body that is no request is Invalid Request, -32600.
  const Case cases[] = {
      {"charset", "Content-Type: application/vscode-jsonrpc; charset=utf-16\r\nContent-Length: 2\r\n\r\n{}", -32700},
      {"three header lines", "A: b\r\nC: d\r\nContent-Length: 2\r\n\r\n{}", -32700},
      {"body not json", "Content-Length: 3\r\n\r\n{x}", -32700},
      {"json but no message", "Content-Length: 2\r\n\r\n{}", -32600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LspProcess server(VELLORIC_BIN);
    server.request(1, "initialize", json::object());
    server.response(1);
    server.send_raw(c.bytes);
    // This shutdown comes after the bad bytes and must not be answered. The loop below checks that
    // once the process has ended and its output is drained.
    server.request(2, "shutdown", nullptr);
    auto answer = server.until([](const json& m) { return m.contains("error"); });
    // The id is null because no request id could be read from the bad message.
    EXPECT_TRUE(answer["id"].is_null());
    EXPECT_EQ(answer["error"]["code"], c.code);
    EXPECT_EQ(server.wait_exit(), 0) << "the service ends although the input stays open";
    while (auto m = server.next()) EXPECT_NE(m->value("id", json()), json(2)) << "nothing after it is handled";
  }
}

TEST_F(LspE2E, DiagnosticsFollowOpenChangeSaveAndClose) {
  // The SIDECAR names an image that does not exist, so while it parses, its list holds that one
  // error.
  project.write("input.vlr", kGoodSource);
  project.write("SIDECAR/sidecar.yaml", "figures:\n  - src: assets/missing.png\n");
  const std::string input = project.uri("input.vlr");
  const std::string sidecar = project.uri("SIDECAR/sidecar.yaml");

  // Before initialize the open is dropped: later reads see the disk.
  lsp.notify("textDocument/didOpen",
             {{"textDocument", {{"uri", input}, {"languageId", "vlr"}, {"version", 1}, {"text", "dropped"}}}});
  initialize();
  lsp.request(2, "textDocument/documentSymbol", text_document(input));
  // The file on disk has three sections, so three symbols shows that the early open left no text
  // behind.
  EXPECT_EQ(lsp.response(2)["result"].size(), 3u) << "the early open was not stored";

  // Each step waits for both lists before the next, so no two publications overlap.
  auto lists = [&] { return lsp.lists_for({input, sidecar}); };
  std::string broken = kGoodSource;
  broken.replace(broken.find("Last."), 5, "La\tst.");
  lsp.notify("textDocument/didOpen",
             {{"textDocument", {{"uri", input}, {"languageId", "vlr"}, {"version", 1}, {"text", broken}}}});
  // Each notification republishes both the input's list and the SIDECAR's list.
  auto step = lists();
  EXPECT_EQ(step[input], json::array({error_at(17, "Line 18: Tab character is forbidden (spaces only).")}));
  const json missing = json::array({error_at(1, "referenced file does not exist: assets/missing.png")});
  EXPECT_EQ(step[sidecar], missing);

  // A full-text change back to the good source publishes an empty list, which clears the earlier
  // error.
  lsp.notify("textDocument/didChange", {{"textDocument", {{"uri", input}, {"version", 2}}},
                                        {"contentChanges", json::array({{{"text", kGoodSource}}})}});
  step = lists();
  EXPECT_EQ(step[input], json::array());
  EXPECT_EQ(step[sidecar], missing);

  // The SIDECAR opened with a target section the source lacks.
  const std::string bad_sidecar = "injections:\n  - type: paragraph\n    text: Hi\n    target:\n      section: '4.2'\n";
  lsp.notify("textDocument/didOpen",
             {{"textDocument", {{"uri", sidecar}, {"languageId", "yaml"}, {"version", 1}, {"text", bad_sidecar}}}});
  step = lists();
  EXPECT_EQ(step[input], json::array());
  EXPECT_EQ(step[sidecar],
            json::array({error_at(4,
                                  "SIDECAR/project validation: failed to apply injection #0 (paragraph): "
                                  "target section not found: 4.2")}));

  // An unclosed flow sequence. Only the start of the message is checked, because the rest comes
  // from the YAML parser.
  lsp.notify("textDocument/didChange", {{"textDocument", {{"uri", sidecar}, {"version", 2}}},
                                        {"contentChanges", json::array({{{"text", "a: [\n"}}})}});
  step = lists();
  ASSERT_EQ(step[sidecar].size(), 1u);
  EXPECT_EQ(step[sidecar][0]["message"].get<std::string>().rfind("invalid SIDECAR YAML: ", 0), 0u);

  // Save without text keeps the open text; close falls back to the disk.
  lsp.notify("textDocument/didSave", {{"textDocument", {{"uri", sidecar}}}});
  EXPECT_EQ(lists()[sidecar], step[sidecar]);
  lsp.notify("textDocument/didClose", text_document(sidecar));
  EXPECT_EQ(lists()[sidecar], missing);

  project.remove("input.vlr");
  lsp.notify("textDocument/didClose", text_document(input));
  step = lists();
  EXPECT_EQ(step[input], json::array({error_at(0, "project input.vlr cannot be read")}));
  ASSERT_FALSE(step[sidecar].empty());
  EXPECT_EQ(step[sidecar][0], error_at(0, "project input.vlr cannot be read"));

  // Answers have no params, and a const lookup of a missing key is undefined.
  for (const auto& m : lsp.seen) EXPECT_FALSE(m.contains("params") && m["params"].contains("version"));
  end_cleanly();
}

TEST_F(LspE2E, SymbolsHoverAndDefinition) {
  project.write("input.vlr", kGoodSource);
  project.write("assets/logo.svg", "<svg/>");
  project.write("SIDECAR/sidecar.yaml",
                "injections:\n  - id: intro-note\n    type: note\n    text: Hi\n    target:\n      section: '1.1.'\n"
                "render:\n  header:\n    logo: assets/logo.svg\n");
  const std::string input = project.uri("input.vlr");
  const std::string sidecar = project.uri("SIDECAR/sidecar.yaml");
  initialize();

  lsp.request(2, "textDocument/documentSymbol", text_document(input));
  auto symbols = lsp.response(2)["result"];
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[1], json({{"name", "1.1 Sub"},
                              {"detail", "Section level 2"},
                              {"kind", 3},
                              {"range", whole_line(11)},
                              {"selectionRange", whole_line(11)},
                              {"children", json::array()}}));

  lsp.request(3, "textDocument/documentSymbol", text_document(sidecar));
  auto items = lsp.response(3)["result"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["name"], "intro-note");
  // Kind 19 is Object in LSP's SymbolKind.
  EXPECT_EQ(items[0]["kind"], 19);

  lsp.request(4, "textDocument/hover", at_line(input, 15));
  EXPECT_EQ(lsp.response(4)["result"]["contents"]["value"], "**Velloric section 2**\n\nTwo");
  lsp.request(5, "textDocument/hover", at_line(sidecar, 5));
  EXPECT_EQ(lsp.response(5)["result"]["contents"]["value"],
            "Targets Velloric section **1.1.**.\n\nUse *Go to Definition* to open the section.");
  lsp.request(6, "textDocument/hover", at_line(sidecar, 8));
  EXPECT_EQ(lsp.response(6)["result"], json({{"contents", "Velloric project reference: assets/logo.svg"}}));

  lsp.request(7, "textDocument/definition", at_line(sidecar, 5));
  EXPECT_EQ(
      lsp.response(7)["result"],
      json({{"uri", input},
            {"range", {{"start", {{"line", 11}, {"character", 0}}}, {"end", {{"line", 11}, {"character", 3}}}}}}));
  lsp.request(8, "textDocument/definition", at_line(sidecar, 8));
  EXPECT_EQ(lsp.response(8)["result"]["uri"], project.uri("assets/logo.svg"));
  lsp.request(9, "textDocument/definition", at_line(input, 7));
  EXPECT_TRUE(lsp.response(9)["result"].is_null());
  // A position past the end of the SIDECAR gives a null result, not an error.
  lsp.request(10, "textDocument/hover", at_line(sidecar, 400));
  EXPECT_TRUE(lsp.response(10)["result"].is_null());
  end_cleanly();
}

}  // namespace
}  // namespace velloric::lsp
