// Signature Version 4 signing of S3 requests.
#include "sinks/s3/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include "crypto/secret_string.h"
#include "sinks/sink/hex.h"

namespace tolm::sinks::s3::sigv4 {
namespace {

// The span borrows the characters without copying them, so the string behind the view must outlive
// it.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct CanonicalHeaders {
  std::string block;
  std::string signed_names;
};

// Names are lowercased before sorting because the order must hold for the names as signed. For
// example, X-Amz-Date and Host give the lines host:... and x-amz-date:..., with signed names
// "host;x-amz-date". Building both strings in one loop keeps their order identical.
CanonicalHeaders canonical_headers(const Pairs& headers) {
  Pairs lowered;
  lowered.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
      // Only ASCII letters change, so the result doesn't depend on the process locale.
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    lowered.emplace_back(std::move(lower), normalize_value(value));
  }
  std::sort(lowered.begin(), lowered.end());
  CanonicalHeaders out;
  for (const auto& [name, value] : lowered) {
    out.block += name + ":" + value + "\n";
    if (!out.signed_names.empty()) out.signed_names += ";";
    out.signed_names += name;
  }
  return out;
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several %XX groups. "a b/c" gives
// "a%20b/c" when slashes are kept, as in a path, and "a%20b%2Fc" otherwise.
std::string uri_encode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up; a negative char would
  // index outside kHex.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved || (c == '/' && keep_slash)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// Pairs are encoded first and sorted afterwards, since the signed order is that of the encoded
// text. A parameter with an empty value keeps its equals sign, as in "uploads=".
std::string canonical_query(const Pairs& query) {
  Pairs encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(uri_encode(name, false), uri_encode(value, false));
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += "&";
    out += name + "=" + value;
  }
  return out;
}

std::string normalize_value(std::string_view value) {
  std::string out;
  bool pending_space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // Whitespace is only remembered here and written before the next visible character. Leading
      // runs vanish because out is still empty, trailing ones because nothing follows: "  a \t b "
      // becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

std::array<std::uint8_t, 32> hmac(std::span<const std::uint8_t> key, std::string_view message) {
  std::array<std::uint8_t, 32> out{};
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out.data(), &len);
  return out;
}

std::string amz_date(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
  return buffer;
}

// The URI is inserted as given, so the caller must pass it already encoded, whereas the query is
// encoded here.
std::string Signer::canonical_request(const RequestView& request) const {
  auto headers = canonical_headers(request.headers);
  std::string out;
  out += request.method;
  out += "\n";
  out += request.canonical_uri;
  out += "\n";
  out += canonical_query(request.query);
  out += "\n";
  out += headers.block;
  // The header block already ends in a newline, so this one produces the blank line the format
  // requires before the signed names.
  out += "\n";
  out += headers.signed_names;
  out += "\n";
  out += request.payload_hash;
  return out;
}

std::string Signer::string_to_sign(const RequestView& request, std::chrono::system_clock::time_point time) const {
  auto stamp = amz_date(time);
  // The first eight characters of the stamp are the UTC day, which ties the scope to the same
  // instant as the full stamp.
  auto scope = stamp.substr(0, 8) + "/" + std::string(region) + "/s3/aws4_request";
  return "AWS4-HMAC-SHA256\n" + stamp + "\n" + scope + "\n" + hex(sha256(canonical_request(request)));
}

// Each HMAC result keys the next, over day, region, service and terminator in that fixed order, so
// the final key is valid for one day and region only.
std::string Signer::signature(const RequestView& request, std::chrono::system_clock::time_point time) const {
  auto date = amz_date(time).substr(0, 8);
  std::string key_text = "AWS4";
  key_text += secret_access_key;
  SecretString first_key(std::move(key_text));  // wiped when dropped
  auto k1 = hmac(as_bytes(first_key.reveal()), date);
  auto k2 = hmac(k1, region);
  auto k3 = hmac(k2, "s3");
  auto k4 = hmac(k3, "aws4_request");
  auto result = hex(hmac(k4, string_to_sign(request, time)));
  // The wipe must come after the signature is computed, because k4 is still its key.
  for (auto* k : {&k1, &k2, &k3, &k4}) secure_wipe(k->data(), k->size());
  return result;
}

// The scope and signature must share one time point; separate clock reads could straddle midnight
// UTC and name different days.
std::string Signer::authorization(const RequestView& request, std::chrono::system_clock::time_point time) const {
  auto date = amz_date(time).substr(0, 8);
  auto headers = canonical_headers(request.headers);
  return "AWS4-HMAC-SHA256 Credential=" + std::string(access_key_id) + "/" + date + "/" + std::string(region) +
         "/s3/aws4_request, SignedHeaders=" + headers.signed_names + ", Signature=" + signature(request, time);
}

}  // namespace tolm::sinks::s3::sigv4
