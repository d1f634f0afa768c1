// The inactivity guard on a real loopback TCP pair.
#include <gtest/gtest.h>

#include "sources/imap/idle_timeout.h"

#include <memory>

namespace tolm::imap {
namespace {

using namespace std::chrono_literals;
using Guarded = idle::IdleTimeout<asio::ip::tcp::socket>;

struct Pair {
  asio::io_context io;
  asio::ip::tcp::socket client{io};
  asio::ip::tcp::socket peer{io};
  Pair() {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    client.connect(acceptor.local_endpoint());
    acceptor.accept(peer);
  }
};

TEST(IdleTimeout, EachWaitGetsAFullLimitAndSilenceFails) {
  Pair pair;
  Guarded guarded(std::move(pair.client), 300ms);
  asio::steady_timer sender(pair.io);
  char buffer[16];
  std::vector<std::pair<std::error_code, std::size_t>> reads;
  std::function<void()> read_next = [&] {
    guarded.async_read_some(asio::buffer(buffer), [&](std::error_code ec, std::size_t n) {
      reads.emplace_back(ec, n);
      if (!ec) read_next();
    });
  };
  // Two bytes 200 ms apart: each wait is shorter than the limit, their sum is not.
  std::function<void(int)> send_later = [&](int left) {
    if (left == 0) return;
    sender.expires_after(200ms);
    sender.async_wait([&, left](std::error_code) {
      asio::write(pair.peer, asio::buffer("x", 1));
      send_later(left - 1);
    });
  };
  read_next();
  send_later(2);
  const auto start = std::chrono::steady_clock::now();
  pair.io.run();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_FALSE(reads[0].first);
  EXPECT_FALSE(reads[1].first);
  EXPECT_EQ(reads[2].first, std::errc::timed_out);
  EXPECT_EQ(reads[2].first.message(), "no data for too long");
  EXPECT_FALSE(guarded.read_timer().armed);
  EXPECT_GE(elapsed, 650ms);  // 200 + 200 + the full 300 of the last wait
}

// A read that completed leaves its deadline's wait behind (operations only
// move the deadline); dropping the guard ends that wait, so the loop that
// runs it is not held until the limit.
TEST(IdleTimeout, DroppingTheGuardEndsItsPendingWait) {
  Pair pair;
  auto guarded = std::make_unique<Guarded>(std::move(pair.client), 10s);
  char buffer[16];
  std::error_code read_error = asio::error::would_block;
  guarded->async_read_some(asio::buffer(buffer), [&](std::error_code ec, std::size_t) {
    read_error = ec;
    guarded.reset();
  });
  asio::write(pair.peer, asio::buffer("x", 1));
  const auto start = std::chrono::steady_clock::now();
  pair.io.run();
  EXPECT_FALSE(read_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(IdleTimeout, WritesAreCappedAt64KiB) {
  Pair pair;
  Guarded guarded(std::move(pair.client), 1s);
  const std::string big(100000, 'w');
  std::size_t accepted = 0;
  guarded.async_write_some(asio::buffer(big), [&](std::error_code ec, std::size_t n) {
    EXPECT_FALSE(ec);
    accepted = n;
  });
  pair.io.run();
  EXPECT_GT(accepted, 0u);
  EXPECT_LE(accepted, idle::kMaxWrite);
}

}  // namespace
}  // namespace tolm::imap
