// Archive verification: the store checked record by record against what the
// index says it holds, files in path order and the records of a file in id
// order, one file at a time.
#include "core/verify/verify.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/error/log.h"

namespace tolm::verify {

namespace {

// Tests an account's indexed records against the archive and turns the findings into a closed run
// and a report. In verify_offline, begin supplies the run id, check_store fills a StoreCheck,
// offline_folders maps its bad message ids back to folder UIDs, and finish closes the run whether
// or not the checks succeeded. A record that fails its check is a finding, and the walk goes on. A
// failed index query, file length lookup or directory listing ends the walk with a VerifyError.
constexpr std::string_view kLogTarget = "tolm_core::verify";

index::Time now() { return std::chrono::system_clock::now(); }

// A deep check: the whole record read and hashed; the digest and the message
// size must also be what the index recorded.
store::StoreResult<void> check_deeply(const store::LocalStore& store, const index::StoredMessage& message) {
  auto record = store.read_verified(message.mbox_path, message.mbox_offset, message.mbox_length);
  if (!record) return std::unexpected(record.error());
  // The digest is compared before the size, so a record that differs in both is reported as "hash
  // mismatch".
  if (record->sha256 != message.sha256) return std::unexpected(store::StoreError::digest_mismatch(message.mbox_offset));
  if (record->message.size() != message.size) {
    return std::unexpected(store::StoreError::corrupt(message.mbox_offset, store::corrupt_reason::kSizeMismatch));
  }
  return {};
}

// Fills the list and the id set together. The list goes into the report, while offline_folders
// looks ids up in the set; a problem added to only one of them would make the folder entries
// disagree with the store findings.
void add_problem(StoreCheck& check, const index::StoredMessage& message, std::string_view problem) {
  check.store.bad_records.push_back(
      RecordProblem{message.id, message.mbox_path, message.mbox_offset, std::string(problem)});
  check.bad_message_ids.insert(message.id);
}

// Records of one file in id order (the index hands them over by offset).
std::vector<index::StoredMessage> by_id(std::vector<index::StoredMessage> messages) {
  std::sort(messages.begin(), messages.end(),
            [](const index::StoredMessage& a, const index::StoredMessage& b) { return a.id < b.id; });
  return messages;
}

VerifyResult<void> check_file(const store::LocalStore& store, const std::string& path,
                              std::vector<index::StoredMessage> messages, bool deep, StoreCheck& check) {
  check.store.files += 1;
  // The result has two layers: an error means the lookup itself failed and ends the verification,
  // while an empty optional means the file does not exist, which is a finding.
  auto length = store.mbox_len(path);
  if (!length) return std::unexpected(VerifyError(length.error()));

  // A missing file is recorded once itself and once for each of its messages, so a lost file with
  // 3 messages adds 4 to the discrepancies.
  if (!length->has_value()) {
    check.store.missing_files.push_back(path);
    for (const auto& message : by_id(std::move(messages))) {
      check.store.records += 1;
      add_problem(check, message, "missing file");
    }
    return {};
  }

  const std::uint64_t file_length = **length;
  // Takes the furthest end of any record, so the order of the rows does not matter. Records at 0
  // (length 100) and 100 (length 50) give 150; a file of 180 bytes then has a tail of 30. This
  // must run before the loop below, which moves the messages away.
  std::uint64_t indexed_end = 0;
  for (const auto& message : messages) {
    // A sum that overflows is a corrupt row; it cannot mark a real tail.
    std::uint64_t end = 0;
    if (!__builtin_add_overflow(message.mbox_offset, message.mbox_length, &end)) indexed_end = std::max(indexed_end, end);
  }
  // A file shorter than indexed_end gets no entry here; records reaching past its end are left to
  // the checks below.
  if (indexed_end < file_length) check.store.unindexed_tails.push_back(Tail{path, file_length - indexed_end});

  for (const auto& message : by_id(std::move(messages))) {
    check.store.records += 1;
    store::StoreResult<void> checked;
    if (deep) {
      // Adds the length from the index before the read, so a record whose read fails is counted as
      // well.
      check.store.bytes_read += message.mbox_length;
      checked = check_deeply(store, message);
    } else {
      checked = store.probe({message.mbox_path, message.mbox_offset, message.mbox_length, message.sha256});
    }
    // Even an I/O error on a single record becomes a finding here, so the remaining records are
    // still checked.
    if (!checked) add_problem(check, message, problem_word(checked.error()));
  }
  return {};
}

}  // namespace

// Corrupt is the one kind split by reason; a reason without its own word, like a kind not listed,
// falls back to "not a record".
std::string_view problem_word(const store::StoreError& error) {
  using Kind = store::StoreError::Kind;
  switch (error.kind) {
    case Kind::Io:
      return "unreadable";
    case Kind::Corrupt:
      if (error.reason == store::corrupt_reason::kSizeMismatch) return "size mismatch";
      if (error.reason == store::corrupt_reason::kPastEnd) return "truncated";
      return "not a record";
    case Kind::DigestMismatch:
      return "hash mismatch";
    case Kind::MissingFile:
      return "missing file";
    default:
      return "not a record";
  }
}

// The old runs must be closed before start_run; in the other order the new run would itself be
// open and be closed as failed.
VerifyResult<std::int64_t> begin(index::Index& index, std::int64_t account_id) {
  // Only one job runs at a time, so a run still open now was left by a
  // process that died.
  auto closed = index.close_running_runs("failed", now());
  if (!closed) return std::unexpected(VerifyError(closed.error()));
  if (*closed > 0) {
    log::event(log::Level::Warn, kLogTarget, "closed runs abandoned by a dead process", {{"closed", *closed}});
  }
  auto run = index.start_run(account_id, index::RunKind::Verify, now());
  if (!run) return std::unexpected(VerifyError(run.error()));
  return *run;
}

VerifyResult<StoreCheck> check_store(const index::Index& index, const store::LocalStore& store,
                                     std::int64_t account_id, bool deep) {
  auto files = index.stored_by_file(account_id);
  if (!files) return std::unexpected(VerifyError(files.error()));

  StoreCheck check;
  check.store.deep = deep;
  // Only the message vectors are moved out. The paths stay in the map as keys, and the search for
  // unindexed files below still needs them.
  for (auto& [path, messages] : *files) {
    if (auto checked = check_file(store, path, std::move(messages), deep, check); !checked) {
      return std::unexpected(checked.error());
    }
  }

  auto account = index.account(account_id);
  if (!account) return std::unexpected(VerifyError(account.error()));
  // Without a slug there is no prefix to tell the account's files from the others in the store, so
  // the search for unindexed files is skipped.
  if (account->slug) {
    auto on_disk = store.mbox_files();
    if (!on_disk) return std::unexpected(VerifyError(on_disk.error()));
    const std::string prefix = index::account_store_prefix(*account->slug);
    for (const auto& path : *on_disk) {
      if (path.starts_with(prefix) && !files->contains(path)) check.store.unindexed_files.push_back(path);
    }
  }
  return check;
}

VerifyResult<std::vector<FolderVerify>> offline_folders(const index::Index& index, std::int64_t account_id,
                                                        const std::set<std::int64_t>& bad_message_ids) {
  auto folders = index.folders(account_id);
  if (!folders) return std::unexpected(VerifyError(folders.error()));
  std::vector<FolderVerify> out;
  for (const auto& folder : *folders) {
    // A folder without a UIDVALIDITY gets no entry at all, since live locations are looked up by
    // that value.
    if (!folder.uidvalidity) continue;
    auto live = index.live_locations(folder.id, *folder.uidvalidity);
    if (!live) return std::unexpected(VerifyError(live.error()));
    FolderVerify entry;
    entry.folder_id = folder.id;
    entry.name = folder.remote_name;
    entry.special_use = folder.special_use;
    entry.index = live->size();
    for (const auto& [uid, message_id] : *live) {
      // Matching is by message id, so a bad message with live locations in two folders is listed
      // in both, under each folder's own UID.
      if (bad_message_ids.contains(message_id)) entry.bad_records.push_back(uid);
    }
    // Cannot go below zero, because each live location adds at most one bad UID: 10 live with 2
    // bad gives 8.
    entry.stored = entry.index - entry.bad_records.size();
    out.push_back(std::move(entry));
  }
  return out;
}

VerifyResult<VerifyReport> verify_offline(index::Index& index, const store::LocalStore& store,
                                          std::int64_t account_id, bool deep) {
  const auto started = std::chrono::steady_clock::now();
  // If begin fails there is no run to close, so this is the one error returned without going
  // through finish.
  auto run = begin(index, account_id);
  if (!run) return std::unexpected(run.error());

  // The lambda gathers the early returns into one outcome, so a failed check still reaches finish
  // and the run does not stay open. The bad ids are used before the store findings are moved out.
  auto findings = [&]() -> VerifyResult<Findings> {
    auto checked = check_store(index, store, account_id, deep);
    if (!checked) return std::unexpected(checked.error());
    auto folders = offline_folders(index, account_id, checked->bad_message_ids);
    if (!folders) return std::unexpected(folders.error());
    return Findings{std::move(*folders), std::move(checked->store), false};
  }();
  return finish(index, *run, account_id, std::move(findings), deep, started);
}

std::uint64_t count_discrepancies(const std::vector<FolderVerify>& folders, const StoreVerify& store) {
  std::uint64_t count = 0;
  for (const auto& folder : folders) {
    // UIDs in new_on_server are not counted, so new mail alone leaves the run "ok". Two missing
    // UIDs and an error in one folder, plus one bad record in the store, make 4.
    count += folder.missing_from_index.size() + folder.gone_from_server.size();
    if (folder.error) count += 1;
    if (folder.uidvalidity_changed) count += 1;
  }
  // A folder's bad UIDs are the store's bad records seen from the folder:
  // counted once, here.
  count += store.missing_files.size() + store.bad_records.size() + store.unindexed_tails.size() +
           store.unindexed_files.size();
  return count;
}

VerifyResult<VerifyReport> finish(index::Index& index, std::int64_t run_id, std::int64_t account_id,
                                  VerifyResult<Findings> outcome, bool deep,
                                  std::chrono::steady_clock::time_point started) {
  // On failure the run is closed with empty counters, and no report is built or logged.
  if (!outcome) {
    // The check's own error is what the caller needs; a failure to close
    // the run on top of it changes nothing for them.
    (void)index.finish_run(run_id, index::RunStatus::Failed, index::RunCounters{}, now());
    return std::unexpected(outcome.error());
  }

  VerifyReport report;
  report.run_id = run_id;
  report.account_id = account_id;
  report.folders = std::move(outcome->folders);
  report.store = std::move(outcome->store);
  report.aborted = outcome->aborted;
  report.discrepancies = count_discrepancies(report.folders, report.store);
  // An aborted run is not consistent even with 0 discrepancies, because folders it did not reach
  // may differ.
  report.consistent = report.discrepancies == 0 && !report.aborted;

  // Aborted is tested first, so an aborted run that also found 5 discrepancies is stored as
  // failed, not partial.
  const index::RunStatus status = report.aborted              ? index::RunStatus::Failed
                                  : report.discrepancies > 0 ? index::RunStatus::Partial
                                                             : index::RunStatus::Ok;
  // If the run cannot be closed, the finished report is dropped and the index error returned in
  // its place.
  if (auto closed = index.finish_run(run_id, status, index::RunCounters{}, now()); !closed) {
    return std::unexpected(VerifyError(closed.error()));
  }

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log::event(log::Level::Info, kLogTarget, "verify finished",
             {{"run_id", run_id},
              {"account_id", account_id},
              {"folders", report.folders.size()},
              {"records", report.store.records},
              {"deep", deep},
              {"discrepancies", report.discrepancies},
              {"aborted", report.aborted},
              {"ms", static_cast<std::int64_t>(elapsed.count())}});
  return report;
}

}  // namespace tolm::verify
