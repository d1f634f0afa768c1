// The index commit of a backup batch on real-looking mail: the files of one
// folder are read, their metadata extracted and hashed (not timed), then
// committed to a new index in batches of 200 with `Index::commit_batch`, as a
// backup's writer does (synchronous=FULL, one transaction per batch). Prints
// the commit's CPU time per message (the committing thread's user+system
// time) and its wall time per message for every round, and the best. At the
// end a digest of everything the index then holds (message, location, folder
// and totals rows, and every term, message, column and position of both
// full-text tables): a change to the commit keeps it unchanged. The run's
// end-of-run full-text merge (`Index::merge_full_text`) counts with the
// commits, and the number of full-text segments it leaves is printed.
//
// usage: commit_bench DIR [ROUNDS=5] [WORK=/tmp]
// (DIR holds one message per file, e.g. a folder made by bench/small_corpus.py)
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/index.h"
#include "core/meta/metadata.h"
#include "core/store/sha256.h"

namespace {

constexpr std::size_t kBatch = 200;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "commit_bench: %s\n", what.c_str());
  std::exit(1);
}

// FNV-1a over every value of every row a query returns, with its type.
void mix_query(sqlite3* db, const char* sql, std::uint64_t& hash) {
  auto byte = [&](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ULL;
  };
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const int type = sqlite3_column_type(stmt, c);
      byte(static_cast<unsigned char>(type));
      if (type == SQLITE_NULL) continue;
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
      const int size = sqlite3_column_bytes(stmt, c);
      for (int i = 0; i < 4; ++i) byte(static_cast<unsigned char>(size >> (8 * i)));
      for (int i = 0; i < size; ++i) byte(data[i]);
    }
  }
  if (rc != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
}

std::int64_t single_value(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  if (sqlite3_step(stmt) != SQLITE_ROW) die(sqlite3_errmsg(db));
  const std::int64_t value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

// The digest, and what the corpus gave the full-text index: its distinct
// terms and their occurrences, which set the commit's cost more than the
// bytes of text do.
std::uint64_t stored_digest(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("cannot open the index");
  if (sqlite3_exec(db,
                   "CREATE VIRTUAL TABLE temp.text_terms USING fts5vocab(main, messages_fts, instance);"
                   "CREATE VIRTUAL TABLE temp.name_terms USING fts5vocab(main, attachment_names_fts, instance);"
                   "CREATE VIRTUAL TABLE temp.text_vocabulary USING fts5vocab(main, messages_fts, row);",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    die(sqlite3_errmsg(db));
  }
  std::printf("full-text terms: %lld distinct, %lld occurrences; %lld used by one message only\n",
              static_cast<long long>(single_value(db, "SELECT count(*) FROM temp.text_vocabulary")),
              static_cast<long long>(single_value(db, "SELECT sum(cnt) FROM temp.text_vocabulary")),
              static_cast<long long>(single_value(db, "SELECT count(*) FROM temp.text_vocabulary WHERE doc = 1")));
  std::printf("full-text segments: %lld\n",
              static_cast<long long>(single_value(db, "SELECT count(DISTINCT segid) FROM messages_fts_idx")));
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char* sql : {
           "SELECT * FROM messages ORDER BY id",
           "SELECT * FROM message_locations ORDER BY folder_id, uidvalidity, uid",
           "SELECT * FROM folders ORDER BY id",
           "SELECT * FROM message_totals ORDER BY account_id",
           "SELECT * FROM folder_totals ORDER BY folder_id",
           "SELECT * FROM year_totals ORDER BY account_id, year",
           "SELECT term, doc, col, offset FROM temp.text_terms ORDER BY term, doc, col, offset",
           "SELECT term, doc, col, offset FROM temp.name_terms ORDER BY term, doc, col, offset",
       }) {
    mix_query(db, sql, hash);
  }
  sqlite3_close(db);
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s DIR [ROUNDS] [WORK]\n", argv[0]);
    return 2;
  }
  const int rounds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::filesystem::path base = argc >= 4 ? argv[3] : "/tmp";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (files.empty()) die(fmt::format("no files in {}", argv[1]));
  std::sort(files.begin(), files.end());

  // The batches as the backup's writer gets them: metadata, digest and a
  // record place in a month file of the internal date.
  std::vector<tolm::index::Batch> batches;
  const auto first_day = std::chrono::sys_days{std::chrono::year{2015} / 1 / 1};
  std::uint64_t offset = 0;
  std::size_t text_bytes = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    std::ifstream file(files[n], std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string raw = std::move(content).str();
    if (n % kBatch == 0) {
      batches.emplace_back();
      batches.back().uidvalidity = 1;
    }
    auto metadata = tolm::meta::extract(raw);
    tolm::index::NewMessage row;
    row.sha256 = tolm::store::sha256(raw);
    row.message_id = std::move(metadata.message_id);
    // Ten years of mail, in the order it arrived.
    row.internal_date = std::chrono::floor<std::chrono::seconds>(
        first_day + std::chrono::days{static_cast<int>(n * 3650 / files.size())} + std::chrono::hours{9});
    row.size = raw.size();
    const auto day = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(row.internal_date)};
    row.mbox_path = fmt::format("bench/inbox/{}-{:02}.mbox", static_cast<int>(day.year()),
                                static_cast<unsigned>(day.month()));
    row.mbox_offset = offset;
    row.mbox_length = raw.size() + 200;
    offset += row.mbox_length;
    row.subject = std::move(metadata.subject);
    row.from_addr = std::move(metadata.from_addr);
    row.to_addrs = std::move(metadata.to_addrs);
    row.has_attachments = metadata.has_attachments;
    row.attachment_kinds = metadata.attachments.kinds;
    if (metadata.body_text) text_bytes += metadata.body_text->size();
    row.body_text = std::move(metadata.body_text);
    row.attachment_names = std::move(metadata.attachments.names);
    row.uid = static_cast<std::uint32_t>(n + 1);
    row.flags = {"\\Seen"};
    batches.back().new_messages.push_back(std::move(row));
    batches.back().last_uid = static_cast<std::uint32_t>(n + 1);
  }
  std::printf("commit_bench: %zu messages in %zu batches of %zu, %zu bytes of body text\n", files.size(),
              batches.size(), kBatch, text_bytes);

  const auto work = base / fmt::format("tolm-commit-bench-{}", ::getpid());
  double best_cpu = 0;
  std::vector<double> cpus;
  std::uint64_t digest = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::optional<tolm::index::Index> index;
    if (auto opened = tolm::index::Index::open(work / "index.sqlite")) {
      index.emplace(std::move(*opened));
    } else {
      die(opened.error().message());
    }
    auto account = index->add_account({"Bench", "imap", "password", "bench@example.org", "account-bench",
                                       "localhost", 993, {tolm::schedule::Interval{360}}},
                                      std::chrono::system_clock::now());
    if (!account) die(account.error().message());
    auto folder = index->upsert_folder(*account, "INBOX", std::nullopt, true);
    if (!folder) die(folder.error().message());
    double cpu = 0;
    double wall = 0;
    for (auto& batch : batches) {
      batch.folder_id = *folder;
      const double c0 = thread_cpu_seconds();
      const double w0 = wall_seconds();
      auto committed = index->commit_batch(batch);
      wall += wall_seconds() - w0;
      cpu += thread_cpu_seconds() - c0;
      if (!committed) die(committed.error().message());
      if (committed->inserted != batch.new_messages.size()) die("a message was taken for a duplicate");
    }
    // The run's end, as the backup's writer does after its last batch.
    {
      const double c0 = thread_cpu_seconds();
      const double w0 = wall_seconds();
      auto merged = index->merge_full_text();
      wall += wall_seconds() - w0;
      cpu += thread_cpu_seconds() - c0;
      if (!merged) die(merged.error().message());
    }
    std::printf("round %d: commits %.3f s CPU, %.3f s wall; %.1f us CPU, %.1f us wall per message\n", round, cpu,
                wall, cpu * 1e6 / static_cast<double>(files.size()), wall * 1e6 / static_cast<double>(files.size()));
    std::fflush(stdout);
    cpus.push_back(cpu);
    if (round == 1 || cpu < best_cpu) best_cpu = cpu;
    index.reset();
    if (round == rounds) digest = stored_digest(work / "index.sqlite");
  }
  std::filesystem::remove_all(work);
  std::sort(cpus.begin(), cpus.end());
  std::printf("commit: best of %d %.1f us CPU per message, median %.1f; stored digest %016llx\n", rounds,
              best_cpu * 1e6 / static_cast<double>(files.size()),
              cpus[cpus.size() / 2] * 1e6 / static_cast<double>(files.size()),
              static_cast<unsigned long long>(digest));
  return 0;
}
