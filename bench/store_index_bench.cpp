// Throughput of the write path every backup batch takes: records appended
// to the archive, the store synced (fsync of files, then directories), then
// the batch committed to the index with its full-text rows, in batches of
// 200 over a synthetic corpus of mixed sizes spread over 24 months. Prints
// messages/s, MB/s of message bytes and the peak resident set size.
//
//   store_index_bench [messages, default 20000] [folder to work in, default /tmp]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/store/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each batch pays for one sync and one commit, so this number weighs directly on the result. The
// default 20,000 messages make 100 batches.
constexpr std::size_t kBatch = 200;

const char* const kWords[] = {"archive", "backup", "invoice", "meeting", "report", "quarter", "numbers", "please",
                              "review",  "thanks", "budget",  "travel",  "draft",  "final",   "factura", "reunión"};

// A message of roughly `size` bytes: a header block and lines of words.
std::string synthetic_message(std::mt19937& rng, std::size_t n, std::size_t size, std::string& subject,
                              std::string& body_text) {
  // The upper bound is the last index of the 16 words above and has to follow any change to that
  // list.
  std::uniform_int_distribution<int> word(0, 15);
  subject = fmt::format("{} {} {}", kWords[word(rng)], kWords[word(rng)], n);
  // The running number in the headers makes the bytes of each message differ, and so its digest.
  // Two equal messages would be taken for duplicates, and the check after the commit would stop
  // the run.
  std::string message = fmt::format(
      "From: Sender {0} <sender{0}@example.com>\r\nTo: You <you@example.org>\r\nSubject: {1}\r\n"
      "Date: Thu, 1 Feb 2024 10:00:00 +0000\r\nMessage-ID: <{0}.bench@example.com>\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n",
      n, subject);
  // Whole lines are added until the size is reached. The longest word has 8 bytes, so a line has
  // at most 12 * 9 + 2 = 110 and the message ends less than that above the size asked for.
  while (message.size() < size) {
    for (int w = 0; w < 12; ++w) {
      message += kWords[word(rng)];
      message += ' ';
    }
    message += "\r\n";
  }
  // The header block ends at the first empty line, and the 4 skips its two line ends. Only the
  // first 4,096 bytes go to the full-text index, so a message of 300,000 bytes costs the store its
  // full size but the index no more than a medium one.
  body_text = message.substr(message.find("\r\n\r\n") + 4, 4096);
  return message;
}

// Mostly small mail, some medium, a few large ones.
std::size_t pick_size(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 99);
  // 80 % are small, 18 % medium and 2 % large. The mean is about 0.8 * 3,500 + 0.18 * 30,000 +
  // 0.02 * 200,000 = 12,200 bytes, so 20,000 messages come to some 244 MB, a third of it from the
  // few large ones.
  int k = kind(rng);
  if (k < 80) return std::uniform_int_distribution<std::size_t>(1'000, 6'000)(rng);
  if (k < 98) return std::uniform_int_distribution<std::size_t>(10'000, 50'000)(rng);
  return std::uniform_int_distribution<std::size_t>(100'000, 300'000)(rng);
}

// std::exit skips the clean-up at the end of main, so the work folder of a failed run stays on
// disk.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "store_index_bench: %s\n", what.c_str());
  std::exit(1);
}

// This is the peak of the whole process so far, including the memory used to make the corpus.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int run(const std::filesystem::path& work, std::size_t total);

int main(int argc, char** argv) {
  const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000;
  const std::filesystem::path base = argc > 2 ? argv[2] : "/tmp";
  // The process id keeps runs at the same time apart. An older folder with the same number is
  // removed first, so the run starts empty.
  auto work = base / fmt::format("tolm-store-index-bench-{}", ::getpid());
  std::filesystem::remove_all(work);
  // The store and the index are locals of run, so both are destroyed before the folder is deleted.
  int status = run(work, total);
  std::filesystem::remove_all(work);
  return status;
}

int run(const std::filesystem::path& work, std::size_t total) {
  auto store = tolm::store::LocalStore::open(work / "store");
  if (!store) die(store.error().message());
  auto index = tolm::index::Index::open(work / "store" / "index.sqlite");
  if (!index) die(index.error().message());
  const auto now = std::chrono::system_clock::now();
  // The batches need a folder id and the folder needs an account, so both rows are made first. No
  // connection to the host is made here.
  auto account = index->add_account({"Bench", "imap", "password", "bench@example.org", "account-bench", "localhost",
                                     993, {tolm::schedule::Interval{360}}},
                                    now);
  if (!account) die(account.error().message());
  auto folder = index->upsert_folder(*account, "INBOX", std::nullopt, true);
  if (!folder) die(folder.error().message());

  // The fixed seed gives the same sizes and words on each run, which keeps results comparable.
  std::mt19937 rng(20240201);
  const auto first_day = std::chrono::sys_days{std::chrono::year{2022} / 1 / 1};
  std::uint64_t message_bytes = 0;
  std::uint64_t record_bytes = 0;
  double append_s = 0, sync_s = 0, commit_s = 0;
  const auto start = Clock::now();

  for (std::size_t done = 0; done < total;) {
    // The last batch may be shorter: 450 messages go in as 200, 200 and 50.
    const std::size_t count = std::min(kBatch, total - done);
    tolm::index::Batch batch;
    batch.folder_id = *folder;
    batch.uidvalidity = 1;
    batch.new_messages.reserve(count);
    // The corpus is made before the clock starts: only the write path is timed.
    struct Synthetic {
      std::string raw, subject, body_text;
      std::chrono::sys_seconds date;
    };
    std::vector<Synthetic> corpus(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = done + i;
      corpus[i].raw = synthetic_message(rng, n, pick_size(rng), corpus[i].subject, corpus[i].body_text);
      // Spread over 24 months so the batch writes into several month files.
      corpus[i].date = std::chrono::floor<std::chrono::seconds>(
          first_day + std::chrono::days{static_cast<int>((n * 731) / total)} + std::chrono::hours{10});
    }
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = done + i;
      auto& item = corpus[i];
      // The digest is worked out once and given to both the store and the index row, so the two
      // agree. Hashing and building the row count as append time.
      auto digest = tolm::store::sha256(item.raw);
      tolm::store::NewMessage message{static_cast<std::uint32_t>(n + 1), 1, item.raw, "INBOX", {"\\Seen"},
                                      std::nullopt, item.date};
      auto appended = store->append_hashed("bench", "inbox", message, digest);
      if (!appended) die(appended.error().message());
      message_bytes += item.raw.size();
      record_bytes += appended->length;

      tolm::index::NewMessage row;
      row.sha256 = digest;
      row.message_id = fmt::format("<{}.bench@example.com>", n);
      row.internal_date = item.date;
      row.size = appended->size;
      // Path, offset and length come from the append and are how the index finds the record again.
      // They have to be taken from the result and not worked out here.
      row.mbox_path = appended->path;
      row.mbox_offset = appended->offset;
      row.mbox_length = appended->length;
      // The subject and body can be moved out because the item is not read again after this row.
      row.subject = std::move(item.subject);
      row.from_addr = fmt::format("Sender {0} <sender{0}@example.com>", n);
      row.to_addrs = "You <you@example.org>";
      row.has_attachments = false;
      row.attachment_kinds = 0;
      row.body_text = std::move(item.body_text);
      row.uid = static_cast<std::uint32_t>(n + 1);
      row.flags = {"\\Seen"};
      batch.new_messages.push_back(std::move(row));
    }
    auto t1 = Clock::now();
    // The sync must come before the commit. If the machine stops between the two, the archive
    // holds records the index does not know yet. In the other order the index could point at
    // records that never reached the disk.
    if (auto synced = store->sync(); !synced) die(synced.error().message());
    auto t2 = Clock::now();
    // This equals the uid of the last row in the batch: for the first 200 messages n ends at 199
    // and both are 200.
    batch.last_uid = static_cast<std::uint32_t>(done + count);
    auto committed = index->commit_batch(batch);
    if (!committed) die(committed.error().message());
    // If rows were dropped as duplicates, the commit would have done less work than the figures
    // claim.
    if (committed->inserted != count) die("a synthetic message was taken for a duplicate");
    auto t3 = Clock::now();
    append_s += std::chrono::duration<double>(t1 - t0).count();
    sync_s += std::chrono::duration<double>(t2 - t1).count();
    commit_s += std::chrono::duration<double>(t3 - t2).count();
    done += count;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto indexed = index->total_messages();
  if (!indexed || *indexed != total) die("the index does not hold every message");

  std::printf("store_index_bench: %zu messages in batches of %zu, %.1f MB of messages (%.1f MB of records)\n", total,
              kBatch, message_bytes / 1e6, record_bytes / 1e6);
  // The rates are worked out from the three timed steps only. The time from start also holds the
  // making of the corpus and is printed just for comparison.
  const double timed = append_s + sync_s + commit_s;
  std::printf("  write path %.2f s: append %.2f s, sync %.2f s, commit %.2f s (%.2f s with making the corpus)\n",
              timed, append_s, sync_s, commit_s, seconds);
  std::printf("  %.0f messages/s, %.1f MB/s\n", total / timed, message_bytes / 1e6 / timed);
  std::printf("  peak RSS %.1f MB\n", peak_rss_kib() / 1024.0);
  std::error_code ignored;
  // The log may not exist, so this call takes an error code and does not throw. A missing file is
  // then printed as 0.0 MB. The index is still open here, so the log can hold pages not yet moved
  // into the main file.
  auto wal = std::filesystem::file_size(work / "store" / "index.sqlite-wal", ignored);
  std::printf("  index %.1f MB (+ %.1f MB write-ahead log)\n",
              std::filesystem::file_size(work / "store" / "index.sqlite") / 1e6,
              ignored ? 0.0 : static_cast<double>(wal) / 1e6);
  return 0;
}
