// Store identity binding and store recovery (see recovery.h).
#include "core/store/recovery.h"

#include <map>
#include <set>
#include <vector>

#include "core/store/slug.h"
#include "core/error/log.h"

namespace tolm::recovery {

namespace {

// Proves that index and store belong together, then brings the index level with the complete
// records found in the mbox files. recover calls bind_identity first, so a mismatched pair is
// refused before any mbox file is altered. It then compares the end offsets the index knows with
// the files present and hands each file to recover_file, which scans past the known end, adopts
// records and cuts the rest. One RecoveryReport is passed by reference through these steps and
// logged at the end. The first error ends the run, and no step undoes what earlier ones wrote.
constexpr std::string_view kStoreIdKey = "store_id";

// The argument's type picks the RecoveryError::from overload, so index and store errors go through
// the same call and keep their details.
template <class T>
std::unexpected<RecoveryError> failed(T error) {
  return std::unexpected(RecoveryError::from(std::move(error)));
}

std::unexpected<RecoveryError> refused(RecoveryError::Kind kind) { return std::unexpected(RecoveryError::of(kind)); }

// The folder a record found in `folder_slug`'s directory belongs to.
RecoveryResult<std::int64_t> folder_for(index::Index& index, std::int64_t account_id, const std::string& folder_slug,
                                        const store::TailRecord& record) {
  // The directory decides first: when its slug already belongs to a folder, the folder name in the
  // record is not consulted.
  auto by_slug = index.folder_by_slug(account_id, folder_slug);
  if (!by_slug) return failed(by_slug.error());
  if (*by_slug) return **by_slug;

  // With an unknown directory and no folder name in the record there is nothing to place it by, so
  // the adoption of this file stops.
  if (!record.folder) return refused(RecoveryError::Kind::Layout);
  auto by_name = index.folder_by_name(account_id, *record.folder);
  if (!by_name) return failed(by_name.error());
  std::int64_t folder_id = 0;
  if (*by_name) {
    folder_id = **by_name;
  } else {
    auto created = index.upsert_folder(account_id, *record.folder, std::nullopt, true);
    if (!created) return failed(created.error());
    folder_id = *created;
  }
  auto folder = index.folder(folder_id);
  if (!folder) return failed(folder.error());
  // A slug the folder already has is kept, even if it differs from this directory. Otherwise the
  // directory name becomes the slug, so later records from here are found by the first lookup.
  if (!folder->slug && slug::is_valid_slug(folder_slug)) {
    if (auto set = index.set_folder_slug(folder_id, folder_slug); !set) return failed(set.error());
  }
  return folder_id;
}

index::AdoptedMessage adopted_from(const store::TailRecord& record, std::int64_t folder_id) {
  index::AdoptedMessage adopted;
  adopted.folder_id = folder_id;
  adopted.uidvalidity = record.uidvalidity;
  index::NewMessage& m = adopted.message;
  m.sha256 = record.sha256;
  m.message_id = record.message_id;
  m.internal_date = record.internal_date;
  m.size = record.size;
  m.mbox_path = record.path;
  m.mbox_offset = record.offset;
  m.mbox_length = record.length;
  // IMAP UIDs start at 1, so 0 marks a record without one.
  m.uid = record.uid.value_or(0);
  m.flags = record.flags;
  m.gmail_labels = record.labels;
  return adopted;
}

// Adopts the complete records found after the known end of one file.
RecoveryResult<void> adopt(index::Index& index, const std::string& path, const std::vector<store::TailRecord>& records,
                           RecoveryReport& report) {
  auto place = slugs(path);
  if (!place) return refused(RecoveryError::Kind::Layout);
  auto account = index.account_by_slug(place->first);
  if (!account) return failed(account.error());
  // Folders may be created during adoption, accounts are not: a file under an unknown account slug
  // ends the recovery.
  if (!*account) return refused(RecoveryError::Kind::UnknownAccount);

  // Every record gets its folder before the single adopt_messages call, so a folder error leaves
  // no message of this file adopted, though folders created on the way stay.
  std::vector<index::AdoptedMessage> batch;
  batch.reserve(records.size());
  for (const auto& record : records) {
    auto folder_id = folder_for(index, **account, place->second, record);
    if (!folder_id) return std::unexpected(folder_id.error());
    batch.push_back(adopted_from(record, *folder_id));
  }
  auto counts = index.adopt_messages(batch);
  if (!counts) return failed(counts.error());
  report.adopted += counts->adopted;
  report.duplicate += counts->duplicates;
  return {};
}

// Compares three offsets. With known_end 1000, valid_end 1600 and file_length 1750, the records
// between 1000 and 1600 are adopted and the file is then cut back to 1600.
RecoveryResult<void> recover_file(index::Index& index, store::LocalStore& store, const std::string& path,
                                  std::uint64_t known_end, RecoveryReport& report) {
  report.files_checked += 1;
  auto scan = store.scan_tail(path, known_end);
  if (!scan) return failed(scan.error());

  auto remove_if_empty = [&]() -> RecoveryResult<void> {
    auto removed = store.remove_if_empty(path);
    if (!removed) return failed(removed.error());
    if (*removed) report.empty_removed += 1;
    return {};
  };
  if (scan->file_length == 0) return remove_if_empty();
  // The file ends exactly where the index says, so it has no tail and counts only as checked.
  if (scan->file_length == known_end) return {};

  report.files_with_tail += 1;
  // Adopt before cutting: the cut only ever removes bytes after the last
  // complete record, adopted or known.
  if (!scan->records.empty()) {
    // An adoption error returns before truncate_tail runs, so the file keeps its tail.
    if (auto adopted = adopt(index, path, scan->records, report); !adopted) return adopted;
  }
  if (scan->valid_end < scan->file_length) {
    auto cut = store.truncate_tail(path, scan->valid_end);
    if (!cut) return failed(cut.error());
    // A successful call may still carry no value; the counters move only when it does.
    if (*cut) {
      report.torn_cut += 1;
      report.bytes_cut += (*cut)->bytes;
    }
    // A valid end of 0 means the file held no complete record at all, so after the cut it is empty
    // and can go.
    if (scan->valid_end == 0) return remove_if_empty();
  }
  return {};
}

// Adoptions, duplicates and cuts happen only in files counted in files_with_tail, so testing that
// one counter covers them. A new identity also raises the level to Warn, though it is not among
// the logged fields.
void log_report(const RecoveryReport& report) {
  constexpr std::string_view kTarget = "tolm_core::recovery";
  if (report.files_with_tail != 0 || report.empty_removed != 0 || report.identity_created) {
    log::event(log::Level::Warn, kTarget, "store recovery",
               {{"files_checked", report.files_checked},
                {"files_with_tail", report.files_with_tail},
                {"adopted", report.adopted},
                {"duplicate", report.duplicate},
                {"torn_cut", report.torn_cut},
                {"bytes_cut", report.bytes_cut},
                {"empty_removed", report.empty_removed}});
  } else {
    log::event(log::Level::Debug, kTarget, "store recovery: clean", {{"files_checked", report.files_checked}});
  }
}

}  // namespace

// Only this overload sets index_error_, so index_error() is null for the other kinds.
RecoveryError RecoveryError::from(index::IndexError error) {
  RecoveryError e(Kind::IndexFailure);
  e.index_error_ = std::make_shared<const index::IndexError>(std::move(error));
  return e;
}

RecoveryError RecoveryError::from(store::StoreError error) {
  RecoveryError e(Kind::StoreFailure);
  e.store_error_ = std::make_shared<const store::StoreError>(std::move(error));
  return e;
}

RecoveryError RecoveryError::of(Kind kind) { return RecoveryError(kind); }

std::string RecoveryError::message() const {
  switch (kind_) {
    // An error built with of() wraps nothing, so the pointer can be null here and the fixed text
    // stands in.
    case Kind::IndexFailure: return index_error() ? index_error()->message() : "index error";
    case Kind::StoreFailure: return store_error() ? store_error()->message() : "store error";
    case Kind::Mismatch:
      return "index and store do not belong together (different store ids); automatic recovery refused";
    case Kind::Unidentified:
      return "index or store holds data but has no identity to match the other; automatic recovery refused";
    case Kind::UnknownAccount:
      return "the store holds messages of an account the index does not know; automatic recovery refused";
    case Kind::Layout: return "unexpected file layout in the store";
  }
  return "unexpected file layout in the store";
}

// Gathers both identities and whether each side holds data before writing anything. An identity is
// written only to a side that has neither identity nor data; a side with data but no identity is
// refused.
RecoveryResult<BoundIdentity> bind_identity(index::Index& index, store::LocalStore& store) {
  auto file_id = store.store_id();
  if (!file_id) return failed(file_id.error());
  auto row_id = index.meta(kStoreIdKey);
  if (!row_id) return failed(row_id.error());
  auto messages = index.total_messages();
  if (!messages) return failed(messages.error());
  auto files = store.mbox_files();
  if (!files) return failed(files.error());
  const bool store_has_files = !files->empty();
  const bool index_has_messages = *messages != 0;

  if (!*file_id && !*row_id) {
    // Data on either side is enough to refuse, since a fresh identity would tie together two sides
    // that nothing shows to match.
    if (store_has_files || index_has_messages) return refused(RecoveryError::Kind::Unidentified);
    std::string identity = new_store_id();
    // File first: if the row then fails, the next call adopts the file.
    if (auto written = store.create_store_id(identity); !written) return failed(written.error());
    if (auto written = index.set_meta(kStoreIdKey, identity); !written) return failed(written.error());
    return BoundIdentity{std::move(identity), true};
  }
  if (!*file_id) {
    // A store without mbox files takes over the index's identity even if the index has messages;
    // recover then reports a missing file for any path with a known end above 0, unless its
    // account is being deleted.
    if (store_has_files) return refused(RecoveryError::Kind::Unidentified);
    if (auto written = store.create_store_id(**row_id); !written) return failed(written.error());
    return BoundIdentity{**row_id, false};
  }
  if (!*row_id) {
    // An index without messages takes over the store's identity, and recover can then adopt the
    // records, provided the index knows their accounts.
    if (index_has_messages) return refused(RecoveryError::Kind::Unidentified);
    if (auto written = index.set_meta(kStoreIdKey, **file_id); !written) return failed(written.error());
    return BoundIdentity{**file_id, false};
  }
  if (**file_id != **row_id) return refused(RecoveryError::Kind::Mismatch);
  return BoundIdentity{**file_id, false};
}

// Splits at every slash and keeps empty parts, so a doubled slash changes the count and the path
// is rejected. "accounts/home/folders/inbox/2024/a.mbox" has six parts and gives ("home",
// "inbox"). The slugs, year and file name are not checked themselves.
std::optional<std::pair<std::string, std::string>> slugs(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = path.find('/', pos);
    parts.push_back(path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (parts.size() != 6 || parts[0] != "accounts" || parts[2] != "folders") return std::nullopt;
  return std::pair<std::string, std::string>{std::string(parts[1]), std::string(parts[3])};
}

RecoveryResult<RecoveryReport> recover(index::Index& index, store::LocalStore& store) {
  RecoveryReport report;
  auto bound = bind_identity(index, store);
  if (!bound) return std::unexpected(bound.error());
  report.identity_created = bound->created;

  auto ends = index.mbox_ends();
  if (!ends) return failed(ends.error());
  auto deleting = index.deleting_slugs();
  if (!deleting) return failed(deleting.error());
  auto files = store.mbox_files();
  if (!files) return failed(files.error());

  auto is_deleting = [&](const std::string& path) {
    auto place = slugs(path);
    // A path that does not fit the layout is not taken as deleting; it stays in the list, and
    // adopt refuses it if it has records to adopt.
    return place && deleting->contains(place->first);
  };
  std::erase_if(*files, is_deleting);
  // Files of an account being deleted may already be gone; their index rows
  // go with the deletion, so they must not count as missing here either.
  std::erase_if(*ends, [&](const auto& entry) { return is_deleting(entry.first); });

  const std::set<std::string> present(files->begin(), files->end());
  // All known paths are checked before the first recover_file call, so a missing file stops the
  // run while the mbox files are still untouched. An entry with end 0 may be absent, as no record
  // is lost with it.
  for (const auto& [path, end] : *ends) {
    if (end > 0 && !present.contains(path)) return failed(store::StoreError::missing_file(path));
  }

  for (const auto& path : *files) {
    auto found = ends->find(path);
    // A file the index has no entry for is scanned from 0, which makes its whole content a tail.
    const std::uint64_t known_end = found == ends->end() ? 0 : found->second;
    if (auto done = recover_file(index, store, path, known_end, report); !done) return std::unexpected(done.error());
  }
  log_report(report);
  return report;
}

}  // namespace tolm::recovery
