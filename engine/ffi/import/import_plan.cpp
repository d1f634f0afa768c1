// Every refusal comes before the first write; the only writes (a new offline
// account and its routing) happen together or not at all.
#include "ffi/import/import_plan.h"

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/text/controls.h"
#include "ffi/errors.h"
#include "ffi/import/discovery.h"
#include "ffi/ops/checks.h"
#include "ffi/request_records.h"
#include "jobs/importer/importer.h"
#include "sources/mbox/text_util.h"

namespace tolm::ffi::import {

namespace {

// Covers both mistakes: existing_account returns it when both fields are given, new_account when
// neither is.
constexpr const char* kExactlyOne = "pass account_id or account_name, exactly one";

// Auto, and a value outside the enum, leave the switch and reach the last return. With no default
// label, compilers can warn when an enumerator is added but not handled.
importer::Format format_of(FormatIn format) {
  switch (format) {
    case FormatIn::Takeout: return importer::Format::Takeout;
    case FormatIn::Plain: return importer::Format::Plain;
    case FormatIn::Auto: break;
  }
  return importer::Format::Auto;
}

// Precondition: request.account_id is set, as it is dereferenced without a test. Only reads the
// index.
std::expected<std::int64_t, FfiError> existing_account(const index::Index& writer, const ImportIn& request) {
  if (request.account_name) return std::unexpected(FfiError::invalid(kExactlyOne));
  // Tests for presence, not content: even an empty sink_ids list is refused for an existing
  // account.
  if (request.sink_ids)
    return std::unexpected(FfiError::invalid(
        "sink_ids is for a new offline account (account_name); change an existing one with tolm_account_update"));
  auto found = ops::account(writer, *request.account_id);
  if (!found) return std::unexpected(found.error());
  if (found->provider != importer::kOfflineProvider)
    return std::unexpected(FfiError::invalid(fmt::format(
        "account {} has a mail server: mbox files are imported into an offline account (pass account_name to create one)",
        found->id)));
  if (found->delete_started_at)
    return std::unexpected(FfiError(ErrorCode::InvalidArgument, "the saved backup of this account is being deleted",
                                    "account_deleting"));
  return found->id;
}

// Runs when the request has no account_id. The name and the destinations are checked before the
// transaction begins, so a bad request writes nothing.
std::expected<std::int64_t, FfiError> new_account(index::Index& writer, const ImportIn& request, index::Time now) {
  if (!request.account_name) return std::unexpected(FfiError::invalid(kExactlyOne));
  auto name = usable_account_name(*request.account_name);
  if (!name) return std::unexpected(FfiError::invalid("account_name is empty or not a usable name"));
  // A missing sink_ids is refused while an empty one is accepted, so keeping the backup only on
  // this computer has to be said outright.
  if (!request.sink_ids)
    return std::unexpected(FfiError::invalid(
        "this creates an offline account: pass sink_ids, the destinations it backs up to (empty: only on this "
        "computer)"));
  auto sinks = ops::checked_sink_ids(writer, *request.sink_ids);
  if (!sinks) return std::unexpected(sinks.error());

  // One transaction: a routing failure (or a crash) must not leave behind an
  // account the user never got, as a retry would then make a second one.
  // Undoing it with a later delete could itself fail (or never run); an
  // unfinished transaction never reaches the file.
  auto changes = writer.begin_changes();
  // `changes` has to live until the commit: both error returns before it drop the transaction
  // unfinished, and the new account goes with it.
  if (!changes) return std::unexpected(from_index_error(changes.error()));
  auto added = importer::create_offline_account(writer, *name, now);
  if (!added) return std::unexpected(from_index_error(added.error()));
  const std::int64_t account_id = *added;
  if (auto routed = writer.set_account_sinks(account_id, *sinks, now); !routed)
    return std::unexpected(from_index_error(routed.error()));
  if (auto committed = changes->commit(); !committed) return std::unexpected(from_index_error(committed.error()));
  // Logged after the commit, so the log names only accounts that exist.
  log::event(log::Level::Info, "tolm_ffi::import", "offline account created",
             {{"account_id", account_id}, {"destinations", static_cast<std::uint64_t>(sinks->size())}});
  return account_id;
}

}  // namespace

// "  Old mail  " gives "Old mail"; a name of spaces only trims to nothing and gives nullopt.
// Control characters are looked for after trimming, so what counts is the name that would be
// stored. The result is a copy, independent of the caller's text.
std::optional<std::string> usable_account_name(std::string_view name) {
  if (!mbox::text::is_valid_utf8(name)) return std::nullopt;
  const std::string_view trimmed = mbox::text::trim_unicode_space(name);
  if (trimmed.empty() || text::has_control_character(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

// Parses the request, checks the paths, finds the files and settles the account, in that order.
// The account must stay last: new_account commits, and no step after it can fail, so a refused
// request leaves no new account behind.
std::expected<ImportJob, FfiError> plan_import(index::Index& writer, std::string_view import_json, index::Time now) {
  auto request = parse_import(import_json);
  if (!request) return std::unexpected(request.error());
  // Bad paths are reported before anything about the account.
  auto paths = paths_of(request->paths);
  if (!paths) return std::unexpected(paths.error());
  auto files = files_of(*paths);
  if (!files) return std::unexpected(files.error());

  // The presence of account_id alone picks the branch; each branch then checks account_name for
  // itself.
  auto account_id = request->account_id ? existing_account(writer, *request) : new_account(writer, *request, now);
  if (!account_id) return std::unexpected(account_id.error());

  ImportJob job;
  job.account_id = *account_id;
  job.files = std::move(*files);
  job.format = format_of(request->format);
  // Uploading is the default; only an explicit false turns it off.
  job.upload = request->upload.value_or(true);
  // True exactly when new_account ran above.
  job.created = !request->account_id.has_value();
  return job;
}

// Translates a failure of the import job itself into the error the caller sees.
FfiError import_error(const importer::ImportError& error) {
  using Kind = importer::ImportError::Kind;
  switch (error.kind()) {
    // Only this kind reads index_error(), which is dereferenced without a test.
    case Kind::Index: return from_index_error(*error.index_error());
    case Kind::Store:
    case Kind::Recovery:
      return FfiError(ErrorCode::Storage,
                      "local storage failure (index or store); nothing was lost, run it again: " + error.message());
    case Kind::NotOffline:
      return FfiError::invalid("not an offline account: mbox files are imported into an offline account");
    // Same code and reason as existing_account gives, so a caller can treat a deletion found at
    // either point alike.
    case Kind::Deleting:
      return FfiError(ErrorCode::InvalidArgument, "the account's saved backup is being deleted", "account_deleting");
    case Kind::NothingToImport: return FfiError::invalid("nothing to import");
  }
  // Reached only by a kind the switch does not name.
  return FfiError(ErrorCode::Internal, error.message());
}

}  // namespace tolm::ffi::import
