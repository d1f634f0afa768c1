// Prepared statements of the index reader over the process's one SQLite.
#include "index/index_sql.h"

#include <sqlite3.h>

#include <string>

namespace tolm::indexsql {

// Compiles the statement and maps its column names to positions. A throw from here skips the
// destructor, but SQLite leaves the statement pointer null when preparing fails, so nothing leaks.
Statement::Statement(sqlite3 *db, std::string_view sql) : m_db(db)
{
    const char *tail = nullptr;
    const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, &tail);
    if (code != SQLITE_OK)
        fail(code);
    m_compiledLength = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    const int count = sqlite3_column_count(m_statement);
    // emplace keeps the first entry, so when two result columns share a name the leftmost one is
    // read.
    for (int i = 0; i < count; ++i)
        m_columns.emplace(sqlite3_column_name(m_statement, i), i);
}

// The delegated constructor has finished by the time this body runs, so a throw from `refuse`
// still runs the destructor, which finalizes the statement.
Statement::Statement(sqlite3 *db, std::string_view sql, std::size_t arguments) : Statement(db, sql)
{
    auto refuse = [](std::string message) {
        throw Failure{IndexReadError{SQLITE_MISUSE, std::move(message)}};
    };
    // SQLite reports success with a null statement for text that holds only white space or
    // comments.
    if (!m_statement)
        refuse("the statement is empty");
    // What SQLite did not compile: only white space may be left.
    if (sql.substr(m_compiledLength).find_first_not_of(" \t\r\n") != std::string_view::npos)
        refuse("the statement is followed by more SQL");
    // SQLite returns the highest parameter number, not the number of occurrences: "?1" used twice
    // counts as one argument.
    const int placeholders = sqlite3_bind_parameter_count(m_statement);
    if (placeholders < 0 || static_cast<std::size_t>(placeholders) != arguments)
        refuse("the statement has " + std::to_string(placeholders) + " placeholders for " +
               std::to_string(arguments) + " arguments");
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement &Statement::bind(int index, std::int64_t value)
{
    if (const int code = sqlite3_bind_int64(m_statement, index, value); code != SQLITE_OK)
        fail(code);
    return *this;
}

Statement &Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may be
    // gone before the statement is stepped.
    if (const int code = sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                             SQLITE_UTF8);
        code != SQLITE_OK)
        fail(code);
    return *this;
}

bool Statement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(code);
}

void Statement::clear()
{
    // The result of the reset is ignored because it repeats the error of the last step, which
    // step() has already thrown. A reset alone keeps the old arguments, hence the second call,
    // which sets them to NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int Statement::column(std::string_view name) const
{
    const auto found = m_columns.find(std::string(name));
    if (found == m_columns.end())
        throw Failure{IndexReadError{SQLITE_ERROR, "no column named " + std::string(name) + " in the result"}};
    return found->second;
}

bool Statement::isNull(std::string_view name) const
{
    return sqlite3_column_type(m_statement, column(name)) == SQLITE_NULL;
}

std::int64_t Statement::int64(std::string_view name) const
{
    return sqlite3_column_int64(m_statement, column(name));
}

std::optional<std::int64_t> Statement::optInt64(std::string_view name) const
{
    if (isNull(name))
        return std::nullopt;
    return int64(name);
}

std::string Statement::text(std::string_view name) const
{
    const int index = column(name);
    // The text is fetched before its length because this call may convert the value, and the byte
    // count must describe the converted form. Using the count also keeps embedded NUL characters.
    const auto *bytes = sqlite3_column_text(m_statement, index);
    if (!bytes)
        return {};
    return std::string(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
}

std::optional<std::string> Statement::optText(std::string_view name) const
{
    if (isNull(name))
        return std::nullopt;
    return text(name);
}

void Statement::fail(int code) const
{
    // With a connection, its extended code replaces the one passed in. The message is copied here
    // because later calls on the connection, such as the finalize during unwinding, may change it.
    std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    if (m_db)
        code = sqlite3_extended_errcode(m_db);
    throw Failure{IndexReadError{code, std::move(message)}};
}

} // namespace tolm::indexsql
