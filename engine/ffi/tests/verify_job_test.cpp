#include "ffi/ops/verify_job.h"

#include <gtest/gtest.h>

#include <string>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include <random>

#include <sqlite3.h>

#include "../../core/tests/recovery_test_support.h"
#include "ffi/errors.h"
#include "scripted_imap_server.h"
#include "sources/imap/imap_source.h"

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;
using imap::test::client;
using imap::test::server;
using imap::test::Step;

Ctx ctx(const DataDir& data) { return Ctx{data.dir.path, std::nullopt, MicrosoftEndpoints{}}; }

std::string request(std::int64_t account_id, bool deep) {
  return R"({"account_id":)" + std::to_string(account_id) + R"(,"deep":)" + (deep ? "true" : "false") + "}";
}

// An account made by an import ("imported", folder "Inbox") holding `raws`.
std::int64_t imported_account(DataDir& data, const std::vector<std::string>& raws) {
  const auto account = data.add_account("imported");
  data.raw_sql("UPDATE accounts SET provider = 'mbox', keyring_ref = '', stopped_at = '2024-01-01T00:00:00Z' "
               "WHERE id = " + std::to_string(account));
  const auto folder = data.add_folder(account, "Inbox", "inbox", 1);
  data.append_sync_commit(folder, "imported", "inbox", raws, 1);
  return account;
}

// An imported account is verified from the index and the archive alone; a
// record damaged on disk is found by the deep check.
TEST(VerifyJob, OfflineAccountIsCheckedAgainstItsArchive) {
  DataDir data;
  const auto account = imported_account(data, {"From: a@example.org\r\nSubject: one\r\n\r\nfirst\r\n",
                                               "From: b@example.org\r\nSubject: two\r\n\r\nsecond\r\n"});

  auto planned = plan_verify(*data.idx, request(account, true));
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->spec->kind(), JobKind::Verify);
  EXPECT_TRUE(planned->deep);

  auto clean = verify(ctx(data), *data.idx, *data.store, planned->account, true, {});
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_EQ((*clean)["account_id"], account);
  EXPECT_EQ((*clean)["consistent"], true);
  EXPECT_EQ((*clean)["discrepancies"], 0);

  // Damage the second record's body in place (same length).
  const auto mbox = data.root() / "accounts/imported";
  bool damaged = false;
  for (const auto& entry : stdfs::recursive_directory_iterator(mbox)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".mbox") continue;
    std::string text;
    {
      std::ifstream in(entry.path(), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find("second");
    if (at == std::string::npos) continue;
    text.replace(at, 6, "SECOND");
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    damaged = true;
  }
  ASSERT_TRUE(damaged);
  auto found = verify(ctx(data), *data.idx, *data.store, planned->account, true, {});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["consistent"], false);
  EXPECT_GE((*found)["discrepancies"].get<int>(), 1);
}

// Writes random bytes over page `page` (counted from 1) of an SQLite file.
void overwrite_page(const stdfs::path& file, std::int64_t page, std::size_t page_size = 4096) {
  // The writer's close leaves the WAL: it is folded into the file first (a
  // connection of the test's own, closed with the checkpoint), so that no
  // newer copy of the page in the WAL hides the damage.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  std::mt19937 random(static_cast<std::uint32_t>(page));
  std::string bytes(page_size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>((page - 1) * static_cast<std::int64_t>(page_size)));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

// The page that holds the root of `table`, read on a connection of the test's own.
std::int64_t root_page(const stdfs::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  std::int64_t page = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT rootpage FROM sqlite_schema WHERE name = '" + table + "'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      page = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return page;
}

// One page of the index overwritten on disk while the file still opens: the
// verification says the index is damaged, names the file and that the
// archive is untouched, and from then on the index is not opened for
// writing (every backup would write into it again); readers still open it.
TEST(VerifyJob, DamagedIndexIsToldAndNoLongerWritten) {
  DataDir data;
  const auto account = imported_account(data, {"From: a@example.org\r\nSubject: one\r\n\r\nfirst\r\n"});
  auto planned = plan_verify(*data.idx, request(account, false));
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_TRUE(verify(ctx(data), *data.idx, *data.store, planned->account, false, {})) << "sound before";

  const stdfs::path file = data.index_file();
  data.close();
  const std::int64_t page = root_page(file, "messages");
  ASSERT_GT(page, 1);
  overwrite_page(file, page);
  data.open();

  auto found = verify(ctx(data), *data.idx, *data.store, planned->account, false, {});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().code, 7u);
  EXPECT_EQ(found.error().reason, "index_damaged") << found.error().message;
  EXPECT_NE(found.error().message.find(file.string()), std::string::npos) << found.error().message;
  EXPECT_NE(found.error().message.find("archive is untouched"), std::string::npos) << found.error().message;
  data.close();

  auto writer = index::Index::open(file);
  ASSERT_FALSE(writer) << "a damaged index is opened for writing again";
  EXPECT_EQ(from_index_error(writer.error()).reason, "index_damaged") << writer.error().message();
  EXPECT_TRUE(index::Index::open_read_only(file).has_value());
}

// What the windows are told when the index cannot be opened as writer.
TEST(VerifyJob, IndexThatCannotBeOpenedGivesItsReason) {
  struct Case {
    const char* name;
    std::function<stdfs::path(const stdfs::path& dir)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"first page destroyed",
       [](const stdfs::path& dir) {
         const auto file = dir / "index.sqlite";
         EXPECT_TRUE(index::Index::open(file).has_value());
         overwrite_page(file, 1);
         return file;
       },
       "index_damaged"},
      {"folder of the index is a file",
       [](const stdfs::path& dir) {
         std::ofstream(dir / "store") << "not a folder";
         return dir / "store" / "index.sqlite";
       },
       "index_unavailable"},
  };
  for (const Case& c : cases) {
    ::tolm::test::TempDir dir{"tolm-index-open"};
    const auto file = c.make(dir.path);
    auto opened = index::Index::open(file);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(from_index_error(opened.error()).reason, c.reason) << c.name << ": " << opened.error().message();
  }
}

TEST(VerifyJob, PlanningRefusals) {
  DataDir data;
  const auto server = data.add_account("server");
  const auto stopped = data.add_account("stopped");
  const auto deleting = data.add_account("deleting");
  data.raw_sql("UPDATE accounts SET stopped_at = '2024-01-01T00:00:00Z' WHERE id = " + std::to_string(stopped));
  data.begin_deletion(deleting);

  auto bad = plan_verify(*data.idx, R"({"account_id":1,"quick":true})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("verify_json: ")) << bad.error().message;
  EXPECT_EQ(plan_verify(*data.idx, request(999, false)).error().message, "no account 999");
  const FfiError refused = plan_verify(*data.idx, request(deleting, false)).error();
  EXPECT_EQ(refused.code, 1u);
  EXPECT_EQ(refused.message, "the saved backup of this account is being deleted");
  EXPECT_EQ(refused.reason, "account_deleting");
  EXPECT_EQ(plan_verify(*data.idx, request(stopped, false)).error().reason, "account_stopped");
  auto planned = plan_verify(*data.idx, request(server, false));
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->account.id, server);
}

// --- Accounts with a mail server, against a scripted IMAP server ---------

std::vector<Step> signed_in() {
  return {server("* OK [CAPABILITY IMAP4rev1] ready\r\n"), client("A1 LOGIN \"user\" \"pw\"\r\n"),
          server("A1 OK signed in\r\n"), client("A2 CAPABILITY\r\n"),
          server("* CAPABILITY IMAP4rev1 UIDPLUS\r\nA2 OK done\r\n")};
}

std::string mail(int n) {
  return "From: a@example.org\r\nSubject: m" + std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

class ServerVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    account_ = data_.add_account("server");
    inbox_ = data_.add_folder(account_, "INBOX", "inbox");
    data_.append_sync_commit(inbox_, "server", "inbox", {mail(1), mail(2), mail(3)}, 1);
    // The last backup saw UID 4 (it was deleted before its fetch).
    data_.raw_sql("UPDATE folders SET last_uid = 4 WHERE id = " + std::to_string(inbox_));
    old_ = data_.add_folder(account_, "Old", "old");
    data_.append_sync_commit(old_, "server", "old", {mail(4), mail(5)}, 10);
    work_ = data_.add_folder(account_, "Work", "work");
    zed_ = data_.add_folder(account_, "Zed", "zed");
    data_.append_sync_commit(zed_, "server", "zed", {mail(6)}, 1);
  }

  index::Account row() { return *data_.idx->account(account_); }

  std::expected<nlohmann::json, FfiError> run(std::vector<Step> script, bool* connected = nullptr) {
    peer_.emplace(signed_in() + script);
    const std::uint16_t port = peer_->port();
    Connector connector = [port, connected](const Ctx&, const index::Account&, std::stop_token)
        -> std::expected<imap::ImapSource, FfiError> {
      if (connected) *connected = true;
      auto session = imap::ImapSource::connect_with(
          imap::test::scripted_config(port, "user", "pw"),
          {std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)}, nullptr);
      if (!session) return std::unexpected(FfiError(ErrorCode::Network, session.error().message()));
      return std::move(*session);
    };
    return verify(ctx(data_), *data_.idx, *data_.store, row(), false, {}, connector);
  }

  std::string run_status(std::int64_t run_id) {
    index::testing::RawDb db(data_.index_file());
    return db.value("SELECT status FROM runs WHERE id = " + std::to_string(run_id));
  }

  DataDir data_;
  std::optional<imap::test::FakeImapServer> peer_;
  std::int64_t account_ = 0, inbox_ = 0, old_ = 0, work_ = 0, zed_ = 0;
};

// Each folder in index order: INBOX compared UID by UID; Old, gone from
// the server's listing, is not asked for; Work cannot be opened and the
// loop goes on; Zed has a new UIDVALIDITY and its UIDs are not compared.
TEST_F(ServerVerify, EachFolderIsComparedWithTheServer) {
  auto report = run({client("A3 LIST \"\" *\r\n"),
                     server("* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST () \"/\" Work\r\n"
                            "* LIST () \"/\" Zed\r\nA3 OK\r\n"),
                     client("A4 EXAMINE \"INBOX\"\r\n"),
                     server("* 5 EXISTS\r\n* OK [UIDVALIDITY 7] x\r\nA4 OK [READ-ONLY] done\r\n"),
                     client("A5 UID SEARCH ALL\r\n"), server("* SEARCH 1 3 4 5 6\r\nA5 OK\r\n"),
                     client("A6 EXAMINE \"Work\"\r\n"), server("A6 NO [NONEXISTENT] no such folder\r\n"),
                     client("A7 EXAMINE \"Zed\"\r\n"),
                     server("* 1 EXISTS\r\n* OK [UIDVALIDITY 99] x\r\nA7 OK [READ-ONLY] done\r\n"),
                     client("A8 LOGOUT\r\n"), server("* BYE\r\nA8 OK\r\n")});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(peer_->finish(), "");
  const auto& folders = (*report)["folders"];
  ASSERT_EQ(folders.size(), 4u) << report->dump();

  EXPECT_EQ(folders[0]["name"], "INBOX");
  EXPECT_EQ(folders[0]["server"], 5);
  EXPECT_EQ(folders[0]["index"], 3);
  EXPECT_EQ(folders[0]["missing_from_index"], nlohmann::json({4}));
  EXPECT_EQ(folders[0]["new_on_server"], nlohmann::json({5, 6}));
  EXPECT_EQ(folders[0]["gone_from_server"], nlohmann::json({2}));
  EXPECT_TRUE(folders[0]["error"].is_null());

  EXPECT_EQ(folders[1]["name"], "Old");
  EXPECT_TRUE(folders[1]["server"].is_null());
  EXPECT_EQ(folders[1]["gone_from_server"], nlohmann::json({10, 11}));

  EXPECT_EQ(folders[2]["name"], "Work");
  EXPECT_EQ(folders[2]["error"], "cannot open the folder: command failed");

  EXPECT_EQ(folders[3]["name"], "Zed");
  EXPECT_EQ(folders[3]["uidvalidity_changed"], true);
  EXPECT_EQ(folders[3]["gone_from_server"], nlohmann::json::array());

  // 1 missing + 1 gone (INBOX), 2 gone (Old), 1 error (Work), 1 UIDVALIDITY (Zed).
  EXPECT_EQ((*report)["discrepancies"], 6);
  EXPECT_EQ((*report)["consistent"], false);
  EXPECT_EQ((*report)["aborted"], false);
  EXPECT_EQ(run_status((*report)["run_id"].get<std::int64_t>()), "partial");
}

// A lost connection ends the questions to the server: the remaining folders
// are checked against the index and the archive only, and the run is marked
// as aborted.
TEST_F(ServerVerify, LostConnectionStopsAskingTheServer) {
  auto report = run({client("A3 LIST \"\" *\r\n"),
                     server("* LIST () \"/\" INBOX\r\n* LIST () \"/\" Old\r\n* LIST () \"/\" Work\r\n"
                            "* LIST () \"/\" Zed\r\nA3 OK\r\n"),
                     client("A4 EXAMINE \"INBOX\"\r\n"), imap::test::hang_up()});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(peer_->finish(), "");
  const auto& folders = (*report)["folders"];
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0]["error"], "cannot open the folder: connection failed");
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(folders[i]["server"].is_null()) << folders[i].dump();
    EXPECT_TRUE(folders[i]["error"].is_null()) << folders[i].dump();
    EXPECT_EQ(folders[i]["gone_from_server"], nlohmann::json::array());
  }
  EXPECT_EQ(folders[1]["index"], 2);
  EXPECT_EQ((*report)["aborted"], true);
  EXPECT_EQ(run_status((*report)["run_id"].get<std::int64_t>()), "failed");
}

TEST_F(ServerVerify, ConnectionFailureEndsTheJobWithItsError) {
  const auto runs_before = [&] {
    index::testing::RawDb db(data_.index_file());
    return db.value("SELECT count(*) FROM runs");
  }();
  Connector refused = [](const Ctx&, const index::Account&, std::stop_token) -> std::expected<imap::ImapSource, FfiError> {
    return std::unexpected(FfiError(ErrorCode::Authentication, "the server rejected the user name or password",
                                    "login_rejected"));
  };
  auto report = verify(ctx(data_), *data_.idx, *data_.store, row(), true, {}, refused);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().code, 5u);
  EXPECT_EQ(report.error().reason, "login_rejected");
  index::testing::RawDb db(data_.index_file());
  EXPECT_EQ(db.value("SELECT count(*) FROM runs"), runs_before);
}

}  // namespace
}  // namespace tolm::ffi::ops
