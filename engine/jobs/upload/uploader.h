// The upload: mirrors the archive store to destinations the caller opened.
// For each destination it sweeps leftovers of interrupted uploads, checks
// what the index believes the destination holds against what it really
// holds, then plans and sends the archive files (age-encrypted where the
// destination asks for it), the README, the index copy and the manifest,
// keeping the index's upload bookkeeping (run_sinks rows, upload runs,
// bytes sent) as it goes.
//
// Threads: an Uploader borrows the index writer and the store of the job
// thread and is used on that thread only, for one `run`. Destination calls
// block; a stop request is honoured before every destination call and every
// file, and ends the run with UploadError::Stopped, leaving the rows and runs
// it opened for the job to close as "stopped".
//
// The index-copy step (index_copy.h) and the manifest step (manifest.h) are
// built on the public transfer helpers below (put, encrypt_copy, record,
// note_failure of transfer.h). The driver expects of index_copy.h:
//   struct Snapshots { TmpDir tmp; ... };  // tmp: "upload-tmp" (temp_folder_for)
//   UploadResult<Snapshots> make_snapshots(Uploader& uploader);
//   UploadResult<StepOutcome> index_copy(Uploader& uploader, SinkPlan& plan, Snapshots& snapshots,
//                                        const UploadOptions& options, SinkReport& report,
//                                        std::stop_token stop);
// (Continue: go on to the manifest; Abandon: the destination is given up.)
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/index.h"
#include "core/keys/key_set.h"
#include "core/store/local_store.h"
#include "jobs/upload/transfer.h"
#include "jobs/upload/upload_error.h"
#include "jobs/upload/upload_records.h"
#include "sinks/sink/sink.h"

namespace tolm::upload {

struct Snapshots;  // index_copy.h

// One destination that stays in the run, before it is planned.
struct WorkedSink {
  SinkTarget target;
  std::string prefix;               // normalised
  std::set<std::int64_t> accounts;  // live accounts
  Missing missing;
};

// Where a step leaves the destination it works on.
enum class StepOutcome {
  Continue,  // go on with the next step
  Abandon,   // send nothing more to this destination (its report says why)
};

template <class T>
using UploadResult = std::expected<T, UploadError>;

class Uploader {
 public:
  using Clock = std::function<index::Time()>;
  using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

  // `clock` gives the time written into bookkeeping rows ("now"); the file
  // age of the hash cache is always judged against the system clock.
  Uploader(index::Index& index, const store::LocalStore& store, Clock clock = {}, FreeSpace free_space = {});

  // The whole upload over the opened destinations, in the given order.
  UploadResult<UploadReport> run(std::span<const SinkTarget> targets, const UploadOptions& options,
                                 std::stop_token stop = {});

  // Report (and, when recording runs, "failed" rows) of a destination that
  // could not be opened.
  UploadResult<SinkReport> record_unavailable(std::int64_t sink_id, std::string_view message,
                                              const UploadOptions& options);
  // "skipped" rows for the turned-off destinations of the caller's accounts.
  UploadResult<void> record_skipped(const UploadOptions& options);

  // Reconciles the index's remote objects with the destination's listing and
  // forgets what is gone, so the plan sends it again.
  UploadResult<Missing> check_destination(const SinkTarget& target, std::string_view prefix,
                                          std::stop_token stop = {});

  // Whether a file missing from the hash cache may be left unhashed until it
  // is sent (see LocalFiles::digest_pending).
  using MayLearnDigest = std::function<UploadResult<bool>(std::string_view store_path)>;

  // The archive files of the accounts, with sizes and digests; brings the
  // hash cache up to date (for files left to be hashed while sent: when
  // they are sent).
  UploadResult<LocalFiles> local_files(const std::set<std::int64_t>& accounts, std::stop_token stop = {},
                                       const MayLearnDigest& may_learn = {});

  // One plan per destination, in order; opens upload runs and "pending" rows
  // when the options record runs.
  UploadResult<std::vector<SinkPlan>> plan_all(std::span<const WorkedSink> sinks, const std::vector<LocalFile>& files,
                                               const UploadOptions& options);

  // Sends everything one destination gets and closes its rows.
  UploadResult<SinkReport> upload_to(SinkPlan& plan, LocalFiles& files, Snapshots& snapshots,
                                     const UploadOptions& options, std::stop_token stop = {});

  // README, planned files, index copy and manifest of one destination.
  UploadResult<void> upload_objects(SinkPlan& plan, LocalFiles& files, Snapshots& snapshots,
                                    const UploadOptions& options, SinkReport& report, std::stop_token stop = {});

  // Final rows of the destination's accounts, and their outcomes in the report.
  UploadResult<void> close_sink(SinkPlan& plan, SinkReport& report);

  // bytes_up of the caller's runs; status of the upload runs opened here.
  UploadResult<void> finish_runs(std::span<const SinkPlan> plans, const std::map<std::int64_t, std::int64_t>& own_runs,
                                 const UploadOptions& options);

  // --- transfer helpers, shared with the index-copy and manifest steps ----

  // Stores one object; the destination's answer, unchanged.
  std::expected<sinks::RemoteObject, sinks::SinkError> put(const sinks::Sink& sink, std::string_view key,
                                                           const sinks::Body& body, const sinks::PutMeta& meta,
                                                           std::stop_token stop = {});

  // An age-encrypted copy of `source` in `folder`, after a free-space check.
  std::expected<EncryptedCopy, EncryptFailure> encrypt_copy(const std::filesystem::path& folder,
                                                            const std::filesystem::path& source, std::uint64_t size,
                                                            const store::Sha256& plain_sha256,
                                                            const keys::SinkEncryption& encryption);

  // One planned archive file made ready for the destination (encrypted when
  // `encryption` is given: streamed straight into place where the destination
  // takes produced bodies, else through a copy in `tmp`) and put. Touches no
  // index, so several may run at once on different threads.
  // `learn_digest`: the file's digest is not known yet; it is taken from
  // what the destination stored, and the file stamped again afterwards.
  FileOutcome send_file(const sinks::Sink& sink, const LocalFile& file, std::string_view key,
                        const keys::SinkEncryption* encryption, const std::filesystem::path& tmp,
                        bool learn_digest, std::stop_token stop);

  // Records a stored object: size = `plain_size` when given, else the size the
  // destination reported; the version id it reported; `stored` for an
  // encrypted copy.
  UploadResult<void> record(std::int64_t sink_id, std::string_view key, std::string_view local_path,
                            const store::Sha256& sha256, std::optional<std::uint64_t> plain_size,
                            const std::optional<index::StoredCopy>& stored, const sinks::RemoteObject& object,
                            index::Time stamp);

  // Writes the run_sinks row of every tally that belongs to a run.
  UploadResult<void> flush(const SinkPlan& plan, index::RunSinkStatus status);

  index::Index& index() noexcept { return index_; }
  const store::LocalStore& store() const noexcept { return store_; }
  index::Time now() const { return clock_(); }

 private:
  index::Index& index_;
  const store::LocalStore& store_;
  Clock clock_;
  FreeSpace free_space_;
  std::atomic<std::uint64_t> temp_names_{0};
};

}  // namespace tolm::upload
