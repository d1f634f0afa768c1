// Shared fixtures of the index tests: a temporary directory and raw SQL on a
// second connection, to look at what the index wrote without going through it.
#pragma once

#include "core/index/index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tolm::index::testing {

using ::tolm::test::TempDir;

// A plain connection for looking at (or preparing) a database file directly.
struct RawDb {
  sqlite3* db = nullptr;
  explicit RawDb(const std::filesystem::path& file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, flags, nullptr), SQLITE_OK);
  }
  ~RawDb() { sqlite3_close(db); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs SQL; returns the error text, empty on success.
  std::string exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string text = rc == SQLITE_OK ? "" : (message ? message : "error");
    sqlite3_free(message);
    return text;
  }
  // Every row of a query, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  // The single value of a query, as text.
  std::string value(const std::string& sql) {
    auto all = rows(sql);
    if (all.empty() || all[0].empty()) return "<no row>";
    return all[0][0];
  }
};

// A writer index in a fresh directory.
inline Index open_fresh(const TempDir& dir) {
  auto index = Index::open(dir.path / "index.sqlite");
  if (!index) {
    ADD_FAILURE() << index.error().message();
    std::abort();
  }
  return std::move(*index);
}

}  // namespace tolm::index::testing
