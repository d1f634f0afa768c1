// The second half of a folder's backup step: after the new mail is in, bring
// the index's picture of the folder up to date with the server — flags (and
// Gmail labels) of archived messages, messages deleted on the server, and
// messages that came back. Deletions are only recorded (a location marked
// gone, a message without live locations marked deleted on the server); the
// archive keeps every copy. A mass-deletion brake holds back large
// disappearances until a later run sees them again, and after a UIDVALIDITY
// change the locations of the old numbering are retired.
//
// The run's Runner owns a ServerChanges for the run and calls
// `folder_step` once per folder (after the new-mail step), and
// `apply_vanished` for folders that disappeared from the listing.
//
// The stored HIGHESTMODSEQ is the point from which the next run asks for
// changes, so it may only move forward over changes that were actually read:
//  - this step writes it, with the value the server reported BEFORE the
//    changes were read, and only when nothing is held back and the flags up
//    to that value were read (QRESYNC, CONDSTORE CHANGEDSINCE, or a full
//    refresh);
//  - the new-mail step must commit its batches without a highest modseq
//    (`Batch::highest_modseq` none keeps the stored one): writing the
//    folder's current value there would make this step ask only for changes
//    after it, and every flag change and deletion since the last run would
//    be skipped for good.
//
// Threads: the job thread of the backup run, with the run's index writer and
// its one IMAP session; nothing here is shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <set>
#include <variant>

#include "core/index/index.h"
#include "sources/imap/imap_source.h"
#include "sources/imap/source.h"

namespace tolm::sync {

// Folders up to this many live messages get a full flag refresh every run.
inline constexpr std::uint64_t kFullFlagsEveryRunUpTo = 5000;
// Larger folders without CONDSTORE get one at most this often.
inline constexpr std::chrono::seconds kFullFlagsInterval{604800};
// The brake holds back more than this many vanished UIDs when they are
// also more than a tenth of the folder.
inline constexpr std::uint64_t kBrakeMinimum = 50;

// The run counters this step moves; the Runner owns them and reports them
// with the others when the run finishes.
struct ChangeCounters {
  std::uint64_t gone = 0;           // locations marked gone
  std::uint64_t deleted = 0;        // messages left without a live location
  std::uint64_t deferred = 0;       // vanished UIDs held back by the brake
  std::uint64_t revived = 0;        // gone locations seen on the server again
  std::uint64_t flags_changed = 0;  // locations whose flags or labels changed
};

// How the flag and deletion step of a folder ended.
enum class FolderChanges {
  done,        // folder up to date (the Runner then writes its "changes" progress)
  renumbered,  // UIDVALIDITY changed since the new-mail step: left for the next run
};

// What ended the step early: an index failure (the run cannot go on:
// Stop::Local), or the server's error, which the Runner hands to
// `folder_failed` (a refusal skips the folder, a lost session ends the pass).
using ChangesFailure = std::variant<index::IndexError, imap::SourceError>;

template <class T>
using ChangesResult = std::expected<T, ChangesFailure>;
template <class T>
using IndexResult = std::expected<T, index::IndexError>;

using Clock = std::function<index::Time()>;

// Whether a folder without incremental flags gets a full flag refresh:
// small folders every run, larger ones when the last refresh is missing,
// unreadable or at least seven days old.
bool full_flags_due(const index::Folder& folder, std::uint64_t live, index::Time now);

class ServerChanges {
 public:
  // `run_started` stamps every gone and deleted mark of the run; `now`
  // gives the time of everything else written (errors, refresh marks).
  ServerChanges(index::Index& index, imap::Source& source, const imap::ServerCaps& caps, std::int64_t account_id,
                std::int64_t run_id, index::Time run_started, ChangeCounters& counters, Clock now);

  // The flag and deletion step of one folder (`remote` is the folder as
  // listed in this pass; the folder row's UIDVALIDITY is the one the
  // new-mail step used).
  ChangesResult<FolderChanges> folder_step(std::int64_t folder_id, const imap::RemoteFolder& remote);

  // Records the disappearance of `vanished` (live UIDs of the folder under
  // that UIDVALIDITY), behind the brake; `forced` holds every one back (a
  // folder missing from the listing). Returns whether any was held back.
  IndexResult<bool> apply_vanished(std::int64_t folder_id, std::uint32_t uidvalidity,
                                   const std::set<std::uint32_t>& vanished, std::uint64_t folder_size, bool forced);

  // Marks the UIDs gone at once (no brake).
  IndexResult<void> mark(std::int64_t folder_id, std::uint32_t uidvalidity, const std::set<std::uint32_t>& uids);

  // Retires the live locations left under other UIDVALIDITYs of the folder.
  IndexResult<void> retire_stale(std::int64_t folder_id, std::uint32_t uidvalidity);

 private:
  IndexResult<void> clear_mass_vanish_when_settled(std::int64_t folder_id);

  index::Index& index_;
  imap::Source& source_;
  const imap::ServerCaps& caps_;
  std::int64_t account_id_;
  std::int64_t run_id_;
  index::Time run_started_;
  ChangeCounters& counters_;
  Clock now_;
};

}  // namespace tolm::sync
