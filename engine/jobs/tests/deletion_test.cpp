// Deleting backups: an account's whole backup on a folder destination and
// the S3 peer, held back by a destination that fails part way and finished
// by a rerun, refusals, and deleting one account's files from one
// destination.
#include "jobs/deletion/deletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>

#include "peer_env.h"
#include "scripted_http_server.h"
#include "sinks/s3/s3_sink.h"
#include "sinks/sink/hex.h"
#include "upload_test_support.h"

namespace tolm::deletion {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;
using upload::SinkTarget;

// Fixed clock for the tests: minutes count from 2026-03-10 09:00 UTC, so at(5) is the
// 2026-03-10T09:05:00Z that one test compares as text.
index::Time at(int minute) {
  return std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + 9h + std::chrono::minutes(minute);
}

class DeletionTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so accounts, routes and archive files do not
  // carry over from one to the next.
  upload::test::DataDir data;

  // An account whose mail lies in two month files of its inbox, committed in
  // the engine's write order (archive, sync, index).
  std::int64_t account_with_mail(const std::string& slug, int messages = 3) {
    auto account = data.add_account(slug);
    auto folder = *data.index().upsert_folder(account, "INBOX", std::nullopt, true);
    EXPECT_TRUE(data.index().set_folder_slug(folder, "inbox"));
    // The same UIDVALIDITY 7 goes into the batch and into each message below; keep the three
    // equal, or the commit describes a different folder generation than the index holds.
    EXPECT_TRUE(data.index().reset_folder_uidvalidity(folder, 7));
    index::Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = 7;
    // Filled completely before the append loop starts, so the elements no longer move while
    // messages are built from them.
    std::vector<std::string> raws;
    for (int i = 0; i < messages; ++i) {
      // Slug and index in the subject give each message different bytes, and so a different
      // SHA-256.
      raws.push_back("From: a@example.org\r\nSubject: " + slug + " " + std::to_string(i) + "\r\n\r\nbody\r\n");
    }
    for (int i = 0; i < messages; ++i) {
      store::NewMessage message;
      message.uid = static_cast<std::uint32_t>(i + 1);
      message.uidvalidity = 7;
      message.raw = raws[i];
      message.folder = "INBOX";
      // Alternates January and February: of three messages, 0 and 2 land in 2024-01 and 1 in
      // 2024-02. That is where the two files per account in the expectations come from; a single
      // message fills only 2024-01.
      message.internal_date = std::chrono::sys_days{std::chrono::year{2024} / (1 + i % 2) / 5};
      auto appended = data.store().append_hashed(slug, "inbox", message, store::sha256(raws[i]));
      EXPECT_TRUE(appended) << appended.error().message();
      index::NewMessage row;
      row.sha256 = appended->sha256;
      row.internal_date = message.internal_date;
      row.size = appended->size;
      // Path, offset and length come from the append result, so the index row can only be built
      // once the archive has written the message.
      row.mbox_path = appended->path;
      row.mbox_offset = appended->offset;
      row.mbox_length = appended->length;
      row.uid = *message.uid;
      // The loop runs upwards, so the last assignment leaves the highest uid, which is 3 for three
      // messages.
      batch.last_uid = row.uid;
      batch.new_messages.push_back(row);
    }
    // The archive is synced before the rows that point into it are committed; in the reverse order
    // a crash could leave rows whose mail never reached the disk.
    EXPECT_TRUE(data.store().sync());
    EXPECT_TRUE(data.index().commit_batch(batch));
    return account;
  }

  // Mirrors the routed accounts to the destinations with the upload driver.
  void upload(std::span<const SinkTarget> targets) {
    upload::Uploader uploader(data.index(), data.store());
    // Uploads are dated minute 0, earlier than the deletions, which the tests start at minute 5 or
    // later.
    auto report = uploader.run(targets, upload::test::options_at(std::chrono::floor<std::chrono::seconds>(at(0))));
    // ASSERT_* needs a void function and returns from this helper only. After a failed upload the
    // calling test still goes on, with the failure recorded.
    ASSERT_TRUE(report) << report.error().message();
    for (const auto& sink : report->sinks) ASSERT_EQ(sink.status, upload::SinkStatus::Ok) << sink.error.value_or("");
  }

  // Records keys as uploaded without sending anything (for scripted peers).
  std::vector<std::string> record_keys(std::int64_t sink_id, const std::string& slug, const std::string& prefix,
                                       int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
      index::NewRemoteObject object;
      object.sink_id = sink_id;
      // The month is a literal 0 followed by i + 1, so a count above 9 would no longer give month
      // names. A count of 3 gives 2024-01 to 2024-03, whether or not the archive has such files.
      object.local_path = "accounts/" + slug + "/folders/inbox/2024/2024-0" + std::to_string(i + 1) + ".mbox";
      // The prefix is put in front as it is and must bring its own slash: "p/" gives
      // "p/accounts/gone/...".
      object.key = prefix + object.local_path;
      object.size = 10;
      EXPECT_TRUE(data.index().record_remote_object(object, at(0)));
      keys.push_back(object.key);
    }
    return keys;
  }

  // Sorted by key, which is also the order record_keys returns, so tests can compare the result
  // directly with a vector of expected keys.
  std::vector<std::string> recorded_keys(std::int64_t sink_id) {
    return data.column("SELECT key FROM remote_objects WHERE sink_id = " + std::to_string(sink_id) + " ORDER BY key");
  }

  std::string last_delete_run(std::int64_t account) {
    auto run = data.index().last_run(account, index::RunKind::Delete);
    EXPECT_TRUE(run);
    return run && *run ? (*run)->status : "<none>";
  }
};

// The prefix is joined to the file name without a separator, so a non-empty one has to end in a
// slash.
std::string manifest_of(const stdfs::path& root, const std::string& prefix = "") {
  return upload::test::read_file(root / (prefix + "manifest.json"));
}

// Uses the upload driver rather than record_keys, so the keys to be removed are the ones a normal
// upload recorded. The result is then checked in the report, the index, the local archive, the
// folder and the bucket listing.
TEST_F(DeletionTest, WholeBackupOnAFolderAndTheS3PeerLeavesOnlyTheOtherAccount) {
  TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
  TOLM_REQUIRE_PEER_ENV(access, "TOLM_TEST_S3_ACCESS_KEY");
  TOLM_REQUIRE_PEER_ENV(secret, "TOLM_TEST_S3_SECRET_KEY");
  TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
  auto config = sinks::s3::S3Config::make(endpoint, "us-east-1", bucket);
  config.retry_base = 10ms;
  config.attempts = 3;
  auto s3 = sinks::s3::S3Sink::connect(config, sinks::s3::S3Credentials{access, SecretString(secret)});
  ASSERT_TRUE(s3) << s3.error().message();
  upload::test::FolderDestination folder;
  // A random prefix for each run keeps objects of other runs in the same bucket out of the
  // listing, which is later compared as an exact set.
  const std::string s3_prefix = "deletion-test/" + sinks::random_hex().substr(0, 12) + "/";

  auto gone = account_with_mail("gone");
  auto kept = account_with_mail("kept", 1);
  auto folder_id = data.add_sink("folder");
  auto s3_id = data.add_sink("bucket", false, std::nullopt, "s3");
  data.route(gone, {folder_id, s3_id});
  data.route(kept, {folder_id, s3_id});
  // The order here is the order of report->sinks, which the checks below use by position. The
  // sinks are passed by address, so folder and s3 have to outlive the calls.
  std::vector<SinkTarget> targets{{"", &folder.sink, folder_id}, {s3_prefix, &*s3, s3_id}};
  upload(targets);
  // Counts the recorded keys below the account's directory. The closing slash keeps a slug that
  // merely starts with "gone" from matching.
  auto gone_keys = [&](std::int64_t id) {
    auto keys = recorded_keys(id);
    return std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.find("accounts/gone/") != std::string::npos; });
  };
  ASSERT_EQ(gone_keys(folder_id), 2);
  ASSERT_EQ(gone_keys(s3_id), 2);
  ASSERT_NE(manifest_of(folder.dir.path).find("\"gone\""), std::string::npos);

  // A file removed by hand meanwhile counts as deleted.
  stdfs::remove(folder.dir.path / "accounts/gone/folders/inbox/2024/2024-02.mbox");

  // The flag after the account id asks for the destinations to be cleared as well and comes back
  // as from_destinations.
  auto report = delete_account_backup(data.index(), data.store(), gone, true, targets, at(5));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->complete);
  EXPECT_TRUE(report->from_destinations);
  EXPECT_EQ(report->messages, 3u);
  EXPECT_GT(report->bytes, 0u);
  EXPECT_EQ(report->local_files, 2u);
  // The mbox files add framing around the raw messages, so the space freed on disk has to exceed
  // the sum of the message sizes.
  EXPECT_GT(report->local_bytes, report->bytes);
  ASSERT_EQ(report->sinks.size(), 2u);
  for (const auto& [entry, id] : {std::pair{report->sinks[0], folder_id}, std::pair{report->sinks[1], s3_id}}) {
    EXPECT_EQ(entry.sink_id, id);
    EXPECT_EQ(entry.status, SinkDeleteStatus::Ok) << entry.error.value_or("");
    // The folder reports 2 as well, although one of its two files was already removed by hand
    // above.
    EXPECT_EQ(entry.deleted, 2u);
    EXPECT_EQ(entry.left, 0u);
    EXPECT_TRUE(entry.manifest_rewritten);
    EXPECT_EQ(entry.error, std::nullopt);
  }

  // Nothing of the account is left here or on either destination; the other
  // account is untouched and the manifests now describe only it.
  EXPECT_FALSE(data.index().account(gone));
  EXPECT_TRUE(data.index().account(kept));
  EXPECT_FALSE(stdfs::exists(data.store_root() / "accounts/gone"));
  EXPECT_TRUE(stdfs::exists(data.store_root() / "accounts/kept"));
  EXPECT_FALSE(stdfs::exists(folder.dir.path / "accounts/gone"));  // emptied folders removed upwards
  EXPECT_TRUE(stdfs::exists(folder.dir.path / std::string(sinks::local::kMarkerName)));
  EXPECT_TRUE(stdfs::exists(folder.dir.path / "accounts/kept/folders/inbox/2024/2024-01.mbox"));
  // Asks the bucket itself rather than the index, so an object whose record was dropped without a
  // successful delete would show up. Listing below accounts/ leaves the manifest out of the set.
  auto on_s3 = s3->list(s3_prefix + "accounts/");
  ASSERT_TRUE(on_s3) << on_s3.error().message();
  std::set<std::string> s3_keys;
  for (const auto& object : *on_s3) s3_keys.insert(object.key);
  EXPECT_EQ(s3_keys, (std::set<std::string>{s3_prefix + "accounts/kept/folders/inbox/2024/2024-01.mbox"}));
  EXPECT_EQ(gone_keys(folder_id), 0);
  EXPECT_EQ(gone_keys(s3_id), 0);
  const std::string manifest = manifest_of(folder.dir.path);
  EXPECT_EQ(manifest.find("\"gone\""), std::string::npos);
  EXPECT_NE(manifest.find("\"kept\""), std::string::npos);
  // Pins the JSON text exactly, so renaming or reordering a field breaks this comparison.
  EXPECT_EQ(to_json(report->sinks[0]),
            R"({"sink_id":)" + std::to_string(folder_id) +
                R"(,"status":"ok","deleted":2,"left":0,"versioning":"unsupported","object_lock":false,)"
                R"("versions_remain":false,"manifest_rewritten":true,"error":null})");
}

// A scripted S3 endpoint whose answers to DELETE the test decides.
struct ScriptedS3 {
  // The call number counts from 0 over the life of the object and does not restart with a second
  // deletion. While no function is set, each DELETE gets a 204.
  std::function<test::HttpAnswer(int call, const std::string& target)> on_delete;
  // Atomic because the handler can run on a different thread than the test that reads the count.
  std::atomic<int> deletes{0};
  // The handler captures this and uses the two members above, so they are declared first: they
  // exist before the server starts and outlive it on destruction. The sink comes after the server
  // because make() needs its base URL.
  test::ScriptedHttpServer server{[this](const test::HttpRequest& request) {
    // Any other method gets a 400, so nothing can be stored on this peer, a manifest included.
    if (request.method != "DELETE") return test::HttpAnswer{400, "application/xml", "<Error><Code>Unsupported</Code></Error>"};
    int call = deletes++;
    return on_delete ? on_delete(call, request.target) : test::HttpAnswer{204, "application/xml", ""};
  }};
  sinks::s3::S3Sink sink = make();

  sinks::s3::S3Sink make() {
    auto config = sinks::s3::S3Config::make(server.base_url(), "us-east-1", "bucket");
    config.allow_http = true;
    // With a single attempt there are no retries, so each DELETE stands for one key. The call
    // numbers in on_delete and the exact request counts in the tests depend on this.
    config.attempts = 1;
    // Has to stay well below the 3 s delay that one test uses to provoke a timeout.
    config.timeout = 300ms;
    config.connect_timeout = 1s;
    auto made = sinks::s3::S3Sink::make(config, sinks::s3::S3Credentials{"AKTEST", SecretString(std::string("sk"))});
    EXPECT_TRUE(made) << made.error().message();
    return std::move(*made);
  }
  // Gives the request paths, bucket first, as in "/bucket/p/accounts/gone/...", in the order the
  // server lists its requests.
  std::vector<std::string> delete_targets() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
      if (request.method == "DELETE") out.push_back(request.target);
    }
    return out;
  }
};

test::HttpAnswer no_content() { return {204, "application/xml", ""}; }

// Runs the same deletion twice against a peer that first stops answering. The first run has to
// leave enough in the index for the second to carry on without repeating finished deletes.
TEST_F(DeletionTest, ANetworkFailurePartWayKeepsLocalDataAndARerunDeletesOnlyWhatIsLeft) {
  upload::test::FolderDestination folder;
  ScriptedS3 s3;
  // The first DELETE goes through, the second is never answered in time.
  s3.on_delete = [](int call, const std::string&) {
    test::HttpAnswer answer = no_content();
    // Call 1 is the second key. Three seconds exceed the sink's 300 ms limit, and as there is no
    // retry the key ends in a network error.
    if (call == 1) answer.delay = 3s;
    return answer;
  };
  auto gone = account_with_mail("gone");
  auto folder_id = data.add_sink("folder");
  auto s3_id = data.add_sink("scripted", false, std::nullopt, "s3");
  // Only the folder is routed. The S3 peer is cleared all the same, because keys are recorded for
  // it and it is among the targets.
  data.route(gone, {folder_id});
  std::vector<SinkTarget> folder_only{{"", &folder.sink, folder_id}};
  upload(folder_only);
  auto s3_keys = record_keys(s3_id, "gone", "p/", 3);
  std::vector<SinkTarget> targets{{"", &folder.sink, folder_id}, {"p", &s3.sink, s3_id}};

  auto first = delete_account_backup(data.index(), data.store(), gone, true, targets, at(5));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->complete);
  ASSERT_EQ(first->sinks.size(), 2u);
  EXPECT_EQ(first->sinks[0].status, SinkDeleteStatus::Ok);
  EXPECT_EQ(first->sinks[0].deleted, 2u);
  const auto& failed = first->sinks[1];
  EXPECT_EQ(failed.status, SinkDeleteStatus::Failed);
  EXPECT_EQ(failed.deleted, 1u);
  // The two left are the key that timed out and the third one. The peer would have answered the
  // third with 204, so a count of 1 deleted shows that the loop stopped at the network error.
  EXPECT_EQ(failed.left, 2u);
  ASSERT_TRUE(failed.error);
  // Only the start is compared, since the rest of the text depends on how the connection failed.
  EXPECT_TRUE(failed.error->starts_with("network error")) << *failed.error;
  EXPECT_FALSE(failed.manifest_rewritten);

  // Held back: the mail stays here, the account stays "being deleted".
  EXPECT_EQ(first->messages, 0u);
  EXPECT_EQ(*data.index().message_count(gone), 3u);
  EXPECT_TRUE(stdfs::exists(data.store_root() / "accounts/gone/folders/inbox/2024/2024-01.mbox"));
  auto account = data.index().account(gone);
  ASSERT_TRUE(account);
  EXPECT_FALSE(account->enabled);
  EXPECT_EQ(account->delete_started_at, std::optional<std::string>("2026-03-10T09:05:00Z"));
  EXPECT_EQ(last_delete_run(gone), "failed");
  // A record goes once its DELETE has succeeded. The timed-out key stays recorded because its
  // outcome is unknown, and the rerun works from these records.
  EXPECT_EQ(recorded_keys(s3_id), (std::vector<std::string>{s3_keys[1], s3_keys[2]}));
  EXPECT_TRUE(recorded_keys(folder_id).size() > 0);
  for (const auto& key : recorded_keys(folder_id)) EXPECT_EQ(key.find("accounts/gone/"), std::string::npos);

  // The connection is back: only the two keys left are tried again.
  s3.on_delete = nullptr;
  // The server still lists the requests of the first run, so their number is kept to cut them off
  // before comparing what the rerun sent.
  const auto tried_before = s3.delete_targets().size();
  auto second = delete_account_backup(data.index(), data.store(), gone, true, targets, at(30));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->complete);
  ASSERT_GE(second->sinks.size(), 2u);
  // The folder's records went in the first run, so it has nothing left to delete and still counts
  // as done.
  EXPECT_EQ(second->sinks[0].deleted, 0u);
  EXPECT_EQ(second->sinks[1].status, SinkDeleteStatus::Ok);
  EXPECT_EQ(second->sinks[1].deleted, 2u);
  auto targets_sent = s3.delete_targets();
  EXPECT_EQ(std::vector<std::string>(targets_sent.begin() + static_cast<std::ptrdiff_t>(tried_before), targets_sent.end()),
            (std::vector<std::string>{"/bucket/" + s3_keys[1], "/bucket/" + s3_keys[2]}));
  EXPECT_EQ(second->messages, 3u);
  EXPECT_FALSE(data.index().account(gone));
  EXPECT_FALSE(stdfs::exists(data.store_root() / "accounts/gone"));
}

// Unlike a network failure, an access refusal does not hold back the local deletion: the run is
// complete and the account goes, while the report shows two objects left on the destination.
TEST_F(DeletionTest, ARefusingDestinationLetsTheLocalDeletionGoAhead) {
  ScriptedS3 s3;
  s3.on_delete = [](int, const std::string&) {
    return test::HttpAnswer{403, "application/xml", "<Error><Code>AccessDenied</Code><Message>locked</Message></Error>"};
  };
  auto gone = account_with_mail("gone");
  auto s3_id = data.add_sink("locked", false, std::nullopt, "s3");
  record_keys(s3_id, "gone", "", 2);
  std::vector<SinkTarget> targets{{"", &s3.sink, s3_id}};

  auto report = delete_account_backup(data.index(), data.store(), gone, true, targets, at(5));
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_FALSE(report->sinks.empty());
  EXPECT_EQ(report->sinks[0].status, SinkDeleteStatus::Refused);
  EXPECT_EQ(report->sinks[0].deleted, 0u);
  EXPECT_EQ(report->sinks[0].left, 2u);
  // The report carries a fixed phrase, not the "locked" text from the peer's answer.
  EXPECT_EQ(report->sinks[0].error, std::optional<std::string>("access denied"));
  EXPECT_EQ(s3.deletes.load(), 1);  // the loop ends at the first refusal
  EXPECT_TRUE(report->complete);
  EXPECT_FALSE(data.index().account(gone));
  EXPECT_FALSE(stdfs::exists(data.store_root() / "accounts/gone"));
}

// A 400 for one key neither ends the loop, as a 403 does, nor lets the local deletion proceed. Of
// three keys the first is rejected and two go, so the status is Partial and the mail stays until
// the rerun.
TEST_F(DeletionTest, OneRejectedKeyIsPartialTheOthersGoAndARerunTriesOnlyIt) {
  ScriptedS3 s3;
  s3.on_delete = [](int call, const std::string&) {
    if (call == 0) return test::HttpAnswer{400, "application/xml", "<Error><Code>InvalidRequest</Code></Error>"};
    return no_content();
  };
  auto gone = account_with_mail("gone");
  auto s3_id = data.add_sink("scripted", false, std::nullopt, "s3");
  auto keys = record_keys(s3_id, "gone", "", 3);
  std::vector<SinkTarget> targets{{"", &s3.sink, s3_id}};

  auto first = delete_account_backup(data.index(), data.store(), gone, true, targets, at(5));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->complete);
  ASSERT_EQ(first->sinks.size(), 1u);
  EXPECT_EQ(first->sinks[0].status, SinkDeleteStatus::Partial);
  EXPECT_EQ(first->sinks[0].deleted, 2u);
  EXPECT_EQ(first->sinks[0].left, 1u);
  // The expected text is built with the sink's own error type, so a change to its wording does not
  // break this test.
  EXPECT_EQ(first->sinks[0].error,
            std::optional<std::string>(sinks::SinkError::rejected(400, "InvalidRequest").message()));
  EXPECT_EQ(*data.index().message_count(gone), 3u);
  EXPECT_EQ(recorded_keys(s3_id), std::vector<std::string>{keys[0]});

  s3.on_delete = nullptr;
  auto second = delete_account_backup(data.index(), data.store(), gone, true, targets, at(6));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->complete);
  EXPECT_EQ(second->sinks[0].deleted, 1u);
  EXPECT_EQ(s3.delete_targets().back(), "/bucket/" + keys[0]);
  // Three requests in the first run and one in the second; a rerun that repeated finished keys
  // would send more.
  EXPECT_EQ(s3.deletes.load(), 4);
}

// Both destinations are passed in and both have recorded keys, so the false flag alone has to keep
// the deletion local.
TEST_F(DeletionTest, WithoutDestinationsNothingRemoteIsTouched) {
  ScriptedS3 s3;
  upload::test::FolderDestination folder;
  auto gone = account_with_mail("gone");
  auto folder_id = data.add_sink("folder");
  auto s3_id = data.add_sink("scripted", false, std::nullopt, "s3");
  data.route(gone, {folder_id});
  std::vector<SinkTarget> folder_only{{"", &folder.sink, folder_id}};
  upload(folder_only);
  record_keys(s3_id, "gone", "", 2);
  const auto files_before = folder.keys();
  std::vector<SinkTarget> targets{{"", &folder.sink, folder_id}, {"", &s3.sink, s3_id}};

  auto report = delete_account_backup(data.index(), data.store(), gone, false, targets, at(5));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->complete);
  EXPECT_TRUE(report->sinks.empty());
  // Counts requests of any method, so a listing or a manifest upload would fail this too, not only
  // a DELETE.
  EXPECT_EQ(s3.server.requests().size(), 0u);
  EXPECT_EQ(folder.keys(), files_before);
  // The two byte counts are taken from the report itself; the other values, such as 3 messages in
  // 2 files, are fixed by the test.
  EXPECT_EQ(to_json(*report), R"({"account_id":)" + std::to_string(gone) +
                                  R"(,"complete":true,"from_destinations":false,"messages":3,"bytes":)" +
                                  std::to_string(report->bytes) + R"(,"local_files":2,"local_bytes":)" +
                                  std::to_string(report->local_bytes) + R"(,"sinks":[]})");
}

TEST_F(DeletionTest, AnAccountThatNeverArchivedStillGetsTheManifestsRewritten) {
  upload::test::FolderDestination folder;
  auto kept = account_with_mail("kept", 1);
  // Exists only as a row in the index, with no folder, mail, route or recorded key.
  index::NewAccount fresh{"Fresh", "imap", "password", "f@example.org", "account-f", "h", 993, {schedule::Interval{360}}};
  auto never = *data.index().add_account(fresh, at(0));
  auto folder_id = data.add_sink("folder");
  data.route(kept, {folder_id});
  std::vector<SinkTarget> targets{{"", &folder.sink, folder_id}};

  auto report = delete_account_backup(data.index(), data.store(), never, true, targets, at(5));
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_TRUE(report->complete);
  EXPECT_EQ(report->local_files, 0u);
  ASSERT_EQ(report->sinks.size(), 1u);
  EXPECT_EQ(report->sinks[0].sink_id, folder_id);
  EXPECT_EQ(report->sinks[0].status, SinkDeleteStatus::Ok);
  EXPECT_EQ(report->sinks[0].deleted, 0u);
  EXPECT_TRUE(report->sinks[0].manifest_rewritten);
  // No upload runs in this test, so a manifest that names the other account can only come from the
  // deletion.
  EXPECT_NE(manifest_of(folder.dir.path).find("\"kept\""), std::string::npos);
}

// Calls the function for a single destination three times: while the account is still routed
// there, after the route is removed, and once more with nothing left to delete.
TEST_F(DeletionTest, FromOneDestinationOnlyOnceTheAccountIsOffItAndTheArchiveStays) {
  upload::test::FolderDestination folder;
  auto account = account_with_mail("mail");
  auto folder_id = data.add_sink("folder");
  data.route(account, {folder_id});
  std::vector<SinkTarget> targets{{"", &folder.sink, folder_id}};
  upload(targets);

  auto refused = delete_account_from_sink(data.index(), data.store(), account, targets[0], at(5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DeleteError::Kind::StillRouted);
  EXPECT_EQ(refused.error().message(), "the account still backs up to this destination: stop it first");
  // The refusal comes before a run is recorded, so it leaves no trace in the run history.
  EXPECT_EQ(last_delete_run(account), "<none>");
  EXPECT_TRUE(stdfs::exists(folder.dir.path / "accounts/mail"));

  // An empty list takes the account off its destinations, which is the precondition for the next
  // call.
  data.route(account, {});
  auto deleted = delete_account_from_sink(data.index(), data.store(), account, targets[0], at(6));
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(deleted->status, SinkDeleteStatus::Ok);
  EXPECT_EQ(deleted->deleted, 2u);
  EXPECT_EQ(deleted->left, 0u);
  EXPECT_TRUE(deleted->manifest_rewritten);
  EXPECT_FALSE(stdfs::exists(folder.dir.path / "accounts/mail"));
  EXPECT_EQ(manifest_of(folder.dir.path).find("\"mail\""), std::string::npos);
  // The local archive and the account stay.
  EXPECT_EQ(*data.index().message_count(account), 3u);
  EXPECT_TRUE(stdfs::exists(data.store_root() / "accounts/mail/folders/inbox/2024/2024-01.mbox"));
  EXPECT_TRUE(data.index().account(account)->enabled);
  // The first dereference unwraps the lookup; the assertion below then checks that a run was found
  // at all.
  auto run = *data.index().last_run(account, index::RunKind::Delete);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, "ok");
  auto rows = data.index().run_sinks(run->id);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].status, index::RunSinkStatus::Ok);
  // The run keeps its own totals for the destination, and both equal the two month files.
  EXPECT_EQ((*rows)[0].files_total, 2u);
  EXPECT_EQ((*rows)[0].files_done, 2u);

  // Nothing recorded any more: still a clean run, and the manifest rewritten.
  auto again = delete_account_from_sink(data.index(), data.store(), account, targets[0], at(7));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->status, SinkDeleteStatus::Ok);
  EXPECT_EQ(again->deleted, 0u);
  EXPECT_TRUE(again->manifest_rewritten);
  EXPECT_EQ(last_delete_run(account), "ok");
}

TEST_F(DeletionTest, AnUnknownAccountChangesNothing) {
  upload::test::FolderDestination folder;
  auto folder_id = data.add_sink("folder");
  std::vector<SinkTarget> targets{{"", &folder.sink, folder_id}};
  auto report = delete_account_backup(data.index(), data.store(), 4242, true, targets, at(5));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "not found: account");
  // The unknown id is rejected before a run row is written, so the table stays empty. The cast is
  // there because the helper's value is compared as text.
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs"), "0");
}

}  // namespace
}  // namespace tolm::deletion
