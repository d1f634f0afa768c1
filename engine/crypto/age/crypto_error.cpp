// Fixed texts of the crypto library's errors.
#include "crypto/age/crypto_error.h"

namespace tolm::crypto {

// Maps each error kind to a string literal, so the pointer stays valid for the whole program and
// nothing is allocated. The text after the switch answers for a value outside the enumerators. For
// Io, the system's error kind is available only through io_kind().
const char* CryptoError::message() const noexcept {
  switch (kind_) {
    case Kind::Io: return "file input/output failed";
    case Kind::Changed: return "the file changed while it was being encrypted";
    case Kind::InvalidIdentity: return "not a valid age identity";
    case Kind::InvalidRecipient: return "not a valid age recipient";
    case Kind::NoRecipients: return "no usable age recipients";
    case Kind::InvalidHeader: return "not a valid age file header";
    case Kind::NoIdentityMatched: return "no identity matched any of the file's recipients";
    case Kind::PayloadCorrupted: return "the encrypted data failed authentication";
    case Kind::Truncated: return "the encrypted file is truncated";
  }
  return "crypto error";
}

}  // namespace tolm::crypto
