/*
 * Checks how an account's deletion is planned and then carried out, against a real index, archive
 * files and folder destinations in a test data directory. Planning a full deletion marks the
 * account in the index and then hands its keychain reference to a callback, which the fixture
 * replaces with a recorder. The deletion functions are called directly rather than through the
 * planned job, so a test passes the account, the destination choice and the phase itself. Results
 * are read back from three places: the returned report, the index rows and the files on disk.
 */
#include "ffi/ops/deletion_jobs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../core/tests/recovery_test_support.h"
#include "sinks/local/local_sink.h"

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;

// GoogleTest builds a new fixture for each test, so destinations, marks and recorded keychain
// references don't carry over from one test to the next.
class DeletionJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.data_dir = data_.dir.path;
    account_ = data_.add_account("alice");
    // The account's archive folder, so its removal can be seen.
    stdfs::create_directories(data_.root() / "accounts/alice/folders/inbox");
    write(data_.root() / "accounts/alice/folders/inbox/2024-01.mbox", "From x\n");
  }

  // Parent folders come first because an ofstream does not create them. The stream is a temporary,
  // so the text is flushed and the file closed when the statement ends.
  static void write(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // A folder destination holding one file of the account, recorded as uploaded.
  std::int64_t add_folder_sink(const std::string& name, bool plugged = true) {
    // With plugged false the folder is never made, but the destination and its uploaded file are
    // still recorded below. The index then lists one file on a destination that cannot be opened.
    const auto root = data_.dir.path / name;
    if (plugged) {
      stdfs::create_directories(root);
      EXPECT_TRUE(sinks::local::LocalSink::create(root));
    }
    index::NewSink sink;
    sink.kind = "local";
    sink.label = name;
    // The raw strings keep the JSON quotes readable: for "usb" the path value is the data
    // directory followed by /usb.
    sink.config_json = R"({"path":")" + root.string() + R"(","prefix":""})";
    const auto sink_id = data_.idx->add_sink(sink).value();
    index::NewRemoteObject object;
    object.sink_id = sink_id;
    object.local_path = "accounts/alice/folders/inbox/2024-01.mbox";
    // The key equals the local path, so the copy lies at the same relative path under the
    // destination folder, which is where the tests look for it.
    object.key = object.local_path;
    // The length of "From x\n": six visible characters and spaces plus the newline.
    object.size = 7;
    if (plugged) write(root / object.key, "From x\n");
    EXPECT_TRUE(data_.idx->record_remote_object(object, std::chrono::system_clock::now()));
    return sink_id;
  }

  // Reads the row afresh on each call, so an assertion sees the state after the latest operation.
  // A lookup that fails gives nullopt, which is how the tests see that the account is gone.
  std::optional<index::Account> account_row() {
    auto found = data_.idx->account(account_);
    return found ? std::optional<index::Account>(*found) : std::nullopt;
  }

  // Plans with a keychain that records what it was asked to remove.
  std::expected<DeletePlan, FfiError> plan(const std::string& json, std::optional<FfiError> keychain_fails = {}) {
    return plan_delete_backup(ctx_, *data_.idx, json, [this, keychain_fails](std::string_view reference) {
      // Recorded before the outcome is chosen, so a removal that fails is listed too.
      removed_.emplace_back(reference);
      return keychain_fails ? std::expected<void, FfiError>(std::unexpected(*keychain_fails))
                            : std::expected<void, FfiError>();
    });
  }

  DataDir data_;
  Ctx ctx_;
  std::int64_t account_ = 0;
  // Grows over all plans made in one test and is never cleared, so an exact comparison belongs
  // right after the plan it is about.
  std::vector<std::string> removed_;
  JobPhase phase_;
};

// Marking the account comes before removing its secret: an account the index
// would not mark keeps its secret and stays active.
TEST_F(DeletionJobsTest, TheSecretGoesOnlyOnceTheAccountIsMarked) {
  {
    // The trigger aborts each UPDATE on accounts while reads still work, so planning finds the
    // account but cannot mark it. The inner scope ends the raw connection object before planning
    // starts.
    index::testing::RawDb db(data_.index_file());
    ASSERT_EQ(db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON accounts BEGIN SELECT RAISE(ABORT, 'refused'); END"), "");
  }
  auto refused = plan(R"({"account_id":)" + std::to_string(account_) + "}");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(removed_.empty());
  EXPECT_FALSE(account_row()->delete_started_at);
  EXPECT_TRUE(account_row()->enabled);
  {
    index::testing::RawDb db(data_.index_file());
    ASSERT_EQ(db.exec("DROP TRIGGER refuse"), "");
  }

  // The same request as the refused one: only the trigger has gone, so the refusal left nothing
  // behind that blocks a retry.
  auto planned = plan(R"({"account_id":)" + std::to_string(account_) + "}");
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->account_id, account_);
  EXPECT_EQ(planned->spec->kind(), JobKind::DeleteBackup);
  EXPECT_EQ(removed_, std::vector<std::string>{"account-alice"});
  const auto first = account_row()->delete_started_at;
  ASSERT_TRUE(first);
  EXPECT_FALSE(account_row()->enabled);

  // Planned again (say after a held-back job): accepted, the first start time
  // stays; a keychain failure is reported and the account stays marked.
  auto again = plan(R"({"account_id":)" + std::to_string(account_) + R"(,"from_destinations":true})",
                    FfiError(ErrorCode::Keychain, "keychain is locked"));
  ASSERT_FALSE(again);
  // Compared as a number, so renumbering the error codes would fail here.
  EXPECT_EQ(again.error().code, 8u);
  EXPECT_EQ(account_row()->delete_started_at, first);
  EXPECT_TRUE(plan(R"({"account_id":)" + std::to_string(account_) + "}"));
  EXPECT_EQ(account_row()->delete_started_at, first);
}

TEST_F(DeletionJobsTest, PlanningRefusals) {
  auto bad = plan(R"({"account_id":1,"everything":true})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, 1u);
  // Only the prefix is fixed, which names the argument at fault; the rest of the wording may
  // change.
  EXPECT_TRUE(bad.error().message.starts_with("delete_json: ")) << bad.error().message;
  auto unknown = plan(R"({"account_id":999})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, 4u);
  EXPECT_EQ(unknown.error().message, "no account 999");

  // An offline account has no secret: no keychain item is touched.
  data_.raw_sql("UPDATE accounts SET keyring_ref = '', provider = 'mbox' WHERE id = " + std::to_string(account_));
  ASSERT_TRUE(plan(R"({"account_id":)" + std::to_string(account_) + "}"));
  EXPECT_TRUE(removed_.empty());
}

TEST_F(DeletionJobsTest, DeletionFromADestinationIsPlannedOnlyOnceTheAccountIsOffIt) {
  const auto sink = add_folder_sink("usb");
  ASSERT_TRUE(data_.idx->set_account_sinks(account_, {sink}, std::chrono::system_clock::now()));
  // Reused unchanged for three plans below, so the differing answers come from the account's state
  // alone.
  const std::string request = R"({"account_id":)" + std::to_string(account_) + R"(,"sink_id":)" + std::to_string(sink) + "}";

  auto routed = plan_delete_from_sink(*data_.idx, request);
  ASSERT_FALSE(routed);
  EXPECT_EQ(routed.error().code, 1u);
  EXPECT_EQ(routed.error().message, "the account still backs up to this destination: stop it first");
  EXPECT_EQ(routed.error().reason, "account_on_destination");

  auto unknown = plan_delete_from_sink(*data_.idx, R"({"account_id":)" + std::to_string(account_) + R"(,"sink_id":77})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, 4u);
  EXPECT_EQ(unknown.error().message, "no destination 77");

  // An empty list takes the account off its destinations, which lifts the first refusal.
  ASSERT_TRUE(data_.idx->set_account_sinks(account_, {}, std::chrono::system_clock::now()));
  auto planned = plan_delete_from_sink(*data_.idx, request);
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->spec->kind(), JobKind::DeleteFromDestination);

  // Once the account is marked for deletion, the request accepted just above is refused with a
  // reason of its own.
  data_.begin_deletion(account_);
  auto deleting = plan_delete_from_sink(*data_.idx, request);
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().reason, "account_deleting");
}

// A destination that cannot be opened is a failed result counting the files
// still recorded on it, and holds the local deletion back; the reachable one
// is cleaned all the same.
TEST_F(DeletionJobsTest, AnUnreachableDestinationHoldsTheLocalDeletionBack) {
  // The order of these two calls matters: the report is read by position below, usb at 0 and
  // unplugged at 1.
  const auto usb = add_folder_sink("usb");
  const auto gone = add_folder_sink("unplugged", false);
  ASSERT_TRUE(plan(R"({"account_id":)" + std::to_string(account_) + R"(,"from_destinations":true})"));

  auto report = delete_backup(ctx_, *data_.idx, *data_.store, account_, true, phase_, {});
  // An unreachable destination does not make the call fail. It shows in "complete" and in that
  // destination's own entry, so a caller has to read the report.
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["complete"], false);
  const auto& sinks = (*report)["sinks"];
  ASSERT_EQ(sinks.size(), 2u);
  EXPECT_EQ(sinks[0]["sink_id"], usb);
  EXPECT_EQ(sinks[0]["status"], "ok");
  EXPECT_EQ(sinks[0]["deleted"], 1);
  EXPECT_EQ(sinks[1]["sink_id"], gone);
  EXPECT_EQ(sinks[1]["status"], "failed");
  EXPECT_EQ(sinks[1]["left"], 1);
  EXPECT_EQ(sinks[1]["deleted"], 0);
  EXPECT_EQ(sinks[1]["versioning"], "unknown");
  EXPECT_TRUE(sinks[1]["error"].is_string());
  EXPECT_FALSE(stdfs::exists(data_.dir.path / "usb/accounts/alice/folders/inbox/2024-01.mbox"));
  EXPECT_TRUE(account_row());
  // The mark outlives the held-back run, so the account still counts as being deleted.
  EXPECT_TRUE(account_row()->delete_started_at);
  EXPECT_TRUE(stdfs::exists(data_.root() / "accounts/alice/folders/inbox/2024-01.mbox"));
  EXPECT_EQ(phase_.get(), "delete");
}

// Without from_destinations no destination is opened (the unplugged one does
// not matter) and the local deletion completes.
TEST_F(DeletionJobsTest, LocalOnlyDeletionNeverOpensADestination) {
  add_folder_sink("unplugged", false);
  const auto usb = add_folder_sink("usb");
  ASSERT_TRUE(plan(R"({"account_id":)" + std::to_string(account_) + "}"));
  auto report = delete_backup(ctx_, *data_.idx, *data_.store, account_, false, phase_, {});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["complete"], true);
  EXPECT_TRUE((*report)["sinks"].empty());
  // A lower bound: the mbox file from SetUp must be counted, and other files of the account may be
  // as well.
  EXPECT_GE((*report)["local_files"].get<int>(), 1);
  EXPECT_FALSE(account_row());
  EXPECT_FALSE(stdfs::exists(data_.root() / "accounts/alice"));
  EXPECT_TRUE(stdfs::exists(data_.dir.path / "usb/accounts/alice/folders/inbox/2024-01.mbox"));
  (void)usb;
}

TEST_F(DeletionJobsTest, FromOneDestinationTheLocalBackupStays) {
  const auto usb = add_folder_sink("usb");
  const auto gone = add_folder_sink("unplugged", false);

  // Here a missing folder fails the whole call, while delete_backup turns the same condition into
  // a "failed" entry of its report.
  auto failed = delete_from_sink(ctx_, *data_.idx, *data_.store, account_, gone, phase_, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "destination unavailable: destination folder is missing");
  auto unknown = delete_from_sink(ctx_, *data_.idx, *data_.store, account_, 404, phase_, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no destination 404");

  auto result = delete_from_sink(ctx_, *data_.idx, *data_.store, account_, usb, phase_, {});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["status"], "ok");
  EXPECT_EQ((*result)["deleted"], 1);
  EXPECT_EQ((*result)["left"], 0);
  EXPECT_FALSE(stdfs::exists(data_.dir.path / "usb/accounts/alice/folders/inbox/2024-01.mbox"));
  // No plan was made in this test, and clearing one destination removes neither the account row
  // nor the local archive.
  EXPECT_TRUE(account_row());
  EXPECT_TRUE(stdfs::exists(data_.root() / "accounts/alice/folders/inbox/2024-01.mbox"));
  auto run = data_.idx->last_run(account_, index::RunKind::Delete);
  // Two levels are checked: that the lookup worked, and that it found a run.
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->status, "ok");
}

}  // namespace
}  // namespace tolm::ffi::ops
