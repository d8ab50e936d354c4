// Time from a "textDocument/didChange" carrying a whole 1 MB source to the
// "textDocument/publishDiagnostics" for it: the server runs in-process on
// pipes, exactly as `velloric lsp` runs on standard input and output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "lsp/lsp.hpp"
#include "lsp/uri.hpp"

namespace {

using nlohmann::json;

// About `bytes` of valid source: a cover, then sections of paragraphs and lists.
std::string make_source(std::size_t bytes) {
  // The cover comes first. Each loop pass then adds a numbered heading, four two-line paragraphs
  // and a list with one nested item. The loop checks the size before each section, so the result
  // can exceed `bytes` by up to one section.
  std::string s = "Benchmark Document\nA large source\n\n Author: Bench\n Version: v2026.01.02\n\n";
  for (int section = 1; s.size() < bytes; ++section) {
    const std::string number = std::to_string(section);
    s.append("\n").append(number).append(". Section number ").append(number).append("\n\n");
    for (int p = 0; p < 4; ++p)
      s += "This paragraph carries ordinary prose so that the parser has real lines to read, line " +
           std::to_string(p) + ".\nIt continues on a second line of the same paragraph.\n\n";
    s += "- first point\n- second point\n  - nested point\n\n";
  }
  return s;
}

// Runs velloric::lsp::run on its own thread over two pipes. The benchmark writes framed JSON to
// to_server_ and reads replies from from_server_. Bytes read past the end of one frame wait in
// buffer_ for the next call to next().
class Server {
 public:
  Server() {
    int in[2], out[2];
    // pipe() fills [read end, write end]. The server thread takes in[0] and out[1] and closes them
    // once run returns.
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    to_server_ = in[1];
    from_server_ = out[0];
    thread_ = std::thread([r = in[0], w = out[1]] {
      (void)velloric::lsp::run(r, w);
      ::close(r);
      ::close(w);
    });
  }
  // Closing to_server_ gives the server end-of-file on its input, so run can return and join does
  // not wait forever.
  ~Server() {
    ::close(to_server_);
    thread_.join();
    ::close(from_server_);
  }
  void send(const json& m) { send_raw(frame(m)); }
  // Content-Length counts the bytes of the dumped body. The header ends with a blank line and no
  // other headers.
  static std::string frame(const json& m) {
    std::string body = m.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  void send_raw(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(to_server_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  // Returns the first complete frame in buffer_, reading 64 KiB chunks until the header and the
  // whole body have arrived. The length is read after the 16-character "Content-Length: " prefix.
  // End-of-file or a read error aborts the process.
  json next() {
    for (;;) {
      std::size_t head = buffer_.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::size_t length = std::stoul(buffer_.substr(16, head - 16));
        if (buffer_.size() >= head + 4 + length) {
          json m = json::parse(buffer_.substr(head + 4, length));
          buffer_.erase(0, head + 4 + length);
          return m;
        }
      }
      char chunk[65536];
      ssize_t n = ::read(from_server_, chunk, sizeof chunk);
      if (n <= 0) std::abort();
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Discards every other message, such as responses and diagnostics for other URIs, until
  // diagnostics for `uri` arrive.
  json diagnostics_for(const std::string& uri) {
    for (;;) {
      json m = next();
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri) return m;
    }
  }

 private:
  int to_server_ = -1;
  int from_server_ = -1;
  std::thread thread_;
  std::string buffer_;
};

// range(0): with a SIDECAR beside the source (its list follows, with a merge).
void BM_DidChangeToDiagnostics1MB(benchmark::State& state) {
  // With SIGPIPE ignored, writing to a closed pipe returns an error that send_raw turns into an
  // abort, instead of killing the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  const bool with_sidecar = state.range(0) != 0;
  // The directory name includes the pid, so separate benchmark processes never share files.
  auto root = std::filesystem::temp_directory_path() / ("velloric-lsp-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "SIDECAR");
  const std::string source = make_source(1 << 20);
  std::ofstream(root / "input.vlr") << source;
  if (with_sidecar) {
    std::ofstream(root / "SIDECAR" / "sidecar.yaml")
        << "injections:\n  - type: note\n    text: A note\n    target:\n      section: '3'\n      position: end\n";
  } else {
    // Deleted for the case without a SIDECAR, in case one is present in the directory.
    std::filesystem::remove(root / "SIDECAR" / "sidecar.yaml");
  }
  const std::string uri = *velloric::lsp::path_to_uri(root / "input.vlr");
  const std::string sidecar_uri = *velloric::lsp::path_to_uri(root / "SIDECAR" / "sidecar.yaml");

  Server server;
  // The initialize reply is consumed before any notification is sent.
  server.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  server.next();
  server.send(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params", {{"textDocument", {{"uri", uri}, {"languageId", "vlr"}, {"version", 1}, {"text", source}}}}}});
  // Waits for the diagnostics of didOpen, and for the SIDECAR's when there is one, so no earlier
  // message is still queued when timing starts.
  server.diagnostics_for(uri);
  if (with_sidecar) server.diagnostics_for(sidecar_uri);

  // Two versions that differ in the last paragraph, so every change is real.
  const std::string frames[2] = {
      Server::frame({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params",
                      {{"textDocument", {{"uri", uri}, {"version", 2}}},
                       {"contentChanges", json::array({{{"text", source + "Edited.\n"}}})}}}}),
      Server::frame({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params",
                      {{"textDocument", {{"uri", uri}, {"version", 3}}},
                       {"contentChanges", json::array({{{"text", source}}})}}}})};
  // flip ^= 1 yields 1, 0, 1, … so the first iteration sends frames[1], the next frames[0], and so
  // on alternately.
  int flip = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    server.send_raw(frames[flip ^= 1]);
    json published = server.diagnostics_for(uri);
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // A non-empty diagnostics list means the source had problems, so the iteration did not measure
    // a clean parse.
    if (!published["params"]["diagnostics"].empty()) state.SkipWithError("the source did not parse");
    if (with_sidecar) server.diagnostics_for(sidecar_uri);  // not timed
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
  std::filesystem::remove_all(root);
}
// Arg 0 runs without a SIDECAR and 1 with one. UseManualTime reports the SetIterationTime values,
// which exclude the untimed wait for the SIDECAR's diagnostics.
BENCHMARK(BM_DidChangeToDiagnostics1MB)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
