// Sign-in requests and the token endpoint. Nothing here logs or returns a
// code, verifier or token: only error words and status numbers leave it.
#include "sources/oauth/oauth_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "sources/mbox/text_util.h"
#include "sources/oauth/pkce.h"

namespace tolm::oauth {

namespace {

// Signs a user in with a browser redirect and turns the result into tokens. OAuthClient::create
// checks the configuration, and AuthRequest::create then makes the secrets of one attempt and the
// URL to open. finish_with_redirect takes the URL the browser came back with, compares its state
// with the kept one and passes the code to exchange_code. Both exchange_code and refresh build a
// form for token_request, whose answer goes through parse_token_response. Errors from the redirect
// and from the token endpoint meet in classify_error, so both ways give the same error kinds.
constexpr std::string_view kLogTarget = "tolm_sources::oauth";

// Lets a unique_ptr own the curl handle, so every early return in create frees it.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl hands out an allocated string that must go back through curl_free, so the text is copied
// first. A part the URL does not have gives nullopt.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Decides from the text alone, with no name lookup: "localhost" in any letter case, an IPv4
// address starting with 127, or exactly ::1. Another name that happens to resolve to this machine
// gives false.
bool is_loopback_host(std::string host) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "localhost") return true;
  // A URL writes an IPv6 host as "[::1]", but inet_pton takes only "::1", so the brackets go
  // first.
  if (!host.empty() && host.front() == '[') host.erase(0, 1);
  if (!host.empty() && host.back() == ']') host.pop_back();
  unsigned char v4[4];
  if (inet_pton(AF_INET, host.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, host.c_str(), v6) == 1) {
    static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(std::begin(v6), std::end(v6), std::begin(loopback));
  }
  return false;
}

// The tenant becomes a path segment in endpoint() without escaping, so characters such as '/',
// '?', '#' and '%' must not pass. Refusing a leading dot also keeps out "..", which would change
// the path.
bool valid_tenant(std::string_view tenant) {
  if (tenant.empty() || tenant.size() > 256 || tenant.front() == '.') return false;
  return std::all_of(tenant.begin(), tenant.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.'; });
}

bool valid_client_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_'; });
}

std::string trim_unicode(std::string_view text) {
  std::string valid = mbox::text::to_utf8_lossy(text);
  return std::string(mbox::text::trim_unicode_space(valid));
}

// The first AADSTS code of a description: the digits right after "AADSTS".
std::optional<std::uint32_t> aadsts_code(std::string_view description) {
  std::size_t at = description.find("AADSTS");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = description.substr(at + 6);
  // "AADSTS50011: text" gives 50011. Only the first "AADSTS" is looked at; when no digit follows
  // it, the result is nullopt.
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint32_t value = 0;
  // from_chars reports a number too large for 32 bits, such as 9999999999, as an error, so it
  // gives no code instead of a wrapped one.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, value);
  if (ec != std::errc() || end != rest.data() + digits) return std::nullopt;
  return value;
}

// A token answer read strictly: known keys must have their type; a key given
// twice makes the answer unreadable.
struct RawTokenResponse {
  std::optional<std::string> access_token, refresh_token, token_type, error, error_description;
  nlohmann::json expires_in;  // null when absent
  std::vector<std::uint32_t> error_codes;
};

// Parses without exceptions and returns nullopt for text that is not JSON, for a top level that is
// not an object, and for a known key of the wrong type. Keys it does not know are ignored unless
// they repeat.
std::optional<RawTokenResponse> read_raw(std::string_view body) {
  bool duplicate = false;
  // The parser would quietly keep one value of a repeated key, so repeats have to be caught while
  // parsing. Each open object has its own list; popping it at the object's end makes back() the
  // top-level list again when the next depth 1 key arrives.
  std::vector<std::vector<std::string>> keys_at_depth;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      keys_at_depth.emplace_back();
    } else if (event == E::object_end) {
      if (!keys_at_depth.empty()) keys_at_depth.pop_back();
    } else if (event == E::key && depth == 1 && !keys_at_depth.empty()) {
      auto& seen = keys_at_depth.back();
      std::string key = parsed.get<std::string>();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = true;
      seen.push_back(std::move(key));
    }
    // Returning false would drop the value from the document; this callback only watches.
    return true;
  };
  nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), callback, false);
  if (doc.is_discarded() || !doc.is_object() || duplicate) return std::nullopt;
  RawTokenResponse raw;
  // Returns false only for a wrong type. A missing key and an explicit null both leave `out` empty
  // and count as fine.
  auto text = [&](const char* key, std::optional<std::string>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("access_token", raw.access_token) || !text("refresh_token", raw.refresh_token) ||
      !text("token_type", raw.token_type) || !text("error", raw.error) ||
      !text("error_description", raw.error_description)) {
    return std::nullopt;
  }
  // Kept as it came, whatever its type, because lifetime_of has a fallback for odd values and a
  // strange lifetime should not cost the whole answer.
  if (auto it = doc.find("expires_in"); it != doc.end()) raw.expires_in = *it;
  if (auto it = doc.find("error_codes"); it != doc.end()) {
    // Stricter than the text keys: a null here, or one negative, fractional or too large element,
    // makes the whole answer unreadable.
    if (!it->is_array()) return std::nullopt;
    for (const auto& code : *it) {
      if (!code.is_number_unsigned() || code.get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
      raw.error_codes.push_back(static_cast<std::uint32_t>(code.get<std::uint64_t>()));
    }
  }
  return raw;
}

// Accepts a whole number or a string of digits with an optional '+': 3599, "3599" and "+3599" all
// give 3599 seconds. Null, -5, 3599.5 and "12.5" give the fallback of one hour. Large values are
// not limited here; valid_until caps them.
std::chrono::seconds lifetime_of(const nlohmann::json& value) {
  constexpr std::chrono::seconds fallback{3600};
  // Must come before the is_number_integer test, which is true for unsigned values too and would
  // read them as signed.
  if (value.is_number_unsigned()) return std::chrono::seconds(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    return v >= 0 ? std::chrono::seconds(v) : fallback;
  }
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::string_view digits(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Requiring `end` at the end of the text refuses trailing characters: "3600s" parses as 3600
    // but stops before the 's', so the fallback is used.
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) return std::chrono::seconds(v);
  }
  return fallback;
}

}  // namespace

// offline_access is what asks for a refresh token; TokenSession::from_sign_in fails when the
// answer has none.
std::vector<std::string> microsoft_imap_scopes() {
  return {"https://outlook.office.com/IMAP.AccessAsUser.All", "offline_access"};
}

std::expected<OAuthClient, OAuthError> OAuthClient::create(std::string_view authority, std::string_view tenant,
                                                           std::string_view client_id,
                                                           std::vector<std::string> scopes, HttpSettings http) {
  std::string trimmed(authority);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // The flag makes curl parse schemes it cannot transfer, so a well-formed URL with such a scheme
  // reaches the scheme check and gets its clearer message.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::unexpected(OAuthError::invalid_config("authority is not a URL"));
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  auto host = url_part(url.get(), CURLUPART_HOST);
  bool loopback = host && is_loopback_host(*host);
  if (!(scheme == "https" || (scheme == "http" && loopback))) {
    return std::unexpected(OAuthError::invalid_config("authority must use https (http only to a loopback address)"));
  }
  if (!valid_tenant(tenant)) {
    return std::unexpected(
        OAuthError::invalid_config("tenant must be common, organizations, consumers, a tenant id or a domain"));
  }
  // Trimmed before the check, so an id pasted with spaces around it passes while a space inside
  // still fails.
  std::string id = trim_unicode(client_id);
  if (!valid_client_id(id)) return std::unexpected(OAuthError::invalid_config("client id is not valid"));

  // The constructor is private and the fields are filled only after every check has passed, so
  // other methods can rely on a checked configuration.
  OAuthClient client;
  client.authority_ = std::move(trimmed);
  client.tenant_ = std::string(tenant);
  client.client_id_ = std::move(id);
  client.scopes_ = std::move(scopes);
  // Copies of the OAuthClient share this one HttpClient, which is const and therefore needs no
  // lock here.
  client.http_ = std::make_shared<const HttpClient>(http);
  return client;
}

std::string OAuthClient::scope() const {
  std::string out;
  for (const auto& s : scopes_) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// Joins the parts without escaping and relies on create for a tenant without URL syntax and an
// authority without a trailing slash.
std::string OAuthClient::endpoint(std::string_view name) const {
  return authority_ + "/" + tenant_ + "/oauth2/v2.0/" + std::string(name);
}

std::string OAuthClient::authorize_url(std::string_view redirect_uri, std::string_view code_challenge,
                                       std::string_view state, std::optional<std::string_view> login_hint) const {
  // The response mode "query" matters to finish_with_redirect, which reads the part after '?' and
  // drops any fragment. form::encode does the joining, so the values go in raw here.
  form::Pairs pairs = {
      {"client_id", client_id_},
      {"response_type", "code"},
      {"redirect_uri", std::string(redirect_uri)},
      {"response_mode", "query"},
      {"scope", scope()},
      {"state", std::string(state)},
      {"code_challenge", std::string(code_challenge)},
      {"code_challenge_method", "S256"},
  };
  if (login_hint && !login_hint->empty()) pairs.emplace_back("login_hint", std::string(*login_hint));
  return endpoint("authorize") + "?" + form::encode(pairs);
}

// Sends the form and reads the answer, wiping both raw texts afterwards. The pairs still belong to
// the caller, which wipes its own copies.
std::expected<TokenResponse, OAuthError> OAuthClient::token_request(const form::Pairs& pairs) const {
  std::string body = form::encode(pairs);
  auto answer = http_->post(endpoint("token"),
                            {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}, body);
  // Wiped before the result is looked at, so a failed request clears the encoded secrets too.
  secure_wipe(body.data(), body.size());
  if (!answer) return std::unexpected(OAuthError::network(answer.error()));
  auto parsed = parse_token_response(answer->status, answer->body);
  // Must follow parsing, which reads this buffer; the parsed tokens are separate strings and
  // survive the wipe.
  secure_wipe(answer->body.data(), answer->body.size());
  if (!parsed) {
    log::event(log::Level::Debug, kLogTarget, "token request failed",
               {{"status", answer->status}, {"error", parsed.error().message()}});
  }
  return parsed;
}

// The redirect URI must equal the one in the authorize URL, since OAuth has the server compare
// them. The verifier proves that this is the client that sent the challenge.
std::expected<TokenResponse, OAuthError> OAuthClient::exchange_code(const SecretString& code,
                                                                    std::string_view redirect_uri,
                                                                    const SecretString& verifier) const {
  form::Pairs pairs = {
      {"client_id", client_id_},
      {"grant_type", "authorization_code"},
      {"code", std::string(code.reveal())},
      {"redirect_uri", std::string(redirect_uri)},
      {"code_verifier", std::string(verifier.reveal())},
      {"scope", scope()},
  };
  auto result = token_request(pairs);
  // The pairs hold plain copies of the code and verifier, outside their SecretString. Wiping every
  // value avoids a list of secret keys to maintain.
  for (auto& [key, value] : pairs) secure_wipe(value.data(), value.size());
  return result;
}

// Only asks and returns: a new refresh token in the answer is for the caller to keep, as
// TokenSession::refresh_locked does.
std::expected<TokenResponse, OAuthError> OAuthClient::refresh(const SecretString& refresh_token) const {
  form::Pairs pairs = {
      {"client_id", client_id_},
      {"grant_type", "refresh_token"},
      {"refresh_token", std::string(refresh_token.reveal())},
      {"scope", scope()},
  };
  auto result = token_request(pairs);
  for (auto& [key, value] : pairs) secure_wipe(value.data(), value.size());
  return result;
}

std::expected<AuthRequest, OAuthError> AuthRequest::create(const OAuthClient& client, std::string_view redirect_uri,
                                                           std::optional<std::string_view> login_hint) {
  // 32 bytes encode to 43 characters, the shortest verifier PKCE allows; a smaller count would
  // break the rule. The 16 bytes of the state give 22.
  auto verifier = pkce::random_token(32);
  if (!verifier) return std::unexpected(verifier.error());
  auto state = pkce::random_token(16);
  if (!state) return std::unexpected(state.error());
  AuthRequest request;
  // Computed before the next line moves the verifier away; afterwards the source string no longer
  // holds it.
  request.challenge_ = pkce::challenge_s256(*verifier);
  request.verifier_ = SecretString(std::move(*verifier));
  request.state_ = std::move(*state);
  request.redirect_uri_ = std::string(redirect_uri);
  request.authorize_url_ = client.authorize_url(redirect_uri, request.challenge_, request.state_, login_hint);
  return request;
}

std::expected<TokenResponse, OAuthError> AuthRequest::finish_with_redirect(const OAuthClient& client,
                                                                           std::string_view redirect_url) const {
  std::string_view query = redirect_url;
  if (auto q = query.find('?'); q != std::string_view::npos) query = query.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  CallbackOutcome outcome = parse_callback(query);
  if (std::holds_alternative<CallbackNothing>(outcome)) {
    return std::unexpected(OAuthError::protocol("the redirect has no code or error"));
  }
  if (const auto* error = std::get_if<CallbackError>(&outcome)) {
    // An error counts only when it carries this request's state, so an unrelated redirect cannot
    // end the attempt with a made-up reason. A missing state is a mismatch as well.
    if (error->state && constant_time_eq(*error->state, state_)) {
      std::optional<std::string_view> description;
      if (error->description) description = *error->description;
      // A redirect has no list of error codes, so the empty list makes classify_error look for an
      // AADSTS number in the description.
      return std::unexpected(classify_error(error->error, {}, description));
    }
    return std::unexpected(OAuthError::state_mismatch());
  }
  const auto& code = std::get<CallbackCode>(outcome);
  // Checked before the exchange, so a foreign code is never sent. A query without state arrives as
  // an empty string, which cannot equal the 22 characters made by create.
  if (!constant_time_eq(code.state, state_)) return std::unexpected(OAuthError::state_mismatch());
  return client.exchange_code(code.code, redirect_uri_, verifier_);
}

// When a key is repeated, its last value wins. Values under other keys are wiped, as they may be
// sensitive and nobody reads them.
CallbackOutcome parse_callback(std::string_view query) {
  std::optional<std::string> code, state, error, description;
  for (auto& [key, value] : form::decode(query)) {
    if (key == "code") code = std::move(value);
    else if (key == "state") state = std::move(value);
    else if (key == "error") error = std::move(value);
    else if (key == "error_description") description = std::move(value);
    else secure_wipe(value.data(), value.size());
  }
  // An error wins over a code when the query has both.
  if (error) return CallbackError{std::move(*error), std::move(state), std::move(description)};
  if (code) return CallbackCode{SecretString(std::move(*code)), state.value_or("")};
  return CallbackNothing{};
}

std::optional<std::string> builtin_client_id() {
  if (const char* env = std::getenv("TOLM_MS_CLIENT_ID")) {
    std::string_view value(env);
    // Invalid UTF-8 counts as not set; it is not repaired the way trim_unicode does for a
    // configured id.
    if (mbox::text::is_valid_utf8(value)) {
      std::string trimmed(mbox::text::trim_unicode_space(value));
      if (!trimmed.empty()) return trimmed;
    }
  }
  // No registration of this product's own exists yet: nothing built in.
  return std::nullopt;
}

// The order of the checks decides which error is reported: the server's own error word first, then
// the status, then the shape of the answer. Only a 2xx answer with a non-empty access token
// succeeds.
std::expected<TokenResponse, OAuthError> parse_token_response(long status, std::string_view body) {
  auto raw = read_raw(body);
  if (raw && raw->error) {
    std::optional<std::string_view> description;
    if (raw->error_description) description = *raw->error_description;
    return std::unexpected(classify_error(*raw->error, raw->error_codes, description));
  }
  // Comes before the JSON check because an overloaded service may answer with an HTML page; a 503
  // of that kind is "unavailable", not a protocol error.
  if (status >= 500 || status == 429) return std::unexpected(OAuthError::unavailable());
  if (!raw) return std::unexpected(OAuthError::protocol("token answer is not JSON"));
  if (status < 200 || status > 299) {
    return std::unexpected(OAuthError::protocol("token request refused without an error code"));
  }
  // A missing token type is accepted, and the letter case does not matter.
  if (raw->token_type && !mbox::text::iequals_ascii(*raw->token_type, "Bearer")) {
    return std::unexpected(OAuthError::protocol("token type is not Bearer"));
  }
  if (!raw->access_token || raw->access_token->empty()) {
    return std::unexpected(OAuthError::protocol("no access token in the answer"));
  }
  TokenResponse response;
  response.access_token = SecretString(std::move(*raw->access_token));
  // An empty refresh token counts as absent, so a stored one is not replaced by nothing.
  if (raw->refresh_token && !raw->refresh_token->empty()) {
    response.refresh_token = SecretString(std::move(*raw->refresh_token));
  }
  response.lifetime = lifetime_of(raw->expires_in);
  return response;
}

// Specific codes are tried first because they say more than the error word, which is the fallback.
// For example, "invalid_client" with 7000218 gets the public client text, while with a code not
// listed here it becomes a client error with the word as its text and the code attached.
OAuthError classify_error(std::string_view error, const std::vector<std::uint32_t>& error_codes,
                          std::optional<std::string_view> description) {
  std::optional<std::uint32_t> code;
  // Only the first listed code counts, and the description is searched only when the list is
  // empty.
  if (!error_codes.empty()) code = error_codes.front();
  else if (description) code = aadsts_code(*description);

  if (code) {
    switch (*code) {
      case 50011:
        return OAuthError::client("the redirect URI is not registered for this client id", 50011);
      case 65001:
        // The same code has two meanings: with invalid_grant an earlier consent is gone and a new
        // sign-in can help, otherwise consent was not given.
        if (error == "invalid_grant") return OAuthError::reauth_required("consent withdrawn");
        return OAuthError::consent_blocked(65001);
      case 90094:
      case 90095:
      case 900941:
        return OAuthError::consent_blocked(*code);
      case 700016:
        return OAuthError::client("the client id is not known in this directory (wrong client id or tenant)", 700016);
      case 7000218:
        return OAuthError::client("the registration must be a public client (Mobile and desktop applications)",
                                  7000218);
      default:
        break;
    }
  }
  if (error == "server_error" || error == "temporarily_unavailable") return OAuthError::unavailable();
  if (error == "invalid_grant" || error == "login_required" || error == "interaction_required") {
    return OAuthError::reauth_required(std::string(error));
  }
  if (error == "access_denied") return OAuthError::access_denied();
  if (error == "consent_required") return OAuthError::consent_blocked(code);
  if (error == "invalid_scope" || error == "invalid_client" || error == "invalid_request" ||
      error == "unauthorized_client") {
    return OAuthError::client(std::string(error), code);
  }
  // The word is the server's own text, so it is made valid UTF-8 first; OAuthError::other counts
  // characters and depends on that.
  return OAuthError::other(mbox::text::to_utf8_lossy(error), code);
}

}  // namespace tolm::oauth
