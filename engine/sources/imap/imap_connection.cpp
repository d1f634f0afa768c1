/*
 * Runs IMAP exchanges over a boxed byte stream. Outgoing lines gather in out_ and leave through
 * flush, while incoming text passes through in_, where read_line_into takes lines and fill refills
 * them. read_response joins lines and the literals they announce into one response and parses it;
 * run sends a command and loops over read_response until the matching tag turns up. Errors that
 * lose the place in the stream set broken_ and close it, and later sends, flushes and
 * read_response calls then fail at once. The deadline works through the same close, so a pending
 * read or write wakes with an error.
 */
#include "sources/imap/imap_connection.h"

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>

#include <asio/ssl/error.hpp>

#include "crypto/secret_string.h"

namespace tolm::imap::detail {
namespace {

// Size of one read for line data, and how far the unread part may drift into in_ before fill moves
// it back to the front.
constexpr std::size_t kReadChunk = 64 * 1024;

bool is_end_of_stream(std::error_code ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

}  // namespace

Connection::Connection(asio::any_io_executor executor, std::unique_ptr<ImapStream> stream)
    : stream_(std::move(stream)), deadline_(executor) {
  // Writers flush before out_ would pass this size, so appending never reallocates and leaves
  // behind an old block that the wipes cannot reach.
  out_.reserve(kWriteBuffer);
}

Connection::~Connection() { wipe_write_buffer(); }

// Wipes the whole capacity, not just the current size, since longer earlier content may lie past
// the end. Bytes not yet flushed are discarded too.
void Connection::wipe_write_buffer() { secure_wipe(out_.data(), out_.capacity()); out_.clear(); }

void Connection::close() {
  broken_ = true;
  stream_->close();
}

void Connection::arm_deadline(std::chrono::steady_clock::duration limit) {
  deadline_passed_ = false;
  // A limit too large to represent means no deadline.
  const auto now = std::chrono::steady_clock::now();
  // Comparing against the room left before the maximum keeps now + limit below from overflowing.
  if (limit > std::chrono::steady_clock::time_point::max() - now) return;
  // A wait that expired just as its exchange finished may still be queued
  // when the next exchange arms again; the generation keeps it from
  // closing a connection that is doing nothing wrong.
  const std::uint64_t generation = ++deadline_generation_;
  deadline_armed_ = true;
  deadline_.expires_at(now + limit);
  deadline_.async_wait([this, generation](std::error_code ec) {
    // The error is tested first: a wait aborted by the timer's destruction ends here without
    // reading members of a Connection that is gone.
    if (ec || !deadline_armed_ || generation != deadline_generation_) return;
    deadline_passed_ = true;
    close();
  });
}

void Connection::disarm_deadline() {
  // Cancelling does not recall a handler already queued with success; the cleared flag makes that
  // one do nothing.
  deadline_armed_ = false;
  deadline_.cancel();
}

ProtocolError Connection::fail_io(std::error_code ec) {
  broken_ = true;
  stream_->close();
  // Of the four end-of-stream errors, only a plain end and a TLS stream cut short pass this test;
  // a reset or broken pipe keeps its own error code.
  if (is_end_of_stream(ec) && ec != asio::error::connection_reset && ec != asio::error::broken_pipe) {
    return ProtocolError::connection_lost();
  }
  return ProtocolError::from_io(ec);
}

asio::awaitable<ProtocolResult<void>> Connection::write_checked_line(std::string_view prefix, std::string_view line) {
  if (broken_) co_return std::unexpected(ProtocolError::connection_lost());
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // stop before it.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    co_return std::unexpected(ProtocolError::validate("command line holds CR, LF or NUL"));
  }
  // The 2 is for CRLF. With 8000 bytes waiting, a 300-byte line needs 8302, over 8192, so the
  // waiting bytes go out first.
  if (out_.size() + prefix.size() + line.size() + 2 > kWriteBuffer) {
    if (auto flushed = co_await flush(); !flushed) co_return flushed;
  }
  // A line this long also met the condition above, so out_ is already empty and the direct write
  // cannot overtake earlier bytes.
  if (prefix.size() + line.size() + 2 > kWriteBuffer) {
    // A long line (large UID sets) goes out whole, without the buffer.
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 2);
    whole.append(prefix).append(line).append("\r\n");
    const std::error_code ec = co_await stream_->write_all(asio::buffer(whole));
    // Wiped before the error is looked at, so a failed write leaves no copy of the line either.
    secure_wipe(whole.data(), whole.size());
    if (ec) co_return std::unexpected(fail_io(ec));
    co_return ProtocolResult<void>{};
  }
  out_.append(prefix).append(line).append("\r\n");
  co_return co_await flush();
}

asio::awaitable<ProtocolResult<std::string>> Connection::send_command(std::string_view command) {
  std::string tag(1, 'A');
  tag += std::to_string(next_tag_++);
  // The temporary prefix lives until this co_await completes, which keeps the view held by the
  // coroutine valid.
  auto written = co_await write_checked_line(tag + " ", command);
  if (!written) co_return std::unexpected(written.error());
  co_return tag;
}

asio::awaitable<ProtocolResult<void>> Connection::send_line(std::string_view line) {
  co_return co_await write_checked_line("", line);
}

asio::awaitable<ProtocolResult<void>> Connection::write_bytes(std::string_view bytes) {
  if (broken_) co_return std::unexpected(ProtocolError::connection_lost());
  // Bytes that fit are only stored. They leave with a later flush, line or write that needs the
  // room, so a caller that ends on this call must flush.
  if (out_.size() + bytes.size() <= kWriteBuffer) {
    out_.append(bytes);
    co_return ProtocolResult<void>{};
  }
  if (auto flushed = co_await flush(); !flushed) co_return flushed;
  if (bytes.size() <= kWriteBuffer) {
    out_.append(bytes);
    co_return ProtocolResult<void>{};
  }
  // Sent without a copy, so the caller's memory must stay valid until the await finishes.
  const std::error_code ec = co_await stream_->write_all(asio::buffer(bytes.data(), bytes.size()));
  if (ec) co_return std::unexpected(fail_io(ec));
  co_return ProtocolResult<void>{};
}

asio::awaitable<ProtocolResult<void>> Connection::flush() {
  if (broken_) co_return std::unexpected(ProtocolError::connection_lost());
  if (out_.empty()) co_return ProtocolResult<void>{};
  const std::error_code ec = co_await stream_->write_all(asio::buffer(out_));
  secure_wipe(out_.data(), out_.size());
  out_.clear();
  if (ec) co_return std::unexpected(fail_io(ec));
  co_return ProtocolResult<void>{};
}

asio::awaitable<ProtocolResult<void>> Connection::fill() {
  // With nothing unread, both offsets restart at 0 and the space is used again instead of growing
  // in_.
  if (in_begin_ == in_end_) {
    in_begin_ = in_end_ = 0;
  } else if (in_begin_ > kReadChunk) {
    std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
    in_end_ -= in_begin_;
    in_begin_ = 0;
  }
  if (in_.size() < in_end_ + kReadChunk) in_.resize(in_end_ + kReadChunk);
  auto [ec, n] = co_await stream_->read_some(asio::buffer(in_.data() + in_end_, kReadChunk));
  in_end_ += n;
  // An error that arrives together with bytes is not reported here: the bytes count as read, and
  // only a read that yields nothing fails.
  if (ec && n == 0) co_return std::unexpected(fail_io(ec));
  co_return ProtocolResult<void>{};
}

asio::awaitable<ProtocolResult<void>> Connection::read_line_into(std::string& out, std::size_t& line_bytes) {
  while (true) {
    const std::size_t newline = std::string_view(in_.data(), in_end_).find('\n', in_begin_);
    const std::size_t end = newline == std::string::npos ? in_end_ : newline + 1;
    const std::size_t piece = end - in_begin_;
    // The counter belongs to read_response and runs across the lines of one response, so the limit
    // covers their sum; literal bytes are not counted.
    line_bytes += piece;
    if (line_bytes > kMaxLineBytes) {
      // The rest of the line is still unread in the stream, so the next response could not be
      // found.
      broken_ = true;
      stream_->close();
      co_return std::unexpected(ProtocolError::parse("response line too long"));
    }
    out.append(in_, in_begin_, piece);
    in_begin_ = end;
    // read_response cuts two bytes off the line's end, so "A1 OK\n" is stored as "A1 OK\r\n".
    if (newline != std::string::npos) {
      // Tolerate a bare LF line end.
      if (out.size() < 2 || out[out.size() - 2] != '\r') out.insert(out.size() - 1, 1, '\r');
      co_return ProtocolResult<void>{};
    }
    if (auto filled = co_await fill(); !filled) co_return filled;
  }
}

asio::awaitable<ProtocolResult<void>> Connection::read_exact_into(std::string& out, std::size_t count) {
  // Buffered bytes must go first. If more are needed, in_ is then empty, and reading straight into
  // out keeps the order.
  const std::size_t buffered = std::min(count, in_end_ - in_begin_);
  out.append(in_, in_begin_, buffered);
  in_begin_ += buffered;
  std::size_t remaining = count - buffered;
  // Grow in steps, so a server announcing a huge literal it never sends
  // cannot make us fill the memory up front.
  constexpr std::size_t kStep = 4u << 20;
  while (remaining > 0) {
    // For a 10 MiB literal with 1000 bytes buffered, the steps are 4194304, 4194304 and 2096152
    // bytes.
    const std::size_t step = std::min(remaining, kStep);
    std::size_t filled = 0;
    const std::size_t old = out.size();
    out.resize(old + step);
    while (filled < step) {
      auto [ec, n] = co_await stream_->read_some(asio::buffer(out.data() + old + filled, step - filled));
      filled += n;
      if (ec && n == 0) {
        // Drops the zero-filled tail, leaving only bytes that really arrived.
        out.resize(old + filled);
        co_return std::unexpected(fail_io(ec));
      }
    }
    remaining -= step;
  }
  co_return ProtocolResult<void>{};
}

asio::awaitable<ProtocolResult<wire::Response>> Connection::read_response() {
  if (broken_) co_return std::unexpected(ProtocolError::connection_lost());
  std::string raw;
  // A body section's data is read into a buffer of its own, which becomes
  // the message's bytes as it is: it is never copied out of the response.
  std::vector<wire::SeparateLiteral> separate;
  std::size_t line_bytes = 0;
  while (true) {
    const std::size_t line_start = raw.size();
    if (auto line = co_await read_line_into(raw, line_bytes); !line) co_return std::unexpected(line.error());
    // This view points into raw and must not be used once a literal is appended, which may move
    // the string.
    const std::string_view line = std::string_view(raw).substr(line_start, raw.size() - line_start - 2);
    const auto literal = wire::trailing_literal_size(line);
    // A line that announces no literal ends the response; otherwise the text goes on after the
    // literal's bytes, even when its size is 0.
    if (!literal) break;
    if (*literal > kMaxLiteral) {
      broken_ = true;
      stream_->close();
      co_return std::unexpected(ProtocolError::parse("literal too large"));
    }
    const auto size = static_cast<std::size_t>(*literal);
    if (wire::announces_section_literal(raw, line)) {
      wire::SeparateLiteral& data = separate.emplace_back();
      // Offset in raw of the brace that announces the literal: 18 if the first line is "* 1 FETCH
      // (BODY[] {5}".
      data.at = line_start + line.rfind('{');
      // Address space only: the pages are touched as the bytes arrive, and
      // the buffer never moves, so a large message is held once.
      data.bytes.reserve(size);
      if (auto read = co_await read_exact_into(data.bytes, size); !read) co_return std::unexpected(read.error());
    } else if (auto read = co_await read_exact_into(raw, size); !read) {
      co_return std::unexpected(read.error());
    }
  }
  auto parsed = wire::parse_response(raw, separate);
  if (!parsed) {
    // The framing is intact (the response was read whole), but a response
    // we cannot read may be one we needed: the caller decides, the stream
    // stays usable.
    co_return std::unexpected(ProtocolError::parse(parsed.error().what + " at byte " +
                                                   std::to_string(parsed.error().offset)));
  }
  co_return std::move(*parsed);
}

// command and consume are held by view and reference, so both must outlive the await.
asio::awaitable<ProtocolResult<wire::Tagged>> Connection::run(std::string_view command, const Consumer& consume) {
  auto tag = co_await send_command(command);
  if (!tag) co_return std::unexpected(tag.error());
  while (true) {
    auto response = co_await read_response();
    if (!response) {
      // An oversized line or literal has closed the connection, so broken_ tells it apart from a
      // response that was read whole but not understood.
      if (response.error().kind == ProtocolError::Kind::Parse && !broken_) {
        // Drain to our tag so the session stays in step, then report.
        ProtocolError parse_error = response.error();
        while (true) {
          auto next = co_await read_response();
          if (!next) {
            // Further unreadable responses are skipped; the first error is the one returned, even
            // if the command itself is answered with OK.
            if (next.error().kind == ProtocolError::Kind::Parse && !broken_) continue;
            co_return std::unexpected(next.error());
          }
          if (auto* tagged = std::get_if<wire::Tagged>(&*next); tagged && tagged->tag == *tag) break;
        }
        co_return std::unexpected(std::move(parse_error));
      }
      co_return std::unexpected(response.error());
    }
    if (auto* tagged = std::get_if<wire::Tagged>(&*response)) {
      if (tagged->tag != *tag) continue;  // an answer to nothing we are waiting for
      co_return tagged_result(std::move(*tagged));
    }
    if (std::holds_alternative<wire::Continuation>(*response)) continue;
    // An empty consume queues the response. One that returns false should leave the response
    // intact, because the same object is then moved into the queue.
    if (consume && consume(*response)) continue;
    unsolicited_.push_back(std::move(*response));
  }
}

ProtocolResult<wire::Tagged> tagged_result(wire::Tagged tagged) {
  switch (tagged.status) {
    case wire::Status::Ok: return tagged;
    case wire::Status::No:
    case wire::Status::Bad: {
      ProtocolError error;
      error.kind = tagged.status == wire::Status::No ? ProtocolError::Kind::No : ProtocolError::Kind::Bad;
      error.code = std::move(tagged.text.code);
      error.code_args = std::move(tagged.text.code_args);
      error.text = std::move(tagged.text.text);
      return std::unexpected(std::move(error));
    }
    // Another status on a tagged line becomes a parse error, with the connection left open.
    default: return std::unexpected(ProtocolError::parse("unexpected tagged status"));
  }
}

std::string base64_encode(std::string_view bytes) {
  // Every started group of 3 bytes gives 4 characters, plus one for the NUL EVP_EncodeBlock
  // appends: 5 bytes need 8 + 1 = 9, and the resize below trims that to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tolm::imap::detail
