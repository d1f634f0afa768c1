/*
 * Changes an account's settings or takes it out of backup, in both cases under one index writer
 * and one transaction. An update is first checked in full and gathered into a Changes value;
 * write_changes then applies it, so a refused request never reaches the index. Removal ties the
 * index change to the keychain: the secret is deleted while the transaction is open, and the
 * commit comes last.
 */
#include "ffi/ops/account_update.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/error/log.h"
#include "ffi/errors.h"
#include "ffi/ops/account_secret.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/context.h"
#include "ffi/request_records.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";
constexpr const char* kOfflineProvider = "mbox";

// What an update will write, after checking. An empty optional leaves that setting alone. For
// sink_ids an absent list and an empty one differ: the empty list is still written, as a choice of
// no destinations.
struct Changes {
  std::optional<std::string> label;
  std::optional<schedule::Schedule> schedule;
  std::vector<FolderChoice> folders;
  std::optional<bool> enabled;
  std::optional<std::vector<std::int64_t>> sink_ids;
};

// Applies the changes that are present. Each early return skips the commit, so a failure at the
// folders, for example, also undoes a label set before it.
index::Result<void> write_changes(index::Index& writer, std::int64_t account_id, const Changes& changes) {
  auto transaction = writer.begin_changes();
  if (!transaction) return std::unexpected(transaction.error());
  if (changes.label) {
    if (auto set = writer.set_account_label(account_id, *changes.label); !set) return set;
  }
  if (changes.schedule) {
    if (auto set = writer.set_account_schedule(account_id, *changes.schedule); !set) return set;
  }
  for (const auto& choice : changes.folders) {
    if (auto set = writer.set_folder_included(choice.id, choice.included); !set) return set;
  }
  if (changes.enabled) {
    if (auto set = writer.set_account_enabled(account_id, *changes.enabled); !set) return set;
  }
  if (changes.sink_ids) {
    if (auto set = writer.set_account_sinks(account_id, *changes.sink_ids, std::chrono::system_clock::now()); !set)
      return set;
  }
  return transaction->commit();
}

}  // namespace

std::expected<void, FfiError> account_update(const Ctx& ctx, std::string_view update_json) {
  auto request = parse_account_update(update_json);
  if (!request) return std::unexpected(request.error());
  Changes changes;
  if (request->label) {
    // The label is trimmed, so "  Work " is saved as "Work". With "" as the fallback, a label of
    // blanks alone comes back empty and is refused on the next line.
    changes.label = label_or(request->label, "");
    if (changes.label->empty()) return std::unexpected(FfiError::invalid("label is empty"));
  }
  // With neither form of schedule in the request this succeeds with an empty optional, and the
  // stored schedule stays as it is.
  auto schedule = request_schedule(request->schedule, request->schedule_minutes);
  if (!schedule) return std::unexpected(schedule.error());
  changes.schedule = *schedule;

  // Checks that need only the request come before this, so a malformed one fails without taking
  // the writer. The account, folder and destination checks come after it, so they still hold when
  // the changes are written.
  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  auto found = account(**writer, request->account_id);
  if (!found) return std::unexpected(found.error());
  if (auto live = not_deleting(*found); !live) return std::unexpected(live.error());
  // `enabled` is tested for presence, not value: even a request to switch an offline account off
  // is refused. A label or destinations alone pass.
  if (found->provider == kOfflineProvider && (changes.schedule || !request->folders.empty() || request->enabled))
    return std::unexpected(offline_error());
  // Only switching on is refused for a stopped account; false or no value passes. Signing in again
  // is the way to resume it.
  if (request->enabled.value_or(false) && found->stopped_at) return std::unexpected(stopped_error());

  auto folders = (*writer)->folders(found->id);
  if (!folders) return std::unexpected(from_index_error(folders.error()));
  for (const auto& choice : request->folders) {
    // set_folder_included is given a folder id and no account, so a folder of another account has
    // to be caught here. All the choices are checked before the first one is written.
    const bool owned = std::any_of(folders->begin(), folders->end(),
                                   [&](const index::Folder& folder) { return folder.id == choice.id; });
    if (!owned)
      return std::unexpected(
          FfiError(ErrorCode::NotFound, fmt::format("no folder {} in account {}", choice.id, found->id)));
  }
  changes.folders = request->folders;
  changes.enabled = request->enabled;
  if (request->sink_ids) {
    // The list comes back without duplicates, so the count logged below can be smaller than the
    // number of ids in the request.
    auto checked = checked_sink_ids(**writer, *request->sink_ids);
    if (!checked) return std::unexpected(checked.error());
    changes.sink_ids = std::move(*checked);
  }

  if (auto written = write_changes(**writer, found->id, changes); !written)
    return std::unexpected(from_index_error(written.error()));

  // The log gets ids, counts and the on/off value, but not the label's text. `folders` is logged
  // even when it is 0, the other two only when they were given.
  std::vector<log::Field> fields{{"account_id", found->id}, {"folders", request->folders.size()}};
  if (changes.enabled) fields.emplace_back("enabled", *changes.enabled);
  if (changes.sink_ids) fields.emplace_back("destinations", changes.sink_ids->size());
  log::event(log::Level::Info, kTarget, "account updated", fields);
  return {};
}

std::expected<void, FfiError> account_remove(const Ctx& ctx, std::int64_t account_id,
                                             tolm::secrets::SecretStore& keychain) {
  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  auto found = account(**writer, account_id);
  if (!found) return std::unexpected(found.error());
  if (auto live = not_deleting(*found); !live) return std::unexpected(live.error());

  auto transaction = (*writer)->begin_changes();
  if (!transaction) return std::unexpected(from_index_error(transaction.error()));
  // Still undoable at this point: leaving before the commit, here or at the keychain step, drops
  // the change.
  auto removed = (*writer)->remove_account(account_id, std::chrono::system_clock::now());
  if (!removed) return std::unexpected(from_index_error(removed.error()));
  // The secret goes before the commit: if the keychain refuses, dropping the
  // transaction keeps the account as it was (with its item), and removing it
  // again retries. Deleted after the commit instead, a refusal would leave an
  // item that no account names any more.
  if (!found->keyring_ref.empty()) {
    if (auto gone = remove_secret(keychain, found->keyring_ref); !gone) return std::unexpected(gone.error());
  }
  // If the commit fails, the secret is already gone. Another attempt is not held up by that, since
  // remove_secret counts a missing item as removed.
  if (auto committed = transaction->commit(); !committed) return std::unexpected(from_index_error(committed.error()));
  log::event(log::Level::Info, kTarget, "account removed", {{"account_id", account_id}});
  return {};
}

}  // namespace tolm::ffi::ops
