// The handle of one open index database (`store/index.sqlite`): every index
// operation is a method of it. `Index::open` makes the single writer (holding
// `tolm.lock`, migrating the schema); `Index::open_read_only` makes readers,
// which take no lock and never migrate.
//
// Threads: a handle owns one SQLite connection opened without the library's
// mutex, so it is used by one thread at a time and never shared; code that
// needs the index on another thread opens its own handle there. The
// connection is closed before the writer lock is released.
//
// Conventions of every method: time stamps are passed in by the caller and
// written as RFC 3339 UTC with whole seconds and "Z"; a change of several
// rows runs in one transaction ("BEGIN DEFERRED" … "COMMIT", rolled back on
// any failure, the first error returned); an update by id that changes no
// row fails with NotFound naming the object; other lookups that find nothing
// return an empty optional.
#pragma once

#include "core/index/account.h"
#include "core/index/backfill.h"
#include "core/index/checkpointer.h"
#include "core/index/crypto_key.h"
#include "core/index/database.h"
#include "core/index/index_error.h"
#include "core/index/message.h"
#include "core/index/restore_candidate.h"
#include "core/index/routing.h"
#include "core/index/run.h"
#include "core/index/schema.h"
#include "core/index/sink_row.h"
#include "core/index/timestamp.h"
#include "core/index/writer_lock.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm::index {

template <class T>
using Result = std::expected<T, IndexError>;

// What deleting an account's mail removed, counted before the deletion.
struct AccountDataRemoval {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const AccountDataRemoval&, const AccountDataRemoval&) = default;
};

// "sink_caps:<id>": the schema_meta key of a destination's probed capabilities.
std::string sink_caps_key(std::int64_t sink_id);
// "accounts/<slug>/": where every file of an account lies in the store.
std::string account_store_prefix(std::string_view slug);

// Several index changes that must land together (see Index::begin_changes).
// Dropped without `commit`, every change made since it began is undone.
// Used on the thread of the index that made it, and dropped before it.
class IndexChanges {
 public:
  explicit IndexChanges(std::unique_ptr<sql::Transaction> transaction) : transaction_(std::move(transaction)) {}
  IndexChanges(IndexChanges&&) noexcept = default;
  IndexChanges& operator=(IndexChanges&&) noexcept = default;
  ~IndexChanges();

  Result<void> commit();

 private:
  std::unique_ptr<sql::Transaction> transaction_;
};

class Index {
 public:
  // Takes the writer lock in the database's directory (which must exist),
  // makes the database files owner-only, opens (creating) the database,
  // configures it, switches to WAL with synchronous FULL and migrates it to
  // kSchemaVersion. `on_migrated` hears each committed migration step.
  // A database file that is not there while the archive beside it holds
  // mbox files (an index deleted or lost) is refused as Missing before
  // anything is written, unless `creation` says to make a new one anyway.
  enum class Creation { refuse_over_archive, allow_over_archive };
  static Result<Index> open(const std::filesystem::path& path, const MigrationListener& on_migrated = {},
                            Creation creation = Creation::refuse_over_archive);

  // Opens an existing database read-only, without the lock; refuses a schema
  // newer than this build and otherwise reads it as it is. A missing file
  // beside an archive that holds mbox files is refused as Missing.
  static Result<Index> open_read_only(const std::filesystem::path& path);

  // The database file at `path` is not there while the archive beside it
  // (the same directory) holds mbox files.
  static bool missing_beside_archive(const std::filesystem::path& path);

  // Marks the database at `path` as damaged (a file beside it,
  // "index.damaged"): from then on `open` refuses it as damaged, so nothing
  // writes into a file whose damage could spread. Readers still open it.
  static Result<void> mark_damaged(const std::filesystem::path& path);
  // SQLite's own check of the file's structure (PRAGMA quick_check): the
  // problems it found, at most `limit`; none when the file is sound.
  Result<std::vector<std::string>> quick_check(int limit = 10) const;

  Index(Index&&) noexcept = default;
  Index& operator=(Index&& other) noexcept;
  ~Index();

  const std::filesystem::path& path() const noexcept { return path_; }
  bool is_writer() const noexcept { return lock_ != nullptr; }
  // A writer about to fall quiet (a folder's new mail is in): the WAL's
  // checkpoint thread, when running, copies what the last commits left
  // instead of leaving it to a later writer (the close leaves the WAL as it
  // is).
  void checkpoint_in_background();
  // The end of a run that committed batches: merges the full-text segments
  // the run's commits left on a level (a bounded amount of work), so that
  // searches read few of them. Nothing a search finds changes.
  Result<void> merge_full_text();

  // schema_meta: an absent key and a NULL value both read as nothing.
  Result<std::optional<std::string>> meta(std::string_view key) const;
  Result<void> set_meta(std::string_view key, std::string_view value);

  // Opens one transaction around the calls that follow, until the returned
  // guard commits or is dropped; the methods' own transactions nest in it.
  Result<IndexChanges> begin_changes();

  // --- Accounts and folders -------------------------------------------------

  // Checks the schedule (Schedule error, nothing written), then inserts the
  // account enabled, with security "tls" and no slug.
  Result<std::int64_t> add_account(const NewAccount& account, Time now);
  Result<Account> account(std::int64_t id) const;  // NotFound "account"
  Result<std::vector<Account>> accounts() const;   // by id, stopped and deleting ones included
  Result<std::optional<std::int64_t>> account_by_slug(std::string_view slug) const;

  // Registers a server folder; a known one keeps its id, inclusion, slug and
  // UID bookkeeping and only takes the new special-use word (also none) and
  // the delimiter when one is given ("" for a server that names none).
  Result<std::int64_t> upsert_folder(std::int64_t account_id, std::string_view remote_name,
                                     const std::optional<std::string>& special_use, bool included,
                                     const std::optional<std::string>& delimiter = std::nullopt);
  Result<Folder> folder(std::int64_t id) const;  // NotFound "folder"
  Result<std::vector<Folder>> folders(std::int64_t account_id) const;
  Result<std::optional<std::int64_t>> folder_by_name(std::int64_t account_id, std::string_view remote_name) const;
  Result<std::optional<std::int64_t>> folder_by_slug(std::int64_t account_id, std::string_view slug) const;

  // Folder setters; NotFound "folder" when no row changes.
  Result<void> set_folder_slug(std::int64_t folder_id, std::string_view slug);
  Result<void> set_folder_included(std::int64_t folder_id, bool included);
  // New UIDVALIDITY: last_uid 0 and no HIGHESTMODSEQ, so the next backup
  // starts over; old locations are left for the caller to retire.
  Result<void> reset_folder_uidvalidity(std::int64_t folder_id, std::uint32_t uidvalidity);

  // Account setters; NotFound "account" when no row changes.
  Result<void> set_account_label(std::int64_t account_id, std::string_view label);
  // The account's archive folder name; assigned once by the first backup.
  Result<void> set_account_slug(std::int64_t account_id, std::string_view slug);
  Result<void> set_account_enabled(std::int64_t account_id, bool enabled);
  // The prefix of the server's personal namespace as a backup read it.
  Result<void> set_account_personal_prefix(std::int64_t account_id, std::string_view prefix);
  // Keeps the last interval's minutes while another kind is chosen.
  Result<void> set_account_schedule(std::int64_t account_id, const schedule::Schedule& schedule);
  Result<void> set_account_security(std::int64_t account_id, std::string_view security);

  // Stops scheduled backups, keeping every row; the first stop time stays.
  Result<void> stop_account(std::int64_t account_id, Time now);
  // An account with stored messages is only stopped; one without is
  // deleted with all its rows and account-scoped schema_meta keys.
  Result<AccountRemoval> remove_account(std::int64_t account_id, Time now);
  // Deletes a destination with its uploads, routes and index-copy state;
  // its upload history (run_sinks) stays. NotFound "sink", nothing changed.
  Result<void> remove_sink(std::int64_t sink_id);

  Result<std::optional<StoredMessage>> stored_message(std::int64_t message_id) const;
  Result<std::optional<LastRun>> last_run(std::int64_t account_id, RunKind kind) const;
  // Slugs of the accounts whose deletion has begun.
  Result<std::set<std::string>> deleting_slugs() const;

  // --- Runs, errors, progress --------------------------------------------

  Result<std::int64_t> start_run(std::int64_t account_id, RunKind kind, Time now);
  // Stores the outcome and totals and drops the run's progress row; an
  // unknown run changes nothing.
  Result<void> finish_run(std::int64_t run_id, RunStatus status, const RunCounters& counters, Time now);
  // Closes every open run, every pending or uploading destination upload and
  // every progress row of the index; returns the number of runs closed.
  Result<std::uint64_t> close_running_runs(std::string_view status, Time now);
  Result<std::uint64_t> close_stopped_runs(Time now) { return close_running_runs("stopped", now); }
  Result<std::uint64_t> close_abandoned_runs(Time now) { return close_running_runs("failed", now); }

  // Counts one more failure of the target and kind; the fifth quarantines it.
  // `quarantine_now`: a failure that no later attempt can mend (a message
  // too large to take) quarantines the target at once.
  Result<ErrorState> record_error(std::optional<std::int64_t> run_id, const ErrorTarget& target, std::string_view kind,
                                  std::string_view detail, Time now, bool quarantine_now = false);
  Result<void> clear_error(const ErrorTarget& target, std::string_view kind);
  Result<std::optional<ErrorState>> error_state(const ErrorTarget& target, std::string_view kind) const;
  // What the target's open error of this kind last said; nothing without one.
  Result<std::optional<std::string>> error_detail(const ErrorTarget& target, std::string_view kind) const;
  // UIDs to retry: failed with this kind and not quarantined.
  Result<std::set<std::uint32_t>> errored_uids(std::int64_t folder_id, std::uint32_t uidvalidity,
                                               std::string_view kind) const;
  // UIDs to skip: quarantined, any kind.
  Result<std::set<std::uint32_t>> quarantined_uids(std::int64_t folder_id, std::uint32_t uidvalidity) const;

  Result<void> set_progress(std::int64_t account_id, std::int64_t run_id, std::string_view phase, std::uint64_t done,
                            std::optional<std::uint64_t> total, Time now);

  // --- Messages and locations -------------------------------------------

  // Records a batch whose records are already appended to the archive and
  // synced, in one transaction: new rows (with full-text rows), duplicates
  // by (account, SHA-256), a location per message, the folder's bookkeeping.
  Result<CommitCounts> commit_batch(const Batch& batch);
  // Records archive records the index lacks (store recovery).
  Result<AdoptCounts> adopt_messages(const std::vector<AdoptedMessage>& records);
  Result<std::optional<std::int64_t>> message_by_sha(std::int64_t account_id, const Sha256& digest) const;
  Result<std::uint64_t> message_count(std::int64_t account_id) const;
  Result<std::uint64_t> total_messages() const;
  Result<std::vector<StoredMessage>> stored_messages(std::int64_t account_id) const;  // by id
  // stored_messages grouped by archive file, each file in offset order.
  Result<std::map<std::string, std::vector<StoredMessage>>> stored_by_file(std::int64_t account_id) const;
  // Highest UID ever recorded in the folder, any UIDVALIDITY, gone or not; 0 when none.
  Result<std::uint32_t> max_location_uid(std::int64_t folder_id) const;
  Result<std::set<std::uint32_t>> live_uids(std::int64_t folder_id, std::uint32_t uidvalidity) const;
  // (UID, message id) of the live locations, by UID.
  Result<std::vector<std::pair<std::uint32_t, std::int64_t>>> live_locations(std::int64_t folder_id,
                                                                              std::uint32_t uidvalidity) const;
  Result<std::vector<Location>> locations(std::int64_t message_id) const;
  // Per archive file, where its last indexed record ends (all accounts).
  Result<std::map<std::string, std::uint64_t>> mbox_ends() const;

  // --- Server changes ---------------------------------------------------

  Result<std::uint64_t> update_flags(std::int64_t folder_id, std::uint32_t uidvalidity,
                                     const std::vector<FlagChange>& changes);
  Result<std::uint64_t> update_labels(std::int64_t folder_id, std::uint32_t uidvalidity,
                                      const std::vector<LabelChange>& changes);
  // Marks the UIDs gone and returns how many messages thereby lost their
  // last live location (and are now marked deleted on the server).
  Result<std::uint64_t> mark_vanished(std::int64_t folder_id, std::uint32_t uidvalidity,
                                      const std::set<std::uint32_t>& uids, Time now);
  // Holds back a mass disappearance; returns the UIDs that an earlier run
  // already saw missing (confirmed).
  Result<std::set<std::uint32_t>> defer_vanished(std::int64_t folder_id, std::uint32_t uidvalidity,
                                                 const std::set<std::uint32_t>& uids, std::int64_t run_id);
  Result<std::uint64_t> pending_vanish_count(std::int64_t folder_id) const;
  Result<std::uint64_t> forget_pending_vanish(std::int64_t folder_id, std::uint32_t uidvalidity);
  Result<std::vector<StaleLocation>> stale_locations(std::int64_t folder_id, std::uint32_t current_uidvalidity) const;
  Result<void> set_flags_full_at(std::int64_t folder_id, Time now);
  // Only while the folder's UIDVALIDITY is the given one.
  Result<void> set_highest_modseq(std::int64_t folder_id, std::uint32_t uidvalidity,
                                  std::optional<std::uint64_t> highest_modseq);

  // --- Encryption key rows ------------------------------------------------

  // The rows not retired: device before recovery. Readers may call it too.
  Result<std::vector<CryptoKeyRow>> current_keys() const;
  // A first key pair; Conflict "encryption keys" when a current one exists.
  Result<void> add_key_set(std::string_view device_recipient, std::string_view device_keyring_ref,
                           std::string_view recovery_recipient, Time now);
  // Replaces the current pair while it is unconfirmed and no destination
  // encrypts to it; `ids` must be exactly the current rows' ids (else the
  // set changed meanwhile). Conflict "encryption keys" otherwise.
  Result<void> replace_unconfirmed_key_set(std::vector<std::int64_t> ids, std::string_view device_recipient,
                                           std::string_view device_keyring_ref, std::string_view recovery_recipient,
                                           Time now);
  // Whether any destination's recipients list mentions the recipient.
  Result<bool> recipient_in_use(std::string_view recipient) const;
  // NotFound "recovery key" unless it is the current recovery recipient; a
  // second confirmation keeps the first time.
  Result<void> confirm_recovery_key(std::string_view recovery_recipient, Time now);

  // --- Destinations, uploads, digest cache, index copy --------------------

  Result<std::vector<SinkRow>> sinks() const;  // by id, disabled ones included
  Result<std::int64_t> add_sink(const NewSink& sink);
  Result<void> set_sink_enabled(std::int64_t sink_id, bool enabled);  // unknown id: no change, no error
  // Records an upload; recording a content again makes it the key's latest.
  Result<void> record_remote_object(const NewRemoteObject& object, Time now);
  Result<std::optional<RemoteObjectRecord>> latest_remote_object(std::int64_t sink_id, std::string_view key) const;
  // Any upload of that content under the key with exactly that fingerprint
  // (none matches only plain uploads).
  Result<bool> has_remote_object(std::int64_t sink_id, std::string_view key, const Sha256& sha256,
                                 const std::optional<std::string>& enc_fp) const;
  Result<std::uint64_t> forget_remote_keys(std::int64_t sink_id, const std::vector<std::string>& keys);
  // (key, size held) of the latest upload of each key under `prefix`, which
  // names whole path segments ("accounts/a" never covers "accounts/ab/…").
  Result<std::vector<std::pair<std::string, std::uint64_t>>> held_sizes(std::int64_t sink_id,
                                                                       std::string_view prefix) const;
  Result<std::map<std::string, MboxHash>> mbox_hashes() const;
  // Removals first, then upserts; nothing at all for two empty lists.
  Result<void> update_mbox_hashes(const std::vector<std::pair<std::string, MboxHash>>& entries,
                                  const std::vector<std::string>& removed, Time now);
  // Indexed messages lying wholly within the first `length` bytes of the file.
  Result<std::uint64_t> messages_within(std::string_view mbox_path, std::uint64_t length) const;
  // A complete copy of the database in a new owner-only file (an existing
  // file is refused), as a rollback-journal database.
  Result<void> snapshot_to(const std::filesystem::path& path);
  // SHA-256 of what a copy for these accounts would carry, leaving out
  // volatile bookkeeping (runs, progress, errors, uploads, hash cache,
  // full-text tables, a folder's CONDSTORE and flag-refresh marks).
  Result<Sha256> content_digest(const std::set<std::int64_t>& keep) const;

  // --- Routing and upload records ---------------------------------------

  Result<void> check_sink(std::int64_t sink_id) const;           // NotFound "sink"
  Result<void> check_mappable(std::int64_t account_id) const;    // NotFound "account", Conflict when deleting
  Result<std::vector<std::int64_t>> sinks_in_use() const;
  Result<std::vector<std::int64_t>> account_sinks(std::int64_t account_id) const;
  Result<std::vector<std::int64_t>> sink_live_accounts(std::int64_t sink_id) const;  // any order
  Result<bool> is_account_on_sink(std::int64_t account_id, std::int64_t sink_id) const;
  // Replace the routing of one side; rows that stay keep their added_at.
  Result<void> set_account_sinks(std::int64_t account_id, const std::vector<std::int64_t>& sink_ids, Time now);
  Result<void> set_sink_accounts(std::int64_t sink_id, const std::vector<std::int64_t>& account_ids, Time now);
  Result<void> start_run_sink(std::int64_t run_id, std::int64_t sink_id, RunSinkStatus status,
                              const RunSinkCounts& counts, Time now);
  Result<void> update_run_sink(std::int64_t run_id, std::int64_t sink_id, RunSinkStatus status,
                               const RunSinkCounts& counts, Time now);
  Result<void> add_run_bytes_up(std::int64_t run_id, std::uint64_t bytes);
  Result<std::vector<RunSinkRow>> run_sinks(std::int64_t run_id) const;
  // Longest run of failed/partial uploads (newest first) over the account's
  // enabled destinations, at most kUploadFailureWindow.
  Result<std::uint32_t> upload_failures(std::int64_t account_id) const;
  Result<std::uint64_t> close_abandoned_uploads(Time now);
  Result<void> record_run_restore(const NewRunRestore& record);

  // --- Account lifecycle --------------------------------------------------

  Result<bool> resume_stopped_account(std::int64_t account_id);  // false when not stopped or deleting
  Result<void> begin_account_deletion(std::int64_t account_id, Time now);
  Result<std::vector<std::int64_t>> sinks_holding(std::string_view slug) const;
  Result<std::vector<std::string>> account_remote_keys(std::int64_t sink_id, std::string_view slug) const;
  // The account slugs under which any destination still has recorded
  // objects ("accounts/<slug>/…"), whether or not an account has the slug.
  Result<std::set<std::string, std::less<>>> remote_account_slugs() const;
  Result<void> forget_remote_key(std::int64_t sink_id, std::string_view key);
  // Removes everything the index holds about the account's mail, runs
  // (except `keep_run`), routing, hash cache and account-scoped keys, and
  // the restore rows that point at its messages or runs from any account.
  Result<AccountDataRemoval> delete_account_data(std::int64_t account_id, std::optional<std::int64_t> keep_run);
  // The remaining bookkeeping and the row itself; fails while mail is left.
  Result<void> delete_account_row(std::int64_t account_id);
  Result<void> set_sink_label(std::int64_t sink_id, std::string_view label);
  Result<void> remove_meta(std::string_view key);

  // --- Restores -------------------------------------------------------------

  // One candidate per message of the folder (optionally of one "YYYY-MM"
  // UTC month), by date, with its preferred location.
  Result<std::vector<RestoreCandidate>> restore_candidates(std::int64_t folder_id,
                                                           const std::optional<std::string>& month) const;
  Result<std::vector<std::int64_t>> folders_with_messages(std::int64_t account_id) const;
  Result<std::vector<std::int64_t>> folders_of_locations(std::int64_t account_id,
                                                         const std::vector<std::int64_t>& message_ids) const;
  // (message id, home folder id): a live location, else the latest gone one.
  Result<std::vector<std::pair<std::int64_t, std::int64_t>>> restore_homes(
      std::int64_t account_id, const std::vector<std::int64_t>& message_ids) const;
  Result<std::map<std::int64_t, std::optional<std::uint32_t>>> restored_uids(std::int64_t account_id,
                                                                             std::string_view folder_name,
                                                                             std::uint32_t uidvalidity) const;
  Result<std::set<std::pair<std::uint32_t, std::uint32_t>>> error_uids(std::int64_t folder_id,
                                                                       std::string_view kind) const;
  Result<void> record_restored_many(std::int64_t account_id, std::string_view folder_name, std::uint32_t uidvalidity,
                                    const std::vector<RestoredMessage>& restored,
                                    const std::vector<ErrorTarget>& cleared, std::string_view error_kind,
                                    std::int64_t run_id, Time now);
  // Live again: gone locations of this UIDVALIDITY whose UIDs are on the server.
  Result<RevivedCounts> revive_locations(std::int64_t folder_id, std::uint32_t uidvalidity,
                                         const std::set<std::uint32_t>& present);

  // --- Metadata and attachment backfill ----------------------------------

  Result<std::int64_t> metadata_backfill_cursor(std::int64_t account_id) const;
  Result<std::vector<StoredMessage>> messages_missing_metadata(std::int64_t account_id, std::int64_t after_id,
                                                               std::uint64_t limit) const;
  // Fills messages still without metadata, their full-text rows, and the cursor.
  Result<std::uint64_t> fill_metadata(std::int64_t account_id, const std::vector<MetadataItem>& items,
                                      std::int64_t next_cursor);
  Result<AttachmentCursor> attachment_backfill_cursor(std::int64_t account_id) const;
  Result<std::vector<StoredMessage>> messages_missing_attachments(
      std::int64_t account_id, const std::optional<std::pair<std::string, std::uint64_t>>& after,
      std::uint64_t limit) const;
  Result<std::uint64_t> fill_attachments(std::int64_t account_id, const std::vector<AttachmentItem>& items,
                                         const AttachmentCursor& next_cursor);
  Result<std::uint64_t> attachments_pending(std::int64_t account_id) const;

  // The connection, for the index's own statements and the module-level
  // helpers that run inside a caller's transaction.
  sql::Connection& connection() const noexcept { return *connection_; }

 private:
  Index(std::filesystem::path path, std::unique_ptr<WriterLock> lock, std::unique_ptr<sql::Connection> connection);

  std::filesystem::path path_;
  // Declared before the connection so that it is released after it.
  std::unique_ptr<WriterLock> lock_;
  std::unique_ptr<sql::Connection> connection_;
  // The writer's WAL checkpoints (none for readers); dropped before the connection.
  std::unique_ptr<Checkpointer> checkpointer_;
};

// The version text of the SQLite library linked into the engine.
std::string sqlite_version();

}  // namespace tolm::index
