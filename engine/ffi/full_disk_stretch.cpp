// FullDiskStretch: see full_disk_stretch.h.
#include "ffi/full_disk_stretch.h"

#include "core/index/index.h"
#include "core/index/timestamp.h"
#include "ffi/errors.h"

namespace tolm::ffi {

namespace {

constexpr const char* kDiskFullDetail = "no space left on the disk with the data";

bool is_backed_up(const index::Account& account) {
  return account.enabled && account.provider != "mbox" && !account.stopped_at && !account.delete_started_at;
}

}  // namespace

void FullDiskStretch::note(std::int64_t account_id, Time since, Time now) {
  const Span span{std::min(since, now), now};
  if (account_id == 0) {
    if (all_)
      all_->widen(span);
    else
      all_ = span;
    return;
  }
  auto [found, added] = accounts_.try_emplace(account_id, Entry{span, std::nullopt, false});
  if (!added) {
    found->second.span.widen(span);
    found->second.written = false;
  }
}

std::expected<void, FfiError> FullDiskStretch::write(index::Index& writer) {
  if (empty()) return {};
  auto accounts = writer.accounts();
  if (!accounts) return std::unexpected(from_index_error(accounts.error()));

  // The entries as they would be once written; taken over only when the
  // whole write commits.
  std::map<std::int64_t, Entry> next = accounts_;
  std::erase_if(next, [&](const auto& entry) {
    return std::none_of(accounts->begin(), accounts->end(), [&](const index::Account& account) {
      return account.id == entry.first && is_backed_up(account);
    });
  });
  if (all_) {
    for (const index::Account& account : *accounts) {
      if (!is_backed_up(account)) continue;
      auto [found, added] = next.try_emplace(account.id, Entry{*all_, std::nullopt, false});
      if (!added) {
        found->second.span.widen(*all_);
        found->second.written = false;
      }
    }
  }

  auto changes = writer.begin_changes();
  if (!changes) return std::unexpected(from_index_error(changes.error()));
  for (auto it = next.begin(); it != next.end();) {
    auto& [account_id, entry] = *it;
    if (entry.written) {
      ++it;
      continue;
    }
    if (!entry.run_id) {
      // A run of its own that began within the stretch tells of it already
      // (one the full disk stopped, say), and takes the disk's error so that
      // its row says why it failed. Times are kept to the second, so a run
      // that went through in the second the stretch began is the backup
      // before it: a backup that goes through ends the stretch.
      auto last = writer.last_run(account_id, index::RunKind::Backup);
      if (!last) return std::unexpected(from_index_error(last.error()));
      const bool went_through = *last && ((*last)->status == index::word(index::RunStatus::Ok) ||
                                          (*last)->status == index::word(index::RunStatus::Partial));
      const bool own = *last && !went_through && (*last)->started_at >= index::format_time(entry.span.first);
      std::int64_t run = own ? (*last)->id : 0;
      if (!own) {
        auto started = writer.start_run(account_id, index::RunKind::Backup, entry.span.first);
        if (!started) return std::unexpected(from_index_error(started.error()));
        run = *started;
      }
      auto recorded = writer.record_error(run, index::ErrorTarget{account_id, {}, {}, {}}, kDiskFullErrorKind,
                                          kDiskFullDetail, entry.span.last);
      if (!recorded) return std::unexpected(from_index_error(recorded.error()));
      if (own) {
        it = next.erase(it);
        continue;
      }
      entry.run_id = run;
    }
    if (auto finished = writer.finish_run(*entry.run_id, index::RunStatus::Failed, index::RunCounters{}, entry.span.last);
        !finished)
      return std::unexpected(from_index_error(finished.error()));
    entry.written = true;
    ++it;
  }
  if (auto committed = changes->commit(); !committed) return std::unexpected(from_index_error(committed.error()));
  accounts_ = std::move(next);
  all_.reset();
  return {};
}

}  // namespace tolm::ffi
