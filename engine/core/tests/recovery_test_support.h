// A data directory with a store and its index for the recovery tests:
// accounts and folders with slugs, appends and batch commits in the
// engine's write order, and a check that store and index agree.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/meta/metadata.h"
#include "core/store/local_store.h"
#include "core/store/recovery.h"
#include "index_test_support.h"
#include "store_test_support.h"

namespace tolm::recovery::testing_support {

using namespace tolm::store::testing_support;
namespace stdfs = std::filesystem;

// Builds a real store and SQLite index in a temporary directory, then lets tests drive them
// through matched steps or put them out of step on purpose. Appending gives records with path,
// offset, length and digest; a batch turns these into index rows, and committing it makes the
// index point at the stored bytes. Calls through the two handles need them open, while raw SQL
// goes through a connection of its own. An account and its folder must exist before a batch for
// that folder is committed.
inline index::Time now() { return std::chrono::system_clock::now(); }

class DataDir {
 public:
  // ASSERT macros return from the enclosing function, which a constructor does not allow, so the
  // work sits in open(). If that fails, the object still exists with one or both handles empty.
  DataDir() { open(); }

  stdfs::path root() const { return dir.path / "store"; }
  stdfs::path index_file() const { return root() / "index.sqlite"; }

  // Call close() before reopening: emplace drops the old handle only after the new one has been
  // opened.
  void open() {
    auto opened_store = store::LocalStore::open(root());
    ASSERT_TRUE(opened_store.has_value()) << opened_store.error().message();
    store.emplace(std::move(*opened_store));
    auto opened_index = index::Index::open(index_file());
    ASSERT_TRUE(opened_index.has_value()) << opened_index.error().message();
    idx.emplace(std::move(*opened_index));
  }
  // Drops both handles (and the writer lock) so another process may open them.
  void close() {
    idx.reset();
    store.reset();
  }

  std::int64_t add_account(const std::string& slug) {
    index::NewAccount account;
    account.label = slug;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = slug + "@example.org";
    account.keyring_ref = "account-" + slug;
    auto id = idx->add_account(account, now());
    EXPECT_TRUE(id.has_value());
    // The slug goes into the SQL text as it is, so it must not contain a single quote.
    raw_sql("UPDATE accounts SET slug = '" + slug + "' WHERE id = " + std::to_string(*id));
    return *id;
  }

  void begin_deletion(std::int64_t account_id) {
    raw_sql("UPDATE accounts SET delete_started_at = '2024-01-01T00:00:00Z' WHERE id = " + std::to_string(account_id));
  }

  // The default uidvalidity equals the 7 that batch() writes; pass another value to get a folder
  // that disagrees with its batches.
  std::int64_t add_folder(std::int64_t account_id, const std::string& name, const std::string& slug,
                          std::uint32_t uidvalidity = 7) {
    auto id = idx->upsert_folder(account_id, name, std::nullopt, true);
    EXPECT_TRUE(id.has_value());
    EXPECT_TRUE(idx->set_folder_slug(*id, slug).has_value());
    EXPECT_TRUE(idx->reset_folder_uidvalidity(*id, uidvalidity).has_value());
    return *id;
  }

  store::AppendedRecord append(const std::string& account_slug, const std::string& folder_slug,
                               const std::string& raw, std::uint32_t uid,
                               std::chrono::sys_seconds when = date(2024, 3, 5)) {
    auto appended = store->append_hashed(account_slug, folder_slug, new_message(raw, when, uid), store::sha256(raw));
    EXPECT_TRUE(appended.has_value()) << appended.error().message();
    // A failed append marks the test as failed but hands back an empty record, so the caller keeps
    // running.
    return appended.value_or(store::AppendedRecord{});
  }

  // Only builds the batch, so a test can append records and leave them uncommitted. raws must hold
  // the message for each record at the same position.
  index::Batch batch(std::int64_t folder_id, const std::vector<store::AppendedRecord>& records,
                     const std::vector<std::string>& raws, std::uint32_t first_uid) const {
    index::Batch b;
    b.folder_id = folder_id;
    b.uidvalidity = 7;
    for (std::size_t i = 0; i < records.size(); ++i) {
      index::NewMessage m;
      m.sha256 = records[i].sha256;
      m.message_id = meta::message_id(raws[i]);
      m.internal_date = date(2024, 3, 5);
      m.size = records[i].size;
      m.mbox_path = records[i].path;
      m.mbox_offset = records[i].offset;
      m.mbox_length = records[i].length;
      // Must number messages as append_sync_commit() does: first_uid 10 with three records gives
      // 10, 11 and 12, and last_uid ends at 12.
      m.uid = first_uid + static_cast<std::uint32_t>(i);
      m.flags = {"\\Seen"};
      b.last_uid = m.uid;
      b.new_messages.push_back(std::move(m));
    }
    return b;
  }

  // The engine's write order for one batch.
  void append_sync_commit(std::int64_t folder_id, const std::string& account_slug, const std::string& folder_slug,
                          const std::vector<std::string>& raws, std::uint32_t first_uid) {
    std::vector<store::AppendedRecord> records;
    for (std::size_t i = 0; i < raws.size(); ++i) {
      records.push_back(append(account_slug, folder_slug, raws[i], first_uid + static_cast<std::uint32_t>(i)));
    }
    // Sync comes before the commit so that no index row refers to bytes not yet flushed; a failed
    // sync returns here and commits nothing.
    ASSERT_TRUE(store->sync().has_value());
    ASSERT_TRUE(idx->commit_batch(batch(folder_id, records, raws, first_uid)).has_value());
  }

  void raw_sql(const std::string& sql) {
    index::testing::RawDb db(index_file());
    EXPECT_EQ(db.exec(sql), "") << sql;
  }

  // Every index row's record reads back with its digest, no digest is
  // stored twice in an account, and no file has bytes past its last
  // indexed record.
  void expect_store_and_index_agree(std::int64_t account_id) {
    auto stored = idx->stored_messages(account_id);
    ASSERT_TRUE(stored.has_value());
    std::set<store::Sha256> digests;
    std::set<std::string> paths;
    for (const auto& m : *stored) {
      paths.insert(m.mbox_path);
      auto read = store->read({m.mbox_path, m.mbox_offset, m.mbox_length, m.sha256});
      EXPECT_TRUE(read.has_value()) << m.mbox_path << "@" << m.mbox_offset << ": "
                                    << (read ? "" : read.error().message());
      EXPECT_TRUE(digests.insert(m.sha256).second) << "digest stored twice";
    }
    auto ends = idx->mbox_ends();
    ASSERT_TRUE(ends.has_value());
    for (const auto& [path, end] : *ends) {
      // Skips files that hold none of this account's indexed records, so leftover bytes in such a
      // file go unnoticed here.
      if (!paths.contains(path)) continue;
      auto length = store->mbox_len(path);
      ASSERT_TRUE(length.has_value() && length->has_value()) << path;
      // Equality catches both directions: with the last record ending at 500, a file of 620 bytes
      // fails, and so does one of 480.
      EXPECT_EQ(**length, end) << path;
    }
  }

  // Declared first so that it is destroyed last, after the index and then the store have let go of
  // their files.
  TempDir dir;
  std::optional<store::LocalStore> store;
  std::optional<index::Index> idx;
};

}  // namespace tolm::recovery::testing_support
