// Adding a folder destination: what is stored and answered, the refusals
// (each leaving the index as it was), the same place written another way,
// a backup already at the prefix, and a save that fails part way.
#include "ffi/ops/sink_add.h"
#include "ffi/ops/context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "core/error/log.h"
#include "core/index/writer_lock.h"
#include "core/keys/key_set.h"
#include "core/secrets/memory_secret_store.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/manifest.h"
#include "sink_test_support.h"

namespace tolm::ffi::ops {
namespace {

using namespace testing_support;
using nlohmann::json;

class SinkAddTest : public SinkOpsTest {
 protected:
  std::expected<json, FfiError> add(const std::string& request) {
    auto reply = sink_add(ctx_, request);
    if (!reply) return std::unexpected(reply.error());
    return json::parse(*reply);
  }

  // A confirmed key set, so that encrypted destinations can be added.
  void make_keys() {
    auto index = index::Index::open(data_.index_file());
    ASSERT_TRUE(index);
    tolm::secrets::MemorySecretStore store;
    auto keys = tolm::keys::create(*index, store, std::chrono::system_clock::now(), false);
    ASSERT_TRUE(keys);
    ASSERT_TRUE(tolm::keys::confirm_recovery(*index, keys->recovery_secret.reveal(), std::chrono::system_clock::now()));
  }

  static void write_file(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
};

TEST_F(SinkAddTest, FolderIsStoredWithItsRealPathRoutingAndCapabilities) {
  const auto disk = folder("disk");
  stdfs::create_symlink(disk, places_.path / "link");
  const auto request = local_request((places_.path / "link").string() + "/",
                                     {{"account_ids", {bob_, alice_, bob_}}});
  auto reply = add(request);
  ASSERT_TRUE(reply) << reply.error().message;

  const std::string prefix = upload::default_prefix();
  EXPECT_EQ(reply->dump(), json::parse(R"({"sink_id":1,"kind":"local","prefix":")" + prefix +
                                       R"(","versioning":"unsupported","object_lock":null,"warnings":[]})")
                               .dump());
  const auto canonical = stdfs::canonical(disk).string();
  EXPECT_EQ(rows("SELECT kind, label, config_json, keyring_ref, encrypt, enabled, recipients_json FROM sinks"),
            (std::vector<std::vector<std::string>>{
                {"local", "Disk", R"({"path":")" + canonical + R"(","prefix":")" + prefix + R"("})", "NULL", "0", "1",
                 "NULL"}}));
  EXPECT_EQ(rows("SELECT account_id FROM account_sinks WHERE sink_id = 1 ORDER BY account_id"),
            (std::vector<std::vector<std::string>>{{std::to_string(alice_)}, {std::to_string(bob_)}}));

  const auto caps = rows("SELECT value FROM schema_meta WHERE key = 'sink_caps:1'");
  ASSERT_EQ(caps.size(), 1u);
  const std::string record = caps[0][0];
  EXPECT_TRUE(record.starts_with(R"({"object_lock":null,"tested_at":")")) << record;
  EXPECT_TRUE(record.ends_with(R"(Z","versioning":"unsupported","warnings":[]})")) << record;

  // The marker is written; the test object is gone again.
  EXPECT_EQ(files_in(disk), std::vector<std::string>{".tolm-destination"});
}

TEST_F(SinkAddTest, PrefixesAreNormalisedAndDefaulted) {
  auto given = add(local_request(folder("a").string(), {{"prefix", "/backups/"}}));
  ASSERT_TRUE(given) << given.error().message;
  EXPECT_EQ((*given)["prefix"], "backups/");
  auto blank = add(local_request(folder("b").string(), {{"prefix", "   "}}));
  ASSERT_TRUE(blank) << blank.error().message;
  EXPECT_EQ((*blank)["prefix"], upload::default_prefix());

  auto refused = add(local_request(folder("c").string(), {{"prefix", "a/../b\n"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FfiError::invalid(R"(invalid prefix "a/../b\n")"));
}

TEST_F(SinkAddTest, TheSamePlaceWrittenAnotherWayIsADuplicate) {
  const auto disk = folder("disk");
  ASSERT_TRUE(add(local_request(disk.string(), {{"prefix", "backups"}})));
  stdfs::create_symlink(disk, places_.path / "again");
  for (const std::string& path : {(places_.path / "again").string(), disk.string() + "/",
                                  (places_.path / "disk/../disk").string()}) {
    auto refused = add(local_request(path, {{"prefix", "/backups/"}}));
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), FfiError(ErrorCode::InvalidArgument, "destination 1 already uses this location and prefix",
                                        "destination_exists"))
        << path;
  }
  // Another prefix in the same folder is another place.
  EXPECT_TRUE(add(local_request(disk.string(), {{"prefix", "other"}})));
  EXPECT_EQ(count("sinks"), 2u);
}

TEST_F(SinkAddTest, RefusalsChangeNothing) {
  make_keys();
  exec("UPDATE crypto_keys SET confirmed_at = NULL");
  data_.open();
  data_.begin_deletion(bob_);
  data_.close();
  const auto disk = folder("disk").string();
  struct Case {
    std::string request;
    FfiError error;
  };
  const std::vector<Case> cases{
      {R"({"kind":"ftp","label":"x"})", FfiError::invalid("")},
      {local_request(disk, {{"account_ids", {alice_, 99}}}), FfiError(ErrorCode::NotFound, "no account 99")},
      {local_request(disk, {{"account_ids", {bob_}}}),
       FfiError(ErrorCode::InvalidArgument,
                "the saved backup of this account is being deleted: finish the deletion first", "account_deleting")},
      {local_request(disk, {{"encrypt", true}}),
       FfiError(ErrorCode::InvalidArgument, "the recovery key has not been confirmed yet", "recovery_unconfirmed")},
      {local_request((places_.path / "missing").string()),
       FfiError(ErrorCode::NotFound, "folder " + (places_.path / "missing").string() + " does not exist")},
  };
  for (const auto& c : cases) {
    auto refused = add(c.request);
    ASSERT_FALSE(refused) << c.request;
    if (c.error.message.empty()) {
      EXPECT_EQ(refused.error().code, 1u);
      EXPECT_TRUE(refused.error().message.starts_with("sink_json: ")) << refused.error().message;
    } else {
      EXPECT_EQ(refused.error(), c.error) << c.request;
    }
  }
  EXPECT_EQ(count("sinks"), 0u);
  EXPECT_EQ(count("account_sinks"), 0u);
  // Refused before the folder was touched.
  EXPECT_TRUE(files_in(disk).empty());
}

// A folder destination must be an absolute path that lies apart from the
// engine's data folder, real paths compared: not the file system root, not
// the data folder, nothing inside it (a copy there is lost with it, and
// protects nothing), nothing that holds it.
TEST_F(SinkAddTest, FoldersOfTheEngineOwnDataAreRefused) {
  const stdfs::path data = data_.dir.path;
  stdfs::create_directories(data / "inside/deeper");
  stdfs::create_symlink(data / "inside", places_.path / "to-inside");
  stdfs::create_symlink(data, places_.path / "to-data");
  const std::string holder = data.parent_path().string();
  const std::string inside = "destination folder lies inside the engine's data folder: ";
  struct Case {
    std::string path;
    std::string message;
    // The engine's own data is named by its reason word, for the windows.
    std::optional<std::string> reason = std::nullopt;
  };
  const std::vector<Case> cases{
      {"relative/folder", "destination folder is not an absolute path: relative/folder"},
      {"", "destination folder is not an absolute path: "},
      {"/", "destination folder cannot be the file system root: /"},
      {"/tmp/../", "destination folder cannot be the file system root: /tmp/../"},
      {data.string(), inside + data.string(), "data_folder"},
      {data.string() + "/", inside + data.string() + "/", "data_folder"},
      {(data / "store").string(), inside + (data / "store").string(), "data_folder"},
      {(data / "inside/deeper").string(), inside + (data / "inside/deeper").string(), "data_folder"},
      {(places_.path / "to-inside").string(), inside + (places_.path / "to-inside").string(), "data_folder"},
      {(places_.path / "to-data").string(), inside + (places_.path / "to-data").string(), "data_folder"},
      {(data / "inside/../inside").string(), inside + (data / "inside/../inside").string(), "data_folder"},
      {holder, "destination folder contains the engine's data folder: " + holder, "data_folder"},
  };
  for (const auto& c : cases) {
    auto refused = add(local_request(c.path));
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error(), FfiError(ErrorCode::InvalidArgument, c.message, c.reason)) << c.path;
  }
  EXPECT_EQ(count("sinks"), 0u);
  // No marker was written anywhere.
  EXPECT_FALSE(stdfs::exists(data / ".tolm-destination"));
  EXPECT_FALSE(stdfs::exists(data / "inside/.tolm-destination"));
  EXPECT_FALSE(stdfs::exists(data / "store/.tolm-destination"));

  // A sibling whose name merely starts like the data folder is apart from it.
  const auto sibling = stdfs::path(data.string() + "-copies");
  stdfs::create_directories(sibling);
  auto added = add(local_request(sibling.string()));
  EXPECT_TRUE(added) << added.error().message;
  stdfs::remove_all(sibling);
}

// A refusal names the requested folder, but never more than a few hundred
// characters of it.
TEST_F(SinkAddTest, ALongFolderPathIsCutInTheRefusal) {
  const std::string path = "/" + std::string(5000, 'd');
  auto refused = add(local_request(path));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            FfiError(ErrorCode::NotFound, "folder " + path.substr(0, 200) + "… (5001 bytes) does not exist"));
}

TEST_F(SinkAddTest, EncryptionWithoutKeysIsRefused) {
  auto refused = add(local_request(folder("disk").string(), {{"encrypt", true}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FfiError(ErrorCode::NotFound, "no encryption keys yet", "no_keys"));
}

// A folder whose real path is not UTF-8 (reached through a link with a
// UTF-8 name) cannot be stored as text without changing it: the stored path
// would name another folder, or none. Refused, nothing stored.
TEST_F(SinkAddTest, ARealPathThatIsNotUtf8IsRefused) {
  const auto odd = folder(std::string("caf\xe9"));
  stdfs::create_symlink(odd, places_.path / "cafe");
  auto refused = add(local_request((places_.path / "cafe").string()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 1u);
  EXPECT_EQ(refused.error().message, "folder " + (places_.path / "cafe").string() +
                                         " resolves to a path that is not valid UTF-8; choose another folder");
  EXPECT_EQ(count("sinks"), 0u);
}

TEST_F(SinkAddTest, ABackupAtThePrefixMustMatchTheEncryption) {
  make_keys();
  const auto disk = folder("disk");
  upload::Manifest plain;
  plain.created_by = "test";
  plain.run_at = "2024-01-01T00:00:00Z";
  write_file(disk / "plain/manifest.json", plain.to_json());
  write_file(disk / "foreign/manifest.json", R"({"format":"someone-else"})");
  write_file(disk / "huge/manifest.json", std::string(65 * 1024 * 1024, ' '));

  const std::string unencrypted =
      "this prefix already holds an unencrypted backup: encrypting it in place is not supported, choose another prefix";
  const std::string unusable = "this prefix holds a manifest.json this version cannot use: choose another prefix";
  struct Case {
    std::string prefix;
    bool encrypt;
    std::string refusal;  // empty: accepted
  };
  for (const Case& c : std::vector<Case>{{"plain", true, unencrypted},
                                         {"foreign", false, unusable},
                                         {"huge", false, unusable},
                                         {"plain", false, ""}}) {
    auto reply = add(local_request(disk.string(), {{"prefix", c.prefix}, {"encrypt", c.encrypt}}));
    if (c.refusal.empty()) {
      EXPECT_TRUE(reply) << c.prefix << ": " << reply.error().message;
    } else {
      ASSERT_FALSE(reply) << c.prefix;
      EXPECT_EQ(reply.error(), FfiError(ErrorCode::Destination, c.refusal, "encryption_mismatch")) << c.prefix;
    }
  }
  // The existing backup is continued, not replaced.
  EXPECT_EQ(count("sinks"), 1u);
  EXPECT_TRUE(stdfs::exists(disk / "plain/manifest.json"));
}

// A check of the place needs no key set, even for an encrypted
// destination: a backup saved another way at the prefix is refused as an
// add would refuse it, a place that can take the backup answers "checked",
// and nothing is stored and no test object is written either way.
TEST_F(SinkAddTest, ACheckOfThePlaceNeedsNoKeysAndStoresNothing) {
  const auto disk = folder("disk");
  upload::Manifest plain;
  plain.created_by = "test";
  plain.run_at = "2024-01-01T00:00:00Z";
  write_file(disk / "plain/manifest.json", plain.to_json());
  const std::string unencrypted =
      "this prefix already holds an unencrypted backup: encrypting it in place is not supported, choose another prefix";
  struct Case {
    std::string prefix;
    bool encrypt;
    std::string refusal;  // empty: the place can take the backup
  };
  for (const Case& c : std::vector<Case>{{"plain", true, unencrypted},
                                         {"empty", true, ""},
                                         {"plain", false, ""}}) {
    auto reply = add(local_request(disk.string(), {{"prefix", c.prefix}, {"encrypt", c.encrypt}, {"check_only", true}}));
    if (c.refusal.empty()) {
      ASSERT_TRUE(reply) << c.prefix << ": " << reply.error().message;
      EXPECT_EQ(reply->dump(), R"({"checked":true})") << c.prefix;
    } else {
      ASSERT_FALSE(reply) << c.prefix;
      EXPECT_EQ(reply.error(), FfiError(ErrorCode::Destination, c.refusal, "encryption_mismatch")) << c.prefix;
    }
  }
  EXPECT_EQ(count("sinks"), 0u);
  EXPECT_EQ(count("account_sinks"), 0u);
  EXPECT_FALSE(stdfs::exists(disk / "empty"));
  // The add itself still wants the keys.
  auto refused = add(local_request(disk.string(), {{"prefix", "empty"}, {"encrypt", true}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, std::optional<std::string>("no_keys"));
}

TEST_F(SinkAddTest, EncryptedDestinationKeepsTheRecipients) {
  make_keys();
  auto reply = add(local_request(folder("disk").string(), {{"encrypt", true}}));
  ASSERT_TRUE(reply) << reply.error().message;
  const auto stored = rows("SELECT encrypt, recipients_json FROM sinks");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0], "1");
  const auto recipients = json::parse(stored[0][1]);
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_TRUE(recipients[0].dump().find("age1") != std::string::npos) << stored[0][1];
}

// Saving is one transaction: when the routing or the capability record
// cannot be written, no destination is left behind, and the same request
// is accepted once the fault is gone (not refused as a duplicate).
TEST_F(SinkAddTest, AFailedSaveLeavesNothingAndCanBeRetried) {
  const auto disk = folder("disk");
  const auto request = local_request(disk.string(), {{"account_ids", {alice_}}});
  for (const std::string trigger :
       {"CREATE TRIGGER refuse BEFORE INSERT ON account_sinks BEGIN SELECT RAISE(ABORT, 'refused'); END",
        "CREATE TRIGGER refuse BEFORE INSERT ON schema_meta WHEN NEW.key LIKE 'sink_caps:%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"}) {
    exec(trigger);
    auto failed = add(request);
    ASSERT_FALSE(failed) << trigger;
    EXPECT_EQ(failed.error().code, 7u) << failed.error().message;
    EXPECT_EQ(count("sinks"), 0u) << trigger;
    EXPECT_EQ(count("account_sinks"), 0u) << trigger;
    EXPECT_TRUE(rows("SELECT key FROM schema_meta WHERE key LIKE 'sink_caps:%'").empty()) << trigger;
    exec("DROP TRIGGER refuse");
  }
  auto retried = add(request);
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(count("sinks"), 1u);
  EXPECT_EQ(count("account_sinks"), 1u);
}

// Hears whether a command found the writer held; the holder lets go once
// it did (or once the command ended without meeting it).
class WriterWaits final : public log::Receiver {
 public:
  WriterWaits() { log::set_receiver(this); }
  ~WriterWaits() override { log::set_receiver(nullptr); }
  bool enabled(log::Level, std::string_view target) const noexcept override { return target == "tolm_ffi::ops"; }
  void receive(log::Level, std::string_view, std::string_view message, std::span<const log::Field>) noexcept override {
    if (message != "index writer held elsewhere; waiting") return;
    std::lock_guard lock(mutex_);
    met_ = true;
    let_go_locked();
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_locked();
  }
  bool met() {
    std::lock_guard lock(mutex_);
    return met_;
  }
  std::future<void> released() { return release_.get_future(); }

 private:
  void let_go_locked() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }
  std::mutex mutex_;
  bool met_ = false;
  bool released_ = false;
  std::promise<void> release_;
};

// The other process's short write (its start, a scheduler tick) ends while
// the add waits for it: the add goes ahead.
TEST_F(SinkAddTest, AShortWriteElsewhereIsWaitedFor) {
  WriterWaits events;
  auto lock = index::WriterLock::acquire(data_.index_file().parent_path());
  ASSERT_TRUE(lock);
  std::optional<index::WriterLock> held(std::move(*lock));
  std::thread holder([&, released = events.released()] {
    released.wait();
    held.reset();
  });
  auto reply = add(local_request(folder("disk").string()));
  events.let_go();
  holder.join();
  EXPECT_TRUE(events.met()) << "the add never found the writer held";
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(count("sinks"), 1u);
}

// A running job holds the writer for its whole run: past the wait, busy.
TEST_F(SinkAddTest, AWriterHeldPastTheWaitIsBusy) {
  auto held = index::Index::open(data_.index_file());
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  auto refused = add(local_request(folder("disk").string()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 3u);
  EXPECT_EQ(refused.error().message,
            "another backup or restore is using the data (this app or its agent); try again later");
  EXPECT_GE(std::chrono::steady_clock::now() - start, kWriterPatience) << "refused before the wait was over";
  EXPECT_EQ(count("sinks"), 0u);
}

}  // namespace
}  // namespace tolm::ffi::ops
