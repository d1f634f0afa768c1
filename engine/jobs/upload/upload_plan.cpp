// The local archive files of a run (with the hash cache) and the plan of
// every destination: which files it lacks, how it encrypts, and the upload
// runs and "pending" rows of its accounts.
#include <algorithm>
#include <atomic>
#include <thread>

#include "core/error/log.h"
#include "core/index/index.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/uploader.h"

namespace tolm::upload {

namespace {

// Threads that hash archive files missing from the cache.
constexpr std::size_t kHashThreads = 4;

UploadError index_failure(index::IndexError error) { return UploadError::index(std::move(error)); }

// What the hash loop decided for the cache.
struct CacheChanges {
  std::vector<std::pair<std::string, index::MboxHash>> write;
  std::vector<std::string> remove;
};

}  // namespace

UploadResult<LocalFiles> Uploader::local_files(const std::set<std::int64_t>& accounts, std::stop_token stop,
                                               const MayLearnDigest& may_learn) {
  auto deleting = index_.deleting_slugs();
  if (!deleting) return std::unexpected(index_failure(std::move(deleting.error())));
  std::vector<std::string> deleting_prefixes;
  for (const auto& slug : *deleting) deleting_prefixes.push_back(index::account_store_prefix(slug));

  auto listed = store_.mbox_files();
  if (!listed) return std::unexpected(UploadError::store(std::move(listed.error())));
  LocalFiles out;
  for (auto& path : *listed) {
    const bool dropped = std::any_of(deleting_prefixes.begin(), deleting_prefixes.end(),
                                     [&](const std::string& prefix) { return path.starts_with(prefix); });
    if (!dropped) out.store_paths.push_back(std::move(path));
  }

  auto rows = index_.accounts();
  if (!rows) return std::unexpected(index_failure(std::move(rows.error())));
  std::set<std::string, std::less<>> live_slugs;
  for (const auto& account : *rows) {
    if (account.slug && accounts.contains(account.id)) live_slugs.insert(*account.slug);
  }

  auto cache = index_.mbox_hashes();
  if (!cache) return std::unexpected(index_failure(std::move(cache.error())));
  CacheChanges changes;
  {
    std::set<std::string_view> present(out.store_paths.begin(), out.store_paths.end());
    for (const auto& [path, row] : *cache) {
      if (!present.contains(path)) changes.remove.push_back(path);
    }
  }

  // The age rule uses the real clock: it compares with file times.
  const auto now_ns = mtime_ns(std::chrono::system_clock::now());
  const auto& root = store_.root();
  // First every file is stamped; a cache hit is taken at once, a miss is
  // hashed below. Results keep the store order whatever order hashing ends in.
  struct Miss {
    std::size_t slot = 0;  // position in out.files
    std::string path;
    FileStamp first;
    bool cached = false;  // the cache has a (stale) row for the path
    std::expected<FileDigest, std::error_code> digest = std::unexpected(std::error_code());
    std::expected<FileStamp, std::error_code> second = std::unexpected(std::error_code());
  };
  std::vector<Miss> misses;
  for (const auto& path : out.store_paths) {
    auto slug = account_slug_of(path);
    if (!slug || !live_slugs.contains(*slug)) continue;
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    auto first = file_stamp(root / path);
    if (!first) return std::unexpected(UploadError::io(first.error()));
    auto cached = cache->find(path);
    if (cached != cache->end() && first->mtime_ns && cached->second.size == first->size &&
        cached->second.mtime_ns == *first->mtime_ns) {
      out.files.push_back(LocalFile{path, first->size, cached->second.sha256});
      continue;
    }
    if (may_learn) {
      auto later = may_learn(path);
      if (!later) return std::unexpected(later.error());
      if (*later) {
        // Hashed while it is sent; a stale cache row goes now.
        if (cached != cache->end()) changes.remove.push_back(path);
        out.digest_pending.emplace(out.files.size(), first->mtime_ns);
        out.files.push_back(LocalFile{path, first->size, {}});
        continue;
      }
    }
    misses.push_back(Miss{out.files.size(), path, *first, cached != cache->end()});
    out.files.push_back(LocalFile{path, 0, {}});
  }

  // Hashing is bound by SHA-256, not by the disk, on an archive in the page
  // cache; a few threads cut a first upload's preparation several times.
  {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < misses.size() && !stop.stop_requested(); i = next++) {
        Miss& miss = misses[i];
        const auto full = root / miss.path;
        miss.digest = hash_file(full);
        if (miss.digest) miss.second = file_stamp(full);
      }
    };
    const std::size_t threads = std::min<std::size_t>(kHashThreads, misses.size());
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }
  if (stop.stop_requested()) return std::unexpected(UploadError::stopped());

  for (auto& miss : misses) {
    if (!miss.digest) return std::unexpected(UploadError::io(miss.digest.error()));
    if (!miss.second) return std::unexpected(UploadError::io(miss.second.error()));
    const FileStamp& first = miss.first;
    const FileStamp& second = *miss.second;
    // Only a file that held still while it was read, and has been still for
    // a while, may be trusted by size and time alone next run: a write in the
    // same clock tick as the stamp would otherwise go unnoticed.
    const bool cacheable = second.size == first.size && first.mtime_ns && second.mtime_ns && now_ns &&
                           miss.digest->bytes == first.size && *first.mtime_ns == *second.mtime_ns &&
                           (*now_ns - *first.mtime_ns) >= kSettledNs;
    out.files[miss.slot] = LocalFile{miss.path, miss.digest->bytes, miss.digest->sha256};
    if (cacheable) {
      changes.write.emplace_back(miss.path, index::MboxHash{first.size, *first.mtime_ns, miss.digest->sha256});
    } else if (miss.cached) {
      changes.remove.push_back(miss.path);
    }
  }

  if (auto updated = index_.update_mbox_hashes(changes.write, changes.remove, now()); !updated) {
    return std::unexpected(index_failure(std::move(updated.error())));
  }
  return out;
}

UploadResult<std::vector<SinkPlan>> Uploader::plan_all(std::span<const WorkedSink> sinks,
                                                       const std::vector<LocalFile>& files,
                                                       const UploadOptions& options) {
  auto accounts = index_.accounts();
  if (!accounts) return std::unexpected(index_failure(std::move(accounts.error())));
  std::map<std::string, std::int64_t, std::less<>> by_slug;
  for (const auto& account : *accounts) {
    if (account.slug) by_slug.emplace(*account.slug, account.id);
  }
  auto rows = index_.sinks();
  if (!rows) return std::unexpected(index_failure(std::move(rows.error())));

  std::vector<SinkPlan> plans;
  for (const auto& sink : sinks) {
    SinkPlan plan;
    plan.prefix = sink.prefix;
    plan.missing = sink.missing;
    plan.target = sink.target;
    plan.accounts = sink.accounts;
    auto row = std::find_if(rows->begin(), rows->end(), [&](const auto& r) { return r.id == sink.target.id; });
    if (row == rows->end()) {
      plan.encryption = UnusableEncryption{"the destination is not in the index"};
    } else if (auto encryption = keys::sink_encryption(row->encrypt, row->recipients_json); !encryption) {
      plan.encryption = UnusableEncryption{encryption.error().message()};
    } else if (*encryption) {
      plan.encryption = std::move(**encryption);
    }
    for (std::int64_t account : plan.accounts) {
      AccountTally tally;
      if (auto found = plan.missing.per_account.find(account); found != plan.missing.per_account.end()) {
        tally.missing = found->second;
      }
      plan.tallies.emplace(account, tally);
    }

    if (!plan.unusable_encryption()) {
      const keys::SinkEncryption* encryption = plan.encryption_settings();
      const std::optional<std::string> fingerprint =
          encryption ? std::optional<std::string>(encryption->fingerprint) : std::nullopt;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const LocalFile& file = files[i];
        auto slug = account_slug_of(file.path);
        if (!slug) continue;
        auto account = by_slug.find(*slug);
        if (account == by_slug.end() || !plan.accounts.contains(account->second)) continue;
        AccountTally& tally = plan.tallies[account->second];
        const std::string key = remote_key(plan.prefix, file.path, encryption != nullptr);
        auto present = index_.has_remote_object(plan.target.id, key, file.sha256, fingerprint);
        if (!present) return std::unexpected(index_failure(std::move(present.error())));
        if (*present) {
          ++plan.unchanged;
          ++tally.files_unchanged;
        } else {
          plan.pending.push_back(i);
          ++tally.files_total;
          tally.bytes_total += file.size;
        }
      }
    }
    plans.push_back(std::move(plan));
  }

  if (!options.record_runs) return plans;
  std::map<std::int64_t, std::int64_t> opened;
  for (auto& plan : plans) {
    const bool unusable = plan.unusable_encryption() != nullptr;
    for (auto& [account, tally] : plan.tallies) {
      std::optional<std::int64_t> run;
      if (auto caller = options.runs.find(account); caller != options.runs.end()) {
        run = caller->second;
      } else if (tally.files_total > 0 && !unusable) {
        if (auto own = opened.find(account); own != opened.end()) {
          run = own->second;
        } else {
          auto started = index_.start_run(account, index::RunKind::Upload, options.run_at);
          if (!started) return std::unexpected(index_failure(std::move(started.error())));
          opened.emplace(account, *started);
          run = *started;
        }
      }
      if (!run) continue;
      tally.run_id = run;
      auto pending = index_.start_run_sink(*run, plan.target.id, index::RunSinkStatus::Pending, tally.counts(), now());
      if (!pending) return std::unexpected(index_failure(std::move(pending.error())));
    }
  }
  return plans;
}

}  // namespace tolm::upload
