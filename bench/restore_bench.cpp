// Restore of one archived folder into a local IMAP server over TLS. The
// messages are the Maildir files that restore_bench.sh generated (the same
// ones mbsync or the plain APPEND loop push); "archive" archives and indexes
// them into DATA_DIR as a backup would leave them, then "restore" appends
// them into a new folder of the server: connection plus the whole restore,
// timed inside (TOLM_SECONDS) and, by the script, as a whole process.
//
// usage: restore_bench archive MAILDIR_CUR DATA_DIR
//        restore_bench restore HOST PORT USER PASSWORD DATA_DIR DEST_FOLDER [SESSIONS|=SESSIONS]
// SESSIONS is the connections setting (as a person may give it); without it
// the count follows what the server announces, as in the restore job. "=N"
// keeps all N sessions to the end, untimed (the restore job times one
// session against several and may go on with one), so that the counts can
// be compared as they are. The server's CA is trusted through SSL_CERT_FILE.
// With TOLM_BENCH_BATCHES set it also prints every APPEND batch: its sessions,
// messages, bytes and milliseconds.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/error/log.h"
#include "core/index/index.h"
#include "core/meta/metadata.h"
#include "core/store/local_store.h"
#include "core/store/sha256.h"
#include "jobs/restore/restorer.h"
#include "jobs/restore/session_count.h"
#include "sources/imap/imap_source.h"

namespace stdfs = std::filesystem;
using namespace tolm;

namespace {

// Sums the time the restore spends inside its APPEND batches (the "batch
// appended" events), so the figures show how much of a run is waiting on the
// server and how much is the restore's own work between batches.
class BatchTimes final : public log::Receiver {
 public:
  bool enabled(log::Level level, std::string_view target) const noexcept override {
    return level == log::Level::Debug && target == "tolm_core::restore";
  }
  void receive(log::Level, std::string_view, std::string_view message,
               std::span<const log::Field> fields) noexcept override {
    if (message != "batch appended") return;
    std::string line;
    for (const auto& field : fields) {
      if (const auto* value = std::get_if<std::uint64_t>(&field.value)) {
        line += std::string(line.empty() ? "" : " ") + std::string(field.name) + " " + std::to_string(*value);
        if (field.name == "ms") milliseconds += *value;
      }
    }
    ++batches;
    std::lock_guard lock(mutex);
    each.push_back(std::move(line));
  }
  std::mutex mutex;
  std::vector<std::string> each;  // sessions, count, bytes and ms of every batch
  std::atomic<std::uint64_t> milliseconds = 0;
  std::atomic<std::uint64_t> batches = 0;
};

int fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", what, message.c_str());
  return 1;
}

int archive(const stdfs::path& maildir, const stdfs::path& data) {
  stdfs::create_directories(data / "store");
  auto index = index::Index::open(data / "store" / "index.sqlite");
  if (!index) return fail("index", index.error().message());
  auto store = store::LocalStore::open(data / "store");
  if (!store) return fail("store", store.error().message());
  index::NewAccount account;
  account.label = "bench";
  account.provider = "imap";
  account.auth_kind = "password";
  account.username = "bench";
  account.keyring_ref = "bench";
  const auto account_id = index->add_account(account, std::chrono::system_clock::now()).value();
  const auto folder_id = index->upsert_folder(account_id, "bench", std::nullopt, true).value();

  std::vector<stdfs::path> files;
  for (const auto& entry : stdfs::directory_iterator(maildir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  index::Batch batch;
  batch.folder_id = folder_id;
  batch.uidvalidity = 1;
  std::uint32_t uid = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string raw = content.str();
    struct stat info {};
    ::stat(file.c_str(), &info);
    const std::chrono::sys_seconds date{std::chrono::seconds(info.st_mtime)};
    const auto digest = store::sha256(raw);
    store::NewMessage record;
    record.uid = ++uid;
    record.uidvalidity = 1;
    record.raw = raw;
    record.folder = "bench";
    record.flags = {"\\Seen"};
    record.internal_date = date;
    auto appended = store->append_hashed("bench", "bench", record, digest);
    if (!appended) return fail("archive", appended.error().message());
    index::NewMessage row;
    row.sha256 = digest;
    row.message_id = meta::message_id(raw);
    row.internal_date = date;
    row.size = raw.size();
    row.mbox_path = appended->path;
    row.mbox_offset = appended->offset;
    row.mbox_length = appended->length;
    row.uid = uid;
    row.flags = {"\\Seen"};
    batch.new_messages.push_back(std::move(row));
    batch.last_uid = uid;
  }
  if (auto synced = store->sync(); !synced) return fail("sync", synced.error().message());
  if (auto committed = index->commit_batch(batch); !committed) return fail("commit", committed.error().message());
  return 0;
}

int restore_into(char** args, const stdfs::path& data, const std::string& destination,
                 std::optional<std::uint8_t> connections, bool fixed) {
  auto index = index::Index::open(data / "store" / "index.sqlite");
  if (!index) return fail("index", index.error().message());
  auto store = store::LocalStore::open(data / "store");
  if (!store) return fail("store", store.error().message());
  const auto accounts = index->accounts().value();
  if (accounts.empty()) return fail("index", "no archived account: run restore_bench archive first");
  const std::int64_t account_id = accounts.front().id;
  const auto folders = index->folders(account_id).value();
  if (folders.empty()) return fail("index", "no archived folder");
  const std::int64_t folder_id = folders.front().id;

  imap::ImapConfig config;
  config.host = args[0];
  config.port = static_cast<std::uint16_t>(std::atoi(args[1]));
  config.username = args[2];
  config.password = SecretString(std::string(args[3]));

  restore::RestoreRequest request;
  request.account_id = account_id;
  request.folder_ids = {folder_id};
  request.to_folder = destination;
  request.selection = restore::Selection::All;
  request.layout = restore::Layout::SingleFolder;
  restore::RestoreOptions options;
  options.time_sessions = !fixed;

  BatchTimes batch_times;
  log::set_receiver(&batch_times);
  const auto start = std::chrono::steady_clock::now();
  auto session = imap::ImapSource::connect_with(config, {}, nullptr);
  if (!session) return fail("connect", session.error().message());
  // As the restore job does.
  std::vector<imap::ImapSource> extra;
  const std::size_t wanted = restore::session_count(session->caps(), connections);
  for (std::size_t i = 1; i < wanted; ++i) {
    auto more = imap::ImapSource::connect_with(config, {}, nullptr);
    if (!more) break;
    extra.push_back(std::move(*more));
  }
  std::vector<restore::ImapRestoreSession> wrapped;
  wrapped.reserve(1 + extra.size());
  wrapped.emplace_back(*session);
  for (auto& s : extra) wrapped.emplace_back(s);
  std::vector<restore::RestoreSession*> sessions;
  for (auto& w : wrapped) sessions.push_back(&w);
  auto report = restore::restore_on(*index, *store, sessions, request, options);
  if (!report) return fail("restore", report.error().message());
  (void)session->logout();
  for (auto& s : extra) (void)s.logout();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  log::set_receiver(nullptr);

  std::printf("tolm: %llu of %llu messages appended (%llu present, %llu failed), %llu bytes, %zu session(s), in %.3f s\n",
              static_cast<unsigned long long>(report->appended()),
              static_cast<unsigned long long>(report->planned()),
              static_cast<unsigned long long>(report->already_present()),
              static_cast<unsigned long long>(report->failed()),
              static_cast<unsigned long long>(report->bytes_appended), sessions.size(), seconds);
  const double in_batches = static_cast<double>(batch_times.milliseconds.load()) / 1000.0;
  std::printf("tolm: %llu APPEND batches took %.3f s; the rest of the run (connect, scan, archive reads, index "
              "writes between batches) %.3f s\n",
              static_cast<unsigned long long>(batch_times.batches.load()), in_batches, seconds - in_batches);
  if (std::getenv("TOLM_BENCH_BATCHES") != nullptr) {
    for (const auto& line : batch_times.each) std::printf("batch: %s\n", line.c_str());
  }
  std::printf("TOLM_SECONDS=%.3f\n", seconds);
  return report->appended() == report->planned() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "archive" && argc == 4) return archive(argv[2], argv[3]);
  if (mode == "restore" && (argc == 8 || argc == 9)) {
    std::optional<std::uint8_t> connections;
    const std::string_view given = argc == 9 ? argv[8] : "";
    const bool fixed = given.starts_with('=');
    if (argc == 9) connections = static_cast<std::uint8_t>(std::clamp(std::atoi(argv[8] + (fixed ? 1 : 0)), 1, 15));
    return restore_into(argv + 2, argv[6], argv[7], connections, fixed);
  }
  std::fprintf(stderr,
               "usage: %s archive MAILDIR_CUR DATA_DIR\n"
               "       %s restore HOST PORT USER PASSWORD DATA_DIR DEST_FOLDER [SESSIONS|=SESSIONS]\n",
               argv[0], argv[0]);
  return 2;
}
