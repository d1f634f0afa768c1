// Key operations behind tolm_key_create, tolm_key_status and
// tolm_key_confirm_recovery.
#include "ffi/keys/key_exports.h"

#include <chrono>

#include "core/error/log.h"
#include "core/index/index.h"
#include "core/keys/key_set.h"
#include "ffi/errors.h"
#include "ffi/keychain/keychain.h"
#include "ffi/request_records.h"

namespace tolm::ffi::keys {

namespace {

// Carries out key requests by opening the index at the context's path, running one key-set
// operation on it and turning a failure into an FfiError. Creation and confirmation open the index
// for writing, the status and recipient queries open it read-only, and only creation is handed a
// keychain. Each function returns at its first failed step, so the success events are logged only
// once the operation has gone through.
constexpr std::string_view kLogTarget = "tolm_ffi::keys";

// Passes the index mapper along, so key_error can map index failures the same way as the functions
// below do for a failed open.
FfiError from_key_error(const tolm::keys::KeyError& error) { return tolm::keys::key_error(error, &from_index_error); }

}  // namespace

std::expected<SecretString, FfiError> key_create(const Ctx& ctx) {
  auto index = index::Index::open(ctx.index_path());
  if (!index) return std::unexpected(from_index_error(index.error()));
  secrets::Secrets keychain(ctx.keychain_access_group);
  auto keys = tolm::keys::create_key_set_replacing_unconfirmed(*index, keychain, std::chrono::system_clock::now());
  if (!keys) return std::unexpected(from_key_error(keys.error()));
  log::event(log::Level::Info, kLogTarget, "encryption keys created");
  return tolm::keys::key_create_reply(*keys);
}

std::expected<std::string, FfiError> key_status(const Ctx& ctx) {
  auto index = index::Index::open_read_only(ctx.index_path());
  if (!index) return std::unexpected(from_index_error(index.error()));
  auto status = tolm::keys::status(*index);
  if (!status) return std::unexpected(from_key_error(status.error()));
  return tolm::keys::key_status_json(*status);
}

std::expected<std::string, FfiError> key_confirm_recovery(const Ctx& ctx, std::string_view confirm_json) {
  // Parsing comes first, so a malformed request is refused before the index is opened.
  auto request = parse_confirm(confirm_json);  // the typed text is a SecretString, wiped when dropped
  if (!request) return std::unexpected(request.error());
  auto index = index::Index::open(ctx.index_path());
  if (!index) return std::unexpected(from_index_error(index.error()));
  auto confirmed = tolm::keys::confirm_recovery(*index, request->recovery.reveal(), std::chrono::system_clock::now());
  if (!confirmed) return std::unexpected(from_key_error(confirmed.error()));
  log::event(log::Level::Info, kLogTarget, "recovery key confirmed");
  // The status is read back from the index after the confirmation, which gives the reply the same
  // form as key_status.
  auto status = tolm::keys::status(*index);
  if (!status) return std::unexpected(from_key_error(status.error()));
  return tolm::keys::key_status_json(*status);
}

std::expected<std::optional<std::string>, FfiError> recipients_for_new_sink(const Ctx& ctx, bool encrypt) {
  // An empty optional is a success meaning no encryption; it is returned without touching the
  // index, so an index that cannot be opened does not matter here.
  if (!encrypt) return std::optional<std::string>();
  auto index = index::Index::open_read_only(ctx.index_path());
  if (!index) return std::unexpected(from_index_error(index.error()));
  auto recipients = tolm::keys::recipients_for_new_sink(*index);
  if (!recipients) return std::unexpected(from_key_error(recipients.error()));
  return std::optional<std::string>(std::move(*recipients));
}

}  // namespace tolm::ffi::keys
