// Request record, bounded reads, error classification and Retry-After.
#include "sinks/s3/transport.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <charconv>
#include <random>

#include "sinks/sink/hex.h"

namespace tolm::sinks::s3 {

// Builds S3 request records and interprets what comes back. A Req starts in make and is filled
// through chained setters; the two body setters replace body and payload_hash together, because
// the hash is part of what gets signed. On the answer side, read_limited gathers a body under a
// size cap, classify turns a status and error code into a SinkError, and Retry-After becomes a
// wait counted from the current time. Apart from the per-thread generator in jitter, no state
// outlives a call.
std::string_view method_name(Method m) noexcept {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Put: return "PUT";
    case Method::Post: return "POST";
    case Method::Head: return "HEAD";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

// The setters return a reference to the Req, so a chain begun on the temporary returned here must
// be copied or used up within the same expression; a reference kept from it would dangle.
Req Req::make(Method method, std::optional<std::string> key) {
  Req r;
  r.method = method;
  r.key = std::move(key);
  return r;
}
Req& Req::add_query(std::string name, std::string value) {
  query.emplace_back(std::move(name), std::move(value));
  return *this;
}
Req& Req::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
Req& Req::bytes(SharedBytes buffer) {
  // Hashing has to come before the move, after which buffer can no longer be relied on. The buffer
  // is dereferenced here, so it must not be null.
  payload_hash = hex(sha256(*buffer));
  body = std::move(buffer);
  return *this;
}
// The hash is taken as given and the file is not opened here, so it must cover exactly the bytes
// from offset to offset + length.
Req& Req::file_range(FileRange range, std::string sha256_hex) {
  payload_hash = std::move(sha256_hex);
  body = std::move(range);
  return *this;
}

std::expected<Bytes, SinkError> read_limited(Response& response, std::uint64_t limit, std::chrono::nanoseconds idle,
                                             std::stop_token stop) {
  Bytes out;
  while (true) {
    auto chunk = response.next_chunk(idle, stop);
    if (!chunk) return std::unexpected(chunk.error());
    // Only an empty optional ends the body; a chunk holding zero bytes just adds nothing and the
    // loop goes on.
    if (!*chunk) return out;
    // Tested before the append, so out never grows beyond limit. A body of exactly limit bytes
    // still passes.
    if (out.size() + (*chunk)->size() > limit) return std::unexpected(SinkError::protocol("response too large"));
    out.insert(out.end(), (*chunk)->begin(), (*chunk)->end());
  }
}

// The order matters: specific codes are tested before the status they usually travel with.
// NoSuchBucket and NoSuchUpload come with 404 and would otherwise turn into not_found, and
// SignatureDoesNotMatch comes with 403 and would otherwise end as a plain rejection.
SinkError classify(std::uint16_t status, std::string_view code) {
  if (code == "NoSuchBucket") return SinkError::no_such_bucket();
  if (code == "NoSuchUpload") return SinkError::rejected(status, "NoSuchUpload");
  if (status == 404) return SinkError::not_found();
  if (code == "ExpiredToken" || code == "InvalidToken" || code == "InvalidAccessKeyId" ||
      code == "RequestTimeTooSkewed" || code == "SignatureDoesNotMatch") {
    return SinkError::auth(code);
  }
  if (code == "PermanentRedirect" || code == "AuthorizationHeaderMalformed" ||
      code == "IllegalLocationConstraintException") {
    return SinkError::wrong_region(code);
  }
  // Reached by redirects whose code is missing or is not one of those listed above.
  if (status == 301 || status == 307) return SinkError::wrong_region(code);
  constexpr std::string_view kBusy = "server busy or throttling (HTTP 503)";
  if (status == 403) {
    // A HEAD answer has no body and so no error code, which is why an empty code on 403 also
    // counts as access denied.
    if (code.empty() || code == "AccessDenied") return SinkError::access_denied();
    if (code == "SlowDown") return SinkError::unavailable(kBusy);
    return SinkError::rejected(403, code);
  }
  if (status == 429) return SinkError::unavailable("too many requests (HTTP 429)");
  if (status == 503) return SinkError::unavailable(kBusy);
  if (code == "SlowDown") return SinkError::unavailable(kBusy);
  return SinkError::rejected(status, code);
}

// 501 is the server saying it has no such feature (object lock on many
// S3-compatible servers): asking again only delays the answer.
bool is_retryable_status(int status) noexcept {
  return status == 408 || status == 429 || (status >= 500 && status <= 599 && status != 501);
}

std::optional<std::chrono::nanoseconds> parse_retry_after(std::string_view value,
                                                          std::chrono::system_clock::time_point now) {
  auto visible = [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); };
  for (unsigned char c : value) {
    if (!visible(c)) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // from_chars does not accept a leading plus, so it is cut off first: "+30" reads as 30 seconds.
  auto digits = value.starts_with('+') ? value.substr(1) : value;
  std::uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
    // Cap before converting so a huge number cannot overflow the duration.
    constexpr std::uint64_t kMaxSeconds = 100ULL * 365 * 86400;
    // The cap is 3,153,600,000 seconds, about 3.15e18 ns, which fits the 9.22e18 ns that a signed
    // 64-bit nanosecond count can hold.
    return std::chrono::seconds(std::min(seconds, kMaxSeconds));
  }
  // curl_getdate needs a terminated C string, which a string_view does not promise.
  std::string text(value);
  time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  auto at = std::chrono::system_clock::from_time_t(when);
  // A date already reached means no wait, never a negative one. With now at 12:00:00, a date of
  // 12:00:30 gives 30 seconds.
  if (at <= now) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at - now);
}

std::optional<std::chrono::nanoseconds> retry_after(const Response& response) {
  auto value = response.header("retry-after");
  if (!value) return std::nullopt;
  return parse_retry_after(*value, std::chrono::system_clock::now());
}

double jitter() {
  // One generator per thread, seeded on that thread's first call, so no lock is needed.
  thread_local std::minstd_rand rng(std::random_device{}());
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

std::optional<std::string> header(const Response& response, std::string_view name) { return response.header(name); }

// Strips every quote at both ends but leaves inner ones: "abc" in quotes becomes abc, while
// W/"abc" loses only its last quote.
std::string unquote(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

std::string base64(std::span<const std::uint8_t> bytes) {
  // Four characters per started group of three bytes: a 32-byte digest gives 4 * (34 / 3) = 44.
  // EVP_EncodeBlock also writes a NUL after them, which lands on the string's own terminator, and
  // returns the length without it.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tolm::sinks::s3
