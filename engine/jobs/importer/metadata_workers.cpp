// A small fixed pool that runs meta::extract for the import.
#include "jobs/importer/metadata_workers.h"

#include <algorithm>

namespace tolm::importer {

MetadataWorkers::MetadataWorkers(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

MetadataWorkers::~MetadataWorkers() {
  for (auto& thread : threads_) thread.request_stop();
  work_ready_.notify_all();
  threads_.clear();  // joins
}

unsigned MetadataWorkers::default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // The core count may be reported as 0, which gives one thread like a single core does; 4 cores
  // give 3 and 16 give 4.
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

void MetadataWorkers::submit(const store::Sha256& digest, std::string bytes) {
  // With no workers nothing else touches the results, so this path needs no lock.
  if (threads_.empty()) {
    results_[digest] = meta::extract(bytes);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(digest, std::move(bytes));
  }
  work_ready_.notify_one();
}

std::map<store::Sha256, meta::Metadata> MetadataWorkers::take_all() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: a worker may still be extracting the last message it popped.
  all_done_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  return std::exchange(results_, {});
}

void MetadataWorkers::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // After a stop request this still returns true while messages are queued, so workers drain the
    // queue before they exit.
    if (!work_ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
    auto [digest, bytes] = std::move(queue_.front());
    queue_.pop_front();
    // Raised under the same lock as the pop, so `take_all` cannot miss a message in flight.
    ++busy_;
    lock.unlock();
    meta::Metadata metadata = meta::extract(bytes);
    lock.lock();
    results_[digest] = std::move(metadata);
    --busy_;
    if (queue_.empty() && busy_ == 0) all_done_.notify_all();
  }
}

}  // namespace tolm::importer
