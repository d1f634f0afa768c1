// The restore engine: puts archived messages of one account back onto an
// IMAP server, folder by folder, skipping what the destination already holds,
// spreading APPEND batches over several sessions, re-applying Gmail labels,
// reconnecting after lost sessions, and counting everything into a
// RestoreReport.
//
// restore_on and dry_run are the entry points (the restore job calls them on
// its job thread). Restorer is the state of one such call; its member
// functions are split over several files by concern:
//   restorer.cpp            state, single-folder plans, folder naming
//   restore_run.cpp         entry points, run loop, session-loss cycle
//   restore_counts.cpp      counting: appended, message_failed, folder_failed, progress, give_up
//   delivery.cpp            folder pass, creating folders, candidate loop, extra sessions, Book writes
//   presence.h              what a destination holds (scan_destination, refresh_destination)
//   batch_append.h          send_batch: one APPEND batch and the settling of refusals;
//                           Restorer::send (delivery.cpp) drives it through a BatchLedger
//   keep/keep_plans.cpp     keep-folders plans and label tasks
//   keep/labels.cpp         preparing label folders and re-applying labels
//
// Threads: everything runs on the calling thread, except that within one
// APPEND batch each live session appends on a thread of its own (its slice,
// or the next message not yet taken).
// Cancellation: `stop` is checked before every network call, batch and
// folder, and every pause goes through the options' sleeper, which wakes on
// stop; a stopped restore ends with RestoreError::Stopped.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "jobs/restore/batch_append.h"
#include "jobs/restore/keep/label_task.h"
#include "jobs/restore/restore_error.h"
#include "jobs/restore/restore_report.h"
#include "jobs/restore/restore_request.h"
#include "jobs/restore/restore_session.h"
#include "jobs/restore/session_count.h"
#include "jobs/retry/interruption.h"

namespace tolm::restore {

inline constexpr std::string_view kLogTarget = "tolm_core::restore";


// One source folder and where its messages go; made anew on every pass.
struct Plan {
  std::string source;       // the source folder's name as the index holds it
  std::string destination;  // the destination folder's name on the target server
  std::vector<index::RestoreCandidate> candidates;  // in index order
  std::size_t index = 0;    // position in the plan list
  std::int64_t folder_id = 0;
  std::uint64_t still_on_server = 0;  // candidates the selection rules took out
};

// The first restored copy of a message (Gmail label re-application).
struct Anchor {
  std::string folder;
  std::optional<std::uint32_t> uidvalidity;
  std::optional<std::uint32_t> uid;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// restored rows and error rows to clear, waiting to be written.
struct Book {
  std::string destination;
  std::uint32_t uidvalidity = 0;  // 0 when unknown
  std::vector<index::RestoredMessage> rows;
  std::vector<index::ErrorTarget> cleared;
};

// A label folder as prepared for this pass: no folder means unusable.
struct LabelFolder {
  std::optional<imap::RemoteFolder> folder;
  std::optional<std::uint32_t> uidvalidity;
};

// How a step of a pass ended: done (no value inside), a lost session of a
// kind (the pass ends and the session-loss cycle takes over), or an error
// that ends the restore.
using Step = std::expected<std::optional<retry::Interruption>, RestoreError>;
inline Step step_done() { return std::optional<retry::Interruption>{}; }
inline Step step_lost(retry::Interruption why) { return std::optional<retry::Interruption>{why}; }

// Where the restore folder and the folders below it go on the target server.
struct FolderNaming {
  std::string root;                      // the restore folder's name on the server
  std::optional<std::string> delimiter;  // between the levels below it
  friend bool operator==(const FolderNaming&, const FolderNaming&) = default;
};

// (source folder id, UIDVALIDITY, UID) of a message's source location.
using ErrorKey = std::tuple<std::int64_t, std::uint32_t, std::uint32_t>;

class Restorer {
 public:
  // `sessions` are the open sessions to the target, the primary one first;
  // `store` is absent exactly in a dry run.
  Restorer(bool dry_run, index::Index& index, const store::LocalStore* store, std::vector<RestoreSession*> sessions,
           const RestoreRequest& request, const RestoreOptions& options, std::optional<std::int64_t> run_id,
           std::stop_token stop);

  // Passes over the plans until one ends done, reconnecting after lost
  // sessions; the outcome is in `report`.
  std::expected<void, RestoreError> run();

  // --- planning ------------------------------------------------------------
  // Reads the target's personal namespace once per restore; a refusal
  // leaves the top level (today's names), a lost session ends the pass.
  Step read_namespace();
  // The naming of this pass, from the personal namespace read so far.
  FolderNaming naming(const std::vector<imap::RemoteFolder>& listed) const;
  // A destination name as the report shows it (see shown_name), with the
  // delimiter of the pass's naming.
  std::string shown(std::string_view destination) const;
  // How the source account named its folders, for source_naming.
  std::expected<index::Account, RestoreError> source_account() const;
  // The prefix of the target's personal namespace read so far.
  std::string_view target_prefix() const;
  std::expected<std::vector<Plan>, RestoreError> plans(const std::vector<imap::RemoteFolder>& listed);
  std::expected<std::pair<std::vector<Plan>, std::vector<keep::LabelTask>>, RestoreError> keep_plans(
      const std::vector<imap::RemoteFolder>& listed);

  // --- delivery ------------------------------------------------------------
  Step folder(const Plan& plan, const std::vector<imap::RemoteFolder>& listed);
  Step folder_inner(const Plan& plan, FolderRestore& report_entry, const std::vector<imap::RemoteFolder>& listed);
  // Creates a destination or label folder on the primary session and keeps
  // it in created_folders. A CREATE refused because the folder is there
  // already (servers that make the missing levels above a new folder made
  // it with a folder below it) is no failure when a new LIST shows the
  // folder selectable; otherwise the CREATE's error stands.
  imap::SourceResult<imap::RemoteFolder> create_folder(const std::string& name);
  Step prime_sessions(const imap::RemoteFolder& destination);
  void reconnect_others();
  // Writes the Book when the restore records, and empties it in any case.
  std::expected<void, RestoreError> write_book();
  // The rows a batch left due: the Book, then the progress row.
  std::expected<void, RestoreError> write_batch_rows(const FolderRestore& current);

  // --- batch append (batch_append.cpp) -------------------------------------
  Step send(const Plan& plan, FolderRestore& report_entry, std::vector<Pending>& batch,
            const imap::RemoteFolder& destination, Presence& presence);

  // --- Gmail labels (keep/labels.cpp) ----------------------------------------
  Step prepare_labels(const std::vector<imap::RemoteFolder>& listed, const std::vector<keep::LabelTask>& tasks);
  Step apply_labels(const std::vector<keep::LabelTask>& tasks);

  // --- counting (restore_counts.cpp) ---------------------------------------
  // One message is in the destination (appended, or found after a refusal).
  void appended(const Plan& plan, const Pending& pending, bool flags_reduced, std::optional<std::uint32_t> dest_uid,
                Presence& destination, FolderRestore& report_entry);
  std::expected<void, RestoreError> message_failed(const Plan& plan, const index::RestoreCandidate& candidate,
                                                   FolderRestore& report_entry, FailureReason reason,
                                                   const std::optional<std::string>& answer);
  Step folder_failed(const Plan& plan, FolderRestore& report_entry, const imap::SourceError& error);
  std::expected<void, RestoreError> progress(const FolderRestore& current);
  void give_up(retry::Interruption why);
  // Notes the first restored copy of a message (keep-folders on Gmail only).
  void anchor(std::int64_t message_id, const std::string& destination, std::optional<std::uint32_t> uidvalidity,
              std::optional<std::uint32_t> uid);
  // Takes the candidate's source key out of error_keys; when it was there the
  // Book clears its errors row.
  void clear_error_key(const index::RestoreCandidate& candidate);

  bool gmail() const { return sessions[0]->caps().gmail; }
  bool records() const { return !dry_run && run_id.has_value(); }
  RestoreSession& primary() { return *sessions[0]; }
  // Stopped when the job was cancelled.
  std::expected<void, RestoreError> check_stop() const;
  // Sleeps through the options' sleeper; Stopped when cut short.
  std::expected<void, RestoreError> pause(std::chrono::nanoseconds duration) const;

  // --- state -----------------------------------------------------------------
  bool dry_run;
  index::Index& index;
  const store::LocalStore* store;
  std::optional<std::int64_t> run_id;
  RestoreReport report;
  std::vector<RestoreSession*> sessions;
  std::size_t live_sessions;
  const RestoreRequest& request;
  const RestoreOptions& options;
  std::stop_token stop;

  // The target's personal namespace; none until the first pass read it.
  std::optional<imap::Namespace> personal;
  // The target's delimiter of the current pass.
  std::optional<std::string> target_delimiter;
  std::set<std::size_t> done_plans;
  std::set<std::pair<std::size_t, std::int64_t>> settled;
  std::uint64_t settled_count = 0;
  std::set<ErrorKey> error_keys;
  std::map<std::int64_t, Anchor> anchors;
  std::set<std::int64_t> skip_ids;
  std::map<std::string, imap::RemoteFolder> created_folders;
  std::map<std::string, LabelFolder> label_folders;
  std::map<std::string, std::set<std::int64_t>> label_present;
  std::set<std::pair<std::string, std::int64_t>> label_settled;
  Book book;
  // The last batches' Book and progress rows are not written yet, and for
  // how many messages.
  bool batch_rows_due = false;
  std::size_t unwritten_messages = 0;
  // With several live sessions (and RestoreOptions::time_sessions): the
  // primary alone timed against all of them until the trial decided which
  // to keep.
  SessionTrial trial;
  // How far apart the sessions' first APPENDs of a batch go out
  // (BatchOptions::stagger): one session's round per message divided by the
  // live sessions, as last timed.
  std::chrono::nanoseconds stagger{0};
  // Candidates of the plans of this pass and how many were taken so far:
  // what is left of the restore, as the trial weighs it.
  std::uint64_t pass_candidates = 0;
  std::uint64_t pass_taken = 0;
  // Whether a batch over `used` sessions goes out one message at a time per
  // session, each taking the next (BatchOptions::one_at_a_time): the server
  // waits for every APPEND's continuation.
  bool in_turn(std::size_t used) const;
  // Whether the trial still times batches.
  bool timing() const { return live_sessions >= 2 && options.time_sessions && !trial.spreads(); }
  std::size_t current = 0;
  std::vector<std::int64_t> in_flight;
};

// --- entry points ------------------------------------------------------------

// A real restore: records a run, restores, finishes the run.
std::expected<RestoreReport, RestoreError> restore_on(index::Index& index, const store::LocalStore& store,
                                                      std::span<RestoreSession* const> sessions,
                                                      const RestoreRequest& request, const RestoreOptions& options,
                                                      std::stop_token stop = {});

// The same work without writing anything, on one session.
std::expected<RestoreReport, RestoreError> dry_run(index::Index& index, RestoreSession& session,
                                                   const RestoreRequest& request, std::stop_token stop = {});

// --- folder naming ---------------------------------------------------------
//
// A folder's name is a path of levels. A source name is split into its levels
// by what its own server (or the import) used, and the levels are joined
// below the restore folder with the target's delimiter, so that a folder
// keeps its place in the tree whatever either server separates levels with.

// How a person reads and writes a folder's levels: in the report's names and
// in the names a person gives (the system folders' names).
inline constexpr std::string_view kShownDelimiter = "/";
// What a target's delimiter inside one level becomes, so that the level stays
// one level there ("v1.2" from a "/" server is "v1_2" on a "." server).
inline constexpr std::string_view kDelimiterInLevel = "_";

// How the source account named one of its folders.
struct SourceNaming {
  std::optional<std::string> delimiter;  // between the levels; none: the name is one level
  std::string personal_prefix;           // the personal namespace's prefix, no level of its own
  friend bool operator==(const SourceNaming&, const SourceNaming&) = default;
};

// What the index recorded of the folder and its account: the folder's
// delimiter as its server listed it and the account's namespace prefix; an
// offline account names levels with "/" and has no namespace. What a backup
// from before these were recorded left out is read as the target reads it
// (a server account is restored into itself).
SourceNaming source_naming(const index::Account& account, const index::Folder& folder,
                           const std::optional<std::string>& target_delimiter, std::string_view target_prefix);
// The levels of a source folder's name: the personal namespace's prefix taken
// off (the folder INBOX itself stays INBOX), split at the delimiter, empty
// levels left out; a name of nothing but delimiters is one level.
std::vector<std::string> folder_levels(std::string_view name, const SourceNaming& source);
// The levels of a name a person gave ("Old/Trash").
std::vector<std::string> person_levels(std::string_view name);
// Takes a leading "[Gmail]" level and then a leading "[Google Mail]" level
// off, when a level is left after it.
void strip_gmail_levels(std::vector<std::string>& levels);
// The levels joined with the target's delimiter below `parent` (each target
// delimiter inside a level turned into kDelimiterInLevel); without a
// delimiter "parent - a/b" (the levels joined with kShownDelimiter); without
// a parent the levels alone.
std::string place(std::string_view parent, const std::vector<std::string>& levels,
                  const std::optional<std::string>& delimiter);
// The delimiter of INBOX (any case), else of the first folder; none without folders.
std::optional<std::string> delimiter_of(const std::vector<imap::RemoteFolder>& listed);
// Where `to_folder` goes on a server whose own folders live below the
// personal namespace's prefix ("INBOX."): below the prefix, unless a listed
// folder already has that name, it is INBOX, or it already begins with the
// prefix. The levels below it are joined with the namespace's delimiter. An
// empty prefix keeps `to_folder` and delimiter_of exactly.
FolderNaming folder_naming(std::string_view to_folder, const imap::Namespace& personal,
                           const std::vector<imap::RemoteFolder>& listed);
// A folder's server name as a mail program shows it to a person: without
// the personal namespace's prefix (mail programs hide "INBOX."), its levels
// joined with kShownDelimiter.
std::string shown_name(std::string_view name, const imap::Namespace& personal,
                       const std::optional<std::string>& delimiter);
// Refuses plans whose destination is one of the plans' sources.
std::expected<void, RestoreError> check_destinations(const std::vector<Plan>& plans);

// Whole seconds since 1970 of an INTERNALDATE.
inline std::int64_t seconds_of(std::chrono::sys_seconds instant) { return instant.time_since_epoch().count(); }

}  // namespace tolm::restore
