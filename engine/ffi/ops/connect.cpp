#include "ffi/ops/connect.h"

#include <chrono>

#include "core/config/oauth_secret.h"
#include "ffi/errors.h"
#include "ffi/keychain/keychain.h"
#include "ffi/oauth/keychain_token_store.h"
#include "ffi/ops/microsoft.h"
#include "jobs/config/imap_config.h"
#include "sources/oauth/token_session.h"
#include "sources/oauth/token_session_source.h"

namespace tolm::ffi::ops {
namespace {

// The keychain's own refusal (code, text and reason) reaches the caller
// unchanged; another store's failure is a keychain failure with its text.
std::expected<SecretString, FfiError> read_secret(tolm::secrets::SecretStore& store, std::string_view reference) {
  if (auto* keychain = dynamic_cast<ffi::secrets::Secrets*>(&store))
    return ffi::secrets::os::get(keychain->access_group(), reference);
  auto secret = store.get(reference);
  if (!secret) return std::unexpected(FfiError(ErrorCode::Keychain, secret.error()));
  return std::move(*secret);
}

}  // namespace

imap::ImapTimeouts session_timeouts() { return imap::ImapTimeouts{std::chrono::seconds(300), std::chrono::seconds(7200)}; }

std::expected<imap::ImapSource, FfiError> connect(const Ctx& ctx, const index::Account& account,
                                                 std::stop_token stop) {
  return connect(ctx, account, std::make_shared<ffi::secrets::Secrets>(ctx.keychain_access_group), std::move(stop));
}

std::expected<imap::ImapSource, FfiError> connect(const Ctx& ctx, const index::Account& account,
                                                 std::shared_ptr<tolm::secrets::SecretStore> keychain,
                                                 std::stop_token stop) {
  auto secret = read_secret(*keychain, account.keyring_ref);
  if (!secret) return std::unexpected(secret.error());

  if (account.auth_kind == "oauth_own" || account.auth_kind == "oauth_byo") {
    auto record = config::OAuthSecret::from_json(*secret);
    if (!record) return std::unexpected(FfiError(ErrorCode::Keychain, "keychain entry is not in the expected format"));
    auto client = microsoft_client(ctx.endpoints, record->tenant, record->client_id);
    if (!client) return std::unexpected(client.error());
    auto store = std::make_shared<KeychainStore>(keychain, account.keyring_ref, record->client_id, record->tenant);
    auto session = std::make_shared<oauth::TokenSession>(std::move(*client), std::move(record->refresh_token), store);
    auto settings = config::imap_config(account, SecretString());
    if (!settings) return std::unexpected(FfiError::invalid(settings.error().message()));
    auto source = imap::ImapSource::connect_with(*settings, session_timeouts(),
                                                 std::make_shared<oauth::TokenSessionSource>(session), stop);
    if (!source) return std::unexpected(login_error(source.error()));
    return std::move(*source);
  }

  auto settings = config::imap_config(account, std::move(*secret));
  if (!settings) return std::unexpected(FfiError::invalid(settings.error().message()));
  auto source = imap::ImapSource::connect_with(*settings, session_timeouts(), nullptr, std::move(stop));
  if (!source) return std::unexpected(from_imap_error(source.error(), account.provider == "gmail"));
  return std::move(*source);
}

}  // namespace tolm::ffi::ops
