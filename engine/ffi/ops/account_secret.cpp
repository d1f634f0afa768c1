/*
 * Routes each write or removal by the store's run-time type: the engine's own keychain goes to the
 * operating system functions, another store through its virtual methods.
 */
#include "ffi/ops/account_secret.h"

#include "ffi/keychain/keychain.h"

namespace tolm::ffi::ops {

std::shared_ptr<tolm::secrets::SecretStore> context_keychain(const Ctx& ctx) {
  return std::make_shared<ffi::secrets::Secrets>(ctx.keychain_access_group);
}

std::expected<void, FfiError> store_secret(tolm::secrets::SecretStore& keychain, std::string_view reference,
                                           const SecretString& secret) {
  // For another kind of store the cast yields null and the generic path below runs. The direct
  // call returns its FfiError as it is, whereas the generic path has only an error text and wraps
  // it as ErrorCode::Keychain.
  if (auto* os_keychain = dynamic_cast<ffi::secrets::Secrets*>(&keychain))
    return ffi::secrets::os::set(os_keychain->access_group(), reference, secret);
  auto stored = keychain.set(reference, secret);
  if (!stored) return std::unexpected(FfiError(ErrorCode::Keychain, stored.error()));
  return {};
}

std::expected<void, FfiError> remove_secret(tolm::secrets::SecretStore& keychain, std::string_view reference) {
  if (auto* os_keychain = dynamic_cast<ffi::secrets::Secrets*>(&keychain))
    return ffi::secrets::os::remove(os_keychain->access_group(), reference);
  auto removed = keychain.remove(reference);
  if (!removed) return std::unexpected(FfiError(ErrorCode::Keychain, removed.error()));
  return {};
}

}  // namespace tolm::ffi::ops
