// Speed of archive verification: an account of synthetic mail of mixed sizes
// over 24 month files is checked against its index quickly (the first bytes
// of each record) and deeply (every record read whole and hashed). Prints
// records/s, MB/s and the bytes the process read per record (from
// /proc/self/io), with the files in the page cache as after a backup.
//
//   verify_bench [messages, default 20000] [folder to work in, default /tmp]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/store/sha256.h"
#include "core/verify/verify.h"

namespace {

using Clock = std::chrono::steady_clock;
// The batch size affects only how the archive is filled, which is not timed here.
constexpr std::size_t kBatch = 500;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "verify_bench: %s\n", what.c_str());
  std::exit(1);
}

// Mostly small mail, some medium, a few large ones.
std::size_t pick_size(std::mt19937& rng) {
  const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
  if (kind < 80) return std::uniform_int_distribution<std::size_t>(1'000, 6'000)(rng);
  if (kind < 98) return std::uniform_int_distribution<std::size_t>(10'000, 50'000)(rng);
  return std::uniform_int_distribution<std::size_t>(100'000, 300'000)(rng);
}

// The text is the same line over and over, but the number in the headers makes each message and
// its digest unique. The size is passed by less than one line of 56 bytes.
std::string synthetic_message(std::size_t n, std::size_t size) {
  std::string message = fmt::format(
      "From: Sender {0} <sender{0}@example.com>\r\nTo: you@example.org\r\nSubject: note {0}\r\n"
      "Message-ID: <{0}.bench@example.com>\r\n\r\n",
      n);
  while (message.size() < size) message += "the quick brown fox jumps over the lazy dog, once more\r\n";
  return message;
}

// Bytes this process has read through read(2) and friends so far.
std::uint64_t bytes_read_so_far() {
  // Linux counts under rchar what read calls return, also when the page cache served it, so the
  // figure shows how much the code asked for and not what the disk did. Memory-mapped reads are
  // not in it.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Without the file or the key the count is 0, so the differences printed below are 0 as well and
  // the run still goes on.
  return 0;
}

}  // namespace

int run(const std::filesystem::path& work, std::size_t total);

int main(int argc, char** argv) {
  const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000;
  const std::filesystem::path base = argc > 2 ? argv[2] : "/tmp";
  auto work = base / fmt::format("tolm-verify-bench-{}", ::getpid());
  std::filesystem::remove_all(work);
  // The store and the index are closed when run returns, before their folder is removed.
  const int status = run(work, total);
  std::filesystem::remove_all(work);
  return status;
}

int run(const std::filesystem::path& work, std::size_t total) {
  auto store = tolm::store::LocalStore::open(work / "store");
  if (!store) die(store.error().message());
  auto index = tolm::index::Index::open(work / "store" / "index.sqlite");
  if (!index) die(index.error().message());
  const auto now = std::chrono::system_clock::now();
  auto account = index->add_account({"Bench", "imap", "password", "bench@example.org", "account-bench", "localhost",
                                     993, {tolm::schedule::Interval{360}}},
                                    now);
  if (!account) die(account.error().message());
  auto folder = index->upsert_folder(*account, "INBOX", std::nullopt, true);
  if (!folder) die(folder.error().message());

  std::mt19937 rng(20240201);
  const auto first_day = std::chrono::sys_days{std::chrono::year{2022} / 1 / 1};
  std::uint64_t record_bytes = 0;
  for (std::size_t done = 0; done < total;) {
    const std::size_t count = std::min(kBatch, total - done);
    tolm::index::Batch batch;
    batch.folder_id = *folder;
    batch.uidvalidity = 1;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = done + i;
      const std::string raw = synthetic_message(n, pick_size(rng));
      // Spreads the mail evenly over days 0 to 730: message 5,000 of 20,000 gets 5,000 * 731 /
      // 20,000 = 182, which is 2 July 2022.
      const auto date = std::chrono::floor<std::chrono::seconds>(
          first_day + std::chrono::days{static_cast<int>((n * 731) / total)} + std::chrono::hours{10});
      // The index keeps this digest, and the deep check needs it to compare with the hash of the
      // bytes it reads back.
      const auto digest = tolm::store::sha256(raw);
      tolm::store::NewMessage message{static_cast<std::uint32_t>(n + 1), 1, raw, "INBOX", {"\\Seen"}, std::nullopt,
                                      date};
      auto appended = store->append_hashed("bench", "inbox", message, digest);
      if (!appended) die(appended.error().message());
      record_bytes += appended->length;
      // Subject, addresses and body text stay at their defaults, so this index is smaller than one
      // of real mail with the same number of messages.
      tolm::index::NewMessage row;
      row.sha256 = digest;
      row.internal_date = date;
      row.size = appended->size;
      row.mbox_path = appended->path;
      row.mbox_offset = appended->offset;
      row.mbox_length = appended->length;
      row.has_attachments = false;
      row.attachment_kinds = 0;
      row.uid = static_cast<std::uint32_t>(n + 1);
      batch.new_messages.push_back(std::move(row));
    }
    // The records are synced before the rows that point at them are committed, so the index does
    // not get ahead of the archive.
    if (auto synced = store->sync(); !synced) die(synced.error().message());
    batch.last_uid = static_cast<std::uint32_t>(done + count);
    if (auto committed = index->commit_batch(batch); !committed) die(committed.error().message());
    done += count;
  }

  std::printf("verify_bench: %zu messages, %.1f MB of records\n", total, record_bytes / 1e6);
  // What reading the index's side alone costs, so that the archive's share
  // of the figures below can be told apart.
  {
    const std::uint64_t read_before = bytes_read_so_far();
    const auto t0 = Clock::now();
    // This is done before the checks, so their times can be read against it: what a check takes
    // beyond this is mostly its work on the archive.
    auto files = index->stored_by_file(*account);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!files) die(files.error().message());
    std::printf("  index %.3f s, %.0f bytes read per record\n", seconds,
                static_cast<double>(bytes_read_so_far() - read_before) / total);
  }
  // Quick goes first, then deep, over the same files and with nothing written in between.
  for (bool deep : {false, true}) {
    const std::uint64_t read_before = bytes_read_so_far();
    const auto t0 = Clock::now();
    auto checked = tolm::verify::check_store(*index, *store, *account, deep);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The count is taken right after the check, before anything else reads.
    const std::uint64_t read = bytes_read_so_far() - read_before;
    if (!checked) die(checked.error().message());
    // The speed counts only if the check saw the whole archive. It must have met as many records
    // as were written, found none of them bad and found no bytes at the end of a file that the
    // index does not know.
    if (checked->store.records != total || !checked->store.bad_records.empty() ||
        !checked->store.unindexed_tails.empty()) {
      die("a clean store was not reported clean");
    }
    // The MB/s are worked out from the size of all records in both modes. For the quick check that
    // is the amount of archive covered, not read. The bytes per record at the end of the line show
    // what was really read.
    std::printf("  %-5s %.3f s: %.0f records/s, %.1f MB/s of records, %llu files, %.0f bytes read per record\n",
                deep ? "deep" : "quick", seconds, total / seconds, record_bytes / 1e6 / seconds,
                static_cast<unsigned long long>(checked->store.files), static_cast<double>(read) / total);
  }
  return 0;
}
