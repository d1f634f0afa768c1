#include "ffi/ops/connect.h"

#include <chrono>
#include <future>
#include <optional>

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

// A password session: the keyring is read on a thread of its own while the
// connection opens (name lookup, TCP, TLS, the greeting), and LOGIN waits
// for it. The keyring's failure is the one reported, before an unusable
// account row or a connection failure, as when it was read first; its
// secret reaches only the LOGIN command.
std::expected<imap::ImapSource, FfiError> connect_with_password(const index::Account& account,
                                                               std::shared_ptr<tolm::secrets::SecretStore> keychain,
                                                               std::stop_token stop) {
  auto settings = config::imap_config(account, SecretString());
  if (!settings) {
    if (auto secret = read_secret(*keychain, account.keyring_ref); !secret) return std::unexpected(secret.error());
    return std::unexpected(FfiError::invalid(settings.error().message()));
  }
  auto reading = std::async(std::launch::async,
                            [keychain, reference = account.keyring_ref] { return read_secret(*keychain, reference); });
  std::optional<FfiError> unreadable;
  auto take_secret = [&]() -> std::optional<SecretString> {
    auto secret = reading.get();
    if (secret) return std::move(*secret);
    unreadable = std::move(secret.error());
    return std::nullopt;
  };
  auto source = imap::ImapSource::connect_then_login(*settings, session_timeouts(), take_secret, std::move(stop));
  // A connection that ended before LOGIN: the keyring's answer still comes first.
  if (reading.valid()) (void)take_secret();
  if (unreadable) return std::unexpected(std::move(*unreadable));
  if (!source) return std::unexpected(from_imap_error(source.error(), account.provider == "gmail"));
  return std::move(*source);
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
  const bool oauth = account.auth_kind == "oauth_own" || account.auth_kind == "oauth_byo";
  if (!oauth) return connect_with_password(account, std::move(keychain), std::move(stop));
  auto secret = read_secret(*keychain, account.keyring_ref);
  if (!secret) return std::unexpected(secret.error());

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

}  // namespace tolm::ffi::ops
