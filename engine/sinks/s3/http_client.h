// The HTTPS client of the S3 destination over libcurl: certificates checked
// against the system trust store, redirects never followed, http/https only.
// A request runs as an `HttpExchange` that the caller drives: `start` returns
// once the answer's status and headers are in, then the body is pulled chunk
// by chunk. Every wait is bounded: a connect time-out, an optional read
// time-out (longest wait for the next bytes), a stall watchdog for request
// bodies, and the caller's stop token.
//
// Threads: an HttpClient is shared by any number of threads; an HttpExchange
// is used by one thread at a time (it may move between threads).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "sinks/sink/sink.h"
#include "sinks/sink/sink_error.h"

namespace tolm::sinks::s3 {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A request body read in slices as the connection takes it.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t length() const = 0;
  // Up to out.size() bytes; 0 only at the end.
  virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) = 0;
};

struct HttpRequest {
  std::string method;  // "GET", "PUT", …
  std::string url;
  Headers headers;
  std::unique_ptr<BodySource> body;  // null: no body (PUT/POST send an empty one)
  // Uploads: give up when the body has not moved for this long (also while
  // waiting for the answer after the last byte).
  std::optional<std::chrono::nanoseconds> stall_timeout;
};

class HttpExchange;

class HttpClient {
 public:
  struct Options {
    std::optional<std::chrono::nanoseconds> read_timeout;
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(30);
  };
  static std::expected<std::shared_ptr<HttpClient>, SinkError> create(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the status and headers of the final answer.
  std::expected<std::unique_ptr<HttpExchange>, SinkError> start(HttpRequest request, std::stop_token stop);

  struct Impl;
  explicit HttpClient(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

class HttpExchange {
 public:
  ~HttpExchange();
  int status() const;
  // First value of the header (name compared case-insensitively), when it
  // holds only visible ASCII and tab.
  std::optional<std::string> header(std::string_view name) const;
  // The next piece of the body, nullopt at its end. Fails when nothing
  // arrives within `idle` (or the client's read time-out).
  std::expected<std::optional<Bytes>, SinkError> next_chunk(std::chrono::nanoseconds idle, std::stop_token stop);

  struct Impl;
  explicit HttpExchange(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolm::sinks::s3
