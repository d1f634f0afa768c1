// Server deletions against each real IMAP server of the test peers: messages
// put into a folder of their own, archived into a real store and index the
// way a backup does, then expunged by another IMAP client. The mass-deletion
// brake decides which deletions are held back, on Dovecot with QRESYNC and on
// the servers without CONDSTORE/QRESYNC (Dovecot's second instance, Courier:
// the listing path); the archive files never change.
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/store/local_store.h"
#include "imap_admin.h"
#include "imap_peer_config.h"
#include "imap_peers.h"
#include "jobs/sync/server_changes.h"
#include "sources/imap/imap_source.h"
#include "temp_dir.h"

namespace tolm::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::unique_name;

const index::Time kRunStart = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 7h;

std::map<std::string, std::string> tree_bytes(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[fs::relative(entry.path(), root).string()] = bytes.str();
  }
  return files;
}

class ServerDeletions : public ::testing::TestWithParam<test::ImapServer> {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_IMAP_PEER(peer, GetParam());
    peer_ = peer;
    admin_.emplace(peer_, peer_.user, peer_.password);
    auto connected = imap::ImapSource::connect_with(test::peer_config(peer_, peer_.user, peer_.password), {}, nullptr);
    ASSERT_TRUE(connected) << connected.error().message();
    source_.emplace(std::move(*connected));
    ASSERT_TRUE(source_->list_folders());  // the user's Maildir exists from here on

    auto opened = index::Index::open(dir_ / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().message();
    index_.emplace(std::move(*opened));
    auto store = store::LocalStore::open(dir_ / "store");
    ASSERT_TRUE(store);
    store_.emplace(std::move(*store));
    index::NewAccount a{"A", "imap", "password", peer_.user, "r", peer_.host, 993, {schedule::Interval{360}}};
    account_ = *index_->add_account(a, kRunStart);
    ready_ = true;
  }
  void TearDown() override {
    if (source_) (void)source_->logout();
    for (const auto& name : created_) EXPECT_TRUE(admin_->remove(name));
    index_.reset();
  }

  // A new server folder with `count` messages, archived like a first backup
  // run would: records appended and synced, then the batch committed, then
  // the first flag pass (which stores the folder's HIGHESTMODSEQ where there
  // is one).
  struct Archived {
    imap::RemoteFolder remote;
    std::int64_t folder_id = 0;
    std::vector<std::uint32_t> uids;
  };
  Archived archive_new_folder(int count) {
    Archived out;
    // Written straight into the server's Maildir (far quicker than APPEND).
    const std::string slug = unique_name("brake");  // also the archive's folder slug
    const std::string name = peer_.folder(slug);
    const fs::path folder = peer_.maildir(peer_.user, name);
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(folder / sub);
    // The server may not have made the user's Maildir yet: folders created here
    // as root must still be the server's, or it can no longer write there.
    for (fs::path up = folder.parent_path(); up.has_relative_path() && up != peer_.mail_root; up = up.parent_path()) {
      ::chown(up.c_str(), 65534, 65534);
    }
    for (int i = 0; i < count; ++i) {
      const std::string body = "From: a@example.org\r\nSubject: n" + std::to_string(i) + "\r\nMessage-ID: <" + name +
                               "." + std::to_string(i) + "@tolm.test>\r\n\r\nbody " + std::to_string(i) + "\r\n";
      const fs::path file = folder / "cur" / (std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.tolm:2,S");
      std::ofstream(file, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) ::chown(entry.path().c_str(), 65534, 65534);
    ::chown(folder.c_str(), 65534, 65534);
    created_.push_back(name);
    EXPECT_TRUE(admin_->open(name));
    out.remote = imap::RemoteFolder{name, name, peer_.delimiter, imap::SpecialUse::None, true};

    auto status = source_->examine(out.remote);
    EXPECT_TRUE(status);
    auto uids = source_->all_uids();
    EXPECT_TRUE(uids);
    auto fetched = source_->fetch(*uids);
    EXPECT_TRUE(fetched);
    EXPECT_EQ(fetched->size(), static_cast<std::size_t>(count));

    out.folder_id = *index_->upsert_folder(account_, name, std::nullopt, true);
    EXPECT_TRUE(index_->reset_folder_uidvalidity(out.folder_id, status->uidvalidity));
    index::Batch batch;
    batch.folder_id = out.folder_id;
    batch.uidvalidity = status->uidvalidity;
    for (const auto& message : *fetched) {
      auto digest = store::sha256(message.raw);
      store::NewMessage record{message.uid, status->uidvalidity, message.raw, name, message.flags, std::nullopt,
                               message.internal_date};
      auto place = store_->append_hashed("a", slug, record, digest);
      if (!place) {
        ADD_FAILURE() << place.error().message();
        return out;
      }
      index::NewMessage row;
      row.sha256 = digest;
      row.internal_date = message.internal_date;
      row.size = message.raw.size();
      row.mbox_path = place->path;
      row.mbox_offset = place->offset;
      row.mbox_length = place->length;
      row.uid = message.uid;
      row.flags = message.flags;
      batch.new_messages.push_back(row);
      batch.last_uid = std::max(batch.last_uid, message.uid);
      out.uids.push_back(message.uid);
    }
    EXPECT_TRUE(store_->sync());
    EXPECT_TRUE(index_->commit_batch(batch));
    EXPECT_EQ(step(out), FolderChanges::done);
    return out;
  }

  ServerChanges changes() {
    return ServerChanges(*index_, *source_, source_->caps(), account_, run_, kRunStart, counters_,
                         [] { return kRunStart + 1min; });
  }
  FolderChanges step(const Archived& folder) {
    auto result = changes().folder_step(folder.folder_id, folder.remote);
    EXPECT_TRUE(result.has_value());
    return result ? *result : FolderChanges::renumbered;
  }
  void next_run() { run_ = *index_->start_run(account_, index::RunKind::Backup, kRunStart); }
  void expunge_first(const Archived& folder, int count) {
    ASSERT_TRUE(admin_->expunge(folder.remote.name, "1:" + std::to_string(folder.uids[static_cast<std::size_t>(count) - 1])));
  }
  std::size_t live(const Archived& folder) {
    auto status = index_->folder(folder.folder_id);
    return index_->live_uids(folder.folder_id, *status->uidvalidity)->size();
  }
  bool mass_vanish(const Archived& folder) {
    return index_->error_state({account_, folder.folder_id, std::nullopt, std::nullopt}, "mass_vanish")->has_value();
  }

  bool ready_ = false;
  test::ImapPeer peer_;
  std::optional<test::ImapAdmin> admin_;
  std::vector<std::string> created_;
  std::optional<imap::ImapSource> source_;
  ::tolm::test::TempDir tmp_{"tolm-deletions"};
  const fs::path dir_ = tmp_.path;
  std::optional<index::Index> index_;
  std::optional<store::LocalStore> store_;
  std::int64_t account_ = 0;
  std::int64_t run_ = 1;
  ChangeCounters counters_;
};

TEST_P(ServerDeletions, BrakeHoldsBackOnlyMoreThanFiftyAndMoreThanATenth) {
  next_run();
  struct Case {
    int size, deleted;
    bool held;
  };
  const std::vector<Case> cases = {{100, 50, false}, {510, 51, false}, {509, 51, true}};
  std::vector<Archived> folders;
  for (const auto& c : cases) folders.push_back(archive_new_folder(c.size));
  ASSERT_FALSE(HasFailure());
  const bool qresync = source_->caps().qresync;
  if (qresync) {
    for (const auto& folder : folders) EXPECT_TRUE(index_->folder(folder.folder_id)->highest_modseq.has_value());
  }
  const auto archive_before = tree_bytes(store_->root());

  next_run();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << cases[i].deleted << " of " << cases[i].size);
    const auto modseq_before = index_->folder(folders[i].folder_id)->highest_modseq;
    expunge_first(folders[i], cases[i].deleted);
    EXPECT_EQ(step(folders[i]), FolderChanges::done);
    const auto expected_live = static_cast<std::size_t>(cases[i].held ? cases[i].size : cases[i].size - cases[i].deleted);
    EXPECT_EQ(live(folders[i]), expected_live);
    EXPECT_EQ(mass_vanish(folders[i]), cases[i].held);
    // A held-back run leaves the modseq, so QRESYNC reports the same
    // deletions to the next run.
    if (cases[i].held) {
      EXPECT_EQ(index_->folder(folders[i].folder_id)->highest_modseq, modseq_before);
    }
  }
  EXPECT_EQ(counters_.deferred, 51u);
  EXPECT_EQ(counters_.gone, 101u);

  // The next run sees the 51 still missing: confirmed and marked.
  next_run();
  EXPECT_EQ(step(folders[2]), FolderChanges::done);
  EXPECT_EQ(live(folders[2]), 458u);
  EXPECT_FALSE(mass_vanish(folders[2]));

  EXPECT_EQ(tree_bytes(store_->root()), archive_before);
}

TEST_P(ServerDeletions, FolderMissingFromTheListingHoldsBackAllItsMessages) {
  next_run();
  Archived folder = archive_new_folder(3);
  ASSERT_FALSE(HasFailure());
  const auto archive_before = tree_bytes(store_->root());
  ASSERT_TRUE(admin_->remove(folder.remote.name));
  created_.clear();

  auto listed = source_->list_folders();
  ASSERT_TRUE(listed);
  for (const auto& f : *listed) ASSERT_NE(f.name, folder.remote.name);

  // What the folder pass does with a registered folder that is not listed.
  next_run();
  auto uidvalidity = *index_->folder(folder.folder_id)->uidvalidity;
  auto uids = *index_->live_uids(folder.folder_id, uidvalidity);
  auto held = changes().apply_vanished(folder.folder_id, uidvalidity, uids, uids.size(), true);
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held);
  EXPECT_EQ(live(folder), 3u);
  EXPECT_TRUE(mass_vanish(folder));

  next_run();
  held = changes().apply_vanished(folder.folder_id, uidvalidity, uids, uids.size(), true);
  EXPECT_FALSE(*held);
  EXPECT_EQ(live(folder), 0u);
  EXPECT_EQ(tree_bytes(store_->root()), archive_before);
}

TEST_P(ServerDeletions, FlagChangesOnTheServerReachTheIndex) {
  next_run();
  Archived folder = archive_new_folder(4);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(admin_->add_flag(folder.remote.name, std::to_string(folder.uids[1]), "\\Flagged"));
  next_run();
  EXPECT_EQ(step(folder), FolderChanges::done);
  EXPECT_EQ(counters_.flags_changed, 1u);
  // Read again on the next run: nothing new.
  next_run();
  EXPECT_EQ(step(folder), FolderChanges::done);
  EXPECT_EQ(counters_.flags_changed, 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerDeletions, ::testing::ValuesIn(test::imap_servers_and_plain_caps()),
                         [](const auto& info) { return std::string(test::imap_server_name(info.param)); });

}  // namespace
}  // namespace tolm::sync
