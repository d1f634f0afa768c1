// The one error type of every backup destination (local folder, S3). Each
// case has a fixed English text; only I/O errors carry an underlying cause.
// Error texts never hold a secret, a URL or a host name.
//
// Values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tolm::sinks {

enum class SinkErrorKind : std::uint8_t {
  Unavailable,
  Network,
  NotFound,
  NoSuchBucket,
  Auth,
  AccessDenied,
  WrongRegion,
  Rejected,
  InvalidConfig,
  InvalidKey,
  TooLarge,
  ChangedDuringUpload,
  WriteTestMismatch,
  Protocol,
  Io,
  // The caller stopped the operation (its stop token fired).
  Cancelled,
};

class SinkError {
 public:
  static SinkError unavailable(std::string_view text);
  // What a Network error is about: the connection (the default), the
  // secure connection itself (a certificate not trusted, a server that does
  // not speak TLS), or a server reached that does not speak HTTP at all.
  enum class NetworkCause : std::uint8_t { connection, secureConnection, notHttp };
  static SinkError network(std::string_view text, NetworkCause cause = NetworkCause::connection);
  static SinkError not_found();
  static SinkError no_such_bucket();
  static SinkError auth(std::string_view code);
  static SinkError access_denied();
  static SinkError wrong_region(std::string_view code);
  static SinkError rejected(std::uint16_t status, std::string_view code);
  static SinkError invalid_config(std::string_view text);
  static SinkError invalid_key();
  static SinkError too_large(std::uint64_t size, std::uint64_t max);
  static SinkError changed_during_upload();
  static SinkError write_test_mismatch();
  static SinkError protocol(std::string_view text);
  static SinkError io(std::error_code error);
  // An I/O error of kind "other" with a fixed text ("blocking task failed").
  static SinkError io_other(std::string_view text);
  static SinkError cancelled();

  SinkErrorKind kind() const noexcept { return kind_; }
  // The static text of Unavailable, Network, InvalidConfig and Protocol.
  const std::string& text() const noexcept { return text_; }
  // The server's error code of Auth, WrongRegion and Rejected.
  const std::string& code() const noexcept { return text_; }
  std::uint16_t status() const noexcept { return status_; }
  std::uint64_t size() const noexcept { return size_; }
  std::uint64_t max() const noexcept { return max_; }
  std::error_code io_error() const noexcept { return io_; }
  // Network only.
  NetworkCause network_cause() const noexcept { return cause_; }

  // The display text, e.g. "destination rejected the request: HTTP 500 InternalError".
  std::string message() const;
  // Variant name and fields, e.g. `Rejected { status: 500, code: "InternalError" }`.
  std::string debug() const;

  friend bool operator==(const SinkError&, const SinkError&) = default;

 private:
  SinkError(SinkErrorKind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  SinkErrorKind kind_;
  std::string text_;
  std::uint16_t status_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t max_ = 0;
  std::error_code io_;
  NetworkCause cause_ = NetworkCause::connection;
};

// The variant's name ("Rejected").
std::string_view kind_name(SinkErrorKind kind) noexcept;

}  // namespace tolm::sinks
