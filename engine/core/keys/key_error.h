// The one error type of the key set, and its mapping to the engine's error
// record (code, message, reason word) that the exported key functions report.
#pragma once

#include <optional>
#include <string>

#include "core/error/ffi_error.h"
#include "core/index/index_error.h"

namespace tolm::keys {

class KeyError {
 public:
  enum class Kind {
    Index,             // the index failed; see index_error()
    AlreadyExist,      // a confirmed key set exists
    UnconfirmedExist,  // an unconfirmed set exists and replacing was not asked
    InUse,             // the unconfirmed set is used by a destination
    NoKeys,
    NotConfirmed,
    WrongRecovery,
    InvalidIdentity,
    SinkKeysInvalid,
    Keychain,  // the secret store refused; see keychain_text()
    Random,    // the secure random source failed; no key could be made
  };

  KeyError(Kind kind) : kind_(kind) {}  // NOLINT: implicit on purpose
  static KeyError index(index::IndexError error) {
    KeyError out(Kind::Index);
    out.index_error_ = std::move(error);
    return out;
  }
  static KeyError keychain(std::string text) {
    KeyError out(Kind::Keychain);
    out.keychain_text_ = std::move(text);
    return out;
  }

  Kind kind() const noexcept { return kind_; }
  const std::optional<index::IndexError>& index_error() const noexcept { return index_error_; }
  const std::string& keychain_text() const noexcept { return keychain_text_; }

  // The display text ("encryption keys already exist", "keychain: …", …).
  std::string message() const;

  friend bool operator==(const KeyError&, const KeyError&) = default;

 private:
  Kind kind_;
  std::optional<index::IndexError> index_error_;
  std::string keychain_text_;
};

// The engine's error record of a key error. Index errors go through the
// engine's index conversion, which the caller passes in (it lives with the
// exported functions).
using IndexConversion = FfiError (*)(const index::IndexError&);
FfiError key_error(const KeyError& error, IndexConversion from_index);

}  // namespace tolm::keys
