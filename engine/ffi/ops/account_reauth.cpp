/*
 * Signs an existing account in again by proving the new credential on the server before the
 * keychain or the index is changed. The stored auth_kind picks the path: microsoft_secret or
 * password_secret each log in and hand back the secret to store. The account row is read twice,
 * once to start and once more under the writer after the login, because the index is free to
 * change in between. The secret is stored first and the index settled last, so each step relies on
 * the one before it.
 */
#include "ffi/ops/account_reauth.h"

#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/config/account_settings.h"
#include "core/config/oauth_secret.h"
#include "core/error/log.h"
#include "ffi/errors.h"
#include "ffi/ops/account_secret.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/connect.h"
#include "ffi/ops/context.h"
#include "ffi/ops/microsoft_sign_in.h"
#include "ffi/request_records.h"
#include "jobs/config/imap_config.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";

// A new Microsoft sign-in for the account, proved by an XOAUTH2 login; the
// keychain record to store.
std::expected<SecretString, FfiError> microsoft_secret(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                       const index::Account& account, const AccountReauth& request) {
  // Tested before oauth, so a request carrying both is refused here; password_secret refuses oauth
  // first in the same way, and the pair fails for either kind of account.
  if (request.password)
    return std::unexpected(FfiError::invalid("this account signs in with Microsoft: pass oauth, not a password"));
  if (!request.oauth) return std::unexpected(FfiError::invalid("pass oauth {request_id, redirect}"));
  // The stored username goes along with the text for a mismatch, so that a sign-in with another
  // address does not replace this account's credential.
  auto signed_in = sign_in_microsoft(ctx, sign_ins, *request.oauth, account.username,
                                     "the address differs from the account's: sign in with the same one");
  if (!signed_in) return std::unexpected(signed_in.error());
  (void)signed_in->source.logout();
  // The result of the logout above is dropped: the login has already proved the sign-in, and a
  // failed goodbye does not change that.
  return microsoft_secret_text(signed_in->finished);
}

// The new password, proved by a login with the account's stored settings.
std::expected<SecretString, FfiError> password_secret(const index::Account& account, const AccountReauth& request) {
  if (request.oauth) return std::unexpected(FfiError::invalid("oauth is only for Microsoft accounts"));
  // A missing password and an empty one end in the same error, before any connection is tried.
  if (!request.password || request.password->empty()) return std::unexpected(FfiError::invalid("password is empty"));
  const bool gmail = account.provider == "gmail";
  // The Gmail form is normalized once, and that one text serves both the login and the return
  // value, so the secret stored is the one the server accepted.
  SecretString secret = gmail ? config::normalize_app_password(*request.password) : SecretString(request.password->reveal());
  // The settings get a SecretString of their own, which leaves `secret` intact to be returned
  // after the login.
  auto settings = config::imap_config(account, SecretString(secret.reveal()));
  if (!settings) return std::unexpected(FfiError::invalid(settings.error().message()));
  auto source = imap::ImapSource::connect_with(*settings, session_timeouts(), nullptr);
  if (!source) return std::unexpected(from_imap_error(source.error(), gmail));
  (void)source->logout();
  return secret;
}

// Clears the account-level connection errors and resumes a stopped account;
// whether it resumed.
index::Result<bool> settle(index::Index& writer, std::int64_t account_id) {
  // Each early return below leaves without a commit, so the errors stay recorded and the account
  // stays stopped unless all the steps succeed together.
  auto transaction = writer.begin_changes();
  if (!transaction) return std::unexpected(transaction.error());
  const index::ErrorTarget whole_account{account_id, std::nullopt, std::nullopt, std::nullopt};
  for (const char* kind : {"connect", "interrupted"}) {
    if (auto cleared = writer.clear_error(whole_account, kind); !cleared) return std::unexpected(cleared.error());
  }
  auto resumed = writer.resume_stopped_account(account_id);
  if (!resumed) return resumed;
  // Committed even when nothing was resumed: for an account that was not stopped, clearing the
  // errors is the whole change.
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return *resumed;
}

}  // namespace

std::expected<std::string, FfiError> account_reauth(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                    std::string_view reauth_json,
                                                    tolm::secrets::SecretStore& keychain) {
  auto request = parse_account_reauth(reauth_json);
  if (!request) return std::unexpected(request.error());
  std::optional<index::Account> found;
  {
    // The reader lives only in this block, so it is closed before the server is contacted; the row
    // is moved into `found`, which outlives it.
    auto reader = open_reader(ctx);
    if (!reader) return std::unexpected(reader.error());
    auto row = account(**reader, request->account_id);
    if (!row) return std::unexpected(row.error());
    found = std::move(*row);
  }
  if (auto live = not_deleting(*found); !live) return std::unexpected(live.error());
  if (found->provider == "mbox") return std::unexpected(offline_error());
  {
    // Only a probe: a busy index fails here, before any server is contacted.
    auto probe = open_writer(ctx);
    if (!probe) return std::unexpected(probe.error());
  }

  auto secret = config::is_oauth(found->auth_kind) ? microsoft_secret(ctx, sign_ins, *found, *request)
                                                   : password_secret(*found, *request);
  if (!secret) return std::unexpected(secret.error());

  // Opening can still fail although the probe succeeded, as the writer was released meanwhile. The
  // proved secret is then discarded and the old one stays in the keychain.
  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  // The other process may have removed the account or begun deleting its
  // backup while the server was asked: a secret written now would outlive it.
  auto current = account(**writer, found->id);
  // A row that is gone fails here. If account 7 was removed and id 7 now belongs to another
  // account, the row is found, but its keyring_ref differs and the caller gets the same "no
  // account 7".
  if (!current) return std::unexpected(current.error());
  // A removed account's id may have been given to a new one meanwhile.
  if (current->keyring_ref != found->keyring_ref)
    return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no account {}", found->id)));
  if (auto live = not_deleting(*current); !live) return std::unexpected(live.error());
  // Stored before the index is settled: if the keychain refuses, the account keeps its errors and
  // its stopped state. If settle fails instead, the new secret is already in place and signing in
  // again just replaces it.
  if (auto stored = store_secret(keychain, found->keyring_ref, *secret); !stored)
    return std::unexpected(stored.error());
  auto resumed = settle(**writer, found->id);
  if (!resumed) return std::unexpected(from_index_error(resumed.error()));
  log::event(log::Level::Info, kTarget, "account signed in again", {{"account_id", found->id}, {"resumed", *resumed}});
  return nlohmann::json{{"account_id", found->id}}.dump();
}

}  // namespace tolm::ffi::ops
