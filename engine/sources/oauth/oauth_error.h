// The one error type of every Microsoft sign-in and token operation. Each
// variant has a fixed English display text; none ever carries a token, a
// code or a verifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolm::oauth {

class OAuthError {
 public:
  enum class Kind {
    ReauthRequired,
    ConsentBlocked,
    AccessDenied,
    Client,
    Unavailable,
    Network,
    Protocol,
    StateMismatch,
    Timeout,
    Io,
    Random,
    InvalidConfig,
    Other,
  };

  static OAuthError reauth_required(std::string reason) { return {Kind::ReauthRequired, std::move(reason)}; }
  static OAuthError consent_blocked(std::optional<std::uint32_t> code) { return {Kind::ConsentBlocked, {}, code}; }
  static OAuthError access_denied() { return {Kind::AccessDenied}; }
  static OAuthError client(std::string reason, std::optional<std::uint32_t> code) {
    return {Kind::Client, std::move(reason), code};
  }
  static OAuthError unavailable() { return {Kind::Unavailable}; }
  // `cause`: the HTTP client's error text, without the request URL.
  static OAuthError network(std::string cause) { return {Kind::Network, std::move(cause)}; }
  static OAuthError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
  static OAuthError state_mismatch() { return {Kind::StateMismatch}; }
  static OAuthError timeout() { return {Kind::Timeout}; }
  static OAuthError io(std::string error) { return {Kind::Io, std::move(error)}; }
  static OAuthError random() { return {Kind::Random}; }
  static OAuthError invalid_config(std::string text) { return {Kind::InvalidConfig, std::move(text)}; }
  static OAuthError other(std::string error, std::optional<std::uint32_t> code);

  Kind kind() const { return kind_; }
  // The reason, text or error word of the variants that carry one; for
  // Network and Io the wrapped error's text (the cause).
  const std::string& text() const { return text_; }
  std::optional<std::uint32_t> code() const { return code_; }

  std::string message() const;
  // The underlying error for Network and Io; none for the others.
  std::optional<std::string> cause() const;

  friend bool operator==(const OAuthError&, const OAuthError&) = default;

 private:
  OAuthError(Kind kind, std::string text = {}, std::optional<std::uint32_t> code = std::nullopt)
      : kind_(kind), text_(std::move(text)), code_(code) {}

  Kind kind_;
  std::string text_;
  std::optional<std::uint32_t> code_;
};

}  // namespace tolm::oauth
