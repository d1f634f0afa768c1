// A data directory (index + archive store) with one account, for backup-run
// tests, and the checks that a backed-up folder matches its server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/store/sha256.h"
#include "jobs/sync/sync_engine.h"
#include "temp_dir.h"

namespace tolm::sync::test {

class DataDir {
 public:
  DataDir() { open(); }
  ~DataDir() { close(); }
  void open() {
    std::filesystem::create_directories(root / "store");
    idx.emplace(index::Index::open(root / "store" / "index.sqlite").value());
    store.emplace(store::LocalStore::open(root / "store").value());
  }
  void close() {
    store.reset();
    idx.reset();
  }
  std::int64_t add_account(const std::string& label) {
    index::NewAccount account;
    account.label = label;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = label;
    account.keyring_ref = "test";
    account.host = "127.0.0.1";
    account.port = 993;
    return idx->add_account(account, std::chrono::system_clock::now()).value();
  }
  std::int64_t folder_id(std::int64_t account, const std::string& name) {
    return idx->folder_by_name(account, name).value().value();
  }
  ::tolm::test::TempDir tmp{"tolm-sync"};
  const std::filesystem::path root = tmp.path;
  std::optional<index::Index> idx;
  std::optional<store::LocalStore> store;
};

// A message body that differs for each `n`.
inline std::string sample_message(int n, std::size_t body_bytes = 64) {
  std::string raw = "From: sender" + std::to_string(n) + "@example.org\r\nTo: me@example.org\r\nSubject: message " +
                    std::to_string(n) + "\r\nMessage-ID: <m" + std::to_string(n) + "@example.org>\r\n\r\n";
  while (raw.size() < body_bytes) raw += "line of text for message " + std::to_string(n) + "\r\n";
  if (raw.size() > body_bytes && body_bytes >= 512) raw.resize(body_bytes);  // exact sizes for batching tests
  return raw;
}

// Every message of the account reads back from the archive with its digest
// and is stored once, and every server UID up to the folder's last_uid is
// accounted for (live, or recorded as failed): last_uid never passes a
// message the index does not hold.
inline void expect_consistent(index::Index& idx, store::LocalStore& store, std::int64_t account,
                              std::int64_t folder_id, const std::set<std::uint32_t>& server_uids) {
  std::set<index::Sha256> digests;
  auto listed = idx.stored_messages(account);
  ASSERT_TRUE(listed.has_value());
  const std::vector<index::StoredMessage> messages = std::move(*listed);
  for (const auto& stored : messages) {
    EXPECT_TRUE(digests.insert(stored.sha256).second) << "content stored twice: message " << stored.id;
    auto bytes = store.read({stored.mbox_path, stored.mbox_offset, stored.mbox_length, stored.sha256});
    EXPECT_TRUE(bytes.has_value()) << "message " << stored.id << " unreadable";
  }
  const auto folder = idx.folder(folder_id).value();
  if (!folder.uidvalidity) {
    EXPECT_EQ(folder.last_uid, 0u);
    return;
  }
  const auto live = idx.live_uids(folder_id, *folder.uidvalidity).value();
  const auto errored = idx.errored_uids(folder_id, *folder.uidvalidity, "fetch").value();
  const auto quarantined = idx.quarantined_uids(folder_id, *folder.uidvalidity).value();
  for (std::uint32_t uid : server_uids) {
    if (uid > folder.last_uid) continue;
    EXPECT_TRUE(live.contains(uid) || errored.contains(uid) || quarantined.contains(uid))
        << "last_uid " << folder.last_uid << " passed UID " << uid << " which the index does not hold";
  }
}

}  // namespace tolm::sync::test
