// The IMAP protocol layer of a session: command framing and tags, reading
// complete responses (literals included) off the stream, the buffered writer,
// the per-exchange deadline, and the queue of unsolicited responses that a
// command did not consume.
//
// Internal to the IMAP session (this header pulls in Asio). A Connection and
// its io_context are driven by one thread at a time.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "sources/imap/imap_error.h"
#include "sources/imap/response.h"
#include "sources/imap/types.h"

namespace tolm::imap::detail {

// Completion as (error, values...) instead of exceptions.
inline constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

template <typename T>
using ProtocolResult = std::expected<T, ProtocolError>;

// The boxed byte stream under the protocol layer (TLS or plain, over the
// idle guard, over TCP).
class ImapStream {
 public:
  virtual ~ImapStream() = default;
  virtual asio::awaitable<std::pair<std::error_code, std::size_t>> read_some(asio::mutable_buffer buffer) = 0;
  virtual asio::awaitable<std::error_code> write_all(asio::const_buffer buffer) = 0;
  // Closes the TCP connection at once; pending operations fail.
  virtual void close() = 0;
};

template <typename Stream>
class BoxedStream final : public ImapStream {
 public:
  template <typename... Args>
  explicit BoxedStream(Args&&... args) : stream_(std::forward<Args>(args)...) {}
  Stream& stream() { return stream_; }

  asio::awaitable<std::pair<std::error_code, std::size_t>> read_some(asio::mutable_buffer buffer) override {
    auto [ec, n] = co_await stream_.async_read_some(buffer, use_tuple);
    co_return std::pair{ec, n};
  }
  asio::awaitable<std::error_code> write_all(asio::const_buffer buffer) override {
    auto [ec, n] = co_await asio::async_write(stream_, buffer, use_tuple);
    (void)n;
    co_return ec;
  }
  void close() override {
    std::error_code ignored;
    stream_.lowest_layer().close(ignored);
  }

 private:
  Stream stream_;
};

// Largest literal accepted from a server, and the largest amount of
// non-literal response text; beyond these the response is refused rather
// than buffered.
inline constexpr std::uint64_t kMaxLiteral = kMaxMessageBytes;
inline constexpr std::size_t kMaxLineBytes = 64u << 20;
inline constexpr std::size_t kWriteBuffer = 8192;

class Connection {
 public:
  Connection(asio::any_io_executor executor, std::unique_ptr<ImapStream> stream);
  ~Connection();

  // Sends "<tag> <command>\r\n" and flushes; returns the tag. A command
  // holding CR, LF or NUL is refused (validation error) before anything is
  // sent, so no argument can smuggle in a second command.
  asio::awaitable<ProtocolResult<std::string>> send_command(std::string_view command);
  // An untagged line (an AUTHENTICATE answer); same checks.
  asio::awaitable<ProtocolResult<void>> send_line(std::string_view line);
  // Raw bytes (literal data): small ones through the write buffer, large
  // ones straight from the caller's memory.
  asio::awaitable<ProtocolResult<void>> write_bytes(std::string_view bytes);
  asio::awaitable<ProtocolResult<void>> flush();

  // The next complete response (end of stream → connection lost).
  asio::awaitable<ProtocolResult<wire::Response>> read_response();

  // Sends a command and reads until its tagged answer. Untagged responses go
  // to `consume`; those it declines (returns false) are queued as
  // unsolicited. OK → the tagged response; NO/BAD → that error.
  using Consumer = std::function<bool(wire::Response&)>;
  asio::awaitable<ProtocolResult<wire::Tagged>> run(std::string_view command, const Consumer& consume);

  std::deque<wire::Response>& unsolicited() { return unsolicited_; }
  // Commands sent on this connection so far.
  std::uint64_t commands_sent() const { return next_tag_ - 1; }

  // The per-exchange deadline: when it passes, the connection is closed, so
  // whatever waits fails; `deadline_passed` tells the caller why.
  void arm_deadline(std::chrono::steady_clock::duration limit);
  void disarm_deadline();
  bool deadline_passed() const { return deadline_passed_; }

  // After an I/O or framing failure the stream position is unknown; every
  // later exchange fails with "connection lost".
  bool broken() const { return broken_; }
  void close();

  // Wipes the write buffer (after a line that carried a secret).
  void wipe_write_buffer();

 private:
  asio::awaitable<ProtocolResult<void>> write_checked_line(std::string_view prefix, std::string_view line);
  asio::awaitable<ProtocolResult<void>> fill();
  asio::awaitable<ProtocolResult<void>> read_line_into(std::string& out, std::size_t& line_bytes);
  asio::awaitable<ProtocolResult<void>> read_exact_into(std::string& out, std::size_t count);
  ProtocolError fail_io(std::error_code ec);

  std::unique_ptr<ImapStream> stream_;
  asio::steady_timer deadline_;
  bool deadline_passed_ = false;
  bool deadline_armed_ = false;
  std::uint64_t deadline_generation_ = 0;
  bool broken_ = false;
  std::uint64_t next_tag_ = 1;
  std::string out_;
  // Bytes read and not yet taken are in_[in_begin_, in_end_); the rest of
  // in_ is room for the next read, so that a read does not first clear it.
  std::string in_;
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
  std::deque<wire::Response> unsolicited_;
};

// A command's tagged answer as its result: OK → the answer; NO/BAD → that
// error.
ProtocolResult<wire::Tagged> tagged_result(wire::Tagged tagged);

// Base64 of bytes (SASL answers).
std::string base64_encode(std::string_view bytes);

}  // namespace tolm::imap::detail
