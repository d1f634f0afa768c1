// Backup runs against each real IMAP server of the test peers (Dovecot,
// Courier), through a proxy that cuts the TLS stream at chosen byte counts.
// Each test signs in as a user of its own, so its mailbox holds only what
// the test put there.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <optional>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_proxy.h"
#include "imap_admin.h"
#include "imap_peer_config.h"
#include "imap_peers.h"
#include "core/store/recovery.h"
#include "jobs/sync/sync_engine.h"
#include "sources/imap/imap_source.h"
#include "sync_fixture.h"

namespace tolm::sync::test {
namespace {

using namespace std::chrono_literals;
using ::tolm::test::ImapServer;

class SyncOnServer : public testing::TestWithParam<ImapServer> {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_IMAP_PEER(peer, GetParam());
    peer_ = peer;
    user_ = ::tolm::test::unique_name("sync");
    password_ = "pw-" + user_;
    ASSERT_TRUE(::tolm::test::add_imap_user(peer_, user_, password_));
    admin_.emplace(peer_, user_, password_);
    archive_ = peer_.folder("Archive");
    account_ = data_.add_account(user_);
    ready_ = true;
  }

  imap::ImapSource connect(std::uint16_t port) {
    // Through the fault proxy the session may be cut before it has signed
    // in: it is opened again.
    for (int attempt = 0;; ++attempt) {
      auto source =
          imap::ImapSource::connect_with(::tolm::test::peer_config(peer_, user_, password_, port), {}, nullptr);
      if (source) return std::move(*source);
      if (attempt == 20) {
        ADD_FAILURE() << source.error().message();
        std::abort();
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  // Appends the sample messages [first, last] to the folder.
  void fill(const std::string& folder, int first, int last) {
    auto source = connect(peer_.port);
    auto listed = source.list_folders();
    ASSERT_TRUE(listed.has_value());
    const std::vector<imap::RemoteFolder> folders = std::move(*listed);
    const imap::RemoteFolder* target = nullptr;
    for (const auto& f : folders) {
      if (f.name == folder) target = &f;
    }
    imap::RemoteFolder created;
    if (target == nullptr) {
      created = source.create_folder(folder).value();
      target = &created;
    }
    std::vector<std::string> raws;
    for (int n = first; n <= last; ++n) raws.push_back(sample_message(n, 2000 + 97 * n));
    std::vector<imap::AppendMessage> messages;
    const std::vector<std::string> flags = {"\\Seen"};
    for (const auto& raw : raws) {
      messages.push_back({raw, flags, std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}});
    }
    for (const auto& answer : source.append_many(*target, messages)) ASSERT_TRUE(answer.has_value());
    (void)source.logout();
  }

  std::set<std::uint32_t> server_uids(const std::string& folder) {
    auto source = connect(peer_.port);
    auto listed = source.list_folders();
    if (!listed) {
      ADD_FAILURE() << listed.error().message();
      return {};
    }
    const std::vector<imap::RemoteFolder> folders = std::move(*listed);
    for (const auto& f : folders) {
      if (f.name != folder) continue;
      (void)source.examine(f).value();
      auto uids = source.all_uids().value();
      (void)source.logout();
      return {uids.begin(), uids.end()};
    }
    return {};
  }

  // The bytes a first backup of the account exchanges with the server (TLS
  // included), counted by a proxy that cuts nothing.
  std::uint64_t clean_backup_bytes() {
    DataDir probe;
    const auto account = probe.add_account("probe");
    tolm::test::FaultProxy proxy(peer_.port, [](std::size_t) { return std::nullopt; });
    auto source = connect(proxy.port());
    SyncEngine clean(*probe.idx, *probe.store);
    clean.options().uid_chunk = 4;
    auto outcome = clean.run_account(account, source);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return 0;
    EXPECT_EQ(outcome->status, index::RunStatus::Ok);
    (void)source.logout();
    return proxy.forwarded();
  }

  SyncEngine engine(std::vector<std::chrono::nanoseconds>* pauses = nullptr) {
    SyncEngine engine(*data_.idx, *data_.store);
    engine.options().sleeper = retry::Sleeper([pauses](std::chrono::nanoseconds d, std::stop_token) {
      if (pauses) pauses->push_back(d);
      return true;
    });
    engine.options().jitter = [] { return 0.0; };
    engine.options().uid_chunk = 4;
    return engine;
  }

  // INBOX, the archive folder and a folder "Projects" with 13, 5 and 9 messages, no
  // message in two of them; returns how many the server holds.
  std::int64_t fill_folders_of_three_sizes() {
    fill("INBOX", 1, 13);
    fill(archive_, 20, 24);
    fill(peer_.folder("Projects"), 30, 38);
    return 13 + 5 + 9;
  }

  // A backup writing its progress row after every batch, on `clock`.
  SyncResult backup_on_clock(Clock clock) {
    auto source = connect(peer_.port);
    auto e = engine();
    e.options().progress_interval = std::chrono::milliseconds(0);
    e.options().clock = std::move(clock);
    auto outcome = e.run_account(account_, source);
    (void)source.logout();
    return outcome;
  }

  void expect_matches_server() {
    for (const std::string& name : {std::string("INBOX"), archive_}) {
      const auto id = data_.idx->folder_by_name(account_, name).value();
      ASSERT_TRUE(id.has_value()) << name;
      const auto folder = data_.idx->folder(*id).value();
      const auto uids = server_uids(name);
      EXPECT_EQ(data_.idx->live_uids(*id, folder.uidvalidity.value()).value(), uids) << name;
      expect_consistent(*data_.idx, *data_.store, account_, *id, uids);
    }
  }

  bool ready_ = false;
  ::tolm::test::ImapPeer peer_;
  std::optional<::tolm::test::ImapAdmin> admin_;
  std::string archive_;  // the name of the second folder on this server
  std::string user_, password_;
  DataDir data_;
  std::int64_t account_ = 0;
};

// The connection is cut at points spread over the whole conversation of a
// first backup (greeting, TLS, login, listing, examine, sizes, the fetches,
// the flag step): the run reconnects and completes, or, given up at once and
// run again after a restart, keeps every committed message intact and once.
TEST_P(SyncOnServer, CutAnywhereInTheStreamLosesNothingAndRerunMatchesTheServer) {
  fill("INBOX", 1, 10);
  fill(archive_, 8, 12);  // 8-10 are also in INBOX: stored once

  const std::uint64_t total = clean_backup_bytes();
  ASSERT_GT(total, 20000u);

  const int points = 8;
  for (int point = 1; point <= points; ++point) {
    for (bool restart : {false, true}) {
      const std::uint64_t cut = total * point / (points + 1);
      SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total) + " bytes" +
                   (restart ? ", then restart" : ", then reconnect"));
      DataDir data;
      const auto account = data.add_account("a");
      // The first session is cut; the ones after it are clean. The cut is
      // counted from the TLS handshake, so a cut that falls after the sign-in
      // of the first session lands inside the backup.
      tolm::test::FaultProxy proxy(peer_.port, [cut](std::size_t connection) -> std::optional<std::uint64_t> {
        if (connection == 0) return cut;
        return std::nullopt;
      });
      auto source = connect(proxy.port());
      {
        SyncEngine first(*data.idx, *data.store);
        first.options().uid_chunk = 4;
        first.options().sleeper = retry::Sleeper([](auto, std::stop_token) { return true; });
        if (restart) first.options().retry.max_consecutive = 0;
        auto outcome = first.run_account(account, source);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
        if (!restart) {
          EXPECT_EQ(outcome->status, index::RunStatus::Ok);
        }
        for (const std::string& name : {std::string("INBOX"), archive_}) {
          if (auto id = data.idx->folder_by_name(account, name).value()) {
            expect_consistent(*data.idx, *data.store, account, *id, server_uids(name));
          }
        }
      }
      data.close();
      data.open();
      auto again = connect(peer_.port);
      SyncEngine second(*data.idx, *data.store);
      auto rerun = second.run_account(account, again);
      ASSERT_TRUE(rerun.has_value());
      EXPECT_EQ(rerun->status, index::RunStatus::Ok);
      EXPECT_EQ(data.idx->message_count(account).value(), 12u);
      for (const std::string& name : {std::string("INBOX"), archive_}) {
        const auto id = data.idx->folder_by_name(account, name).value().value();
        const auto uids = server_uids(name);
        const auto folder = data.idx->folder(id).value();
        EXPECT_EQ(data.idx->live_uids(id, folder.uidvalidity.value()).value(), uids) << name;
        expect_consistent(*data.idx, *data.store, account, id, uids);
      }
      (void)again.logout();
    }
  }
}

// Every reconnection after the first cut is refused: the run pauses on the
// short schedule, then gives up, keeping the batches it had committed.
TEST_P(SyncOnServer, ReconnectionsThatKeepFailingFollowTheScheduleThenGiveUp) {
  fill("INBOX", 1, 12);
  const std::uint64_t total = clean_backup_bytes();
  ASSERT_GT(total, 0u);
  tolm::test::FaultProxy proxy(peer_.port, [total](std::size_t connection) -> std::optional<std::uint64_t> {
    if (connection == 0) return total * 2 / 3;
    return 0;  // refused at once
  });
  auto source = connect(proxy.port());
  std::vector<std::chrono::nanoseconds> pauses;
  auto e = engine(&pauses);
  auto outcome = e.run_account(account_, source);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{2500ms, 5s, 10s, 20s, 40s}));
  EXPECT_EQ(outcome->counters.reconnects, 0u);
  EXPECT_GT(outcome->counters.fetched, 0u);
  EXPECT_EQ(outcome->status, index::RunStatus::Partial);
  const auto state =
      data_.idx->error_state({account_, std::nullopt, std::nullopt, std::nullopt}, "interrupted").value();
  ASSERT_TRUE(state.has_value());
  const auto id = data_.idx->folder_by_name(account_, "INBOX").value().value();
  expect_consistent(*data_.idx, *data_.store, account_, id, server_uids("INBOX"));
}

// The mailbox is deleted and created again on the server with the same
// messages: a new UIDVALIDITY, every message fetched again, none stored twice.
TEST_P(SyncOnServer, RecreatedMailboxIsRescannedWithoutDuplicates) {
  fill(archive_, 1, 6);
  fill("INBOX", 1, 1);
  {
    auto source = connect(peer_.port);
    auto e = engine();
    auto outcome = e.run_account(account_, source);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->counters.new_messages, 6u);
  }
  const auto id = data_.idx->folder_by_name(account_, archive_).value().value();
  const auto old_uidvalidity = data_.idx->folder(id).value().uidvalidity.value();
  auto files = data_.store->mbox_files().value();
  std::map<std::string, std::uint64_t> lengths;
  for (const auto& file : files) lengths[file] = data_.store->mbox_len(file).value().value();

  ASSERT_TRUE(admin_->remove(archive_));
  std::this_thread::sleep_for(1100ms);  // UIDVALIDITY is time based: make the new one differ
  ASSERT_TRUE(admin_->create(archive_));
  fill(archive_, 1, 5);

  auto source = connect(peer_.port);
  auto e = engine();
  auto outcome = e.run_account(account_, source);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, index::RunStatus::Ok);
  EXPECT_EQ(outcome->counters.fetched, 5u);
  EXPECT_EQ(outcome->counters.known, 5u);
  EXPECT_EQ(outcome->counters.new_messages, 0u);
  const auto folder = data_.idx->folder(id).value();
  EXPECT_NE(folder.uidvalidity, old_uidvalidity);
  EXPECT_EQ(data_.idx->live_uids(id, *folder.uidvalidity).value(), server_uids(archive_));
  EXPECT_EQ(data_.idx->message_count(account_).value(), 6u);
  for (const auto& [file, length] : lengths) EXPECT_EQ(data_.store->mbox_len(file).value().value(), length) << file;
}

// Hands every call to the session; `on_examine` hears of each folder
// selected, before the session selects it.
class ExamineWatch final : public imap::Source {
 public:
  ExamineWatch(imap::Source& inner, std::function<void(const imap::RemoteFolder&)> on_examine)
      : inner_(inner), on_examine_(std::move(on_examine)) {}
  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override { return inner_.list_folders(); }
  imap::SourceResult<imap::Namespace> personal_namespace() override { return inner_.personal_namespace(); }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder& f) override {
    return inner_.folder_status(f);
  }
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder& f) override {
    on_examine_(f);
    return inner_.examine(f);
  }
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override {
    return inner_.uids_after(after);
  }
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override { return inner_.all_uids(); }
  imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t> uids) override {
    return inner_.sizes(uids);
  }
  imap::SourceResult<std::vector<imap::FetchedMessage>> fetch(std::span<const std::uint32_t> uids) override {
    return inner_.fetch(uids);
  }
  void sizes_ahead(std::span<const std::uint32_t> uids) override { inner_.sizes_ahead(uids); }
  void fetch_ahead(std::span<const std::uint32_t> uids) override { inner_.fetch_ahead(uids); }
  void all_uids_ahead() override { inner_.all_uids_ahead(); }
  void flags_ahead(std::optional<std::uint64_t> since) override { inner_.flags_ahead(since); }
  imap::SourceResult<std::vector<imap::FlagUpdate>> flags(std::optional<std::uint64_t> since) override {
    return inner_.flags(since);
  }
  imap::SourceResult<imap::ChangesSince> changes_since(const imap::RemoteFolder& f, std::uint32_t uidvalidity,
                                                       std::uint64_t modseq) override {
    return inner_.changes_since(f, uidvalidity, modseq);
  }
  imap::SourceResult<void> reconnect() override { return inner_.reconnect(); }

 private:
  imap::Source& inner_;
  std::function<void(const imap::RemoteFolder&)> on_examine_;
};

// The next folder is fetched while the batches of the folder before it
// still wait for the index: another writer holds the index's write lock from
// the first folder's selection until the second's, when none of the first
// folder's messages may be in the index yet. A run that let the first
// folder's commits end before it went on would wait there until its commits
// gave up. A message in both folders is still stored once, and the run, let
// go, matches the server.
TEST_P(SyncOnServer, NextFolderIsFetchedWhileTheFolderBeforeCommits) {
  fill("INBOX", 1, 8);
  fill(archive_, 8, 14);  // 8 is also in INBOX, in a batch not yet committed

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data_.root / "store" / "index.sqlite").c_str(), &other), SQLITE_OK);
  int examined = 0;
  std::optional<std::string> first;
  std::optional<std::string> first_rows_when_second;  // the first folder's locations in the index then
  auto sql = [&](const std::string& text) { return sqlite3_exec(other, text.c_str(), nullptr, nullptr, nullptr); };
  auto source = connect(peer_.port);
  ExamineWatch watch(source, [&](const imap::RemoteFolder& folder) {
    ++examined;
    if (examined == 1) {
      first = folder.name;
      EXPECT_EQ(sql("BEGIN IMMEDIATE"), SQLITE_OK) << sqlite3_errmsg(other);
    } else if (examined == 2) {
      sqlite3_stmt* count = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(other,
                                   "SELECT count(*) FROM message_locations l JOIN folders f ON f.id = l.folder_id "
                                   "WHERE f.remote_name = ?1",
                                   -1, &count, nullptr),
                SQLITE_OK);
      sqlite3_bind_text(count, 1, first->c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(count) == SQLITE_ROW) {
        first_rows_when_second = reinterpret_cast<const char*>(sqlite3_column_text(count, 0));
      }
      sqlite3_finalize(count);
      EXPECT_EQ(sql("ROLLBACK"), SQLITE_OK) << sqlite3_errmsg(other);
    }
  });
  auto e = engine();
  auto outcome = e.run_account(account_, watch, [&source] { return source.caps(); });
  (void)source.logout();
  if (examined == 1) sql("ROLLBACK");
  sqlite3_close(other);

  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, index::RunStatus::Ok);
  EXPECT_EQ(first_rows_when_second, std::optional<std::string>("0"));
  EXPECT_EQ(outcome->counters.fetched, 15u);
  EXPECT_EQ(outcome->counters.new_messages, 14u);
  EXPECT_EQ(data_.idx->message_count(account_).value(), 14u);
  expect_matches_server();
}

// One reading of an account's progress row.
struct Reading {
  std::int64_t done = 0;
  std::optional<std::int64_t> total;
  bool operator==(const Reading&) const = default;
};

// Every progress row a run writes, read on a connection of its own: the
// run asks its clock for the time before each write, and before it drops
// the row at its end, so a reading at each of those calls sees each row.
class ProgressReadings {
 public:
  // `after_run`: rows of that run and older ones (a killed backup's, until
  // the next run closes it) are not read.
  ProgressReadings(const std::filesystem::path& index, std::int64_t account, std::int64_t after_run = 0)
      : account_(account), after_run_(after_run) {
    EXPECT_EQ(sqlite3_open_v2(index.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  ~ProgressReadings() { sqlite3_close(db_); }
  ProgressReadings(const ProgressReadings&) = delete;
  ProgressReadings& operator=(const ProgressReadings&) = delete;

  Clock clock() {
    return [this] {
      read();
      return now();
    };
  }
  std::vector<Reading> readings() {
    std::lock_guard lock(mutex_);
    return readings_;
  }

 private:
  void read() {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* row = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT done, total FROM progress WHERE account_id = ?1 AND run_id > ?2", -1, &row,
                           nullptr) !=
        SQLITE_OK)
      return;
    sqlite3_bind_int64(row, 1, account_);
    sqlite3_bind_int64(row, 2, after_run_);
    if (sqlite3_step(row) == SQLITE_ROW) {
      Reading reading{sqlite3_column_int64(row, 0), std::nullopt};
      if (sqlite3_column_type(row, 1) != SQLITE_NULL) reading.total = sqlite3_column_int64(row, 1);
      if (readings_.empty() || readings_.back() != reading) readings_.push_back(reading);
    }
    sqlite3_finalize(row);
  }

  sqlite3* db_ = nullptr;
  std::int64_t account_;
  std::int64_t after_run_;
  std::mutex mutex_;
  std::vector<Reading> readings_;
};

// Done never passes the total, nor the total what the server holds; a
// total, once given, is the run's whole work (`expected_total`), and done
// starts from `done_from`.
void expect_true_readings(const std::vector<Reading>& readings, std::int64_t expected_total,
                          std::int64_t server_holds, std::int64_t done_from) {
  ASSERT_FALSE(readings.empty());
  for (const Reading& reading : readings) {
    SCOPED_TRACE("reading " + std::to_string(reading.done) + " of " +
                 (reading.total ? std::to_string(*reading.total) : std::string("none")));
    EXPECT_GE(reading.done, done_from);
    EXPECT_LE(reading.done, server_holds);
    if (reading.total) {
      EXPECT_LE(reading.done, *reading.total);
      EXPECT_LE(*reading.total, server_holds);
      EXPECT_EQ(*reading.total, expected_total);
    }
  }
  EXPECT_EQ(readings.back(), (Reading{expected_total, expected_total}));
}

// Three folders of different sizes, fetched four messages at a time: the
// total is never a sum over the folders planned so far (read as the
// account's whole), but the server's count from the start.
TEST_P(SyncOnServer, ProgressCountsOfAFirstBackupStayWithinTheServer) {
  const std::int64_t server_holds = fill_folders_of_three_sizes();

  ProgressReadings progress(data_.root / "store" / "index.sqlite", account_);
  auto outcome = backup_on_clock(progress.clock());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, index::RunStatus::Ok);
  EXPECT_EQ(outcome->counters.fetched, 27u);
  expect_true_readings(progress.readings(), server_holds, server_holds, 0);
  // None of the folders was backed up before: the server's counts of those
  // not planned yet give the total from the first reading on.
  for (const Reading& reading : progress.readings()) EXPECT_TRUE(reading.total.has_value()) << reading.done;
}

// A backup killed with SIGKILL part way and started again: the run that
// goes on counts what the killed one saved, from its first reading on, and
// its total is still the server's count, not the part left.
TEST_P(SyncOnServer, ProgressAfterAKilledBackupCountsWhatItSaved) {
  const std::int64_t server_holds = fill_folders_of_three_sizes();
  data_.close();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies at the fourth progress write, the first three committed.
    data_.open();
    static int writes = 0;
    sqlite3_update_hook(
        data_.idx->connection().raw(),
        [](void*, int, const char*, const char* table, sqlite3_int64) {
          if (std::string_view(table) == "progress" && ++writes == 4) ::kill(::getpid(), SIGKILL);
        },
        nullptr);
    auto source = imap::ImapSource::connect_with(::tolm::test::peer_config(peer_, user_, password_, peer_.port), {},
                                                 nullptr);
    if (!source) ::_exit(2);
    SyncEngine first(*data_.idx, *data_.store);
    first.options().uid_chunk = 4;
    first.options().progress_interval = std::chrono::milliseconds(0);
    (void)first.run_account(account_, *source);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the backup was not killed: exit " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  data_.open();
  // Records of a batch stored and not committed when the backup died are
  // adopted with their folder and UID: those are not fetched again.
  ASSERT_TRUE(recovery::recover(*data_.idx, *data_.store).has_value());
  std::int64_t saved_before = 0;
  std::int64_t located_before = 0;
  std::int64_t killed_run = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data_.root / "store" / "index.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT done, run_id FROM progress p JOIN runs r ON r.id = p.run_id "
                                     "WHERE r.status = 'running'", -1, &row, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW) << "the killed run left no progress row";
    saved_before = sqlite3_column_int64(row, 0);
    killed_run = sqlite3_column_int64(row, 1);
    sqlite3_finalize(row);
    // The row is written after its batch commits: the last batches may be
    // in the index and not yet in the row.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM message_locations", -1, &row, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    located_before = sqlite3_column_int64(row, 0);
    sqlite3_finalize(row);
    sqlite3_close(db);
  }
  ASSERT_GE(saved_before, 8);
  ASSERT_GE(located_before, saved_before);
  ASSERT_LT(located_before, server_holds);

  ProgressReadings progress(data_.root / "store" / "index.sqlite", account_, killed_run);
  auto outcome = backup_on_clock(progress.clock());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, index::RunStatus::Ok);
  EXPECT_EQ(outcome->counters.fetched, static_cast<std::uint64_t>(server_holds - located_before));
  EXPECT_EQ(data_.idx->message_count(account_).value(), static_cast<std::uint64_t>(server_holds));
  expect_true_readings(progress.readings(), saved_before + server_holds - located_before, server_holds,
                       saved_before);
  // Counted once: the next backup starts from nothing carried.
  EXPECT_EQ(data_.idx->meta(interrupted_saved_key(account_)).value(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncOnServer, ::testing::ValuesIn(::tolm::test::all_imap_servers()),
                         [](const auto& info) { return std::string(::tolm::test::imap_server_name(info.param)); });

}  // namespace
}  // namespace tolm::sync::test
