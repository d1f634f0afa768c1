// The pieces of an S3 request: the request record `Req`, the answer
// `Response`, the bounded body reader, the classification of error answers,
// Retry-After and the small text helpers. S3Sink::send ties them together.
//
// Threads: a Req and a Response are used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "sinks/s3/http_client.h"
#include "sinks/s3/sigv4.h"
#include "sinks/sink/sink.h"

namespace tolm::sinks::s3 {

enum class Method { Get, Put, Post, Head, Delete };
std::string_view method_name(Method m) noexcept;

struct FileRange {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Req {
  Method method = Method::Get;
  std::optional<std::string> key;
  sigv4::Pairs query;
  sigv4::Pairs headers;  // lower-case names
  std::string payload_hash{sigv4::kEmptyPayloadHash};
  std::variant<std::monostate, SharedBytes, FileRange> body;

  static Req make(Method method, std::optional<std::string> key = std::nullopt);
  Req& add_query(std::string name, std::string value);
  Req& header(std::string name, std::string value);
  // An in-memory body; the payload hash becomes its SHA-256.
  Req& bytes(SharedBytes buffer);
  // A file range whose SHA-256 the caller computed beforehand.
  Req& file_range(FileRange range, std::string sha256_hex);
};

// A 2xx (or error) answer whose body has not been read yet.
class Response {
 public:
  explicit Response(std::unique_ptr<HttpExchange> exchange) : exchange_(std::move(exchange)) {}
  int status() const { return exchange_->status(); }
  std::optional<std::string> header(std::string_view name) const { return exchange_->header(name); }
  std::expected<std::optional<Bytes>, SinkError> next_chunk(std::chrono::nanoseconds idle, std::stop_token stop) {
    return exchange_->next_chunk(idle, stop);
  }

 private:
  std::unique_ptr<HttpExchange> exchange_;
};

inline constexpr std::uint64_t kSmallBodyLimit = 1048576;
inline constexpr std::uint64_t kListingLimit = 67108864;

// The whole body, each chunk within `idle` of the previous one, at most `limit` bytes.
std::expected<Bytes, SinkError> read_limited(Response& response, std::uint64_t limit, std::chrono::nanoseconds idle,
                                             std::stop_token stop = {});
SinkError classify(std::uint16_t status, std::string_view code);
bool is_retryable_status(int status) noexcept;
std::optional<std::chrono::nanoseconds> retry_after(const Response& response);
// Parses a Retry-After value (seconds or an HTTP date) against `now`.
std::optional<std::chrono::nanoseconds> parse_retry_after(std::string_view value,
                                                          std::chrono::system_clock::time_point now);
// Uniform in [0, 1), per-thread fast random state.
double jitter();
// The first value of a header with only visible ASCII and tab.
std::optional<std::string> header(const Response& response, std::string_view name);
std::string unquote(std::string_view text);
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace tolm::sinks::s3
