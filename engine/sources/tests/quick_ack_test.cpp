// The socket under an IMAP connection acknowledges received data at once
// whenever a read waits, on a real loopback TCP pair: a server that holds the
// last piece of an answer until the earlier pieces are acknowledged (Nagle's
// algorithm) would otherwise wait for the delayed acknowledgement, 40 ms or
// more, on every such answer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>

#include "sources/imap/idle_timeout.h"
#include "sources/imap/quick_ack.h"

namespace tolm::imap {
namespace {

int quick_ack(asio::ip::tcp::socket::native_handle_type fd) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &value, &size), 0);
  return value;
}

TEST(QuickAckSocket, EveryReadThatWaitsAcknowledgesAtOnce) {
  asio::io_context io;
  asio::ip::tcp::socket client(io);
  asio::ip::tcp::socket peer(io);
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  client.connect(acceptor.local_endpoint());
  acceptor.accept(peer);
  // Stacked as the IMAP session stacks it (the TLS layer reads through it).
  idle::IdleTimeout<QuickAckSocket> stream(QuickAckSocket(std::move(client)), std::chrono::seconds(60));
  const auto fd = stream.lowest_layer().native_handle();

  for (char sent : {'a', 'b', 'c'}) {
    // The kernel went back to delaying acknowledgements, as it does once
    // the connection goes back and forth.
    const int off = 0;
    ASSERT_EQ(::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off), 0);
    ASSERT_EQ(quick_ack(fd), 0);
    char got = 0;
    bool done = false;
    stream.async_read_some(asio::buffer(&got, 1), [&](std::error_code ec, std::size_t n) {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(n, 1u);
      done = true;
    });
    EXPECT_EQ(quick_ack(fd), 1) << "read " << sent << " waits with delayed acknowledgements";
    asio::write(peer, asio::buffer(&sent, 1));
    io.restart();
    while (!done) io.run_one();
    EXPECT_EQ(got, sent);
  }
}

}  // namespace
}  // namespace tolm::imap
