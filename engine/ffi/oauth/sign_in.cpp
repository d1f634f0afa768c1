// Microsoft sign-in: the pending table, its begin and its completion. No
// code, verifier, state or token is ever logged or put into an error text;
// the OAuth client's errors carry only error words and status numbers.
#include "ffi/oauth/sign_in.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "ffi/ops/microsoft.h"
#include "ffi/request_records.h"
#include "sources/mbox/text_util.h"
#include "sources/oauth/pkce.h"

namespace tolm::ffi::oauth {
namespace {

constexpr std::string_view kLogTarget = "tolm_ffi::oauth";
// Counted in bytes and tested first in callback_scheme_of: an address of 512 bytes passes, one of
// 513 is refused before it is decoded.
constexpr std::size_t kMaxRedirectBytes = 512;
constexpr std::size_t kRequestIdBytes = 16;

using std::chrono::duration_cast;
using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

// Age in whole seconds; an instant in the future (a clock that went wrong)
// counts as age zero rather than as very old.
bool expired(TimePoint created, TimePoint now) {
  if (now <= created) return false;
  // The cast drops fractions, so an age of 899.9 s counts as 899 and the sign-in is still good;
  // from 900 s on it is expired.
  return duration_cast<seconds>(now - created) >= kSignInLifetime;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// False for white space anywhere and for bytes that are not UTF-8.
bool free_of_space(std::string_view text) {
  // The loop below needs this check: valid UTF-8 guarantees a proper lead byte and all its
  // continuation bytes, so the length taken from the lead cannot run past the end of the text.
  if (!mbox::text::is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six more. A
    // no-break space, bytes C2 A0, gives 0x02, then (0x02 << 6) | 0x20 = 0xA0, which is white
    // space, so the text is refused.
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (is_unicode_space(c)) return false;
    i += length;
  }
  return true;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string trimmed(std::string_view text) { return std::string(mbox::text::trim_unicode_space(text)); }

// An absent field and one of nothing but white space count alike, so `begin` uses its default for
// both.
bool blank(const std::optional<std::string>& text) { return !text || trimmed(*text).empty(); }

}  // namespace

// A steady clock keeps the lifetime right when the system's wall clock is changed.
PendingSignIns::PendingSignIns() : clock_([] { return std::chrono::steady_clock::now(); }) {}

PendingSignIns::PendingSignIns(Clock clock) : clock_(std::move(clock)) {}

void PendingSignIns::insert(std::string request_id, Pending pending) {
  // Read before the lock is taken, so a clock handed in by a test does not run under the mutex.
  const TimePoint now = clock_();
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return expired(entry.second.created, now); });
  // Leaves at most seven entries, so the one added below makes eight at most. The map has at least
  // eight entries whenever the search runs, so min_element always finds one to erase.
  while (entries_.size() >= kMaxPendingSignIns) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.created < b.second.created;
    });
    entries_.erase(oldest);
  }
  entries_.insert_or_assign(std::move(request_id), std::move(pending));
}

// Finding and erasing happen under one lock, so when two threads ask for the same id just one gets
// the sign-in. Taking is final: if a later step fails, the user has to begin again.
std::expected<Pending, FfiError> PendingSignIns::take(std::string_view request_id) {
  const TimePoint now = clock_();
  std::optional<Pending> found;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(request_id));
    if (it != entries_.end()) {
      found = std::move(it->second);
      entries_.erase(it);
    }
  }
  // The age is judged after the entry has left the table, so an expired one is gone too. Unknown,
  // already taken and expired ids get the same error.
  if (!found || expired(found->created, now))
    return std::unexpected(FfiError(ErrorCode::NotFound, kExpiredMessage, "oauth_expired"));
  return std::move(*found);
}

std::size_t PendingSignIns::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::string> callback_scheme_of(std::string_view uri) {
  if (uri.size() > kMaxRedirectBytes || !free_of_space(uri)) return std::nullopt;
  const std::size_t separator = uri.find("://");
  // A separator at position 0 means an empty scheme; refusing it here also makes the
  // scheme.front() call below valid.
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = uri.substr(0, separator);
  if (!is_ascii_alpha(scheme.front())) return std::nullopt;
  const bool scheme_chars_ok = std::all_of(scheme.begin() + 1, scheme.end(), [](char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
  if (!scheme_chars_ok) return std::nullopt;
  if (uri.size() == separator + 3) return std::nullopt;
  return std::string(scheme);
}

// Every step that can be refused comes before the insert, so a failed begin adds nothing to the
// table and pushes out no older sign-in.
std::expected<std::string, FfiError> begin(const MicrosoftEndpoints& endpoints, PendingSignIns& sign_ins,
                                           std::string_view request_json) {
  auto request = parse_begin(request_json);
  if (!request) return std::unexpected(request.error());

  std::string username = trimmed(request->username);
  if (username.find('@') == std::string::npos)
    return std::unexpected(
        FfiError::invalid("the user is the full address (for example ana@outlook.com or ana@contoso.com)"));

  std::string client_id;
  std::string auth_kind;
  // A client id in the request wins over the built-in one. The byo flag counts only in this
  // branch; with the built-in id the kind is "oauth_own" whatever the flag says.
  if (!blank(request->client_id)) {
    client_id = trimmed(*request->client_id);
    auth_kind = request->byo ? "oauth_byo" : "oauth_own";
  } else if (auto builtin = ::tolm::oauth::builtin_client_id()) {
    client_id = std::move(*builtin);
    auth_kind = "oauth_own";
  } else {
    return std::unexpected(FfiError(ErrorCode::Unsupported, "this build of Tolm has no Microsoft app registration yet",
                                    "oauth_not_configured"));
  }

  const std::string tenant = blank(request->tenant) ? std::string("common") : trimmed(*request->tenant);

  // Used as given, without trimming: an address with a space around it is refused by
  // callback_scheme_of. The default stands in for an absent field only; an empty string has no
  // "://" and is refused.
  const std::string redirect_uri = request->redirect_uri ? *request->redirect_uri : std::string(kDefaultRedirectUri);
  auto scheme = callback_scheme_of(redirect_uri);
  if (!scheme) return std::unexpected(FfiError::invalid("redirect_uri must be scheme://path"));

  auto client = ops::microsoft_client(endpoints, tenant, client_id);
  if (!client) return std::unexpected(client.error());

  auto auth_request = ::tolm::oauth::AuthRequest::create(*client, redirect_uri, std::string_view(username));
  if (!auth_request) return std::unexpected(ops::from_oauth_error(auth_request.error()));

  auto request_id = ::tolm::oauth::pkce::random_token(kRequestIdBytes);
  if (!request_id) return std::unexpected(ops::from_oauth_error(request_id.error()));

  // Fields of the reply are copied before the request moves into the table.
  nlohmann::ordered_json reply;
  reply["request_id"] = *request_id;
  reply["url"] = auth_request->authorize_url();
  reply["redirect_uri"] = redirect_uri;
  reply["callback_scheme"] = *scheme;

  // The creation time comes from the table's own clock, the same one that insert and take measure
  // age with, so a test clock governs the whole lifetime.
  sign_ins.insert(*request_id, Pending{std::move(*client), std::move(*auth_request), std::move(username),
                                       sign_ins.now(), std::move(auth_kind)});
  log::event(log::Level::Info, kLogTarget, "microsoft sign-in begun");
  return reply.dump();
}

// Takes the sign-in by value, as `take` handed it out. It is no longer in the table, so a failed
// exchange cannot be tried again with the same request id.
std::expected<Finished, FfiError> finish(Pending pending, const SecretString& redirect) {
  auto tokens = pending.request.finish_with_redirect(pending.client, redirect.reveal());
  if (!tokens) return std::unexpected(ops::from_oauth_error(tokens.error()));
  // A token rotated before the account exists must not be written anywhere:
  // the caller saves the session's refresh token with the new account.
  auto session = ::tolm::oauth::TokenSession::from_sign_in(pending.client, std::move(*tokens),
                                                           std::make_shared<::tolm::oauth::NoStoreYet>());
  if (!session) return std::unexpected(ops::from_oauth_error(session.error()));
  // The client was passed to the session above without a move because its id and tenant are still
  // read here.
  return Finished{std::move(*session), pending.client.client_id(), pending.client.tenant(),
                  std::move(pending.auth_kind)};
}

}  // namespace tolm::ffi::oauth
