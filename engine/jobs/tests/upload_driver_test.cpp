// The whole upload against real destinations: a local folder and the S3 peer,
// plain and age-encrypted (checked with the age CLI). What must hold: the
// destination ends up holding exactly what the index and the manifest say;
// an encrypting destination never receives plain mail; a run without new mail
// reads no archive file and sends none; a crash between a put and its index
// row sends the file again; rows a dead process left open are closed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/store/sha256.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/manifest.h"
#include "peer_env.h"
#include "sinks/s3/s3_sink.h"
#include "sinks/sink/hex.h"
#include "read_only_mount.h"
#include "upload_test_support.h"

namespace tolm::upload {
namespace {

using namespace std::chrono_literals;
using test::DataDir;
using test::FolderDestination;

// Day d of September 2026 at 03:00 UTC. The archived manifest's key is made from it: the default
// 15 gives manifests/2026-09-15T03-00-00Z.json, which tests spell out literally. A later run in
// the same test passes a higher day, so its archived manifest gets a key of its own.
std::chrono::sys_seconds run_time(int day = 15) {
  return std::chrono::sys_days(std::chrono::year(2026) / 9 / day) + 3h;
}

// Hex in lower case: the tests compare it with lower(hex(sha256)) from the index and with the
// sha256 strings of the manifest.
std::string sha_hex(std::string_view bytes) { return store::sha256_hex(store::sha256(bytes)); }

// Every file of the manifest as (key, sha256, size), from the object the
// destination holds.
struct Listed {
  // Whole key on the destination, prefix included, so that lists built from the manifest and from
  // the stored objects can be compared directly.
  std::string key;
  // Digest of the object as stored: on an encrypting destination that is the .age file, not the
  // mail inside it.
  std::string sha256;
  std::uint64_t size;
  friend bool operator==(const Listed&, const Listed&) = default;
  // GoogleTest prints a value through this operator when a comparison fails; a mismatch then shows
  // readable keys instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << l.key << " " << l.sha256 << " " << l.size;
  }
};

// Rebuilds each key from the nested manifest: account slug work, folder slug inbox and path
// 2026/2026-09.mbox give accounts/work/folders/inbox/2026/2026-09.mbox behind the prefix. A
// missing field makes at() throw, which fails the test instead of giving a shorter list.
std::vector<Listed> manifest_files(const nlohmann::json& manifest, const std::string& prefix) {
  std::vector<Listed> out;
  for (const auto& account : manifest.at("accounts")) {
    for (const auto& folder : account.at("folders")) {
      for (const auto& file : folder.at("files")) {
        out.push_back({prefix + "accounts/" + account.at("slug").get<std::string>() + "/folders/" +
                           folder.at("slug").get<std::string>() + "/" + file.at("path").get<std::string>(),
                       file.at("sha256").get<std::string>(), file.at("size").get<std::uint64_t>()});
      }
    }
  }
  // Lists are compared element by element. The manifest is grouped by account and folder, so it is
  // put in key order, the order the lists of stored objects have.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return out;
}

// Hashes the bytes found on the destination's disk and asks neither the index nor the manifest,
// which makes it an independent side for comparisons. The README, the index copy and the manifests
// lie outside accounts/ and are left out.
std::vector<Listed> held_account_files(const FolderDestination& destination) {
  std::vector<Listed> out;
  for (const auto& key : destination.keys()) {
    if (!key.starts_with("accounts/")) continue;
    const std::string bytes = test::read_file(destination.dir.path / key);
    out.push_back({key, sha_hex(bytes), bytes.size()});
  }
  return out;
}

// Two accounts with three archive files, and a folder destination to send them to. Accounts start
// without a route: each test adds its sink, routes accounts to it and then calls run(), often
// twice with a later day to see what the second run makes of what the first recorded.
class UploadFolderTest : public ::testing::Test {
 protected:
  // Must stay declared before work and home: members are initialised in declaration order, and
  // both call data.add_account.
  DataDir data;
  FolderDestination destination;
  std::int64_t work = data.add_account("work");
  std::int64_t home = data.add_account("home");
  // What each archive file should hold, by path relative to the store, which is also its key on a
  // plain destination. The map is sorted, and tests rely on it: begin() is home's 2026-07, the
  // next is work's 2026-08 and rbegin() is work's 2026-09.
  std::map<std::string, std::string> contents;

  // One file for home and two for work. The counts in the tests follow from this: 3 uploads when
  // both accounts are routed, 2 when work alone is.
  void SetUp() override {
    add("work", "2026-08", "From a@example.org Sat Aug  1 10:00:00 2026\nSubject: one\n\nbody one\n\n");
    add("work", "2026-09", "From a@example.org Tue Sep  1 10:00:00 2026\nSubject: two\n\nbody two\n\n");
    add("home", "2026-07", "From b@example.org Wed Jul  1 10:00:00 2026\nSubject: three\n\nbody three\n\n");
  }

  std::string add(const std::string& slug, const std::string& month, const std::string& content) {
    auto path = data.add_file(slug, month, content);
    contents[path] = content;
    return path;
  }

  // Builds a new Uploader for each call, so a second run knows of the first just what the index,
  // the store and the destination hold. An empty prefix puts the keys at the root of the
  // destination. There is no stop token here; the test that needs one drives an Uploader itself.
  UploadResult<UploadReport> run(const sinks::Sink& sink, std::int64_t id, UploadOptions options,
                                 Uploader::FreeSpace free_space = {}, std::string prefix = "") {
    Uploader uploader(data.index(), data.store(), {}, std::move(free_space));
    std::vector<SinkTarget> targets{SinkTarget{std::move(prefix), &sink, id}};
    return uploader.run(targets, options);
  }

  // Reads the file anew on each call, so it shows the latest run. A missing or broken manifest
  // makes parse throw, and the test fails.
  nlohmann::json manifest() {
    return nlohmann::json::parse(test::read_file(destination.dir.path / "manifest.json"));
  }
};

TEST_F(UploadFolderTest, PlainMirrorHoldsWhatTheManifestListsAndASecondRunSendsNothing) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  data.route(home, {sink});
  auto report = run(destination.sink, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->sinks.size(), 1u);
  const auto& first = report->sinks.front();
  EXPECT_EQ(first.status, SinkStatus::Ok) << first.error.value_or("");
  EXPECT_TRUE(first.complete);
  EXPECT_EQ(first.uploaded, 3u);
  EXPECT_EQ(first.failed, 0u);

  // On a plain destination the key equals the store path and the object equals the archive file
  // byte for byte.
  for (const auto& [path, content] : contents) EXPECT_EQ(test::read_file(destination.dir.path / path), content);
  const auto keys = destination.keys();
  for (const char* key : {"README.txt", "index.sqlite.zst", "manifest.json", "manifests/2026-09-15T03-00-00Z.json"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  EXPECT_EQ(manifest_files(manifest(), ""), held_account_files(destination));
  EXPECT_TRUE(manifest().at("encryption").is_null());
  // One upload run for each routed account, so two, even though there is a single destination.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload' AND status = 'ok'"), "2");
  EXPECT_EQ(data.column("SELECT DISTINCT status FROM run_sinks"), (std::vector<std::string>{"ok"}));

  // No new mail: change a file's bytes behind the cache's back (same size and
  // time). A run that read it would send it again.
  const std::string changed_path = contents.begin()->first;
  // The time stamp is taken before the write and put back after it; the other way round the file
  // would look modified and be read again.
  const auto full = data.store_root() / changed_path;
  const auto stamp = std::filesystem::last_write_time(full);
  std::string changed = contents.begin()->second;
  // The content ends in a line feed, which becomes X: same length, other digest. The map keeps the
  // original text, which the check on the destination needs later.
  changed.back() = 'X';
  test::write_file(full, changed);
  std::filesystem::last_write_time(full, stamp);

  test::ScriptedSink watched(destination.sink);
  auto again = run(watched, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(again) << again.error().message();
  const auto& second = again->sinks.front();
  EXPECT_EQ(second.uploaded, 0u);
  EXPECT_EQ(second.unchanged, 3u);
  // The archived copy is put before manifest.json, so manifest.json is the last object a run
  // writes. The vector comparison pins that order as well as the absence of any other put.
  EXPECT_EQ(second.status, SinkStatus::Ok);
  // Only the manifest (and its archived copy) is written again.
  EXPECT_EQ(watched.put_keys, (std::vector<std::string>{"manifests/2026-09-16T03-00-00Z.json", "manifest.json"}));
  // The destination still has the original byte, not the X: the altered file was neither read nor
  // sent.
  EXPECT_EQ(test::read_file(destination.dir.path / changed_path), contents.begin()->second);
  // The upload runs of the second pass had nothing to send: none was opened.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload'"), "2");
}

TEST_F(UploadFolderTest, EncryptedMirrorHoldsOnlyAgeFilesThatTheAgeToolDecrypts) {
  auto keys = test::AgeKeys::make();
  const auto sink = data.add_sink("sealed", true, keys.recipients_json());
  data.route(work, {sink});
  data.route(home, {sink});
  auto report = run(destination.sink, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->sinks.front().status, SinkStatus::Ok) << report->sinks.front().error.value_or("");
  EXPECT_EQ(report->sinks.front().uploaded, 3u);

  test::TempDir scratch;
  const auto identity = scratch.path / "recovery.txt";
  keys.write_identity(identity);
  std::size_t decrypted = 0;
  for (const auto& key : destination.keys()) {
    // These objects are plain even on an encrypting destination. A new kind of plain object would
    // have to be added here, or the .age check below stops the test.
    if (key == "README.txt" || key == "manifest.json" || key.starts_with("manifests/")) continue;
    ASSERT_TRUE(key.ends_with(".age")) << "plain object on an encrypting destination: " << key;
    const auto out = scratch.path / ("plain-" + std::to_string(decrypted));
    // The age tool does the decrypting, not the project's own code, so a format that merely the
    // uploader understands would not pass. Each output gets a numbered name of its own.
    ASSERT_EQ(test::shell("age -d -i '" + identity.string() + "' -o '" + out.string() + "' '" +
                          (destination.dir.path / key).string() + "'"),
              0)
        << key;
    if (key.starts_with("accounts/")) {
      // Dropping the last 4 characters, ".age", turns the key back into the store path under which
      // the plain content is kept.
      EXPECT_EQ(test::read_file(out), contents.at(key.substr(0, key.size() - 4))) << key;
    }
    ++decrypted;
  }
  EXPECT_EQ(decrypted, 4u);  // three archive files and the index copy

  const auto listed = manifest();
  EXPECT_EQ(listed.at("encryption").at("recipients").size(), 2u);
  // Holds for encrypted files too, because the digest and size in the manifest are those of the
  // .age object.
  EXPECT_EQ(manifest_files(listed, ""), held_account_files(destination));
}

TEST_F(UploadFolderTest, InvalidRecipientsStoreNothingAndFailTheRows) {
  const auto sink = data.add_sink("sealed", true, std::string(R"([{"role":"device","recipient":"age1nope"}])"));
  data.route(work, {sink});
  // With a backup run to attach to, the failure is written on that run's row, and no separate
  // upload run is opened: hence the count of 0 at the end.
  auto backup = data.index().start_run(work, index::RunKind::Backup, std::chrono::system_clock::now());
  ASSERT_TRUE(backup);
  auto report = run(destination.sink, sink, test::options_at(run_time(), {{work, *backup}}));
  ASSERT_TRUE(report) << report.error().message();
  const auto& result = report->sinks.front();
  EXPECT_EQ(result.status, SinkStatus::Failed);
  EXPECT_EQ(result.error, "the encryption keys of this destination are missing or invalid");
  // Not even the README is there: the keys are checked before the first put.
  EXPECT_TRUE(destination.keys().empty());
  EXPECT_EQ(data.column("SELECT status || ' ' || error FROM run_sinks"),
            (std::vector<std::string>{"failed the encryption keys of this destination are missing or invalid"}));
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload'"), "0");
}

TEST_F(UploadFolderTest, AnEncryptionFailureHalfWaySendsNoPlainCopyAndTheFileGoesNextRun) {
  auto keys = test::AgeKeys::make();
  const auto sink = data.add_sink("sealed", true, keys.recipients_json());
  data.route(work, {sink});
  data.route(home, {sink});
  int probes = 0;
  // The second encrypted copy finds the disk one byte short.
  auto short_on_second = [&](const std::filesystem::path&) -> std::optional<std::uint64_t> {
    // Probes other than the second answer nullopt, no known figure, and the copy goes ahead. The
    // second answers with the need of a zero-byte file, which the run books as too little. One of
    // three files fails and two arrive.
    return ++probes == 2 ? std::optional<std::uint64_t>(encrypted_copy_need(0)) : std::nullopt;
  };
  // A destination that takes only finished files: every file goes through an
  // encrypted copy on the local disk first.
  test::ScriptedSink finished_files_only(destination.sink);
  auto report = run(finished_files_only, sink, test::options_at(run_time()), short_on_second);
  ASSERT_TRUE(report) << report.error().message();
  const auto& result = report->sinks.front();
  EXPECT_EQ(result.status, SinkStatus::Partial);
  EXPECT_EQ(result.uploaded, 2u);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_EQ(result.error, "not enough free disk space for the encrypted copy");
  for (const auto& key : destination.keys()) {
    if (key.starts_with("accounts/")) {
      EXPECT_TRUE(key.ends_with(".age")) << key;
    }
  }
  EXPECT_EQ(held_account_files(destination).size(), 2u);
  // The working directory for encrypted copies is gone after the run, although one copy failed.
  EXPECT_FALSE(std::filesystem::exists(data.store_root() / "upload-tmp"));

  auto again = run(destination.sink, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(again);
  // The two files sent before have their rows and are left alone; the one without a row is sent,
  // which brings the destination to three.
  EXPECT_EQ(again->sinks.front().uploaded, 1u);
  EXPECT_EQ(again->sinks.front().status, SinkStatus::Ok);
  EXPECT_EQ(held_account_files(destination).size(), 3u);
  EXPECT_EQ(manifest_files(manifest(), ""), held_account_files(destination));
}

TEST_F(UploadFolderTest, AFileAppendedToBeforeItsEncryptionFailsAloneAndLeavesTheHashCache) {
  auto keys = test::AgeKeys::make();
  const auto sink = data.add_sink("sealed", true, keys.recipients_json());
  data.route(work, {sink});
  data.route(home, {sink});
  // Work's 2026-08 file. Home's file goes first, so when its put ends this one has already been
  // planned and hashed but not yet encrypted.
  const std::string grown = std::next(contents.begin())->first;  // the second file in plan order
  test::ScriptedSink appending(destination.sink);
  appending.after_put = [&](std::string_view key) {
    // Changes the file between hashing and encryption. The digest taken while encrypting then
    // differs from the planned one, and the file must not be stored under a digest it does not
    // have.
    if (key.starts_with("accounts/home/")) std::ofstream(data.store_root() / grown, std::ios::app) << "more mail\n";
  };
  auto report = run(appending, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  const auto& result = report->sinks.front();
  EXPECT_EQ(result.status, SinkStatus::Partial);
  EXPECT_EQ(result.error, "the file changed while it was being encrypted");
  EXPECT_EQ(result.uploaded, 2u);
  EXPECT_EQ(result.failed, 1u);
  // The cached digest is dropped with the failure, so a later run has to hash the file again
  // instead of comparing against the old value once more.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes WHERE path = '" + grown + "'"), "0");
  // Neither form may exist: no encrypted object with unexpected content, and no plain one as a
  // fallback.
  EXPECT_FALSE(std::filesystem::exists(destination.dir.path / (grown + ".age")));
  EXPECT_FALSE(std::filesystem::exists(destination.dir.path / grown));
}

TEST_F(UploadFolderTest, AStreamedEncryptionThatFindsTheFileChangedLeavesNothingOnTheDestination) {
  auto keys = test::AgeKeys::make();
  const auto sink = data.add_sink("sealed", true, keys.recipients_json());
  data.route(work, {sink});
  data.route(home, {sink});
  // The hash cache holds a digest the file no longer has under the same
  // stamp: the mismatch shows only after the last byte was encrypted.
  const std::string stale = contents.begin()->first;
  auto stamp = file_stamp(data.store_root() / stale);
  ASSERT_TRUE(stamp && stamp->mtime_ns);
  // Plants the digest of "x" under the file's true size and modification time. The cache entry
  // looks current, so the run plans with it, and the digest computed during the stream cannot
  // match.
  ASSERT_TRUE(data.index().update_mbox_hashes({{stale, index::MboxHash{stamp->size, *stamp->mtime_ns, store::sha256("x")}}},
                                              {}, std::chrono::system_clock::now()));
  auto report = run(destination.sink, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  const auto& result = report->sinks.front();
  EXPECT_EQ(result.status, SinkStatus::Partial);
  EXPECT_EQ(result.error, "the file changed while it was being encrypted");
  EXPECT_EQ(result.uploaded, 2u);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_FALSE(std::filesystem::exists(destination.dir.path / (stale + ".age")));
  EXPECT_FALSE(std::filesystem::exists(destination.dir.path / stale));
  // The whole tree is searched, as a partly written object would lie under a temporary name beside
  // its final one, where the two checks above would not see it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(destination.dir.path)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tolm-tmp-")) << entry.path();
  }
  // Were the planted entry kept, the next run would fail in the same way. With it gone, the run
  // below computes the true digest and sends the file.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes WHERE path = '" + stale + "'"), "0");

  auto again = run(destination.sink, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sinks.front().status, SinkStatus::Ok);
  EXPECT_EQ(again->sinks.front().uploaded, 1u);
  keys.write_identity(data.root() / "recovery.txt");
  const auto decrypted = data.root() / "decrypted";
  ASSERT_EQ(test::shell("age -d -i '" + (data.root() / "recovery.txt").string() + "' -o '" + decrypted.string() +
                        "' '" + (destination.dir.path / (stale + ".age")).string() + "'"),
            0);
  EXPECT_EQ(test::read_file(decrypted), contents.begin()->second);
}

// A folder destination that fails the puts of chosen archive files, from
// several threads at once like the real one.
class FailingFolder final : public sinks::Sink {
 public:
  // Keeps a reference to the inner sink, which must outlive this wrapper. The failures are keyed
  // by full object key; an empty map makes a wrapper that fails nothing and just calls after_put.
  FailingFolder(const sinks::Sink& inner, std::map<std::string, sinks::SinkError> failures)
      : inner_(inner), failures_(std::move(failures)) {}
  std::expected<sinks::RemoteObject, sinks::SinkError> put(std::string_view key, const sinks::Body& body,
                                                           const sinks::PutMeta& meta,
                                                           std::stop_token stop) const override {
    // Fails before the inner sink is called, so a refused key leaves nothing on the destination.
    // The map is not changed after construction, which is why several sending threads can look up
    // in it without a lock.
    if (auto found = failures_.find(std::string(key)); found != failures_.end()) return std::unexpected(found->second);
    auto stored = inner_.put(key, body, meta, stop);
    // Runs after a put that stored the object, not after a failed one. Puts may overlap, so a
    // callback has to cope with being called from two threads at once.
    if (stored && after_put) after_put(key);
    return stored;
  }
  std::function<void(std::string_view key)> after_put;  // called on the sending thread
  std::expected<std::optional<sinks::RemoteObject>, sinks::SinkError> head(std::string_view key,
                                                                           std::stop_token stop) const override {
    return inner_.head(key, stop);
  }
  std::expected<sinks::ByteStream, sinks::SinkError> get(std::string_view key, std::stop_token stop) const override {
    return inner_.get(key, stop);
  }
  std::expected<std::vector<sinks::RemoteObject>, sinks::SinkError> list(std::string_view prefix,
                                                                         std::stop_token stop) const override {
    return inner_.list(prefix, stop);
  }
  std::expected<void, sinks::SinkError> remove(std::string_view key, std::optional<std::string_view> version,
                                               std::stop_token stop) const override {
    return inner_.remove(key, version, stop);
  }
  sinks::Capabilities capabilities() const override { return inner_.capabilities(); }
  // Passed on so that the uploader sees the real folder's number of parallel puts; the tests below
  // depend on overlapping sends.
  sinks::PutProfile put_profile() const override { return inner_.put_profile(); }

 private:
  const sinks::Sink& inner_;
  std::map<std::string, sinks::SinkError> failures_;
};

class ParallelUploadTest : public UploadFolderTest {
 protected:
  // Eight files of one account, in plan order.
  std::vector<std::string> many;
  // Does not call the base SetUp, so the three files of UploadFolderTest are absent and contents
  // holds these eight alone. Account home exists without files.
  void SetUp() override {
    for (int month = 1; month <= 8; ++month) {
      const std::string name = "2025-0" + std::to_string(month);
      // The bodies run from 'b' for month 1 to 'i' for month 8, so no two files share a digest and
      // a row booked with a neighbour's digest would show. Each file is 70,037 bytes: 37 of header
      // and 70,000 of body. Months stay below 10 because the name has a fixed "0" before the
      // digit.
      many.push_back(add("work", name, "From a@example.org\nSubject: " + name + "\n\n" + std::string(70'000, 'a' + month)));
    }
  }
};

TEST_F(ParallelUploadTest, RowsFollowThePlanOrderAndAFailedFileLeavesTheOthersStored) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  // An I/O error on one file counts against that file alone. Compare the unavailable error further
  // down, which ends the work on the whole destination.
  FailingFolder folder(destination.sink, {{many[2], sinks::SinkError::io(std::make_error_code(std::errc::io_error))}});
  // With a single put at a time the row order would hold by itself and the test would prove
  // nothing.
  ASSERT_GT(folder.put_profile().parallel_puts, 1u);
  auto report = run(folder, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  const auto& result = report->sinks.front();
  EXPECT_EQ(result.status, SinkStatus::Partial);
  EXPECT_EQ(result.uploaded, 7u);
  EXPECT_EQ(result.failed, 1u);
  std::vector<std::string> expected_rows = many;
  expected_rows.erase(expected_rows.begin() + 2);
  // Rowids rise with insertion here, so this reads the order of booking. Puts may finish in any
  // order, yet the rows must come out as 2025-01, 2025-02, 2025-04 and so on, with a gap where
  // 2025-03 failed.
  EXPECT_EQ(data.column("SELECT key FROM remote_objects WHERE key LIKE 'accounts/%' ORDER BY rowid"), expected_rows);
  for (const auto& path : expected_rows) EXPECT_EQ(test::read_file(destination.dir.path / path), contents[path]) << path;
  EXPECT_FALSE(std::filesystem::exists(destination.dir.path / many[2]));
}

TEST_F(ParallelUploadTest, AFirstUploadLearnsEachDigestFromTheCopyAndCachesOnlyFilesThatHeldStill) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  const std::string grown = many[3];
  FailingFolder appending(destination.sink, {});
  appending.after_put = [&](std::string_view key) {
    // Appends right after this file's copy is stored: the destination has the old content while
    // the archive file has already moved on. The upload itself is still a success.
    if (key == grown) std::ofstream(data.store_root() / grown, std::ios::app) << "more mail\n";
  };
  auto report = run(appending, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->sinks.front().status, SinkStatus::Ok);
  // Every row holds the digest of what the destination holds.
  for (const auto& held : held_account_files(destination)) {
    // The row must describe the stored object, not the archive file as it is now. For the grown
    // file the two differ, so a digest taken from the file after the put would fail here.
    EXPECT_EQ(data.value("SELECT lower(hex(sha256)) FROM remote_objects WHERE key = '" + held.key + "'"), held.sha256)
        << held.key;
  }
  EXPECT_EQ(test::read_file(destination.dir.path / grown), contents[grown]);
  // The cache has the seven files that held still, with those digests.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes"), "7");
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes WHERE path = '" + grown + "'"), "0");
  EXPECT_EQ(data.value("SELECT lower(hex(sha256)) FROM mbox_hashes WHERE path = '" + many[0] + "'"),
            sha_hex(contents[many[0]]));

  auto again = run(destination.sink, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(again);
  // The next run hashes the grown file, finds it differs from the stored object and sends it
  // again; the other seven match their rows.
  EXPECT_EQ(again->sinks.front().uploaded, 1u);
  EXPECT_EQ(again->sinks.front().unchanged, 7u);
  EXPECT_EQ(test::read_file(destination.dir.path / grown), contents[grown] + "more mail\n");
}

TEST_F(ParallelUploadTest, AnAbandoningFailureBooksNothingAfterItAndTheNextRunSendsTheRest) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  // Fails the second of eight files with an error about the destination, not the file. The run
  // gives up on the destination: one file booked, status failed.
  FailingFolder unplugged(destination.sink, {{many[1], sinks::SinkError::unavailable("destination folder is missing")}});
  auto report = run(unplugged, sink, test::options_at(run_time()));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->sinks.front().status, SinkStatus::Failed);
  EXPECT_EQ(report->sinks.front().uploaded, 1u);
  // Files sent while the failure was on its way may lie on the destination,
  // but only what was booked before it has a row.
  EXPECT_EQ(data.column("SELECT key FROM remote_objects WHERE key LIKE 'accounts/%' ORDER BY rowid"),
            (std::vector<std::string>{many[0]}));

  auto again = run(destination.sink, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sinks.front().status, SinkStatus::Ok);
  // Eight files less the one booked. Objects that reached the folder without a row count as not
  // sent and are put again, after which the manifest and the folder agree.
  EXPECT_EQ(again->sinks.front().uploaded, 7u);
  EXPECT_EQ(manifest_files(manifest(), ""), held_account_files(destination));
}

TEST_F(UploadFolderTest, AccessDeniedOnTheReadmeSendsNoArchiveFile) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  test::ScriptedSink denying(destination.sink);
  denying.before_put = [](std::string_view key, int) -> std::optional<sinks::SinkError> {
    // The README is the first object of a run, so a refusal here shows that the destination takes
    // nothing before any mail is sent.
    if (key == "README.txt") return sinks::SinkError::access_denied();
    return std::nullopt;
  };
  auto report = run(denying, sink, test::options_at(run_time()));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->sinks.front().status, SinkStatus::Failed);
  // The count covers archive files that were tried. None was, so it stays 0 although the
  // destination failed.
  EXPECT_EQ(report->sinks.front().failed, 0u);
  EXPECT_TRUE(denying.put_keys.empty());
  EXPECT_EQ(data.column("SELECT status FROM run_sinks"), (std::vector<std::string>{"failed"}));
}

TEST_F(UploadFolderTest, ANetworkErrorOnTheThirdFileAbandonsTheDestination) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  data.route(home, {sink});
  test::ScriptedSink flaky(destination.sink);
  int archive_puts = 0;
  flaky.before_put = [&](std::string_view key, int) -> std::optional<sinks::SinkError> {
    // The key test comes first in the condition, so the README does not raise the counter. Home's
    // file is 1, work's 2026-08 is 2, and work's 2026-09 is 3 and meets the error.
    if (key.starts_with("accounts/") && ++archive_puts == 3) return sinks::SinkError::network("connection reset");
    return std::nullopt;
  };
  auto report = run(flaky, sink, test::options_at(run_time()));
  ASSERT_TRUE(report);
  const auto& result = report->sinks.front();
  EXPECT_EQ(result.status, SinkStatus::Failed);
  EXPECT_EQ(result.uploaded, 2u);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_FALSE(result.complete);
  // A put refused by before_put is not in put_keys, so the third archive file is missing from this
  // count.
  EXPECT_EQ(flaky.put_keys.size(), 3u);  // README and two files; no index copy, no manifest
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM remote_objects WHERE key LIKE 'accounts/%'"), "2");
  // Home's single file did arrive, yet its row is partial as well: the destination was given up
  // before the index copy and the manifest.
  EXPECT_EQ(data.column("SELECT status FROM run_sinks ORDER BY run_id"), (std::vector<std::string>{"partial", "partial"}));
}

TEST_F(UploadFolderTest, AnEmptiedDestinationGetsEverythingAgainWithANotice) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  ASSERT_TRUE(run(destination.sink, sink, test::options_at(run_time())));
  // The manifests and the index copy stay, and the index still has rows for both files. Just the
  // listing shows that the objects are gone.
  std::filesystem::remove_all(destination.dir.path / "accounts");
  std::filesystem::remove(destination.dir.path / "README.txt");

  test::ScriptedSink watched(destination.sink);
  // A second run normally opens no upload run when it expects nothing to send. The backup run
  // gives the notice a row to stand on.
  auto backup = data.index().start_run(work, index::RunKind::Backup, std::chrono::system_clock::now());
  auto report = run(watched, sink, test::options_at(run_time(16), {{work, *backup}}));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->sinks.front().uploaded, 2u);
  EXPECT_EQ(report->sinks.front().status, SinkStatus::Ok);
  // One listing is enough to find all the missing files; there is no listing for each account or
  // folder.
  EXPECT_EQ(watched.lists, 1);
  // The notice goes into the error column although the status is ok: the column also carries
  // remarks on a run that succeeded.
  EXPECT_EQ(data.value("SELECT status || ' / ' || error FROM run_sinks WHERE run_id = " + std::to_string(*backup)),
            "ok / files missing on the destination: 2 (the destination had none of them; all are sent again)");
  EXPECT_EQ(manifest_files(manifest(), ""), held_account_files(destination));
  EXPECT_TRUE(std::filesystem::exists(destination.dir.path / "README.txt"));
}

TEST_F(UploadFolderTest, AListingThatLeavesOutAFileTheDestinationHasForgetsNothing) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  ASSERT_TRUE(run(destination.sink, sink, test::options_at(run_time())));

  // A listing that lies (an eventually consistent bucket): it shows nothing.
  struct Blind : sinks::Sink {
    // Held by reference and used for all calls but the listing. Head and get still answer
    // truthfully, which is what sets this case apart from the emptied destination above, where the
    // listing is just as empty.
    const sinks::Sink& inner;
    explicit Blind(const sinks::Sink& s) : inner(s) {}
    std::expected<sinks::RemoteObject, sinks::SinkError> put(std::string_view k, const sinks::Body& b,
                                                             const sinks::PutMeta& m, std::stop_token s) const override {
      return inner.put(k, b, m, s);
    }
    std::expected<std::optional<sinks::RemoteObject>, sinks::SinkError> head(std::string_view k,
                                                                             std::stop_token s) const override {
      return inner.head(k, s);
    }
    std::expected<sinks::ByteStream, sinks::SinkError> get(std::string_view k, std::stop_token s) const override {
      return inner.get(k, s);
    }
    std::expected<std::vector<sinks::RemoteObject>, sinks::SinkError> list(std::string_view,
                                                                           std::stop_token) const override {
      return std::vector<sinks::RemoteObject>{};
    }
    std::expected<void, sinks::SinkError> remove(std::string_view k, std::optional<std::string_view> v,
                                                 std::stop_token s) const override {
      return inner.remove(k, v, s);
    }
    sinks::Capabilities capabilities() const override { return inner.capabilities(); }
  } blind(destination.sink);
  auto report = run(blind, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(report);
  // Had the empty listing been believed, both files would have been forgotten and sent again,
  // giving 2 uploaded and 0 unchanged.
  EXPECT_EQ(report->sinks.front().uploaded, 0u);
  EXPECT_EQ(report->sinks.front().unchanged, 2u);
}

TEST_F(UploadFolderTest, ATurnedOffDestinationGetsASkippedRowAndNoTransfer) {
  const auto on = data.add_sink("on");
  const auto off = data.add_sink("off");
  data.route(work, {on, off});
  ASSERT_TRUE(data.index().set_sink_enabled(off, false));
  auto backup = data.index().start_run(work, index::RunKind::Backup, std::chrono::system_clock::now());
  // Just the enabled sink is passed as a target. The skipped row for the other one comes from the
  // account's routes, not from the list of targets.
  auto report = run(destination.sink, on, test::options_at(run_time(), {{work, *backup}}));
  ASSERT_TRUE(report);
  // The sink added first has the lower id, so the enabled one comes first.
  EXPECT_EQ(data.column("SELECT status FROM run_sinks ORDER BY sink_id"), (std::vector<std::string>{"ok", "skipped"}));
  // The bytes sent are added to the backup run itself, as the upload was given that run to report
  // on.
  EXPECT_GT(std::stoull(data.value("SELECT CAST(bytes_up AS TEXT) FROM runs WHERE id = " + std::to_string(*backup))),
            0u);

  Uploader uploader(data.index(), data.store());
  // For a destination that could not be opened at all: there is no sink object to pass, so the
  // failure is recorded by id, on the same backup run.
  auto unavailable = uploader.record_unavailable(on, "the destination is not available", test::options_at(run_time(), {{work, *backup}}));
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->status, SinkStatus::Failed);
  ASSERT_EQ(unavailable->accounts.size(), 1u);
  EXPECT_EQ(unavailable->accounts[0].run_id, *backup);
}

// A process that dies right after a put, before the index row of the object:
// the next upload closes what it left open and sends that file again.
TEST_F(UploadFolderTest, ACrashBetweenAPutAndItsRowSendsTheFileAgain) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  data.route(home, {sink});
  // An SQLite connection must not be carried across fork, so the parent closes the index first,
  // and child and parent each open their own.
  data.close_index();
  // Being last, it leaves the other two files with their rows already written when the child dies,
  // so the next run has exactly one file to send.
  const auto victim = contents.rbegin()->first;  // the last file in store order

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    data.open_index();
    test::ScriptedSink dying(destination.sink);
    dying.after_put = [&](std::string_view key) {
      // Ends the process without destructors or cleanup, as a crash would, at the moment the
      // object is stored and its row is not. Exit code 0 tells the parent that this point was
      // reached; a run that returns ends in code 1 instead.
      if (key == victim) ::_exit(0);
    };
    (void)run(dying, sink, test::options_at(run_time()));
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  data.open_index();
  // Both accounts' rows are still open, home's too, although its file is done: rows are closed at
  // the end of the destination's work.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM run_sinks WHERE status = 'uploading'"), "2");
  // The object is on the destination, but without a row it counts as not sent. Sending it twice is
  // harmless, since the put goes to the same key with the same content.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM remote_objects WHERE key = '" + victim + "'"), "0");

  test::ScriptedSink watched(destination.sink);
  auto report = run(watched, sink, test::options_at(run_time(16)));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->sinks.front().uploaded, 1u);
  EXPECT_NE(std::find(watched.put_keys.begin(), watched.put_keys.end(), victim), watched.put_keys.end());
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM run_sinks WHERE status IN ('pending', 'uploading')"), "0");
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload' AND status = 'running'"), "0");
  // The two runs of the dead process are closed as failed, not taken up again; the new upload
  // works in runs of its own.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload' AND status = 'failed'"), "2");
  EXPECT_EQ(manifest_files(manifest(), ""), held_account_files(destination));
}

TEST_F(UploadFolderTest, AStopRequestEndsTheRunAndLeavesTheRowsOpenForTheJob) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  std::stop_source stop;
  test::ScriptedSink stopping(destination.sink);
  stopping.after_put = [&](std::string_view key) {
    // Asks for the stop as soon as the first archive file is stored. The README came earlier and
    // does not trigger it.
    if (key.starts_with("accounts/")) stop.request_stop();
  };
  Uploader uploader(data.index(), data.store());
  std::vector<SinkTarget> targets{SinkTarget{"", &stopping, sink}};
  auto report = uploader.run(targets, test::options_at(run_time()), stop.get_token());
  ASSERT_FALSE(report);
  // A stop is an error of the whole run, not a failed destination in the report, so the caller can
  // tell it from a destination that did not work.
  EXPECT_EQ(report.error().kind(), UploadError::Kind::Stopped);
  // The file stored just before the stop is still booked, so the next upload need not send it
  // again.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM remote_objects WHERE key LIKE 'accounts/%'"), "1");
  // The run leaves its rows open, and the caller closes them. Without this call they would stay
  // open until a later upload closes them as left by a dead process.
  ASSERT_TRUE(data.index().close_stopped_runs(std::chrono::system_clock::now()));
  EXPECT_EQ(data.column("SELECT status FROM run_sinks"), (std::vector<std::string>{"stopped"}));
}

TEST_F(UploadFolderTest, AnIdleDestinationIsSkippedUnlessTheDeletionJobKeepsIt) {
  const auto sink = data.add_sink("disk");  // routed to no account
  auto skipped = run(destination.sink, sink, test::options_at(run_time()));
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(skipped->sinks.empty());
  EXPECT_TRUE(destination.keys().empty());
  // No archive file was even hashed: the destination is dropped before the files are looked at.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes"), "0");

  auto options = test::options_at(run_time());
  // Without this the run would leave rows in runs and run_sinks, which the last two checks rule
  // out.
  options.record_runs = false;
  options.keep_idle_destinations = true;
  auto kept = run(destination.sink, sink, options);
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_EQ(kept->sinks.size(), 1u);
  EXPECT_TRUE(kept->sinks.front().complete);
  EXPECT_TRUE(kept->sinks.front().accounts.empty());
  const auto keys = destination.keys();
  // With no account routed, what remains is the README, the index copy and the two manifest files.
  // The manifest has an empty account list, so it states that no mail is kept here.
  EXPECT_EQ(keys, (std::vector<std::string>{"README.txt", "index.sqlite.zst", "manifest.json",
                                            "manifests/2026-09-15T03-00-00Z.json"}));
  EXPECT_TRUE(manifest().at("accounts").empty());
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM run_sinks"), "0");
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs"), "0");
}

TEST_F(UploadFolderTest, AnInvalidPrefixEndsTheRun) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  // The prefix has a ".." part, which could lead out of the destination's own area. It ends the
  // run as a whole, before the first put, and not as a failure of one sink.
  auto report = run(destination.sink, sink, test::options_at(run_time()), {}, "a/../b");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "invalid destination prefix");
  EXPECT_TRUE(destination.keys().empty());
}

// --- the S3 peer ------------------------------------------------------------

struct S3Peer {
  std::string endpoint, access, secret, bucket;
};

sinks::s3::S3Sink connect_s3(const S3Peer& peer) {
  auto config = sinks::s3::S3Config::make(peer.endpoint, "us-east-1", peer.bucket);
  // A short pause between attempts keeps the refusal test quick.
  config.retry_base = 10ms;
  // The refusal test expects the fault to be served exactly 3 times; a change here has to be made
  // there too.
  config.attempts = 3;
  auto sink = sinks::s3::S3Sink::connect(config, sinks::s3::S3Credentials{peer.access, SecretString(peer.secret)});
  EXPECT_TRUE(sink) << sink.error().message();
  return std::move(*sink);
}

// Reads the stream chunk by chunk until next() gives no value. An object that cannot be opened
// fails the test and gives an empty string; an error part way gives what was read so far, with a
// failure added.
std::string get_object(const sinks::Sink& sink, const std::string& key) {
  auto stream = sink.get(key);
  EXPECT_TRUE(stream) << key;
  std::string out;
  if (!stream) return out;
  while (auto chunk = stream->next()) {
    if (!*chunk) {
      ADD_FAILURE() << (*chunk).error().message();
      break;
    }
    out.append(reinterpret_cast<const char*>((*chunk)->data()), (*chunk)->size());
  }
  return out;
}

TEST_F(UploadFolderTest, S3MirrorPlainAndEncryptedMatchesItsManifest) {
  TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
  TOLM_REQUIRE_PEER_ENV(access, "TOLM_TEST_S3_ACCESS_KEY");
  TOLM_REQUIRE_PEER_ENV(secret, "TOLM_TEST_S3_SECRET_KEY");
  TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
  auto s3 = connect_s3(S3Peer{endpoint, access, secret, bucket});
  auto keys = test::AgeKeys::make();
  test::TempDir scratch;
  const auto identity = scratch.path / "recovery.txt";
  keys.write_identity(identity);

  for (bool encrypted : {false, true}) {
    // A random prefix for each pass keeps it apart from the other pass and from objects that
    // earlier runs left in the same bucket.
    const std::string prefix = "upload-test/" + sinks::random_hex().substr(0, 12) + "/";
    const auto sink = encrypted ? data.add_sink("sealed", true, keys.recipients_json(), "s3") : data.add_sink("bucket", false, std::nullopt, "s3");
    data.route(work, {sink});
    auto report = run(s3, sink, test::options_at(run_time()), {}, prefix);
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->sinks.size(), 1u);
    EXPECT_EQ(report->sinks.front().status, SinkStatus::Ok) << report->sinks.front().error.value_or("");

    // The manifest's paths do not contain the prefix, while the keys in the bucket do; it is added
    // here so that both lists match.
    auto listed = manifest_files(nlohmann::json::parse(get_object(s3, prefix + "manifest.json")), prefix);
    auto held = s3.list(prefix + "accounts/");
    ASSERT_TRUE(held);
    std::vector<Listed> objects;
    for (const auto& object : *held) {
      const std::string bytes = get_object(s3, object.key);
      objects.push_back({object.key, sha_hex(bytes), bytes.size()});
      if (encrypted) {
        ASSERT_TRUE(object.key.ends_with(".age")) << object.key;
        const auto in = scratch.path / "object.age";
        const auto out = scratch.path / "object.plain";
        // The output name is the same for each object. Removing it first means the content
        // compared below can come from this decryption alone.
        std::filesystem::remove(out);
        test::write_file(in, bytes);
        ASSERT_EQ(test::shell("age -d -i '" + identity.string() + "' -o '" + out.string() + "' '" + in.string() + "'"), 0);
        // Cuts the prefix off the front and ".age" off the end. The prefix has 25 characters: 12
        // for "upload-test/", 12 random ones and a slash.
        const std::string path = object.key.substr(prefix.size(), object.key.size() - prefix.size() - 4);
        EXPECT_EQ(test::read_file(out), contents.at(path));
      }
    }
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    EXPECT_EQ(listed, objects);
    // Just work is routed, so its two files are there and home's is not.
    EXPECT_EQ(objects.size(), 2u);
    // Takes this pass's destination off the account, so the next pass deals with its own sink
    // alone.
    data.route(work, {});
  }
}

// One fault of the S3 peer: the next `times` PUTs of `key` are answered with
// HTTP 500 instead of being stored; the file goes when the fault does.
class S3PutFault {
 public:
  // Writes the fault under a .tmp name and renames it into place. A rename within one folder is
  // atomic, so the peer cannot pick up a half-written file.
  S3PutFault(const std::filesystem::path& folder, const std::string& key, int times)
      : file_(folder / (sinks::random_hex().substr(0, 16) + ".json")) {
    const nlohmann::json fault{{"method", "PUT"}, {"key", key}, {"status", 500}, {"code", "InternalError"},
                               {"times", times}};
    const auto staged = file_.string() + ".tmp";
    test::write_file(staged, fault.dump());
    std::filesystem::rename(staged, file_);
  }
  ~S3PutFault() { std::filesystem::remove(file_); }
  S3PutFault(const S3PutFault&) = delete;
  S3PutFault& operator=(const S3PutFault&) = delete;
  // The peer counts the refusals in the fault file itself; without a count yet the answer is 0. It
  // can be asked just while the fault object lives, since the destructor removes the file.
  int served() const { return nlohmann::json::parse(test::read_file(file_)).value("served", 0); }

 private:
  std::filesystem::path file_;
};

// The account files a bucket holds under the prefix, read back.
std::vector<Listed> held_objects(const sinks::Sink& s3, const std::string& prefix) {
  // Keys keep the prefix as the bucket lists them, so the result compares with manifest_files
  // called with the same prefix.
  std::vector<Listed> objects;
  auto held = s3.list(prefix + "accounts/");
  EXPECT_TRUE(held);
  if (!held) return objects;
  for (const auto& object : *held) {
    const std::string bytes = get_object(s3, object.key);
    objects.push_back({object.key, sha_hex(bytes), bytes.size()});
  }
  std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return objects;
}

// A bucket that refuses one object on every attempt: the upload is never
// "ok" for a destination that lacks it, the row keeps the bucket's words,
// the manifest lists exactly what the bucket holds, and the next run sends
// what is missing.
TEST_F(UploadFolderTest, S3RefusingOneObjectOnEveryAttemptLeavesTheRowsPartialAndTheManifestTrue) {
  TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
  TOLM_REQUIRE_PEER_ENV(access, "TOLM_TEST_S3_ACCESS_KEY");
  TOLM_REQUIRE_PEER_ENV(secret, "TOLM_TEST_S3_SECRET_KEY");
  TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
  TOLM_REQUIRE_PEER_ENV(faults, "TOLM_TEST_S3_FAULTS");
  auto s3 = connect_s3(S3Peer{endpoint, access, secret, bucket});
  const std::string work_file = "accounts/work/folders/inbox/2026/2026-09.mbox";

  struct Case {
    std::string refused;                     // key under the prefix
    std::uint64_t uploaded;                  // archive files stored in the first run
    std::vector<std::string> rows;           // run_sinks status of home, then work
    std::vector<std::string> runs;           // upload run status of home, then work
  };
  // Refusing the README or the index copy lets all three archive files through but leaves both
  // accounts partial, because those objects belong to the whole destination. Refusing work's file
  // touches work alone, and home stays ok.
  const std::vector<Case> cases{
      {"README.txt", 3, {"partial", "partial"}, {"partial", "partial"}},
      {"index.sqlite.zst", 3, {"partial", "partial"}, {"partial", "partial"}},
      {work_file, 2, {"ok", "partial"}, {"ok", "partial"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    const std::string prefix = "refusal-test/" + sinks::random_hex().substr(0, 12) + "/";
    const auto sink = data.add_sink("bucket-" + c.refused, false, std::nullopt, "s3");
    data.route(work, {sink});
    data.route(home, {sink});
    // Reads a column for the last upload to this sink: newest runs first, two rows, one for each
    // account. Home's run has the higher id, so its value comes first, as in the cases above.
    const auto rows_of = [&](const std::string& column) {
      return data.column("SELECT " + column + " FROM run_sinks rs JOIN runs r ON r.id = rs.run_id JOIN accounts a ON "
                         "a.id = r.account_id WHERE rs.sink_id = " + std::to_string(sink) +
                         " ORDER BY r.id DESC, a.slug LIMIT 2");
    };
    {
      // 100 refusals are far more than the attempts of one run, so the fault cannot run out
      // midway. It ends with this block, and the retry below meets a working bucket.
      S3PutFault fault(faults, prefix + c.refused, 100);
      auto report = run(s3, sink, test::options_at(run_time()), {}, prefix);
      ASSERT_TRUE(report) << report.error().message();
      const SinkReport& result = report->sinks.front();
      EXPECT_EQ(result.status, SinkStatus::Partial);
      EXPECT_EQ(result.uploaded, c.uploaded);
      EXPECT_EQ(fault.served(), 3) << "every attempt of the sink met the refusal";
      ASSERT_TRUE(result.error);
      // The peer's own answer has to reach the report and the rows, not just a general message, so
      // that the cause can be read from the index.
      EXPECT_NE(result.error->find("HTTP 500"), std::string::npos) << *result.error;
      EXPECT_EQ(rows_of("rs.status"), c.rows);
      EXPECT_EQ(rows_of("r.status"), c.runs);
      const auto statuses = rows_of("rs.status");
      const auto errors = rows_of("rs.error");
      for (std::size_t i = 0; i < statuses.size() && i < errors.size(); ++i) {
        if (statuses[i] != "ok") {
          EXPECT_NE(errors[i].find("HTTP 500"), std::string::npos) << errors[i];
        }
      }
      auto listed = manifest_files(nlohmann::json::parse(get_object(s3, prefix + "manifest.json")), prefix);
      // The manifest is written even when an object was refused, and leaves the refused file out:
      // with work's file refused it lists 2 files, not 3.
      EXPECT_EQ(listed, held_objects(s3, prefix)) << "the manifest lists what the bucket holds, nothing more";
      EXPECT_EQ(listed.size(), c.uploaded);
    }
    // The retry comes with a backup, whose runs get a row on every
    // destination even when no archive file is left to send.
    std::map<std::int64_t, std::int64_t> backup_runs;
    // Work before home, so that home's run again gets the higher id and rows_of keeps its order.
    for (std::int64_t account : {work, home}) {
      auto started = data.index().start_run(account, index::RunKind::Backup, run_time(16));
      ASSERT_TRUE(started) << started.error().message();
      backup_runs.emplace(account, *started);
    }
    auto again = run(s3, sink, test::options_at(run_time(16), backup_runs), {}, prefix);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->sinks.front().status, SinkStatus::Ok) << again->sinks.front().error.value_or("");
    EXPECT_EQ(rows_of("rs.status"), (std::vector<std::string>{"ok", "ok"}));
    EXPECT_FALSE(get_object(s3, prefix + "README.txt").empty());
    EXPECT_FALSE(get_object(s3, prefix + "index.sqlite.zst").empty());
    // All three archive files are present, whether the retry had to send one of them or none.
    EXPECT_EQ(held_objects(s3, prefix).size(), 3u);
    data.route(work, {});
    data.route(home, {});
  }
}

// A folder destination that turned read-only after its first upload: new
// mail cannot go there, so the destination and its rows read "failed" with
// the file system's words, nothing is recorded as stored, and once the
// folder is writable again the next upload sends what was missing.
TEST_F(UploadFolderTest, AFolderTurnedReadOnlyFailsWithItsOwnWordsAndGetsTheFilesOnceWritable) {
  const auto sink = data.add_sink("disk");
  data.route(work, {sink});
  data.route(home, {sink});
  auto first = run(destination.sink, sink, test::options_at(run_time()));
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->sinks.front().status, SinkStatus::Ok);

  // Gives work a third file, which has no row yet, while home's file below changes under a key
  // that is already stored: one new object and one replacement.
  const std::string late = add("work", "2026-10", "From a@example.org Thu Oct  1 10:00:00 2026\nSubject: four\n\nfour\n\n");
  const std::string appended = contents.begin()->first;  // home's file gets new mail too
  contents[appended] += "From b@example.org Thu Oct  1 11:00:00 2026\nSubject: five\n\nfive\n\n";
  // The map and the file are changed together, so the last comparison expects the longer content.
  test::write_file(data.store_root() / appended, contents[appended]);
  test::age_file(data.store_root() / appended);

  {
    // The mount lasts as long as this block; the upload after it finds the folder writable again.
    // Where such a mount is not possible the test is skipped.
    auto read_only = ::tolm::test::ReadOnlyMount::mount(destination.dir.path);
    if (!read_only) GTEST_SKIP() << "no read-only mount here: " << read_only.error();
    auto refused = run(destination.sink, sink, test::options_at(run_time(16)));
    ASSERT_TRUE(refused) << refused.error().message();
    // Failed, not partial: nothing at all could be written in this run, although the files of the
    // first upload are still there.
    EXPECT_EQ(refused->sinks.front().status, SinkStatus::Failed);
    EXPECT_EQ(refused->sinks.front().uploaded, 0u);
    EXPECT_EQ(refused->sinks.front().error.value_or(""), "I/O error: Read-only file system");
  }
  const auto latest = [&](const std::string& column) {
    return data.column("SELECT " + column + " FROM run_sinks rs JOIN runs r ON r.id = rs.run_id JOIN accounts a ON "
                       "a.id = r.account_id ORDER BY r.id DESC, a.slug LIMIT 2");
  };
  EXPECT_EQ(latest("rs.status"), (std::vector<std::string>{"failed", "failed"}));
  EXPECT_EQ(latest("r.status"), (std::vector<std::string>{"failed", "failed"}));
  for (const auto& error : latest("rs.error")) EXPECT_EQ(error, "I/O error: Read-only file system");
  // Checked for the new file alone: home's file has a row from the first upload, so a count of
  // rows would not tell whether the refused put was booked.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM remote_objects WHERE local_path = '" + late + "'"), "0");
  EXPECT_FALSE(std::filesystem::exists(destination.dir.path / late));

  auto writable = run(destination.sink, sink, test::options_at(run_time(17)));
  ASSERT_TRUE(writable) << writable.error().message();
  EXPECT_EQ(writable->sinks.front().status, SinkStatus::Ok) << writable->sinks.front().error.value_or("");
  // The new file and the grown one. Work's two older files are unchanged and are not sent, yet all
  // four are compared next.
  EXPECT_EQ(writable->sinks.front().uploaded, 2u);
  for (const auto& [path, content] : contents) EXPECT_EQ(test::read_file(destination.dir.path / path), content) << path;
  EXPECT_EQ(manifest_files(manifest(), ""), held_account_files(destination));
  EXPECT_EQ(latest("rs.status"), (std::vector<std::string>{"ok", "ok"}));
}

}  // namespace
}  // namespace tolm::upload
