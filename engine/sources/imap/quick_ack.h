// The TCP socket under an IMAP connection, acknowledging what it receives at
// once. Linux holds back the acknowledgement of received data for 40 ms or
// more while it has nothing to send, and a server that writes one answer in
// several pieces with Nagle's algorithm on (Courier's TLS front end does)
// keeps its last small piece until the earlier ones are acknowledged: each
// answer of a few kilobytes, such as a folder's flags, waited for that delay.
// TCP_QUICKACK does not stay set (the kernel leaves the mode again as the
// connection goes back and forth), so it is set again before every read.
//
// Internal to the IMAP session (this header pulls in Asio).
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <utility>

#include <asio.hpp>

namespace tolm::imap {

class QuickAckSocket : public asio::ip::tcp::socket {
 public:
  using QuickAck = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>;

  explicit QuickAckSocket(asio::ip::tcp::socket&& socket) : asio::ip::tcp::socket(std::move(socket)) {}

  template <typename MutableBufferSequence, typename Token>
  auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
    std::error_code ignored;  // without it the answer only comes later
    set_option(QuickAck(true), ignored);
    return asio::ip::tcp::socket::async_read_some(buffers, std::forward<Token>(token));
  }
};

}  // namespace tolm::imap
