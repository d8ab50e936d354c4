// The language server: "velloric lsp" serves one editor over the Language
// Server Protocol on standard input and output, until the input ends.
//
// Layers (each unaware of the one above):
//   framing.hpp   base-protocol frames: at most two header lines,
//                 "Content-Length" required, a "charset=" other than utf-8 /
//                 utf8 refused; outgoing frames carry only Content-Length.
//   jsonrpc.hpp   bodies -> request / notification / response, or the error
//                 code (-32700, -32600) that answers an unreadable body.
//   service.hpp   lifecycle, dispatch and scheduling (below).
//   backend.hpp   the open-document store, text_for, diagnostics
//                 (diagnostics.hpp), symbols, hover and definition
//                 (symbols.hpp, navigation.hpp) on the parser and injector.
//
// Concurrency:
//   - One reader (the thread that called run) reads frames, checks the
//     lifecycle (-32002 before "initialize", -32600 after "shutdown", ids
//     still in handling, -32601, -32602) and answers "initialize" and
//     "shutdown" itself. Notifications do their store write here, so that
//     changes land in the order the client sent them.
//   - The rest of each message (a request's work, a notification's
//     publication) is a job in a queue of at most 100; four worker threads run
//     jobs, so at most four messages are in handling at once. While the queue
//     is full the reader waits, and so reading pauses.
//   - The store (store.hpp) is a map behind a std::shared_mutex held for one
//     map operation only: writers are the sync notifications, readers are
//     text_for. No lock is held across a disk read, a parse or a send.
//   - Every frame is written whole under one writer mutex, as handlers finish
//     (not in request order). Each request has one answer: its result or
//     -32800 when "$/cancelRequest" or "exit" took it first.
//   - Publications of one document may finish out of order; a list computed
//     from an older store generation never replaces a newer one.
//   - "shutdown" is answered once every message read before it is handled,
//     so a client that waits for that answer has all earlier ones.
//   - "exit" answers what is still in handling with -32800, sends nothing
//     more and ends the service; the end of the input, an unreadable message
//     (after its answer) end it too, once every message read is handled.
#pragma once

#include "common/error.hpp"

namespace velloric::lsp {

// Serves standard input and output; fails only when the service cannot start.
Result<void> run();

// Serves the given descriptors (the tests' entry).
Result<void> run(int in_fd, int out_fd);

}  // namespace velloric::lsp
