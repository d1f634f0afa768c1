// Display texts of the settings errors; offending texts are quoted with escapes.
#include "core/config/config_error.h"

#include <nlohmann/json.hpp>

#include "core/text/quoted.h"

namespace tolm::config {

namespace {
// Turns a settings error into its display sentence. The kind picks the sentence; an unknown
// security or style value goes through a JSON dump first, so control characters appear escaped and
// invalid UTF-8 is replaced instead of throwing.
std::string quoted(const std::string& text) {
  return nlohmann::json(std::string(text::shown_part(text))).dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace) +
         text::cut_mark(text);
}
}  // namespace

std::string ConfigError::message() const {
  switch (kind_) {
    case Kind::UnknownSecurity: return "unknown connection security " + quoted(found_);
    case Kind::NoHost: return "account has no server host";
    case Kind::UnknownStyle: return "unknown S3 addressing style " + quoted(found_);
    case Kind::NotOAuth: return "the keychain entry of this account is not an OAuth sign-in (sign in again)";
    // Added unquoted: the detail is already a phrase with its own quotes, such as missing field
    // "prefix".
    case Kind::BadRecord: return "settings record cannot be read: " + found_;
  }
  return "invalid settings";
}

}  // namespace tolm::config
