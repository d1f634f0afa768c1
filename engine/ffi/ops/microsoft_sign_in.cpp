// Finishing a Microsoft sign-in up to a working IMAP session.
#include "ffi/ops/microsoft_sign_in.h"

#include <memory>
#include <utility>

#include "core/config/oauth_secret.h"
#include "ffi/ops/connect.h"
#include "ffi/ops/microsoft.h"
#include "sources/mbox/text_util.h"
#include "sources/oauth/token_session_source.h"

namespace tolm::ffi::ops {

std::expected<MicrosoftSignIn, FfiError> sign_in_microsoft(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                           const FinishIn& finish_in, std::string_view username,
                                                           std::string_view mismatch_message) {
  // Taken first: a sign-in is good for one attempt, whatever its outcome.
  auto pending = sign_ins.take(finish_in.request_id);
  if (!pending) return std::unexpected(pending.error());
  // The pending sign-in is already consumed, so a mismatch ends it too: a retry with the right
  // address has to begin a new sign-in. Testing before `finish` keeps a sign-in for another
  // address from being completed.
  if (!mbox::text::iequals_ascii(pending->username, username))
    return std::unexpected(FfiError::invalid(std::string(mismatch_message)));

  auto finished = oauth::finish(std::move(*pending), finish_in.redirect);
  if (!finished) return std::unexpected(finished.error());

  imap::ImapConfig settings = microsoft_imap_config(ctx.endpoints, username);
  // Built from the session while `finished` still holds it; the return below moves `finished`
  // away, so the two steps cannot be swapped.
  auto token_source = std::make_shared<::tolm::oauth::TokenSessionSource>(finished->session);
  auto source = imap::ImapSource::connect_with(settings, session_timeouts(), token_source);
  // On a failed login the finished sign-in is dropped here, so the caller gets no tokens to store
  // for an account whose mail cannot be reached.
  if (!source) return std::unexpected(login_error(source.error()));
  return MicrosoftSignIn{std::move(*finished), std::move(settings), std::move(*source)};
}

SecretString microsoft_secret_text(const oauth::Finished& finished) {
  config::OAuthSecret record{finished.session->refresh_token(), finished.client_id, finished.tenant};
  return record.to_json();
}

}  // namespace tolm::ffi::ops
