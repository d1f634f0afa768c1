// Metadata extraction of imported messages on helper threads: MIME parsing
// and body-text extraction cost more than everything else an import does
// per message, and they need nothing but the message bytes, so they run
// beside the job thread while it keeps reading, hashing and appending. A
// flush collects the results of its batch before the index commit.
//
// Threads: `submit` and `take_all` are called by the job thread only; the
// workers touch nothing but the queue and the results, under the mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/meta/metadata.h"
#include "core/store/sha256.h"

namespace tolm::importer {

class MetadataWorkers {
 public:
  // No threads: every extraction runs inside `submit`.
  explicit MetadataWorkers(unsigned threads);
  ~MetadataWorkers();
  MetadataWorkers(const MetadataWorkers&) = delete;
  MetadataWorkers& operator=(const MetadataWorkers&) = delete;

  // Threads worth using on this machine: one per core beside the job
  // thread, at least one, at most four.
  static unsigned default_threads();

  void submit(const store::Sha256& digest, std::string bytes);
  // Waits for every submitted message and hands over the results by digest.
  std::map<store::Sha256, meta::Metadata> take_all();

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any work_ready_;
  std::condition_variable all_done_;
  std::deque<std::pair<store::Sha256, std::string>> queue_;
  std::map<store::Sha256, meta::Metadata> results_;
  std::size_t busy_ = 0;
  std::vector<std::jthread> threads_;  // last: joined before the state above goes
};

}  // namespace tolm::importer
