// The app and the agent read the index on a connection of their own while
// their in-process engine writes it. That is only safe with one SQLite in the
// process: a second copy would not know the engine's file locks, and closing
// its connection would drop them (POSIX locks belong to the process, not to
// the descriptor), letting the next writer corrupt the database.
//
// Here the engine backs up an IMAP account while this same process opens the
// index read-only through libtolm_sqlite.so, reads it, and closes it again,
// over and over. Afterwards the index must be intact and hold every message
// exactly once.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "engine_fixture.h"

namespace tolm::e2e {
namespace {

constexpr int kMessages = 1500;

// About 8 KB each, so the backup commits in several batches and lasts long
// enough for many reads in between.
std::string numbered_message(int n) {
  std::string body;
  for (int line = 0; line < 100; ++line) {
    body += "Line " + std::to_string(line) + " of message " + std::to_string(n) +
            ": the quick brown fox jumps over the lazy dog\r\n";
  }
  return text_message("Sender <sender@example.org>", "me@example.org", "Shared reader message " + std::to_string(n),
                      "Mon, 01 Apr 2024 10:00:00 +0000", "onesqlite" + std::to_string(n) + "@example.org", body);
}

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// A read-only connection the way the app's read models open one.
Database open_read_only(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Database db(raw);
  EXPECT_EQ(rc, SQLITE_OK) << path << ": " << (raw ? sqlite3_errmsg(raw) : "out of memory");
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db.get(), 10000);
  return db;
}

// The first column of the only row of a statement (one integer argument at
// most), as text; an error is a test failure and comes back empty.
std::string scalar(sqlite3* db, const std::string& sql, std::optional<int64_t> argument = std::nullopt) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return {};
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
  if (argument) sqlite3_bind_int64(raw, 1, *argument);
  if (sqlite3_step(raw) != SQLITE_ROW) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return {};
  }
  const unsigned char* text = sqlite3_column_text(raw, 0);
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

int64_t count(sqlite3* db, const std::string& sql, std::optional<int64_t> argument = std::nullopt) {
  const std::string value = scalar(db, sql, argument);
  return value.empty() ? -1 : std::stoll(value);
}

// What a reader sees of the account at one moment.
struct Snapshot {
  int64_t messages = 0;
  int64_t locations = 0;
  int64_t matches = 0;
};

Snapshot read_snapshot(sqlite3* db, int64_t account) {
  Snapshot seen;
  // One read transaction: the three counts come from the same committed state.
  EXPECT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  seen.messages = count(db, "SELECT count(*) FROM messages WHERE account_id = ?", account);
  seen.locations = count(db,
                         "SELECT count(*) FROM message_locations l JOIN folders f ON f.id = l.folder_id "
                         "WHERE f.account_id = ?",
                         account);
  seen.matches = count(db, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'fox'");
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  return seen;
}

class OneSqlite : public EngineFixture {};

TEST_F(OneSqlite, AReaderOpeningAndClosingTheIndexDuringABackupLeavesItIntact) {
  require_peers();
  if (!peers_ready_) return;
  // The reader below and the engine share this one library; a copy of
  // SQLite linked into the test itself would defeat the point.
  void* shared_sqlite = ::dlopen("libtolm_sqlite.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(shared_sqlite, nullptr) << "libtolm_sqlite.so is not loaded in this process";
  ::dlclose(shared_sqlite);

  const std::string user = "onesqlite" + std::to_string(::getpid());
  const std::string password = server_.add_user(user);
  std::vector<std::string> messages;
  for (int n = 1; n <= kMessages; ++n) messages.push_back(numbered_message(n));
  server_.fill_maildir(user, "INBOX", messages);

  ASSERT_NO_FATAL_FAILURE(init_engine());
  const std::string index_path = status().at("index_path").get<std::string>();
  const Json account = {{"provider", "imap"},  {"username", user},      {"password", password},
                        {"host", server_.peer.host}, {"port", server_.peer.port}, {"sink_ids", Json::array()}};
  const Reply added = call(&tolm_account_add, account);
  if (not_in_this_build(added)) GTEST_SKIP() << "account add: not available in this build yet";
  ASSERT_EQ(added.code, 0) << describe(added);
  const int64_t account_id = added.body.at("account_id").get<int64_t>();

  ASSERT_EQ(tolm_run_now(account_id), 0) << status().dump();
  const int64_t job_id = newest_job_id();

  // Open, read a few times, close; again and again until the job ends.
  int reopened_while_running = 0;
  bool saw_part_of_the_mail = false;
  Snapshot last;
  Json finished;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (std::chrono::steady_clock::now() < deadline) {
    const Json job = job_of(status(), job_id);
    ASSERT_FALSE(job.is_null()) << "job " << job_id << " is not in the status";
    if (job.at("state") != "running") {
      finished = job;
      break;
    }
    {
      Database db = open_read_only(index_path);
      ASSERT_TRUE(db);
      for (int read = 0; read < 3; ++read) {
        const Snapshot seen = read_snapshot(db.get(), account_id);
        ASSERT_GE(seen.messages, last.messages) << "a reader saw committed messages disappear";
        ASSERT_LE(seen.messages, kMessages);
        // Each batch stores a message, its location and its text rows in
        // one transaction: a reader sees all of them or none.
        ASSERT_EQ(seen.locations, seen.messages) << "a reader saw half a commit";
        ASSERT_EQ(seen.matches, seen.messages) << "a reader saw half a commit";
        if (seen.messages > 0 && seen.messages < kMessages) saw_part_of_the_mail = true;
        last = seen;
      }
    }  // closed here, while the engine keeps writing
    ++reopened_while_running;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(finished.is_null()) << "the backup did not end within 300 s";
  ASSERT_EQ(finished.at("state"), "done") << finished.dump();
  const Json& result = finished.at("result").at("accounts").at(0);
  EXPECT_EQ(result.at("status"), "ok") << result.dump();
  EXPECT_EQ(result.at("new_messages"), kMessages) << result.dump();
  RecordProperty("reader_connections_during_backup", reopened_while_running);
  // The reads really overlapped the writes: several connections came and
  // went while the job ran, and at least one saw the mail half stored.
  EXPECT_GE(reopened_while_running, 5);
  EXPECT_TRUE(saw_part_of_the_mail) << "no read fell between two of the backup's commits";

  Database db = open_read_only(index_path);
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count(db.get(), "SELECT count(*) FROM messages WHERE account_id = ?", account_id), kMessages);
  EXPECT_EQ(count(db.get(), "SELECT count(DISTINCT message_id) FROM messages WHERE account_id = ?", account_id),
            kMessages);
  EXPECT_EQ(count(db.get(),
                  "SELECT count(*) FROM message_locations l JOIN folders f ON f.id = l.folder_id "
                  "WHERE f.account_id = ? AND f.remote_name = 'INBOX' AND l.gone_at IS NULL",
                  account_id),
            kMessages);
  EXPECT_EQ(count(db.get(), "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'fox'"), kMessages);
  db.reset();

  // The engine's own connection is unharmed too: a second backup finds
  // nothing new and ends well.
  ASSERT_EQ(tolm_run_now(account_id), 0) << status().dump();
  const FollowedJob again = follow_job(newest_job_id());
  ASSERT_EQ(again.record.at("state"), "done") << again.record.dump();
  EXPECT_EQ(again.record.at("result").at("accounts").at(0).at("new_messages"), 0) << again.record.dump();
  db = open_read_only(index_path);
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace tolm::e2e
