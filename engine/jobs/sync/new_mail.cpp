// New mail of one folder: UIDVALIDITY check and re-scan, retry of earlier
// failures, then the UIDs above the folder's last UID, fetched in batches
// bounded by count and bytes.
//
// Crash safety of a batch: the records are appended to the archive, the
// store is synced, the failures are recorded, and only then is the batch
// committed to the index with the folder's new last UID. An interruption at
// any point loses at most the batch in flight; store recovery adopts records
// the index never saw. New-mail batches never carry a HIGHESTMODSEQ: only
// the flag and deletion step may move it, after reading the changes it
// covers.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <type_traits>

#include "core/error/log.h"
#include "core/meta/metadata.h"
#include "core/store/sha256.h"
#include "jobs/sync/runner.h"

namespace tolm::sync {
namespace {

constexpr std::string_view kTarget = "tolm_core::sync";
// The error kind of a message whose size is beyond what a session takes: it
// is quarantined at once, as no later run can fetch it either.
constexpr std::string_view kTooLargeKind = "too_large";
constexpr std::size_t kDigestThreads = 3;

Stop local(index::IndexError error) { return Stop::local(SyncError(std::move(error))); }
Stop local(store::StoreError error) { return Stop::local(SyncError(std::move(error))); }

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string fetch_failure_reason(const imap::SourceError& error) {
  return std::string(reason_text(error));
}

// Hashing and MIME parsing are most of a batch's local work; they are pure,
// so the messages of a batch are shared among a few threads (result in the order of the messages).
std::vector<Digested> digest_all(const std::vector<imap::FetchedMessage>& messages) {
  std::vector<Digested> out(messages.size());
  const std::size_t threads =
      std::min<std::size_t>({kDigestThreads, std::max(1u, std::thread::hardware_concurrency()), messages.size()});
  auto work = [&](std::size_t first) {
    for (std::size_t i = first; i < messages.size(); i += threads) {
      out[i].sha256 = store::sha256(messages[i].raw);
      out[i].metadata = meta::extract(messages[i].raw);
    }
  };
  if (threads <= 1) {
    work(0);
    return out;
  }
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
  work(0);
  for (auto& helper : helpers) helper.join();
  return out;
}

}  // namespace

// Runs what it is given on one thread of its own, one task at a time, in
// the order given. Every index commit of a run's batches, of all its
// folders, runs on this one thread rather than on the thread of its batch:
// SQLite's page cache, the full-text hash and the allocator's memory stay
// warm in one place, and the commits, which follow one another anyway, are
// the part of a backup that the batches behind them wait for.
class SerialWorker {
 public:
  SerialWorker() : thread_([this] { serve(); }) {}
  ~SerialWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `work` behind the tasks given before it; its result comes
  // through the future.
  template <class F>
  std::future<std::invoke_result_t<F&>> post(F work) {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F&>()>>(std::move(work));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([task] { (*task)(); });
    }
    wake_.notify_one();
    return result;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

Runner::~Runner() {
  (void)finish_in_flight();
  committer_.reset();
}

Step<> Runner::finish_in_flight() {
  Step<> result;
  while (!in_flight_.empty()) {
    auto done = in_flight_.front().committed.get();
    in_flight_.pop_front();
    if (!done && result) result = std::unexpected(done.error());
  }
  // Every commit has ended: a failure stops no later batch.
  commit_failure_.reset();
  return result;
}

Stop Runner::then_stop(Stop stop) {
  if (auto done = finish_in_flight(); !done) return done.error();
  return stop;
}

void Runner::open_lookups() {
  if (lookups_tried_) return;
  lookups_tried_ = true;
  if (auto reader = index::Index::open_read_only(index_.path())) {
    lookups_.emplace(std::move(*reader));
  } else {
    log::event(log::Level::Debug, kTarget, "no second index connection: batches stored one after another",
               {{"error", reader.error().message()}});
  }
}

template <class F>
auto Runner::read_index(F read) -> Step<std::invoke_result_t<F&, index::Index&>> {
  if (lookups_) {
    std::lock_guard lock(lookups_mutex_);
    return read(*lookups_);
  }
  // The writer's connection is the committing thread's until its work ends.
  if (auto done = finish_in_flight(); !done) return std::unexpected(done.error());
  return read(index_);
}

std::future<Step<>> Runner::queue_commit(const std::shared_future<void>& after, std::promise<void>& queued,
                                         std::function<Step<>()> work) {
  if (after.valid()) after.wait();
  auto result = committer_->post([this, work = std::move(work)]() -> Step<> {
    if (commit_failure_) return std::unexpected(*commit_failure_);
    auto done = work();
    if (!done) commit_failure_ = done.error();
    return done;
  });
  queued.set_value();
  return result;
}

void Runner::after_commits(std::function<Step<>()> work) {
  InFlight next;
  std::shared_future<void> after;
  if (!in_flight_.empty()) {
    next.stored = in_flight_.back().stored;
    after = in_flight_.back().queued;
  }
  auto queued = std::make_shared<std::promise<void>>();
  next.queued = queued->get_future().share();
  if (!after.valid() || after.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    next.committed = queue_commit(after, *queued, std::move(work)).share();
  } else {
    // The batch before it is still being stored: queued once that one is.
    next.committed = std::async(std::launch::async, [this, after, queued, work = std::move(work)]() mutable {
                       return queue_commit(after, *queued, std::move(work)).get();
                     }).share();
  }
  in_flight_.push_back(std::move(next));
}

Step<> Runner::estimate_unplanned(const std::vector<Target>& targets) {
  open_lookups();
  for (const Target& target : targets) {
    if (!target.never_examined) continue;
    {
      std::lock_guard lock(tally_mutex_);
      if (!awaiting_plan_.contains(target.folder_id)) continue;
    }
    if (auto cancelled = cancelled_check(); !cancelled) return cancelled;
    auto status = source_.folder_status(target.remote);
    if (!status) {
      if (auto loss = retry::session_loss(status.error())) return std::unexpected(Stop::lost(*loss));
      continue;  // no count: the total waits for the folder's plan
    }
    // Messages of a batch stored when a backup died are adopted with their
    // UIDs before the folder's first mark: those are not planned again, nor
    // those given up on.
    const std::uint32_t uidvalidity = status->uidvalidity;
    auto settled = read_index([&](index::Index& index) -> index::Result<std::uint64_t> {
      auto live = index.live_uids(target.folder_id, uidvalidity);
      if (!live) return std::unexpected(live.error());
      auto quarantined = index.quarantined_uids(target.folder_id, uidvalidity);
      if (!quarantined) return std::unexpected(quarantined.error());
      return live->size() + quarantined->size();
    });
    if (!settled) return std::unexpected(settled.error());
    if (!*settled) return std::unexpected(local(settled->error()));
    const std::uint64_t messages = status->messages;
    std::lock_guard lock(tally_mutex_);
    estimated_[target.folder_id] = messages > **settled ? messages - **settled : 0;
    awaiting_plan_.erase(target.folder_id);
  }
  return {};
}

Step<bool> Runner::new_mail(const Target& target) {
  // The batches of the folder before this one may still be committing: what
  // is read of the index here goes through the second connection (this
  // folder's rows, which those commits do not touch), and anything written
  // here first lets those commits end. The folder's own commits, its closing
  // mark and its report are queued behind them on the committing thread.
  const auto started = std::chrono::steady_clock::now();
  const std::int64_t folder_id = target.folder_id;
  open_lookups();
  if (!committer_) committer_ = std::make_shared<SerialWorker>();
  auto marks = std::make_shared<std::pair<std::uint64_t, std::uint64_t>>();  // fetched, new before the folder
  after_commits([this, marks]() -> Step<> {
    *marks = {counters_.fetched, counters_.new_messages};
    return {};
  });

  auto status = source_.examine(target.remote);
  if (!status) {
    if (auto done = finish_in_flight(); !done) return std::unexpected(done.error());
    return folder_failed(folder_id, status.error());
  }
  const std::uint32_t uidvalidity = status->uidvalidity;

  auto folder = read_index([&](index::Index& index) { return index.folder(folder_id); });
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) return std::unexpected(local(folder->error()));
  std::uint32_t last_uid = (*folder)->last_uid;
  if ((*folder)->uidvalidity != uidvalidity) {
    if ((*folder)->uidvalidity) {
      log::event(log::Level::Warn, kTarget, "UIDVALIDITY changed: full re-scan, deduplicated by hash",
                 {{"folder_id", folder_id}, {"old", *(*folder)->uidvalidity}, {"new", uidvalidity}});
    }
    // The folder starts again at UID 0, in the index before any of its
    // batches (the reset touches this folder's row alone).
    after_commits([this, folder_id, uidvalidity]() -> Step<> {
      if (auto reset = index_.reset_folder_uidvalidity(folder_id, uidvalidity); !reset) {
        return std::unexpected(local(reset.error()));
      }
      return {};
    });
    last_uid = 0;
  }

  // Earlier failures first, except those already recorded in this run.
  // A pass after a reconnection plans the folder again from what it has
  // fetched so far, so the pending count is not counted twice.
  {
    std::lock_guard lock(tally_mutex_);
    planned_[folder_id] = fetched_per_folder_[folder_id];
  }

  auto errored = read_index([&](index::Index& index) { return index.errored_uids(folder_id, uidvalidity, "fetch"); });
  if (!errored) return std::unexpected(errored.error());
  if (!*errored) return std::unexpected(local(errored->error()));
  const std::set<std::uint32_t> errored_before = **errored;
  std::vector<std::uint32_t> retry;
  {
    std::lock_guard lock(tally_mutex_);
    for (std::uint32_t uid : errored_before) {
      if (!failed_this_run_.contains({folder_id, uid})) retry.push_back(uid);
    }
    planned_[folder_id] += retry.size();
  }
  if (!retry.empty()) {
    log::event(log::Level::Info, kTarget, "retrying failed UIDs", {{"folder_id", folder_id}, {"count", retry.size()}});
    if (auto cancelled = cancelled_check(); !cancelled) return std::unexpected(then_stop(cancelled.error()));
    if (auto done = fetch_uids(target, uidvalidity, retry, true); !done) return std::unexpected(done.error());
  }

  if (auto cancelled = cancelled_check(); !cancelled) return std::unexpected(then_stop(cancelled.error()));
  // Every UID of the folder is below its UIDNEXT: when that is at most one
  // above the last UID backed up, no UID above it exists and the listing is
  // left out. On a server with QRESYNC, the stored HIGHESTMODSEQ unchanged
  // tells that no flag changed and no message left either (every change,
  // expunges included, raises it), so the flag and deletion step has no
  // question to ask.
  const bool nothing_above = status->uid_next && *status->uid_next <= std::uint64_t{last_uid} + 1;
  if (caps_.qresync && (*folder)->uidvalidity == uidvalidity && (*folder)->highest_modseq &&
      status->highest_modseq == (*folder)->highest_modseq && errored_before.empty() && nothing_above) {
    unchanged_.insert(folder_id);
  }
  auto above = nothing_above ? imap::SourceResult<std::vector<std::uint32_t>>{} : source_.uids_after(last_uid);
  if (!above) {
    if (auto done = finish_in_flight(); !done) return std::unexpected(done.error());
    return folder_failed(folder_id, above.error());
  }

  // The retried UIDs are all in errored_before, so what their commits still
  // in flight change here is left out either way.
  struct Known {
    std::set<std::uint32_t> quarantined, live, errored;
  };
  auto known = read_index([&](index::Index& index) -> index::Result<Known> {
    Known out;
    auto quarantined = index.quarantined_uids(folder_id, uidvalidity);
    if (!quarantined) return std::unexpected(quarantined.error());
    auto live = index.live_uids(folder_id, uidvalidity);
    if (!live) return std::unexpected(live.error());
    auto errored_now = index.errored_uids(folder_id, uidvalidity, "fetch");
    if (!errored_now) return std::unexpected(errored_now.error());
    out.quarantined = std::move(*quarantined);
    out.live = std::move(*live);
    out.errored = std::move(*errored_now);
    return out;
  });
  if (!known) return std::unexpected(known.error());
  if (!*known) return std::unexpected(local(known->error()));

  std::vector<std::uint32_t> to_fetch;
  std::uint32_t highest = last_uid;
  for (std::uint32_t uid : *above) {
    highest = std::max(highest, uid);
    // Some servers answer "n:*" with the last message even when it is below n.
    if (uid <= last_uid) continue;
    if ((*known)->quarantined.contains(uid) || (*known)->live.contains(uid) || (*known)->errored.contains(uid) ||
        errored_before.contains(uid)) {
      continue;
    }
    to_fetch.push_back(uid);
  }
  std::sort(to_fetch.begin(), to_fetch.end());
  to_fetch.erase(std::unique(to_fetch.begin(), to_fetch.end()), to_fetch.end());
  {
    std::lock_guard lock(tally_mutex_);
    planned_[folder_id] += to_fetch.size();
  }
  plan_complete(folder_id);
  if (auto done = fetch_uids(target, uidvalidity, to_fetch, false); !done) return std::unexpected(done.error());

  // Behind the folder's batches: every UID up to `highest` is then live,
  // failed or quarantined in the index, so the next run may start above it.
  after_commits([this, folder_id, uidvalidity, highest, marks, started]() -> Step<> {
    auto now = index_.folder(folder_id);
    if (!now) return std::unexpected(local(now.error()));
    if (now->last_uid < highest) {
      index::Batch closing;
      closing.folder_id = folder_id;
      closing.uidvalidity = uidvalidity;
      closing.last_uid = highest;
      closing.run_id = run_id_;
      if (auto committed = commit(closing); !committed) return committed;
    }
    index_.checkpoint_in_background();
    log::event(log::Level::Info, kTarget, "folder new mail done",
               {{"folder_id", folder_id},
                {"fetched", counters_.fetched - marks->first},
                {"new", counters_.new_messages - marks->second},
                {"ms", elapsed_ms(started)}});
    return {};
  });
  return true;
}

Step<> Runner::fetch_uids(const Target& target, std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids,
                          bool retry) {
  // Batches flow through four stages: fetched here (network only), digested
  // on helper threads (hash and MIME parse, pure), appended to the archive
  // and synced, then committed to the index. Each batch is appended after
  // the one before it was appended, and committed after the one before it
  // committed, so one batch's commit runs while the next one is appended;
  // the archive may then hold records the index lacks, never the reverse.
  // At most three batches are in flight. They stay in flight when this
  // returns, so the next folder is fetched while this one's last batches
  // commit; a failure here first lets every batch in flight end.
  open_lookups();
  index::Index& lookups = lookups_ ? *lookups_ : index_;
  // UID → size, for the UIDs whose size (as the server gives it) is beyond
  // what a session takes: never asked for, so the connection is not lost
  // on a literal it must refuse, and recorded as too large.
  std::map<std::uint32_t, std::uint64_t> oversized;
  auto split_oversized = [&](const std::vector<std::uint32_t>& batch) {
    std::pair<std::vector<std::uint32_t>, TooLarge> split;
    for (std::uint32_t uid : batch) {
      if (const auto found = oversized.find(uid); found != oversized.end()) {
        split.second.emplace_back(uid, found->second);
      } else {
        split.first.push_back(uid);
      }
    }
    return split;
  };
  auto process = [&](const std::vector<std::uint32_t>& batch) -> Step<> {
    if (auto cancelled = cancelled_check(); !cancelled) {
      if (auto done = finish_in_flight(); !done) return done;
      return cancelled;
    }
    const auto [fetchable, too_large] = split_oversized(batch);
    std::expected<FetchedBatch, std::variant<FetchLoss, Stop>> fetched = FetchedBatch{};
    if (!fetchable.empty()) fetched = fetch_batch(fetchable, target.folder_id);
    if (!fetched) {
      if (auto done = finish_in_flight(); !done) return done;
      if (const auto* stop = std::get_if<Stop>(&fetched.error())) return std::unexpected(*stop);
      const auto& loss = std::get<FetchLoss>(fetched.error());
      if (auto recorded = lost_while_fetching(target.folder_id, uidvalidity, loss.uids, loss.why); !recorded) {
        return recorded;
      }
      return std::unexpected(Stop::lost(loss.why));
    }
    fetched->uids = batch;
    fetched->too_large = too_large;
    InFlight previous = in_flight_.empty() ? InFlight{} : in_flight_.back();
    // Without a second connection the duplicate check would share the
    // index with the previous batch's commit, so it waits for that commit.
    std::shared_future<Step<>> store_after = lookups_ ? previous.stored : previous.committed;
    auto stored_promise = std::make_shared<std::promise<Step<>>>();
    auto queued = std::make_shared<std::promise<void>>();
    InFlight next;
    next.stored = stored_promise->get_future().share();
    next.queued = queued->get_future().share();
    // The target is copied: the batch may commit after its folder's pass.
    auto work = [this, folder = target, &lookups, uidvalidity, retry, store_after, queue_after = previous.queued,
                 stored_promise, queued, b = std::move(*fetched)]() mutable -> Step<> {
      std::vector<Digested> digested = digest_all(b.messages);
      const Step<> before = store_after.valid() ? store_after.get() : Step<>{};
      Step<StoredBatch> stored =
          before ? store_batch(folder, uidvalidity, std::move(b), std::move(digested), retry, lookups, uncommitted_)
                 : Step<StoredBatch>(std::unexpected(before.error()));
      if (!stored) {
        // Queued all the same, so what comes after it in the committing
        // thread's order (a folder's closing mark) does not run either.
        const Stop failure = stored.error();
        (void)queue_commit(queue_after, *queued, [failure]() -> Step<> { return std::unexpected(failure); });
        stored_promise->set_value(std::unexpected(failure));
        return std::unexpected(failure);
      }
      uncommitted_.add(stored->appended);
      // Queued before the next batch may be stored, so the commits run in
      // the batches' order, each as soon as the one before it is done. The
      // batch stays here and is freed on this thread.
      auto committed = queue_commit(queue_after, *queued, [&]() -> Step<> {
        return commit_stored(folder.folder_id, uidvalidity, *stored, retry);
      });
      stored_promise->set_value(Step<>{});
      auto result = committed.get();
      uncommitted_.remove(stored->appended);
      return result;
    };
    next.committed = std::async(std::launch::async, std::move(work)).share();
    in_flight_.push_back(std::move(next));
    while (in_flight_.size() > 3) {
      auto done = in_flight_.front().committed.get();
      in_flight_.pop_front();
      if (!done) {
        (void)finish_in_flight();
        return done;
      }
    }
    return {};
  };

  // The UIDs go in chunks of uid_chunk, each asked for its sizes and cut
  // into batches. The next chunk's size request and the next batch's fetch
  // are sent before the answer to the current batch is read, so the server
  // always has the next command at hand: a server that takes its time
  // between commands (one looks at its mailbox again after each) otherwise
  // idles for a round trip twice per chunk, which was most of a backup on
  // such a server.
  const std::size_t chunk_size = std::max<std::uint64_t>(options_.uid_chunk, 1);
  const std::size_t chunks = (uids.size() + chunk_size - 1) / chunk_size;
  auto chunk = [&](std::size_t n) {
    const std::size_t start = n * chunk_size;
    return std::span<const std::uint32_t>(uids).subspan(start, std::min(chunk_size, uids.size() - start));
  };
  std::size_t next_chunk = 0;
  std::deque<std::vector<std::uint32_t>> batches;
  // Reads the sizes of the next chunk and cuts it into batches; the size
  // request of the chunk after it goes out at once.
  auto cut_next_chunk = [&]() -> Step<> {
    const auto current = chunk(next_chunk++);
    auto answered = source_.sizes(current);
    if (next_chunk < chunks) source_.sizes_ahead(chunk(next_chunk));
    std::map<std::uint32_t, std::uint64_t> sizes;
    if (!answered) {
      if (auto loss = retry::session_loss(answered.error())) {
        if (auto done = finish_in_flight(); !done) return done;
        return std::unexpected(Stop::lost(*loss));
      }
      // Without sizes the chunk is batched by count alone.
    } else {
      for (const auto& [uid, size] : *answered) {
        sizes[uid] = size;
        if (size > imap::kMaxMessageBytes) oversized[uid] = size;
      }
    }
    std::vector<std::uint32_t> current_batch;
    std::uint64_t current_bytes = 0;
    for (std::uint32_t uid : current) {
      const auto known = sizes.find(uid);
      const std::uint64_t size = known == sizes.end() ? 0 : known->second;
      if (!current_batch.empty() && current_bytes + size > options_.batch_bytes) {
        batches.push_back(std::move(current_batch));
        current_batch.clear();
        current_bytes = 0;
      }
      current_batch.push_back(uid);
      current_bytes += size;
    }
    if (!current_batch.empty()) batches.push_back(std::move(current_batch));
    return {};
  };
  auto fetch_ahead = [&](const std::vector<std::uint32_t>& batch) {
    const auto fetchable = split_oversized(batch).first;
    if (!fetchable.empty() && !fetched_one_by_one(fetchable, target.folder_id)) source_.fetch_ahead(fetchable);
  };

  if (chunks == 0) return {};
  if (auto cancelled = cancelled_check(); !cancelled) return std::unexpected(then_stop(cancelled.error()));
  if (auto cut = cut_next_chunk(); !cut) return cut;
  fetch_ahead(batches.front());
  while (!batches.empty()) {
    const std::vector<std::uint32_t> current = std::move(batches.front());
    batches.pop_front();
    if (batches.empty() && next_chunk < chunks) {
      if (auto cancelled = cancelled_check(); !cancelled) {
        if (auto done = finish_in_flight(); !done) return done;
        return cancelled;
      }
      if (auto cut = cut_next_chunk(); !cut) return cut;
    }
    // A batch fetched one message at a time would first read and drop
    // the answer to the next one's fetch.
    if (!batches.empty() && !fetched_one_by_one(split_oversized(current).first, target.folder_id)) {
      fetch_ahead(batches.front());
    }
    if (auto done = process(current); !done) return done;
  }
  return {};
}

bool Runner::fetched_one_by_one(const std::vector<std::uint32_t>& uids, std::int64_t folder_id) const {
  return uids.size() > 1 &&
         std::any_of(uids.begin(), uids.end(), [&](std::uint32_t uid) { return suspects_.contains({folder_id, uid}); });
}

std::expected<Runner::FetchedBatch, std::variant<Runner::FetchLoss, Stop>> Runner::fetch_batch(
    const std::vector<std::uint32_t>& uids, std::int64_t folder_id) {
  FetchedBatch batch;
  batch.uids = uids;
  if (fetched_one_by_one(uids, folder_id)) {
    auto fetched = fetch_one_by_one(uids, batch.failures);
    if (!fetched) return std::unexpected(fetched.error());
    batch.messages = std::move(*fetched);
    return batch;
  }
  auto fetched = source_.fetch(uids);
  if (fetched) {
    batch.messages = std::move(*fetched);
  } else if (auto loss = retry::session_loss(fetched.error())) {
    return std::unexpected(FetchLoss{uids, *loss});
  } else if (uids.size() > 1) {
    auto one_by_one = fetch_one_by_one(uids, batch.failures);
    if (!one_by_one) return std::unexpected(one_by_one.error());
    batch.messages = std::move(*one_by_one);
  } else {
    batch.failures.emplace_back(uids.front(), fetch_failure_reason(fetched.error()));
  }
  return batch;
}

bool Runner::Uncommitted::contains(const index::Sha256& digest) const {
  std::lock_guard lock(mutex_);
  return digests_.contains(digest);
}

void Runner::Uncommitted::add(const std::vector<index::Sha256>& digests) {
  std::lock_guard lock(mutex_);
  digests_.insert(digests.begin(), digests.end());
}

void Runner::Uncommitted::remove(const std::vector<index::Sha256>& digests) {
  std::lock_guard lock(mutex_);
  for (const auto& digest : digests) digests_.erase(digest);
}

Step<Runner::StoredBatch> Runner::store_batch(const Target& target, std::uint32_t uidvalidity, FetchedBatch fetched,
                                              std::vector<Digested> digested, bool retry, index::Index& lookups,
                                              const Uncommitted& uncommitted) {
  const std::int64_t folder_id = target.folder_id;
  StoredBatch stored;
  Failures& failures = stored.failures;
  failures = std::move(fetched.failures);
  std::vector<imap::FetchedMessage> messages = std::move(fetched.messages);
  stored.too_large = std::move(fetched.too_large);
  const std::vector<std::uint32_t>& uids = fetched.uids;
  // One message per asked UID; every other asked UID is a failure.
  const std::set<std::uint32_t> asked(uids.begin(), uids.end());
  std::map<std::uint32_t, std::size_t> by_uid;  // UID → position in messages
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (asked.contains(messages[i].uid)) by_uid.try_emplace(messages[i].uid, i);
  }
  std::set<std::uint32_t> failed;
  for (const auto& failure : failures) failed.insert(failure.first);
  for (const auto& too_large : stored.too_large) failed.insert(too_large.first);
  for (std::uint32_t uid : asked) {
    if (!by_uid.contains(uid) && !failed.contains(uid)) {
      failures.emplace_back(uid, "missing from FETCH response");
      failed.insert(uid);
    }
  }

  index::Batch& committed = stored.committed;
  committed.folder_id = folder_id;
  committed.uidvalidity = uidvalidity;
  committed.last_uid = retry ? 0 : *asked.rbegin();
  committed.run_id = run_id_;
  std::set<index::Sha256> in_batch;
  for (const auto& [uid, position] : by_uid) {
    imap::FetchedMessage* message = &messages[position];
    Digested& facts = digested[position];
    const index::Sha256& digest = facts.sha256;
    ++stored.fetched;
    stored.bytes += message->raw.size();

    // A digest is known when this batch, a batch still committing or the
    // index has it; the uncommitted set is read before the index, as a
    // batch leaves it only once its commit is visible there.
    bool known = in_batch.contains(digest) || uncommitted.contains(digest);
    if (!known) {
      std::lock_guard lock(lookups_mutex_);
      auto existing = lookups.message_by_sha(account_id_, digest);
      if (!existing) return std::unexpected(local(existing.error()));
      known = existing->has_value();
    }
    if (known) {
      ++stored.known;
      committed.known_messages.push_back(
          index::KnownMessage{digest, uid, std::move(message->flags), std::move(message->gmail_labels)});
      stored.stored_uids.insert(uid);
      continue;
    }

    store::NewMessage record;
    record.uid = uid;
    record.uidvalidity = uidvalidity;
    record.raw = message->raw;
    record.folder = target.remote.name;
    // The flags and labels move on into the row once the bytes are stored.
    record.flags = std::move(message->flags);
    record.labels = std::move(message->gmail_labels);
    record.internal_date = message->internal_date;
    auto appended = store_.append_hashed(slug_, target.slug, record, digest);
    if (!appended) {
      if (appended.error().kind == store::StoreError::Kind::YearOutOfRange) {
        failures.emplace_back(uid, "INTERNALDATE out of range");
        continue;
      }
      return std::unexpected(local(appended.error()));
    }
    in_batch.insert(digest);
    stored.appended.push_back(digest);
    // Each position is read once: the texts move into the row.
    meta::Metadata& metadata = facts.metadata;
    index::NewMessage row;
    row.sha256 = digest;
    row.message_id = std::move(metadata.message_id);
    row.internal_date = message->internal_date;
    row.size = message->raw.size();
    row.mbox_path = appended->path;
    row.mbox_offset = appended->offset;
    row.mbox_length = appended->length;
    row.subject = std::move(metadata.subject);
    row.from_addr = std::move(metadata.from_addr);
    row.to_addrs = std::move(metadata.to_addrs);
    row.has_attachments = metadata.has_attachments;
    row.attachment_kinds = metadata.attachments.kinds;
    row.body_text = std::move(metadata.body_text);
    row.attachment_names = std::move(metadata.attachments.names);
    row.uid = uid;
    row.flags = std::move(record.flags);
    row.gmail_labels = std::move(record.labels);
    committed.new_messages.push_back(std::move(row));
    stored.stored_uids.insert(uid);
    // The bytes are in the store now (and the rest in the row); drop them
    // so a batch holds its messages only once.
    std::string().swap(message->raw);
  }

  if (auto synced = store_.sync(); !synced) return std::unexpected(local(synced.error()));
  return stored;
}

Step<> Runner::commit_stored(std::int64_t folder_id, std::uint32_t uidvalidity, const StoredBatch& stored, bool retry) {
  counters_.fetched += stored.fetched;
  {
    std::lock_guard lock(tally_mutex_);
    fetched_per_folder_[folder_id] += stored.fetched;
    for (const auto& failure : stored.failures) failed_this_run_.insert({folder_id, failure.first});
  }
  counters_.bytes += stored.bytes;
  counters_.known += stored.known;

  for (const auto& [uid, reason] : stored.failures) {
    ++commits_;
    auto state = index_.record_error(run_id_, {account_id_, folder_id, uidvalidity, uid}, "fetch", reason,
                                     options_.clock());
    if (!state) return std::unexpected(local(state.error()));
    ++counters_.errors;
    if (state->quarantined) {
      ++counters_.quarantined;
      log::event(log::Level::Warn, kTarget, "message quarantined",
                 {{"folder_id", folder_id}, {"uid", uid}, {"attempts", state->attempts}});
    } else {
      log::event(log::Level::Warn, kTarget, "message failed, retried next run",
                 {{"folder_id", folder_id}, {"uid", uid}, {"attempts", state->attempts}});
    }
  }

  for (const auto& [uid, size] : stored.too_large) {
    failed_this_run_.insert({folder_id, uid});
    ++commits_;
    const index::ErrorTarget message{account_id_, folder_id, uidvalidity, uid};
    // The size in bytes is the detail: the windows tell it.
    auto state = index_.record_error(run_id_, message, kTooLargeKind, std::to_string(size), options_.clock(), true);
    if (!state) return std::unexpected(local(state.error()));
    // An earlier run may have booked it as a failed download, to retry.
    if (auto cleared = index_.clear_error(message, "fetch"); !cleared) return std::unexpected(local(cleared.error()));
    ++counters_.errors;
    ++counters_.quarantined;
    log::event(log::Level::Warn, kTarget, "message too large to back up",
               {{"folder_id", folder_id}, {"uid", uid}, {"bytes", size}, {"limit", imap::kMaxMessageBytes}});
  }

  if (auto done = commit(stored.committed); !done) return done;

  if (retry) {
    for (std::uint32_t uid : stored.stored_uids) {
      if (auto cleared = index_.clear_error({account_id_, folder_id, uidvalidity, uid}, "fetch"); !cleared) {
        return std::unexpected(local(cleared.error()));
      }
      ++retried_ok_;
    }
  }
  return progress("fetch");
}

std::expected<std::vector<imap::FetchedMessage>, std::variant<Runner::FetchLoss, Stop>> Runner::fetch_one_by_one(
    const std::vector<std::uint32_t>& uids, Failures& failures) {
  std::vector<imap::FetchedMessage> messages;
  for (std::uint32_t uid : uids) {
    if (auto cancelled = cancelled_check(); !cancelled) return std::unexpected(cancelled.error());
    const std::uint32_t one[] = {uid};
    auto fetched = source_.fetch(one);
    if (fetched) {
      for (auto& message : *fetched) messages.push_back(std::move(message));
      continue;
    }
    if (auto loss = retry::session_loss(fetched.error())) return std::unexpected(FetchLoss{{uid}, *loss});
    failures.emplace_back(uid, fetch_failure_reason(fetched.error()));
  }
  return messages;
}

Step<> Runner::lost_while_fetching(std::int64_t folder_id, std::uint32_t uidvalidity,
                                   const std::vector<std::uint32_t>& uids, retry::Interruption loss) {
  if (loss != retry::Interruption::Connection) return {};
  if (uids.size() > 1) {
    for (std::uint32_t uid : uids) suspects_.insert({folder_id, uid});
    return {};
  }
  const std::uint32_t uid = uids.front();
  if (lost_once_.insert({folder_id, uid}).second) return {};
  lost_once_.erase({folder_id, uid});
  {
    std::lock_guard lock(tally_mutex_);
    failed_this_run_.insert({folder_id, uid});
  }
  ++commits_;
  auto state = index_.record_error(run_id_, {account_id_, folder_id, uidvalidity, uid}, "fetch",
                                   "connection lost while fetching this message", options_.clock());
  if (!state) return std::unexpected(local(state.error()));
  ++counters_.errors;
  if (state->quarantined) ++counters_.quarantined;
  log::event(log::Level::Warn, kTarget, "message loses the connection: recorded as failed",
             {{"folder_id", folder_id}, {"uid", uid}, {"attempts", state->attempts},
              {"quarantined", state->quarantined}});
  return {};
}

Step<> Runner::commit(const index::Batch& batch) {
  ++commits_;
  auto counts = index_.commit_batch(batch);
  if (!counts) return std::unexpected(local(counts.error()));
  counters_.new_messages += counts->inserted;
  if (counts->duplicates > 0) {
    log::event(log::Level::Warn, kTarget, "batch content already indexed", {{"count", counts->duplicates}});
  }
  log::event(log::Level::Debug, kTarget, "batch committed",
             {{"folder_id", batch.folder_id},
              {"inserted", counts->inserted},
              {"locations", counts->locations},
              {"last_uid", batch.last_uid}});
  return {};
}

}  // namespace tolm::sync
