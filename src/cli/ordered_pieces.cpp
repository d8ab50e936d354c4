/*
 * Runs numbered pieces of work on worker threads and hands their results to one consumer in index
 * order. worker_threads picks a thread count, and make_pieces_in_order runs small jobs inline and
 * larger ones through OrderedRun. OrderedRun keeps a ring of slots, twice as many as workers,
 * guarded by one mutex. Workers claim the next index and fill its slot, while the calling thread
 * waits on each slot in turn, consumes it and frees it; two condition variables wake the other
 * side. A failed piece or an exception stops further claims, and run joins every worker before it
 * returns.
 */
#include "cli/ordered_pieces.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velloric::cli {

unsigned worker_threads() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0. The clamp keeps the count between 1 and 8, so 0 gives 1 and
  // 16 gives 8.
  return std::clamp(n, 1u, 8u);
}

namespace {

// Piece i lives in slot i % slots until consumed; a worker only takes piece
// i once piece i - slots has been consumed, so slots are never shared.
class OrderedRun {
 public:
  OrderedRun(std::size_t count, unsigned threads, const std::function<bool(std::size_t, std::string&)>& make,
             std::size_t piece_bytes)
      : count_(count), make_(make), slots_(std::size_t{threads} * 2) {
    // Each slot's buffer is reserved once and reused by later pieces, because clear keeps the
    // capacity.
    for (Slot& slot : slots_) slot.text.reserve(piece_bytes);
  }

  bool run(unsigned threads, const std::function<void(std::string_view)>& consume) {
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
    bool ok = true;
    for (std::size_t i = 0; i < count_; ++i) {
      // Piece i always sits in slot i % size. With 4 threads there are 8 slots, so piece 9 reuses
      // slot 1 after piece 1.
      Slot& slot = slots_[i % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        // A failure also wakes this wait, so the consumer never waits for a piece that no worker
        // will make.
        ready_.wait(lock, [&] { return slot.state != Slot::Empty || failed_; });
        // A Failed slot, or one still Empty after another piece failed, ends consumption, and no
        // later piece is consumed.
        if (slot.state != Slot::Made) {
          ok = false;
          break;
        }
      }
      // The piece is consumed outside the lock so that workers keep making later pieces in the
      // meantime.
      consume(slot.text);
      std::lock_guard lock(mutex_);
      slot.state = Slot::Empty;
      slot.text.clear();
      // Advancing consumed_ lets a worker claim the piece that reuses this slot.
      consumed_ = i + 1;
      space_.notify_all();
    }
    {
      std::lock_guard lock(mutex_);
      // Releases workers that are waiting for space once the consumer stops, including after an
      // early break.
      stop_ = true;
      space_.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    // An exception from make is rethrown only after every worker has joined, so no thread is still
    // using this object.
    if (error_) std::rethrow_exception(error_);
    return ok && !failed_;
  }

 private:
  struct Slot {
    enum State { Empty, Made, Failed } state = Empty;
    std::string text;
  };

  void work() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex_);
        // A worker may claim piece next_ only while it is below consumed_ plus the slot count.
        // With 8 slots and 3 pieces consumed, pieces up to 10 can be claimed.
        space_.wait(lock, [&] { return stop_ || failed_ || next_ >= count_ || next_ < consumed_ + slots_.size(); });
        if (stop_ || failed_ || next_ >= count_) return;
        i = next_++;
      }
      Slot& slot = slots_[i % slots_.size()];
      bool made = false;
      try {
        // make runs outside the lock. The slot belongs to this worker alone until it is marked
        // Made or Failed.
        made = make_(i, slot.text);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      slot.state = made ? Slot::Made : Slot::Failed;
      if (!made) failed_ = true;
      ready_.notify_all();
      space_.notify_all();
    }
  }

  const std::size_t count_;
  // make_ is held by reference, so the function must outlive the run. It does, because the run
  // lives only within the make_pieces_in_order call.
  const std::function<bool(std::size_t, std::string&)>& make_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::size_t next_ = 0, consumed_ = 0;
  bool failed_ = false, stop_ = false;
  std::exception_ptr error_;
};

}  // namespace

bool make_pieces_in_order(std::size_t count, unsigned threads,
                          const std::function<bool(std::size_t, std::string&)>& make,
                          const std::function<void(std::string_view)>& consume, std::size_t piece_bytes) {
  // There are never more threads than pieces. Zero or one thread, or zero pieces, takes the inline
  // path below.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  if (threads <= 1) {
    std::string piece;
    piece.reserve(piece_bytes);
    for (std::size_t i = 0; i < count; ++i) {
      piece.clear();
      // On the inline path a failing piece stops the work at once, and no later piece is made.
      if (!make(i, piece)) return false;
      consume(piece);
    }
    return true;
  }
  return OrderedRun(count, threads, make, piece_bytes).run(threads, consume);
}

}  // namespace velloric::cli
