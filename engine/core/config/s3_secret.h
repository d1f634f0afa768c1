// The credentials of an S3 destination, kept only in the destination's
// keychain item as {"access_key_id":…,"secret_access_key":…}. Never written
// to the index, a log or a reply; every buffer this module fills with the
// secret is wiped.
//
// Plain values; any thread.
#pragma once

#include <expected>
#include <string>

#include "core/config/config_error.h"
#include "crypto/secret_string.h"

namespace tolm::config {

struct S3Secret {
  std::string access_key_id;
  SecretString secret_access_key;

  // Both keys in this order, no white space.
  SecretString to_json() const;
  // Both keys required, each at most once; keys it does not have are
  // ignored. The error never quotes the text.
  static std::expected<S3Secret, ConfigError> from_json(const SecretString& text);
};

}  // namespace tolm::config
