// Display texts of the sign-in errors.
#include "sources/oauth/oauth_error.h"

#include <fmt/format.h>

namespace tolm::oauth {

namespace {

// Turns an error's kind, text and code into one English sentence for display. message() picks the
// sentence by kind, and with_code appends the number where there is one, so 50011 becomes "
// (AADSTS50011)". The text of a network failure stays out of the message and is available through
// cause(). Words of unknown errors are shortened when the error is built, so later readers see the
// short form.
std::string with_code(std::string text, std::optional<std::uint32_t> code) {
  if (code) text += fmt::format(" (AADSTS{})", *code);
  return text;
}

// At most `n` characters (not bytes) of a UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so only the first byte of a
    // character counts.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Tested before counting, so the cut falls just in front of character n + 1. With n = 2,
      // "aéb" is cut at byte 3 and gives "aé", not half a character.
      if (chars == n) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

// The word comes from the server and could be of any length, so 64 characters bound what reaches
// messages and logs.
OAuthError OAuthError::other(std::string error, std::optional<std::uint32_t> code) {
  return {Kind::Other, first_chars(error, 64), code};
}

std::string OAuthError::message() const {
  switch (kind_) {
    case Kind::ReauthRequired:
      return fmt::format("the sign-in for this account is no longer valid ({}): sign in again", text_);
    case Kind::ConsentBlocked:
      return with_code("this organisation requires an administrator to approve the app", code_);
    case Kind::AccessDenied:
      return "the sign-in was cancelled or access was denied";
    case Kind::Client:
      return with_code(fmt::format("the app registration does not accept this request: {}", text_), code_);
    case Kind::Unavailable:
      return "the Microsoft sign-in service is temporarily unavailable";
    case Kind::Network:
      return "network error talking to the sign-in service";
    case Kind::Protocol:
      return fmt::format("unexpected answer from the sign-in service: {}", text_);
    case Kind::StateMismatch:
      return "the sign-in answer does not belong to this request (state mismatch)";
    case Kind::Timeout:
      return "timed out waiting for the sign-in in the browser";
    case Kind::Io:
      return fmt::format("local sign-in listener failed: {}", text_);
    case Kind::Random:
      return "no secure random numbers available";
    case Kind::InvalidConfig:
      return fmt::format("invalid OAuth configuration: {}", text_);
    case Kind::Other:
      return with_code(fmt::format("sign-in failed: {}", text_), code_);
  }
  // Reached only if kind_ holds a value outside the enum's names; each named kind returns above.
  return "sign-in failed";
}

std::optional<std::string> OAuthError::cause() const {
  if (kind_ == Kind::Network || kind_ == Kind::Io) return text_;
  return std::nullopt;
}

}  // namespace tolm::oauth
