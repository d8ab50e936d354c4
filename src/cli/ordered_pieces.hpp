// Work cut into numbered pieces, made on several threads and consumed in
// order on the calling thread: the large outputs of a build (page and AST
// files) are written this way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velloric::cli {

// Threads worth using for one output on this machine (at least 1).
unsigned worker_threads();

// A file takes pieces no faster than this many workers make them (pretty
// JSON or page); more workers only wait on each other and hold more pieces
// in memory.
inline constexpr unsigned kMostWorkersPerOutput = 4;

// Makes pieces 0..count-1 with `make` (which appends piece i to the string
// it is given and returns false when the piece cannot be used) on `threads`
// workers, and hands each to `consume` in index order on the calling
// thread. At most a few pieces per worker wait to be consumed, so memory
// stays bounded by the piece size. Stops at the first piece that fails and
// returns false; an exception thrown by `make` reaches the caller.
// `piece_bytes` is what a piece usually takes: each buffer starts that
// large, so it is not grown (to twice its need) piece after piece.
bool make_pieces_in_order(std::size_t count, unsigned threads,
                          const std::function<bool(std::size_t, std::string&)>& make,
                          const std::function<void(std::string_view)>& consume, std::size_t piece_bytes = 0);

}  // namespace velloric::cli
