// The SQLite the engine links is the pinned amalgamation with the features the
// index relies on, not the system's older library.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the linked SQLite in two ways: by asking it for its version, threading mode and compile
// options, and by taking a contentless FTS5 table through insert, match and delete. Db owns an
// in-memory connection; exec runs SQL that has to succeed, and ids collects the first column of a
// query's rows.
struct Db {
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> handle{nullptr, &sqlite3_close};
  Db() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    handle.reset(raw);
  }
  void exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(handle.get(), sql.c_str(), nullptr, nullptr, &error);
    // Copied before sqlite3_free releases the message; on success the pointer is still null.
    std::string text = error ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
  }
  std::vector<sqlite3_int64> ids(const std::string& sql) {
    std::vector<sqlite3_int64> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
    // Finalizing a null statement does nothing, so a failed prepare needs no branch of its own.
    sqlite3_finalize(stmt);
    return out;
  }
};

TEST(SqliteBuild, IsAtLeastTheVersionContentlessDeleteNeeds) {
  // SQLite codes its version as major * 1000000 + minor * 1000 + patch, so 3043000 is 3.43.0.
  EXPECT_GE(sqlite3_libversion_number(), 3043000) << sqlite3_libversion();
  EXPECT_EQ(sqlite3_threadsafe(), 1);
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_FTS5"));
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_FTS4"));
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_RTREE"));
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_DBSTAT_VTAB"));
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_STAT4"));
}

TEST(SqliteBuild, ContentlessDeleteFts5AcceptsInsertMatchAndDelete) {
  Db db;
  db.exec("CREATE VIRTUAL TABLE t USING fts5(subject, body, content='', contentless_delete=1,"
          " tokenize='unicode61 remove_diacritics 2')");
  db.exec("INSERT INTO t(rowid, subject, body) VALUES (1, 'Factura de marzo', 'el café está listo')");
  db.exec("INSERT INTO t(rowid, subject, body) VALUES (2, 'Invoice', 'coffee is ready')");
  // Finds "café" because the tokenizer strips diacritics.
  EXPECT_EQ(db.ids("SELECT rowid FROM t WHERE t MATCH 'cafe'"), std::vector<sqlite3_int64>{1});
  EXPECT_EQ(db.ids("SELECT rowid FROM t WHERE t MATCH 'subject:invoice'"), std::vector<sqlite3_int64>{2});
  db.exec("DELETE FROM t WHERE rowid = 1");
  EXPECT_TRUE(db.ids("SELECT rowid FROM t WHERE t MATCH 'cafe'").empty());
  EXPECT_EQ(db.ids("SELECT rowid FROM t WHERE t MATCH 'ready'"), std::vector<sqlite3_int64>{2});
  // An FTS5 command, written as an insert into the column named after the table; it fails if the
  // index is inconsistent after the delete.
  db.exec("INSERT INTO t(t) VALUES ('integrity-check')");
}

}  // namespace
