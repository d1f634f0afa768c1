// The records that travel through one upload run: the caller's options, the
// destinations it opened, what the check of a destination found missing, the
// per-destination plan with its per-account tallies, and the reports that go
// back to the caller. The driver (uploader.h) builds and consumes them; the
// index-copy and manifest steps read plans and write into reports.
//
// Plain values; they belong to the job thread that runs the upload.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/index/routing.h"
#include "core/index/timestamp.h"
#include "core/keys/key_set.h"
#include "core/store/sha256.h"
#include "sinks/sink/sink.h"

namespace tolm::upload {

// One value per upload run, owned by the caller.
struct UploadOptions {
  std::string created_by;  // written into the manifest
  // account id → run id of the calling job (backup or import runs).
  std::map<std::int64_t, std::int64_t> runs;
  index::Time run_at{};  // written into the manifest and every remote-object row
  // True: run_sinks rows, upload runs and bytes_up are written. False (the
  // deletion jobs): the index's run bookkeeping is left alone.
  bool record_runs = true;
  // True: a destination with no live account is still worked (README, index
  // copy and manifest rewritten).
  bool keep_idle_destinations = false;

  static UploadOptions with_runs(UploadOptions options, std::map<std::int64_t, std::int64_t> runs);
};

// One destination the caller opened; the caller owns the destination for the
// whole upload.
struct SinkTarget {
  std::string prefix;  // as configured
  const sinks::Sink* sink = nullptr;
  std::int64_t id = 0;
};

// Remote keys the index believed the destination held and that are gone.
struct Missing {
  std::uint64_t count = 0;                            // account files and top-level objects forgotten
  std::map<std::int64_t, std::uint64_t> per_account;  // forgotten account files per account
  bool destination_empty = false;                     // the listing held no object at all

  // "files missing on the destination: {count} ({reason})".
  std::string notice(std::uint64_t count) const;
  friend bool operator==(const Missing&, const Missing&) = default;
};

// The counters of one account on one destination: the run_sinks row's six
// counters in their order, plus what the driver needs besides.
struct AccountTally {
  std::optional<std::int64_t> run_id;
  std::optional<std::string> error;
  std::uint64_t files_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_unchanged = 0;
  std::uint64_t files_failed = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t missing = 0;   // forgotten files of this account on this destination
  std::uint64_t bytes_up = 0;  // bytes stored on the destination for this account

  index::RunSinkCounts counts() const;
  friend bool operator==(const AccountTally&, const AccountTally&) = default;
};

enum class SinkStatus { Ok, Partial, Failed };
std::string_view name(SinkStatus status);  // "Ok", "Partial", "Failed"

struct AccountOutcome {
  std::optional<std::int64_t> run_id;
  std::int64_t account_id = 0;
  std::uint64_t files_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_unchanged = 0;
  std::uint64_t files_failed = 0;
  std::uint64_t bytes_up = 0;
  index::RunSinkStatus status = index::RunSinkStatus::Pending;
  friend bool operator==(const AccountOutcome&, const AccountOutcome&) = default;
};

// What happened on one destination.
struct SinkReport {
  std::vector<AccountOutcome> accounts;  // ascending account id
  std::optional<std::string> error;      // the destination's first failure; never replaced once set
  std::int64_t sink_id = 0;
  std::uint64_t uploaded = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes_up = 0;
  bool complete = false;  // both manifest objects were stored
  // The README or the index copy was not stored: every account on the
  // destination lacks a part of its backup, whatever its own files did.
  bool shared_object_missing = false;
  SinkStatus status = SinkStatus::Ok;
};

struct UploadReport {
  std::vector<SinkReport> sinks;  // in the order the destinations were worked
};

// One archive file taking part in the upload.
struct LocalFile {
  std::string path;  // store-relative: "accounts/<a>/folders/<f>/<YYYY>/<YYYY>-<MM>.mbox"
  std::uint64_t size = 0;
  store::Sha256 sha256{};
  friend bool operator==(const LocalFile&, const LocalFile&) = default;
};

// The archive as one run sees it.
struct LocalFiles {
  // Every archive path of accounts whose deletion has not begun, in store
  // order; the manifest looks these up on each destination.
  std::vector<std::string> store_paths;
  // The files of the run's live accounts, with size and digest, same order.
  std::vector<LocalFile> files;
  // Files whose digest is learnt while they are sent, so they are read once
  // (first uploads to destinations that report the digest of what they
  // stored): position in `files` → the modification time they were stamped
  // with. Their sha256 stays unset until a destination stored them.
  std::map<std::size_t, std::optional<std::int64_t>> digest_pending;
};

// A destination whose encryption setting cannot be used; the text says why.
struct UnusableEncryption {
  std::string text;
};

// none (plain copies) | the destination's recipients | unusable.
using PlanEncryption = std::variant<std::monostate, keys::SinkEncryption, UnusableEncryption>;

// What one destination gets in this run.
struct SinkPlan {
  std::string prefix;                // normalised: "" or "<something>/"
  std::vector<std::size_t> pending;  // positions in LocalFiles::files, in list order
  PlanEncryption encryption;
  Missing missing;
  SinkTarget target;
  std::set<std::int64_t> accounts;  // live accounts of the destination
  std::uint64_t unchanged = 0;      // files already present
  std::map<std::int64_t, AccountTally> tallies;

  // The recipients when the destination encrypts, else null (also when unusable).
  const keys::SinkEncryption* encryption_settings() const;
  // The text of an unusable encryption setting, else null.
  const std::string* unusable_encryption() const;
};

}  // namespace tolm::upload
