// The transfer of one destination: README, the planned archive files (each
// as an age-encrypted temporary copy when the destination encrypts), then the
// index copy and the manifest. Destination failures go into the report; only
// local faults (index, index-copy preparation) end the upload.
//
// Crash safety: every object's remote-object row is written only after its
// put returned (the object durable), so a crash between the two leaves no row
// and the next plan sends the file again. Files may be sent several at once
// where the destination profits; their rows are still written one by one, in
// plan order, on the job thread.
#include <chrono>
#include <set>
#include <vector>

#include "jobs/upload/parallel_sends.h"

#include "core/error/log.h"
#include "jobs/upload/index_copy.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/manifest.h"
#include "jobs/upload/readme.h"
#include "jobs/upload/uploader.h"

namespace tolm::upload {

namespace {

sinks::Body text_body(std::string_view text) {
  return sinks::Body::bytes(sinks::Bytes(text.begin(), text.end()));
}

}  // namespace

UploadResult<void> Uploader::upload_objects(SinkPlan& plan, LocalFiles& files, Snapshots& snapshots,
                                            const UploadOptions& options, SinkReport& report, std::stop_token stop) {
  const sinks::Sink& sink = *plan.target.sink;
  const std::int64_t sink_id = plan.target.id;
  const keys::SinkEncryption* encryption = plan.encryption_settings();

  if (auto flushed = flush(plan, index::RunSinkStatus::Uploading); !flushed) return flushed;

  // README: never encrypted; sent when this exact text is not recorded yet.
  {
    const std::string_view text = readme_text(encryption != nullptr);
    const store::Sha256 digest = store::sha256(text);
    const std::string key = readme_key(plan.prefix);
    auto present = index_.has_remote_object(sink_id, key, digest, std::nullopt);
    if (!present) return std::unexpected(UploadError::index(std::move(present.error())));
    if (!*present) {
      if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
      auto stored = put(sink, key, text_body(text), sinks::PutMeta{std::string(kTextType), digest}, stop);
      if (!stored) {
        if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
        report.shared_object_missing = true;
        if (note_failure(report, stored.error())) return {};
      } else {
        report.bytes_up += stored->size;
        if (auto recorded = record(sink_id, key, "README.txt", digest, std::nullopt, std::nullopt, *stored,
                                   options.run_at);
            !recorded) {
          return recorded;
        }
      }
    }
  }

  auto accounts = index_.accounts();
  if (!accounts) return std::unexpected(UploadError::index(std::move(accounts.error())));
  std::map<std::string, std::int64_t, std::less<>> by_slug;
  for (const auto& account : *accounts) {
    if (account.slug) by_slug.emplace(*account.slug, account.id);
  }

  using Steady = std::chrono::steady_clock;
  auto last_flush = Steady::now();
  const auto& tmp = snapshots.tmp.path();

  // Files whose digest this destination's copy tells, fixed before any send
  // starts (the workers read it while the booking learns digests).
  std::set<std::size_t> learning;
  for (const auto& [position, stamped] : files.digest_pending) learning.insert(position);
  // Hash-cache rows of the digests learnt, written once after the files.
  std::vector<std::pair<std::string, index::MboxHash>> learned;
  const auto now_ns = mtime_ns(std::chrono::system_clock::now());
  auto save_learned = [&]() -> UploadResult<void> {
    if (learned.empty()) return {};
    if (auto saved = index_.update_mbox_hashes(learned, {}, now()); !saved) {
      return std::unexpected(UploadError::index(std::move(saved.error())));
    }
    learned.clear();
    return {};
  };

  // Books one file's outcome on the job thread, in plan order. Continue: go
  // on; Abandon: the destination is given up (its report says why).
  auto book = [&](std::size_t position, FileOutcome& outcome) -> UploadResult<StepOutcome> {
    const LocalFile& file = files.files.at(position);
    std::optional<std::int64_t> account;
    if (auto slug = account_slug_of(file.path)) {
      if (auto found = by_slug.find(*slug); found != by_slug.end()) account = found->second;
    }
    AccountTally* account_tally = nullptr;
    if (account) {
      if (auto found = plan.tallies.find(*account); found != plan.tallies.end()) account_tally = &found->second;
    }
    // A file that failed is forgotten by the hash cache, so the next run
    // reads it afresh instead of trusting a digest that may be stale.
    auto forget_hash = [&]() -> UploadResult<void> {
      if (auto removed = index_.update_mbox_hashes({}, {file.path}, now()); !removed) {
        return std::unexpected(UploadError::index(std::move(removed.error())));
      }
      return {};
    };

    if (outcome.encrypt_failure) {
      ++report.failed;
      if (!report.error) report.error = outcome.encrypt_failure->message;
      tally(plan, account);
      if (outcome.encrypt_failure->stop) {
        report.status = SinkStatus::Failed;
        return StepOutcome::Abandon;
      }
      if (auto forgotten = forget_hash(); !forgotten) return std::unexpected(forgotten.error());
      if (report.status == SinkStatus::Ok) report.status = SinkStatus::Partial;
      return StepOutcome::Continue;
    }
    if (!outcome.stored) {
      if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
      if (auto forgotten = forget_hash(); !forgotten) return std::unexpected(forgotten.error());
      ++report.failed;
      tally(plan, account);
      return note_failure(report, outcome.stored.error()) ? StepOutcome::Abandon : StepOutcome::Continue;
    }
    const sinks::RemoteObject& stored = *outcome.stored;
    if (auto pending = files.digest_pending.find(position); pending != files.digest_pending.end()) {
      if (!outcome.learned_sha256) {
        ++report.failed;
        tally(plan, account);
        note_failure(report, sinks::SinkError::protocol("no digest of the stored copy"));
        return StepOutcome::Continue;
      }
      // The file as it was read while stored; cached only when it held still
      // from the stamp before the read to the one after, and had settled.
      LocalFile& learnt = files.files.at(position);
      const std::optional<std::int64_t> stamped = pending->second;
      const bool cacheable = stamped && outcome.stamp_after && outcome.stamp_after->mtime_ns == stamped &&
                             outcome.stamp_after->size == learnt.size && outcome.learned_size == learnt.size &&
                             now_ns && (*now_ns - *stamped) >= kSettledNs;
      learnt.sha256 = *outcome.learned_sha256;
      learnt.size = outcome.learned_size;
      files.digest_pending.erase(pending);
      if (cacheable) learned.emplace_back(learnt.path, index::MboxHash{learnt.size, *stamped, learnt.sha256});
    }
    report.bytes_up += stored.size;
    ++report.uploaded;
    const std::optional<std::uint64_t> plain_size =
        outcome.stored_copy ? std::optional<std::uint64_t>(file.size) : std::nullopt;
    const std::string key = remote_key(plan.prefix, file.path, encryption != nullptr);
    if (auto recorded = record(sink_id, key, file.path, file.sha256, plain_size, outcome.stored_copy, stored,
                               options.run_at);
        !recorded) {
      return std::unexpected(recorded.error());
    }
    if (account_tally) {
      ++account_tally->files_done;
      account_tally->bytes_done += file.size;
      account_tally->bytes_up += stored.size;
    }
    return StepOutcome::Continue;
  };
  auto settle = [&](std::size_t position, FileOutcome& outcome) -> UploadResult<StepOutcome> {
    auto booked = book(position, outcome);
    if (!booked || *booked == StepOutcome::Abandon) return booked;
    if (Steady::now() - last_flush >= std::chrono::seconds(1)) {
      if (auto flushed = flush(plan, index::RunSinkStatus::Uploading); !flushed) return std::unexpected(flushed.error());
      last_flush = Steady::now();
    }
    return StepOutcome::Continue;
  };

  auto send = [&](std::size_t position, std::stop_token token) {
    const LocalFile& file = files.files.at(position);
    return send_file(sink, file, remote_key(plan.prefix, file.path, encryption != nullptr), encryption, tmp,
                     learning.contains(position), token);
  };

  const std::size_t parallel = std::max<std::size_t>(1, sink.put_profile().parallel_puts);
  if (parallel == 1 || plan.pending.size() < 2) {
    for (std::size_t position : plan.pending) {
      if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
      FileOutcome outcome = send(position, stop);
      auto settled = settle(position, outcome);
      if (!settled) return std::unexpected(settled.error());
      if (*settled == StepOutcome::Abandon) return save_learned();
    }
  } else {
    auto sent = send_in_parallel(plan.pending, parallel, send, settle, stop);
    if (!sent) return std::unexpected(sent.error());
    if (*sent == StepOutcome::Abandon) return save_learned();
  }
  if (auto saved = save_learned(); !saved) return saved;

  if (auto flushed = flush(plan, index::RunSinkStatus::Uploading); !flushed) return flushed;
  if (stop.stop_requested()) return std::unexpected(UploadError::stopped());

  auto copied = index_copy(*this, plan, snapshots, options, report, stop);
  if (!copied) return std::unexpected(copied.error());
  if (*copied == StepOutcome::Abandon) return {};
  if (stop.stop_requested()) return std::unexpected(UploadError::stopped());

  auto written = write_manifest(index_, sink, sink_id, plan.prefix, files.store_paths,
                                ManifestRun{options.run_at, options.created_by}, encryption, stop);
  if (!written) return std::unexpected(UploadError::index(std::move(written.error())));
  report.bytes_up += written->bytes_up;
  if (written->failure) {
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    note_failure(report, *written->failure);
  }
  if (written->complete) report.complete = true;
  return {};
}

}  // namespace tolm::upload
