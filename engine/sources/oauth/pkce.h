// Random tokens and the PKCE S256 challenge of the sign-in requests.
//
// Pure apart from the system's random source; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "sources/oauth/oauth_error.h"

namespace tolm::oauth::pkce {

// `bytes` random bytes from the system's secure source, base64url without padding.
std::expected<std::string, OAuthError> random_token(std::size_t bytes);

// base64url (no padding) of the SHA-256 of the verifier: 43 characters.
std::string challenge_s256(std::string_view verifier);

std::string base64url(std::string_view bytes);

}  // namespace tolm::oauth::pkce

namespace tolm::oauth {

// Compares without leaving early, so timing does not tell how much matched.
bool constant_time_eq(std::string_view a, std::string_view b);

}  // namespace tolm::oauth
