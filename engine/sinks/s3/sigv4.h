// AWS Signature Version 4 (header authorization, "AWS4-HMAC-SHA256",
// service "s3"). The payload is always signed with its SHA-256.
// Pure functions; any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm::sinks::s3::sigv4 {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Unreserved bytes (A-Z a-z 0-9 - . _ ~) copied, "/" kept when asked, every
// other byte as %XX with upper-case hex.
std::string uri_encode(std::string_view text, bool keep_slash);
// Encoded pairs sorted by name then value, "name=value" joined with "&".
std::string canonical_query(const Pairs& query);
// White-space runs become one space; ends trimmed.
std::string normalize_value(std::string_view value);
std::array<std::uint8_t, 32> hmac(std::span<const std::uint8_t> key, std::string_view message);
// "20260115T093005Z".
std::string amz_date(std::chrono::system_clock::time_point time);

struct RequestView {
  std::string_view method;
  std::string_view canonical_uri;
  const Pairs& query;
  const Pairs& headers;  // every header to sign, host included
  std::string_view payload_hash;
};

// Borrowed for one signature; the secret is never copied out.
struct Signer {
  std::string_view access_key_id;
  std::string_view secret_access_key;
  std::string_view region;

  std::string canonical_request(const RequestView& request) const;
  std::string string_to_sign(const RequestView& request, std::chrono::system_clock::time_point time) const;
  std::string signature(const RequestView& request, std::chrono::system_clock::time_point time) const;
  // The "authorization" header value.
  std::string authorization(const RequestView& request, std::chrono::system_clock::time_point time) const;
};

}  // namespace tolm::sinks::s3::sigv4
