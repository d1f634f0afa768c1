// Texts of key errors and their error records.
#include "core/keys/key_error.h"

namespace tolm::keys {

// Puts a KeyError into words in two forms: message() gives the display text, and key_error()
// builds the engine's record of code, text and, for some kinds, a reason word. key_error() falls
// back on message() where it has no wording of its own. Both switch over every Kind without a
// default, so a new kind needs a case in each.
std::string KeyError::message() const {
  switch (kind_) {
    // KeyError(Kind::Index) built without KeyError::index() holds no index error, so a fixed text
    // stands in.
    case Kind::Index: return index_error_ ? index_error_->message() : std::string("index error");
    case Kind::AlreadyExist: return "encryption keys already exist";
    case Kind::UnconfirmedExist: return "encryption keys exist whose recovery key was never confirmed";
    case Kind::InUse: return "the encryption keys are used by a destination";
    case Kind::NoKeys: return "no encryption keys yet (create them first)";
    case Kind::NotConfirmed: return "the recovery key has not been confirmed yet";
    case Kind::WrongRecovery: return "that is not the recovery key of this installation";
    case Kind::InvalidIdentity: return "not a valid age identity";
    case Kind::SinkKeysInvalid: return "the encryption keys of this destination are missing or invalid";
    case Kind::Keychain: return "keychain: " + keychain_text_;
    case Kind::Random: return "no secure random numbers available";
  }
  return "key error";
}

FfiError key_error(const KeyError& error, IndexConversion from_index) {
  // Three kinds share this word, so a caller that looks only at the reason cannot tell them apart;
  // the texts differ.
  constexpr const char* kKeysExist = "keys_exist";
  constexpr const char* kMismatch = "recovery_mismatch";
  switch (error.kind()) {
    case KeyError::Kind::Index:
      // Without a conversion or a stored index error, the record becomes a Storage error, for
      // example "index: index error".
      if (error.index_error() && from_index != nullptr) return from_index(*error.index_error());
      return FfiError(ErrorCode::Storage, "index: " + error.message());
    case KeyError::Kind::AlreadyExist:
      return FfiError(ErrorCode::InvalidArgument, "encryption keys already exist and their recovery key is confirmed",
                      kKeysExist);
    case KeyError::Kind::UnconfirmedExist:
      return FfiError(ErrorCode::InvalidArgument, "encryption keys exist whose recovery key was never confirmed",
                      kKeysExist);
    case KeyError::Kind::InUse:
      return FfiError(ErrorCode::InvalidArgument, "the encryption keys are used by a destination", kKeysExist);
    case KeyError::Kind::NoKeys:
      return FfiError(ErrorCode::NotFound, "no encryption keys yet", "no_keys");
    case KeyError::Kind::NotConfirmed:
      return FfiError(ErrorCode::InvalidArgument, "the recovery key has not been confirmed yet",
                      "recovery_unconfirmed");
    // A text that is not a key at all is answered like a wrong key: the user
    // typed something other than the recovery key either way.
    case KeyError::Kind::WrongRecovery:
    case KeyError::Kind::InvalidIdentity:
      return FfiError(ErrorCode::InvalidArgument, "that is not the recovery key of this installation", kMismatch);
    case KeyError::Kind::SinkKeysInvalid:
      return FfiError(ErrorCode::Storage, error.message());
    case KeyError::Kind::Keychain:
      // The bare text goes out without the "keychain: " that message() puts in front, since the
      // code already names the source.
      return FfiError(ErrorCode::Keychain, error.keychain_text());
    case KeyError::Kind::Random:
      return FfiError(ErrorCode::Internal, error.message());
  }
  return FfiError(ErrorCode::Internal, error.message());
}

}  // namespace tolm::keys
