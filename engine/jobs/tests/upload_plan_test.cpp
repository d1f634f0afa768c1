// The local side of the upload and the plan: the hash cache (what is read,
// what is trusted), the files of accounts being deleted, which files each
// destination lacks, encryption settings that cannot be used, and the upload
// runs and "pending" rows the plan opens.
#include <gtest/gtest.h>

#include "core/store/sha256.h"
#include "jobs/upload/local_files.h"
#include "upload_test_support.h"

namespace tolm::upload {
namespace {

using namespace std::chrono_literals;
using test::DataDir;

// Runs an Uploader against a real index and store in a temporary directory, in two steps.
// local_files hashes the archive files of the given accounts and keeps hashes in mbox_hashes;
// plan_all then compares that list with the objects recorded for each destination. A plan names
// its pending files by position in the list, so the list passed to plan_all must be the one used
// to read the result. Planning also writes to the index, and the tests read the runs and run_sinks
// rows back with SQL.
std::chrono::sys_seconds run_time() { return std::chrono::sys_days(std::chrono::year(2026) / 9 / 15) + 3h; }

// Three passes over one file show what the cache goes by. The first stores the hash, the second
// meets an unchanged size and time, and the third meets a changed size.
TEST(UploadLocalFiles, AnUnchangedFileIsTakenFromTheCacheWithoutReadingIt) {
  DataDir data;
  const auto account = data.add_account("work");
  // add_file sets the modification time an hour back; without that the hash would not be cached
  // and the second pass would read the file.
  const auto path = data.add_file("work", "2026-01", "From a\nfirst\n");
  Uploader uploader(data.index(), data.store());

  auto first = uploader.local_files({account});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->files.size(), 1u);
  EXPECT_EQ(first->files[0].sha256, store::sha256("From a\nfirst\n"));
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes"), "1");

  // Same size, same modification time, other bytes: only a read would notice.
  const auto full = data.store_root() / path;
  // Taken before the rewrite, which moves the modification time to now. Both texts are 13 bytes
  // long, so putting the time back makes the stamps equal.
  const auto stamp = std::filesystem::last_write_time(full);
  test::write_file(full, "From b\nother\n");
  std::filesystem::last_write_time(full, stamp);
  auto second = uploader.local_files({account});
  ASSERT_TRUE(second);
  // The hash of the old bytes is expected here: it shows that the answer came from the cache.
  EXPECT_EQ(second->files[0].sha256, store::sha256("From a\nfirst\n"));

  // A new size is noticed by the stamp alone.
  test::write_file(full, "From b\nother, longer\n");
  // With the old time restored again, the size is the one difference, 21 bytes against 13.
  std::filesystem::last_write_time(full, stamp);
  auto third = uploader.local_files({account});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->files[0].sha256, store::sha256("From b\nother, longer\n"));
}

// A file modified moments ago may change again without its size or time showing it, and a cached
// hash would then hide the new content. The file is still hashed and returned, but no row is
// stored.
TEST(UploadLocalFiles, AFreshlyWrittenFileIsHashedEveryRunAndNotCached) {
  DataDir data;
  const auto account = data.add_account("work");
  const auto path = data.add_file("work", "2026-01", "From a\nfirst\n");
  test::write_file(data.store_root() / path, "From a\nfirst\n");  // modified just now
  Uploader uploader(data.index(), data.store());
  auto files = uploader.local_files({account});
  ASSERT_TRUE(files);
  EXPECT_EQ(files->files.size(), 1u);
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes"), "0");
}

TEST(UploadLocalFiles, FilesOfOtherAndDeletingAccountsAreLeftOut) {
  DataDir data;
  const auto work = data.add_account("work");
  const auto home = data.add_account("home");
  const auto leaving = data.add_account("leaving");
  const auto work_path = data.add_file("work", "2026-01", "From a\nw\n");
  const auto home_path = data.add_file("home", "2026-01", "From a\nh\n");
  const auto leaving_path = data.add_file("leaving", "2026-01", "From a\nl\n");
  Uploader uploader(data.index(), data.store());
  // This pass gives all three accounts a cache row, so the later loss of one row can be seen.
  ASSERT_TRUE(uploader.local_files({work, home, leaving}));
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM mbox_hashes"), "3");

  ASSERT_TRUE(data.index().begin_account_deletion(leaving, std::chrono::system_clock::now()));
  auto files = uploader.local_files({work});
  ASSERT_TRUE(files);
  // store_paths also covers home, which was not asked for, while files holds the requested account
  // alone. The deleting account is in neither.
  EXPECT_EQ(files->store_paths, (std::vector<std::string>{home_path, work_path}));
  ASSERT_EQ(files->files.size(), 1u);
  EXPECT_EQ(files->files[0].path, work_path);
  // The deleting account's cache row goes; the other account's stays.
  EXPECT_EQ(data.column("SELECT path FROM mbox_hashes ORDER BY path"),
            (std::vector<std::string>{home_path, work_path}));
  (void)leaving_path;
}

// Member order matters: data comes first because the accounts, the files and the uploader are
// built from it. With both accounts requested, the list holds home's file at 0 and work's two at 1
// and 2, the positions the plans refer to.
class UploadPlanTest : public ::testing::Test {
 protected:
  DataDir data;
  test::FolderDestination folder_a, folder_b;
  std::int64_t work = data.add_account("work");
  std::int64_t home = data.add_account("home");
  std::vector<std::string> paths{data.add_file("home", "2026-01", "From a\nh1\n"),
                                 data.add_file("work", "2026-01", "From a\nw1\n"),
                                 data.add_file("work", "2026-02", "From a\nw2\n")};
  Uploader uploader{data.index(), data.store()};

  // Stores the address of the sink, so the sink must outlive the plan; the folders of the fixture
  // do.
  WorkedSink worked(std::int64_t id, const sinks::Sink& sink, std::set<std::int64_t> accounts) {
    return WorkedSink{SinkTarget{"", &sink, id}, "", std::move(accounts), Missing{}};
  }
};

// Runs belong to accounts, not to destinations. The three pairs work-a, work-b and home-a
// therefore need two runs, and work's run carries one run_sinks row for each of its destinations.
TEST_F(UploadPlanTest, TwoDestinationsShareOneUploadRunPerAccount) {
  const auto a = data.add_sink("a");
  const auto b = data.add_sink("b");
  data.route(work, {a, b});
  data.route(home, {a});
  auto files = uploader.local_files({work, home});
  ASSERT_TRUE(files);
  // One file of work is already on b.
  const auto& w1 = files->files[1];
  // The record is for b alone, so b has just file 2 left to send while a still lacks all three.
  ASSERT_TRUE(data.index().record_remote_object(
      index::NewRemoteObject{b, w1.path, w1.path, w1.sha256, w1.size, std::nullopt, std::nullopt},
      std::chrono::system_clock::now()));

  std::vector<WorkedSink> sinks{worked(a, folder_a.sink, {work, home}), worked(b, folder_b.sink, {work})};
  const auto options = test::options_at(run_time());
  auto plans = uploader.plan_all(sinks, files->files, options);
  ASSERT_TRUE(plans) << plans.error().message();
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].pending, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ((*plans)[1].pending, (std::vector<std::size_t>{2}));
  EXPECT_EQ((*plans)[1].unchanged, 1u);
  EXPECT_EQ((*plans)[1].tallies.at(work).files_unchanged, 1u);
  // The tally is kept per account: work's two files of 10 bytes make 20, and home's file is not in
  // it.
  EXPECT_EQ((*plans)[0].tallies.at(work).bytes_total, files->files[1].size + files->files[2].size);

  const auto work_run = (*plans)[0].tallies.at(work).run_id;
  ASSERT_TRUE(work_run);
  EXPECT_EQ((*plans)[1].tallies.at(work).run_id, work_run);
  EXPECT_NE((*plans)[0].tallies.at(home).run_id, work_run);
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload' AND status = 'running'"), "2");
  EXPECT_EQ(data.column("SELECT status FROM run_sinks WHERE run_id = " + std::to_string(*work_run) + " ORDER BY sink_id"),
            (std::vector<std::string>{"pending", "pending"}));
}

// Recipients that cannot be parsed do not make plan_all fail; the plan carries the reason and has
// no pending files. No upload run is opened for it, so home ends up without a run id.
TEST_F(UploadPlanTest, UnusableRecipientsPlanNothingButTheCallersRunGetsAPendingRow) {
  const auto bad = data.add_sink("bad", true, std::string(R"([{"role":"device","recipient":"age1notakey"}])"));
  data.route(work, {bad});
  data.route(home, {bad});
  auto files = uploader.local_files({work, home});
  ASSERT_TRUE(files);
  // The run has to exist before planning, since its id is handed over in the options. The plan
  // reuses it for work, and its row is the single one in run_sinks.
  auto backup = data.index().start_run(work, index::RunKind::Backup, std::chrono::system_clock::now());
  ASSERT_TRUE(backup);
  std::vector<WorkedSink> sinks{worked(bad, folder_a.sink, {work, home})};
  auto plans = uploader.plan_all(sinks, files->files, test::options_at(run_time(), {{work, *backup}}));
  ASSERT_TRUE(plans);
  const auto& plan = plans->front();
  ASSERT_NE(plan.unusable_encryption(), nullptr);
  EXPECT_EQ(*plan.unusable_encryption(), "the encryption keys of this destination are missing or invalid");
  EXPECT_TRUE(plan.pending.empty());
  EXPECT_EQ(plan.tallies.at(work).run_id, *backup);
  EXPECT_EQ(plan.tallies.at(home).run_id, std::nullopt);
  EXPECT_EQ(data.value("SELECT CAST(count(*) AS TEXT) FROM runs WHERE kind = 'upload'"), "0");
  EXPECT_EQ(data.column("SELECT status FROM run_sinks"), (std::vector<std::string>{"pending"}));
}

// Plans the same files three times while the index learns more: nothing recorded, then a plain
// copy, then a copy sealed with the current keys. The first file stops being pending at the last
// step.
TEST_F(UploadPlanTest, AnEncryptingDestinationLooksForAgeKeysWithItsFingerprint) {
  auto keys = test::AgeKeys::make();
  const auto sealed = data.add_sink("sealed", true, keys.recipients_json());
  data.route(work, {sealed});
  auto files = uploader.local_files({work});
  ASSERT_TRUE(files);
  const auto& w1 = files->files[0];
  // With home not requested, work's files move up to positions 0 and 1.
  ASSERT_EQ(w1.path, paths[1]);
  std::vector<WorkedSink> sinks{worked(sealed, folder_a.sink, {work})};
  auto plans = uploader.plan_all(sinks, files->files, test::options_at(run_time()));
  ASSERT_TRUE(plans);
  ASSERT_NE(plans->front().encryption_settings(), nullptr);
  // Copied as a string because plans is assigned again below, while encryption_settings() returns
  // just a pointer.
  const std::string fingerprint = plans->front().encryption_settings()->fingerprint;
  // A plain upload of the same content does not count for the encrypted key.
  ASSERT_TRUE(data.index().record_remote_object(
      index::NewRemoteObject{sealed, w1.path + ".age", w1.path, w1.sha256, w1.size, std::nullopt, std::nullopt},
      std::chrono::system_clock::now()));
  plans = uploader.plan_all(sinks, files->files, test::options_at(run_time()));
  ASSERT_TRUE(plans);
  EXPECT_EQ(plans->front().pending.size(), 2u);
  // Same key and content hash as before, now with the fingerprint of the keys. The stored size is
  // 210 bytes against 10 in the plain file, and the file still counts as unchanged.
  ASSERT_TRUE(data.index().record_remote_object(
      index::NewRemoteObject{sealed, w1.path + ".age", w1.path, w1.sha256, w1.size, std::nullopt,
                             index::StoredCopy{fingerprint, {}, w1.size + 200}},
      std::chrono::system_clock::now()));
  plans = uploader.plan_all(sinks, files->files, test::options_at(run_time()));
  ASSERT_TRUE(plans);
  EXPECT_EQ(plans->front().pending, (std::vector<std::size_t>{1}));
  EXPECT_EQ(plans->front().unchanged, 1u);
}

}  // namespace
}  // namespace tolm::upload
