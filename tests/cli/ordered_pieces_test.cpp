// Pieces made on several threads must reach the consumer in order, and a
// failure or an exception in any piece must stop the run cleanly.
#include "cli/ordered_pieces.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace velloric::cli {
namespace {

TEST(OrderedPieces, ConsumedInOrderWithBoundedLookAhead) {
  for (unsigned threads : {1u, 2u, 8u}) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " pieces");
      std::atomic<std::size_t> consumed{0};
      std::atomic<std::size_t> most_ahead{0};
      std::string joined;
      bool ok = make_pieces_in_order(
          count, threads,
          [&](std::size_t i, std::string& out) {
            // Uneven work, so later pieces often finish first.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::size_t ahead = i - std::min(i, consumed.load());
            for (std::size_t seen = most_ahead.load();
                 ahead > seen && !most_ahead.compare_exchange_weak(seen, ahead);) {
            }
            out += std::to_string(i) + ",";
            return true;
          },
          [&](std::string_view piece) {
            joined += piece;
            ++consumed;
          });
      EXPECT_TRUE(ok);
      std::string expected;
      for (std::size_t i = 0; i < count; ++i) expected += std::to_string(i) + ",";
      EXPECT_EQ(joined, expected);
      // Memory stays bounded: a worker never runs more than two pieces per thread ahead.
      EXPECT_LE(most_ahead.load(), std::size_t{2} * threads);
    }
  }
}

TEST(OrderedPieces, AFailedPieceStopsTheRunBeforeItIsConsumed) {
  for (unsigned threads : {1u, 4u}) {
    std::string joined;
    bool ok = make_pieces_in_order(
        100, threads,
        [](std::size_t i, std::string& out) {
          out += std::to_string(i) + ",";
          return i != 40;
        },
        [&](std::string_view piece) { joined += piece; });
    EXPECT_FALSE(ok);
    // Everything consumed is an unbroken prefix that stops before the failed piece.
    std::string expected;
    for (std::size_t i = 0; i < 40 && expected.size() < joined.size(); ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(joined.find("40,"), std::string::npos);
  }
}

TEST(OrderedPieces, AnExceptionInAPieceReachesTheCaller) {
  for (unsigned threads : {1u, 4u}) {
    EXPECT_THROW(make_pieces_in_order(
                     50, threads,
                     [](std::size_t i, std::string&) -> bool {
                       if (i == 17) throw std::runtime_error("piece failed");
                       return true;
                     },
                     [](std::string_view) {}),
                 std::runtime_error);
  }
}

}  // namespace
}  // namespace velloric::cli
