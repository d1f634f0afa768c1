// The small SQLite layer under the index reader: one read-only connection,
// prepared statements with positional arguments, and columns read by name.
// A failure is thrown as indexsql::Failure inside a read and turned into an
// IndexReadError at the edge of each TolmIndex operation, so no operation
// ever hands out half a result.
#pragma once

#include "index/index_read_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolm::indexsql {

struct Failure {
    IndexReadError error;
};

class Statement {
public:
    Statement(sqlite3 *db, std::string_view sql);
    // `sql` must be exactly one statement, with nothing but white space
    // after it, and have exactly `arguments` placeholders; anything else
    // fails (SQLITE_MISUSE) before a row is read.
    Statement(sqlite3 *db, std::string_view sql, std::size_t arguments);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Positional arguments, counted from 1.
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, std::string_view value);
    template <typename... Args>
    Statement &bindAll(const Args &...args)
    {
        clear();
        int index = 1;
        (bindOne(index++, args), ...);
        return *this;
    }

    // Steps to the next row; false when there is none.
    bool step();
    // Ready to be stepped again with new arguments.
    void clear();

    bool isNull(std::string_view column) const;
    std::int64_t int64(std::string_view column) const;            // NULL reads as 0
    std::optional<std::int64_t> optInt64(std::string_view column) const;
    std::string text(std::string_view column) const;              // NULL reads as ""
    std::optional<std::string> optText(std::string_view column) const;
    bool boolean(std::string_view column) const { return int64(column) != 0; }

private:
    void bindOne(int index, std::int64_t value) { bind(index, value); }
    void bindOne(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bindOne(int index, std::string_view value) { bind(index, value); }
    void bindOne(int index, const std::string &value) { bind(index, std::string_view(value)); }
    void bindOne(int index, const char *value) { bind(index, std::string_view(value)); }
    int column(std::string_view name) const;
    [[noreturn]] void fail(int code) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::size_t m_compiledLength = 0;  // of the text given, what SQLite compiled
    std::unordered_map<std::string, int> m_columns{};
};

// The open database inside one read; what read models take.
class Database {
public:
    explicit Database(sqlite3 *db) : m_db(db) {}
    Statement prepare(std::string_view sql) const { return Statement(m_db, sql); }
    // For statements assembled from parts: one whole statement, one argument
    // per placeholder (see Statement).
    Statement prepareWhole(std::string_view sql, std::size_t arguments) const { return Statement(m_db, sql, arguments); }
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace tolm::indexsql
