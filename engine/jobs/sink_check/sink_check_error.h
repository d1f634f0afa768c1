// Why a new destination is refused by the location checks.
#pragma once

#include <cstdint>
#include <string>
#include <optional>

#include "core/index/index_error.h"

namespace tolm::sink_check {

class SinkCheckError {
 public:
  enum class Kind { Index, Duplicate, EncryptedBackup, UnencryptedBackup, UnusableManifest, Unreadable };

  static SinkCheckError index(index::IndexError error);
  static SinkCheckError duplicate(std::int64_t sink_id);
  static SinkCheckError encrypted_backup() { return SinkCheckError(Kind::EncryptedBackup); }
  static SinkCheckError unencrypted_backup() { return SinkCheckError(Kind::UnencryptedBackup); }
  static SinkCheckError unusable_manifest() { return SinkCheckError(Kind::UnusableManifest); }
  // `text`: the destination error's display text.
  static SinkCheckError unreadable(std::string text);

  Kind kind() const noexcept { return kind_; }
  // The existing destination of a Duplicate, else 0.
  std::int64_t sink_id() const noexcept { return sink_id_; }
  // The index error of an Index, else null.
  const index::IndexError* index_error() const noexcept { return index_error_ ? &*index_error_ : nullptr; }

  std::string message() const;
  friend bool operator==(const SinkCheckError&, const SinkCheckError&) = default;

 private:
  explicit SinkCheckError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<index::IndexError> index_error_;
  std::int64_t sink_id_ = 0;
  std::string text_;
};

}  // namespace tolm::sink_check
