// Statements shared by several index operations, run on the connection
// inside the caller's transaction. They throw sql::Failure like all
// statement code of the module.
#pragma once

#include "core/index/database.h"
#include "core/index/message.h"
#include "core/index/sink_row.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolm::index::detail {

// The eight columns stored_row reads, in its order.
inline constexpr const char* kStoredColumns =
    "id, sha256, mbox_path, mbox_offset, mbox_length, size, message_id, deleted_on_server_at";

StoredMessage stored_row(const sql::Statement& row);
// The metadata backfill's page: ?1 account, ?2 after this id, ?3 limit.
std::string missing_metadata_query();
Sha256 digest_column(const sql::Statement& row, int column);  // 32 zero bytes when the length is wrong
std::vector<std::string> split_flags(const std::string& text);
std::string join_flags(const std::vector<std::string>& flags);

std::optional<std::int64_t> find_by_sha(sql::Connection& connection, std::int64_t account_id, const Sha256& digest);
// The messages row alone; its full-text rows are written by insert_text_rows.
std::int64_t insert_message(sql::Connection& connection, std::int64_t account_id, const NewMessage& message);
// The full-text rows of messages inserted in this transaction. Write them
// after every other statement of the transaction: a statement that needs a
// statement journal (a location upsert re-pointing its message, a foreign
// key) opens a savepoint, and FTS5 answers each savepoint by writing its
// pending terms out as a new segment. Interleaved, that is one segment per
// message and merge work on every commit; last, one segment per batch.
void insert_text_rows(sql::Connection& connection, std::int64_t id, const NewMessage& message);
void insert_text_rows(sql::Connection& connection,
                      const std::vector<std::pair<std::int64_t, const NewMessage*>>& rows);
void upsert_location(sql::Connection& connection, std::int64_t message_id, std::int64_t folder_id,
                     std::uint32_t uidvalidity, std::uint32_t uid, const std::vector<std::string>& flags,
                     const std::optional<std::vector<std::string>>& gmail_labels);

// Many rows at once, for batch commits: each statement writes up to 64 rows.
// A statement that fires triggers or checks a foreign key keeps a statement
// journal, a copy of every page it changes first; one statement per row
// copied the same leaf pages of the table, its indexes and the totals once
// per row.
//
// The messages rows of `messages`, in order; returns their ids, in the same
// order, 0 for a message whose digest the account already has (its row is
// left as it is). Their digests must differ from each other.
std::vector<std::int64_t> insert_messages(sql::Connection& connection, std::int64_t account_id,
                                          const std::vector<const NewMessage*>& messages);
struct LocationRow {
  std::int64_t message_id = 0;
  std::uint32_t uid = 0;
  const std::vector<std::string>* flags = nullptr;
  const std::optional<std::vector<std::string>>* gmail_labels = nullptr;
};
// Inserts or updates the locations in order, as upsert_location does each,
// but without clearing a message's deleted mark: the caller does that for
// the messages that were in the index before.
void upsert_locations(sql::Connection& connection, std::int64_t folder_id, std::uint32_t uidvalidity,
                      const std::vector<LocationRow>& rows);
// A message seen on the server again is not deleted there.
void clear_deleted_mark(sql::Connection& connection, std::int64_t message_id);

// A remote_objects row read from the columns sink_id, key, local_path,
// sha256, size, version_id, uploaded_at, stored_sha256, stored_size, enc_fp.
RemoteObjectRecord remote_row(const sql::Statement& row);

// Deletes the run_sinks and run_restores rows of the account's runs except
// those of `keep_run_id` (0 keeps none).
void delete_run_children(sql::Connection& connection, std::int64_t account_id, std::int64_t keep_run_id);

}  // namespace tolm::index::detail
