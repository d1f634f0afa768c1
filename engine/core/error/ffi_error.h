// The engine's one error record, as every exported function reports it:
// a code (1-12, also the export's status), a sentence for the user and an
// optional stable reason word. Lower modules build it where the caller needs
// the record itself (key operations, settings checks); the exported functions
// wrap it in the {"error": …} envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tolm {

enum class ErrorCode : std::uint32_t {
  InvalidArgument = 1,
  NotInitialised = 2,
  Busy = 3,
  NotFound = 4,
  Authentication = 5,
  Network = 6,
  Storage = 7,
  Keychain = 8,
  Destination = 9,
  Unsupported = 10,
  Panic = 11,
  Internal = 12,
};

inline constexpr const char* kBusyMessage =
    "another backup or restore is using the data (this app or its agent); try again later";

struct FfiError {
  std::uint32_t code = static_cast<std::uint32_t>(ErrorCode::Internal);
  std::string message;
  std::optional<std::string> reason;

  FfiError() = default;
  FfiError(ErrorCode c, std::string text, std::optional<std::string> why = std::nullopt)
      : code(static_cast<std::uint32_t>(c)), message(std::move(text)), reason(std::move(why)) {}

  // Code 1 with the given message.
  static FfiError invalid(std::string text) { return FfiError(ErrorCode::InvalidArgument, std::move(text)); }

  friend bool operator==(const FfiError&, const FfiError&) = default;
};

// The reason word of a storage failure (code 7) because the disk that holds
// the engine's data is full.
inline constexpr const char* kDiskFullReason = "disk_full";
// The index file is damaged or is no database; it cannot be opened or
// written (permissions, a read-only disk).
inline constexpr const char* kIndexDamagedReason = "index_damaged";
inline constexpr const char* kIndexUnavailableReason = "index_unavailable";
// The index file is gone while the archive beside it holds saved mail; no
// new, empty index is made over that archive.
inline constexpr const char* kIndexMissingReason = "index_missing";
// A certificate that is not valid yet by this computer's clock.
inline constexpr const char* kClockReason = "clock";

inline constexpr const char* kPanicMessage = "internal error (panic); details withheld";
inline constexpr const char* kNotInitialisedMessage = "tolm_init has not been called";

// The error that stands for any failure escaping an operation: its own text
// (which may hold message content) is never passed on.
inline FfiError panic_error() { return FfiError(ErrorCode::Panic, kPanicMessage); }

}  // namespace tolm
