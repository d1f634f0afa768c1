// The one error type of the crypto library. Callers turn it into their own
// errors and texts; an I/O failure keeps only the kind of the operating
// system's error (never a path or a message that could carry file content).
#pragma once

#include <cstdint>
#include <system_error>

namespace tolm::crypto {

class CryptoError {
 public:
  enum class Kind : std::uint8_t {
    Io,                 // reading or writing a file failed; see io_kind()
    Changed,            // the input did not have the expected SHA-256
    InvalidIdentity,    // text is not an age identity
    InvalidRecipient,   // text is not an age recipient
    NoRecipients,       // an empty recipient list, or the list was refused
    InvalidHeader,      // an age header that does not parse, or whose MAC fails
    NoIdentityMatched,  // none of the identities opens the file
    PayloadCorrupted,   // a payload chunk failed authentication
    Truncated,          // the file ends before its final chunk
  };

  constexpr CryptoError(Kind kind) noexcept : kind_(kind) {}  // NOLINT: implicit on purpose
  static CryptoError io(std::errc kind) noexcept { return CryptoError(Kind::Io, kind); }
  static CryptoError io_from_errno(int error_number) noexcept {
    return io(static_cast<std::errc>(error_number));
  }

  Kind kind() const noexcept { return kind_; }
  // The operating system's error kind of an `Io` error (a value-initialised
  // errc otherwise).
  std::errc io_kind() const noexcept { return io_kind_; }
  // A short fixed English text, for callers that have no text of their own.
  const char* message() const noexcept;

  friend bool operator==(const CryptoError&, const CryptoError&) = default;

 private:
  constexpr CryptoError(Kind kind, std::errc io_kind) noexcept : kind_(kind), io_kind_(io_kind) {}
  Kind kind_;
  std::errc io_kind_{};
};

}  // namespace tolm::crypto
