// The index schema: the migration steps that build it, the settings
// every connection gets, and the migration runner that brings a database to
// the current version (tracked in SQLite's user_version).
#pragma once

#include "core/index/database.h"
#include "core/index/index_error.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

namespace tolm::index {

// Told the step number after each migration step is committed.
using MigrationListener = std::function<void(std::int64_t version)>;

// The SQL of migration step `step` (1 to kSchemaVersion). Steps run in
// order; a fresh database runs them all, so a migrated and a fresh file end
// with the same tables and column order.
std::string_view migration_script(std::int64_t step);

// Every connection, writer or reader, before anything else: a 10-second
// busy time-out and enforced foreign keys.
std::expected<void, IndexError> configure(sql::Connection& connection);

// Reads user_version; above kSchemaVersion fails with SchemaTooNew before
// anything changes; otherwise runs the missing steps, each in its own
// transaction with its user_version, so a failure leaves the last complete
// step committed. Writer connections only.
std::expected<void, IndexError> migrate(sql::Connection& connection, const MigrationListener& on_migrated = {});

// user_version of the connection's main database.
std::expected<std::int64_t, IndexError> schema_version(sql::Connection& connection);

}  // namespace tolm::index
