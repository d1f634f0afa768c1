// Runs one read-only statement on an index database and prints the rows as
// a JSON array of arrays (integers, reals, texts, null; blobs as hex). The
// acceptance tests use it the way the application reads the index: on a
// connection of their own, never writing.
//
//   tolm_e2e_index_reader DATABASE SQL [ARGUMENTS_JSON_ARRAY]
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

// Opens the database read-only, prepares the one statement, binds the optional JSON arguments by
// position and collects all rows in memory before printing. Standard output therefore gets the
// complete array or nothing, and messages about a failure go to standard error. The exit status is
// 2 for a wrong number of arguments, 1 when opening, preparing or stepping fails, and 0 once the
// rows are printed.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s DATABASE SQL [ARGUMENTS_JSON_ARRAY]\n", argv[0]);
    return 2;
  }
  const nlohmann::json arguments = argc == 4 ? nlohmann::json::parse(argv[3]) : nlohmann::json::array();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "open: %s\n", sqlite3_errmsg(db));
    // SQLite usually hands back a handle even when the open fails: it carries the message and
    // still has to be closed.
    sqlite3_close(db);
    return 1;
  }
  // A lock held by a writer is waited for, up to 10 seconds, before a call gives up as busy.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, argv[2], -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  // SQLite counts parameters from 1, result columns from 0.
  int index = 1;
  for (const auto& argument : arguments) {
    if (argument.is_number_integer()) {
      sqlite3_bind_int64(statement, index, argument.get<sqlite3_int64>());
    } else {
      const std::string text = argument.get<std::string>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, as text is gone before the statement runs.
      sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    ++index;
  }
  nlohmann::json rows = nlohmann::json::array();
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    nlohmann::json row = nlohmann::json::array();
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(statement, column)); break;
        case SQLITE_FLOAT: row.push_back(sqlite3_column_double(statement, column)); break;
        case SQLITE_NULL: row.push_back(nullptr); break;
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
          std::string hex;
          for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
            static constexpr char kDigits[] = "0123456789abcdef";
            // High half first: byte 0x2f becomes "2f".
            hex += kDigits[bytes[i] >> 4];
            hex += kDigits[bytes[i] & 15];
          }
          row.push_back(hex);
          break;
        }
        default:
          row.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
      }
    }
    rows.push_back(std::move(row));
  }
  // The loop also ends on an error, so only SQLITE_DONE means the rows are complete.
  const bool done = step == SQLITE_DONE;
  if (!done) std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (!done) return 1;
  // Text that is not valid UTF-8 gets replacement characters; the default handler would throw.
  std::printf("%s\n", rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
