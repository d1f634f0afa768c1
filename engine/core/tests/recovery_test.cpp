// Store identity binding and store recovery: records the index lacks are
// adopted, torn tails cut with a copy kept, and nothing the index knows is
// ever touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/mboxrd.h"
#include "core/store/recovery.h"
#include "recovery_test_support.h"
#include "param_name.h"

namespace {

using namespace tolm;
using namespace tolm::recovery::testing_support;
using recovery::RecoveryError;
using Kind = RecoveryError::Kind;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOtherId = "fedcba9876543210fedcba9876543210";

// Collects the recovery's log events.
struct RecoveryEvents : CapturedEvents {
  RecoveryEvents() : CapturedEvents("tolm_core::recovery") {}
};

// Starts with no identity on either side, so a test can set the store's file, the index's row,
// both or neither before it binds or recovers.
class IdentityTest : public testing::Test {
 protected:
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure
  // the test goes on with a default report instead of reading a missing one.
  recovery::RecoveryReport recover_ok() {
    auto report = recovery::recover(*data.idx, *data.store);
    EXPECT_TRUE(report.has_value()) << report.error().message();
    return report.value_or(recovery::RecoveryReport{});
  }
  // The counterpart of recover_ok. If recovery succeeds, the EXPECT has already failed the test,
  // so the Layout error returned then can't make a test that waits for Layout pass.
  RecoveryError recover_error() {
    auto report = recovery::recover(*data.idx, *data.store);
    EXPECT_FALSE(report.has_value());
    return report ? RecoveryError::of(Kind::Layout) : report.error();
  }
  stdfs::path file(const std::string& path) const { return data.root() / path; }
  // An empty optional means that the index has no identity row; a read that fails is a separate
  // outcome, held by the outer result that value() unwraps.
  std::optional<std::string> row_id() { return data.idx->meta("store_id").value(); }
  std::optional<std::string> file_id() { return data.store->store_id().value(); }

  DataDir data;
};

// A data directory whose identity is bound, as the engine start leaves it.
class RecoveryTest : public IdentityTest {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so no test in this fixture
  // works on an unbound directory.
  void SetUp() override { ASSERT_TRUE(recovery::bind_identity(*data.idx, *data.store).has_value()); }
};

TEST_F(IdentityTest, AFreshDirectoryGetsANewIdentityOnBothSides) {
  RecoveryEvents log;
  auto report = recover_ok();
  EXPECT_TRUE(report.identity_created);
  ASSERT_TRUE(file_id().has_value());
  EXPECT_EQ(file_id(), row_id());
  EXPECT_EQ(file_id()->size(), 32u);
  // Creating the identity is enough to make the run a warning, although there was nothing to
  // repair. The second run finds both sides bound and logs "store recovery: clean" at debug level.
  EXPECT_EQ(log.events, (decltype(log.events){{"store recovery", log::Level::Warn}}));

  auto again = recover_ok();
  EXPECT_FALSE(again.identity_created);
  EXPECT_EQ(log.events.back(), (std::pair<std::string, log::Level>{"store recovery: clean", log::Level::Debug}));
}

TEST_F(IdentityTest, DifferentIdentitiesAreAMismatchAndChangeNothing) {
  ASSERT_TRUE(data.store->create_store_id(kId).has_value());
  ASSERT_TRUE(data.idx->set_meta("store_id", kOtherId).has_value());
  auto bound = recovery::bind_identity(*data.idx, *data.store);
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().kind(), Kind::Mismatch);
  EXPECT_EQ(bound.error().message(),
            "index and store do not belong together (different store ids); automatic recovery refused");
  // Both ids must survive the refusal, since overwriting either would make two unrelated halves
  // look like a pair.
  EXPECT_EQ(file_id(), kId);
  EXPECT_EQ(row_id(), kOtherId);
}

TEST_F(IdentityTest, MissingStoreIdFileIsRewrittenOnlyForAnEmptyStore) {
  // The index has an id and the store holds no mail yet, so the id can be written to the file
  // without claiming foreign messages. It is the index's id that is used, hence created stays
  // false.
  ASSERT_TRUE(data.idx->set_meta("store_id", kId).has_value());
  auto bound = recovery::bind_identity(*data.idx, *data.store);
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->identity, kId);
  EXPECT_FALSE(bound->created);
  EXPECT_EQ(file_id(), kId);

  // Same state as before but for one stored record, and that alone turns the rewrite into a
  // refusal. The file must also stay absent, or the next start would find a matching pair.
  stdfs::remove(data.root() / "store-id");
  data.append("alice", "inbox", sample_message(1), 1);
  auto refused = recovery::bind_identity(*data.idx, *data.store);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "index or store holds data but has no identity to match the other; automatic recovery refused");
  EXPECT_FALSE(file_id().has_value());
}

TEST_F(IdentityTest, MissingIndexIdentityIsTakenFromTheFileOnlyForAnEmptyIndex) {
  // The reverse direction: the store has the file, the empty index has no row, and the row is
  // filled from the file.
  ASSERT_TRUE(data.store->create_store_id("0123456789ABCDEF0123456789ABCDEF").has_value());
  auto bound = recovery::bind_identity(*data.idx, *data.store);
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->identity, kId);  // upper-case file reads as lower case
  EXPECT_EQ(row_id(), kId);

  // Takes the row away again and then commits a message, so the index is no longer empty. Binding
  // must now refuse and leave the row missing, although the store's file is still there to copy
  // from.
  data.raw_sql("DELETE FROM schema_meta WHERE key = 'store_id'");
  auto account = data.add_account("alice");
  auto folder = data.add_folder(account, "INBOX", "inbox");
  data.append_sync_commit(folder, "alice", "inbox", {sample_message(1)}, 1);
  auto refused = recovery::bind_identity(*data.idx, *data.store);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Kind::Unidentified);
  EXPECT_FALSE(row_id().has_value());
}

TEST_F(IdentityTest, NeitherIdentityButDataIsUnidentified) {
  // With no id on either side a new one would normally be created, but one stored record forbids
  // it. Neither side may be given an id by the refused run.
  data.append("alice", "inbox", sample_message(1), 1);
  EXPECT_EQ(recover_error().kind(), Kind::Unidentified);
  EXPECT_FALSE(file_id().has_value());
  EXPECT_FALSE(row_id().has_value());
}

TEST_F(RecoveryTest, AdoptsCompleteRecordsAndCutsTheTornOneKeepingACopy) {
  auto account = data.add_account("alice");
  auto folder = data.add_folder(account, "INBOX", "inbox");
  // Message 1 is in both store and index; messages 2 to 4 below are appended to the store alone,
  // which is the state after a stop between writing a record and committing its row.
  data.append_sync_commit(folder, "alice", "inbox", {sample_message(1)}, 1);
  auto a = data.append("alice", "inbox", sample_message(2), 2);
  auto b = data.append("alice", "inbox", sample_message(3), 3);
  auto c = data.append("alice", "inbox", sample_message(4), 4);
  ASSERT_TRUE(data.store->sync().has_value());
  std::string bytes = slurp(file(a.path));
  // Keeps half of the last record, so the file ends inside c while a and b stay complete.
  const std::uint64_t torn_length = c.length / 2;
  spit(file(a.path), bytes.substr(0, c.offset + torn_length));

  RecoveryEvents log;
  auto report = recover_ok();
  EXPECT_EQ(report.files_checked, 1u);
  EXPECT_EQ(report.files_with_tail, 1u);
  EXPECT_EQ(report.adopted, 2u);
  EXPECT_EQ(report.duplicate, 0u);
  EXPECT_EQ(report.torn_cut, 1u);
  EXPECT_EQ(report.bytes_cut, torn_length);
  EXPECT_EQ(report.empty_removed, 0u);
  EXPECT_EQ(log.events.back().first, "store recovery");

  // The copy's name carries the byte range that was cut. If c started at 900 and was 300 long, 150
  // bytes would be left of it and the name would end in ".900-1050.tail".
  std::string copy = "recovered/" + a.path + "." + std::to_string(c.offset) + "-" +
                     std::to_string(c.offset + torn_length) + ".tail";
  EXPECT_EQ(slurp(file(copy)), bytes.substr(c.offset, torn_length));
  // The file now ends where the torn record began, directly after b.
  EXPECT_EQ(stdfs::file_size(file(a.path)), c.offset);

  // One committed row plus the two adopted ones; the torn record adds none.
  EXPECT_EQ(data.idx->message_count(account).value(), 3u);
  auto adopted = data.idx->message_by_sha(account, b.sha256).value();
  ASSERT_TRUE(adopted.has_value());
  auto stored = data.idx->stored_message(*adopted).value();
  ASSERT_TRUE(stored.has_value());
  // The index had no row for b, so its offset, length, message id, uid and folder must all have
  // been regained from the store.
  EXPECT_EQ(stored->mbox_offset, b.offset);
  EXPECT_EQ(stored->mbox_length, b.length);
  EXPECT_EQ(stored->message_id, "<m3@example.org>");
  auto locations = data.idx->locations(*adopted).value();
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].uid, 3u);
  EXPECT_EQ(locations[0].folder_id, folder);
  data.expect_store_and_index_agree(account);

  // A second run must find nothing left to do: the tail is gone and the adopted records are
  // covered by the index.
  auto clean = recover_ok();
  EXPECT_EQ(clean.files_with_tail, 0u);
  EXPECT_EQ(clean.adopted, 0u);
}

TEST_F(RecoveryTest, ARecordWhoseDigestTheAccountHasCountsAsDuplicate) {
  auto account = data.add_account("alice");
  auto folder = data.add_folder(account, "INBOX", "inbox");
  data.append_sync_commit(folder, "alice", "inbox", {sample_message(1)}, 1);
  // The record is complete and lies past what the index knows, but its digest is already there for
  // this account. It is counted as a duplicate and gets no second row, so the message count stays
  // at 1.
  data.append("alice", "inbox", sample_message(1), 9);  // the same bytes again
  ASSERT_TRUE(data.store->sync().has_value());
  auto report = recover_ok();
  EXPECT_EQ(report.adopted, 0u);
  EXPECT_EQ(report.duplicate, 1u);
  EXPECT_EQ(data.idx->message_count(account).value(), 1u);
  data.raw_sql("SELECT 1");
  index::testing::RawDb db(data.index_file());
  // The query yields a row just for a digest that one account holds twice, so "<no row>" means
  // there is no such pair.
  EXPECT_EQ(db.value("SELECT count(*) FROM messages GROUP BY account_id, sha256 HAVING count(*) > 1"), "<no row>");
}

TEST_F(RecoveryTest, AnUnknownFileWithOnlyTheStartOfARecordIsCutAndRemoved) {
  auto account = data.add_account("alice");
  data.add_folder(account, "INBOX", "inbox");
  std::string path = "accounts/alice/folders/inbox/2024/2024-05.mbox";
  std::string record = store::mboxrd::record(date(2024, 5, 1), store::RecordHeader{}, "x");
  stdfs::create_directories(file(path).parent_path());
  // The first 70 bytes of a record, in a file the index has no message in. The cut therefore goes
  // back to offset 0 and leaves an empty file, which is removed in the same run; that is why both
  // torn_cut and empty_removed are 1. The bytes survive in the copy named for the range 0-70.
  spit(file(path), record.substr(0, 70));

  auto report = recover_ok();
  EXPECT_EQ(report.torn_cut, 1u);
  EXPECT_EQ(report.bytes_cut, 70u);
  EXPECT_EQ(report.empty_removed, 1u);
  EXPECT_FALSE(stdfs::exists(file(path)));
  EXPECT_EQ(slurp(file("recovered/" + path + ".0-70.tail")), record.substr(0, 70));
}

TEST_F(IdentityTest, AnEmptyUnknownFileIsRemoved) {
  RecoveryEvents log;
  // The same id is set on both sides by hand, so the run has no identity to create and the warning
  // logged at the end comes from the removed file.
  ASSERT_TRUE(data.store->create_store_id(kId).has_value());
  std::string path = "accounts/alice/folders/inbox/2024/2024-05.mbox";
  stdfs::create_directories(file(path).parent_path());
  spit(file(path), "");
  ASSERT_TRUE(data.idx->set_meta("store_id", kId).has_value());
  auto report = recover_ok();
  EXPECT_EQ(report.empty_removed, 1u);
  EXPECT_EQ(report.files_with_tail, 0u);
  EXPECT_FALSE(stdfs::exists(file(path)));
  EXPECT_EQ(log.events.back().first, "store recovery");
}

TEST_F(RecoveryTest, ARecordInAnUnknownFolderDirectoryRegistersItsFolder) {
  auto account = data.add_account("alice");
  // The account is known but no folder with the slug "projects" is registered, so recovery has to
  // create one before it can place the record.
  auto r = data.append("alice", "projects", sample_message(1), 5);
  ASSERT_TRUE(data.store->sync().has_value());
  auto report = recover_ok();
  EXPECT_EQ(report.adopted, 1u);
  auto folder = data.idx->folder_by_slug(account, "projects").value();
  ASSERT_TRUE(folder.has_value());
  // The remote name is not derived from the directory "projects". It comes from the record's
  // folder header, and the next test shows that recovery refuses when that header is missing.
  EXPECT_EQ(data.idx->folder(*folder).value().remote_name, "INBOX");
  data.expect_store_and_index_agree(account);
  (void)r;
}

TEST_F(RecoveryTest, ARecordInAnUnknownFolderWithoutAFolderNameIsALayoutError) {
  data.add_account("alice");
  std::string raw = sample_message(1);
  store::RecordHeader header;
  header.sha256 = store::sha256(raw);
  header.size = raw.size();
  header.folder = "INBOX";
  std::string record = store::mboxrd::record(date(2024, 3, 5), header, raw);
  // The digest and size cover just the raw message, so they stay correct and the missing folder
  // name is the sole defect. If the line were not in the record, find would give npos and erase
  // would throw, so the test can't run on an unchanged record.
  record.erase(record.find("X-Tolm-Folder: INBOX\r\n"), std::string("X-Tolm-Folder: INBOX\r\n").size());
  std::string path = "accounts/alice/folders/projects/2024/2024-03.mbox";
  stdfs::create_directories(file(path).parent_path());
  spit(file(path), record);
  auto error = recover_error();
  EXPECT_EQ(error.kind(), Kind::Layout);
  EXPECT_EQ(error.message(), "unexpected file layout in the store");
  // A refused file is left byte for byte as it was.
  EXPECT_EQ(slurp(file(path)), record);
}

TEST_F(IdentityTest, RecordsOfAnAccountTheIndexDoesNotKnowAreRefused) {
  data.append("zed", "inbox", sample_message(1), 1);
  ASSERT_TRUE(data.store->sync().has_value());
  // Matching ids are needed here: a store with data and no identity would be refused as
  // Unidentified before its accounts were looked at.
  ASSERT_TRUE(data.store->create_store_id(kId).has_value());
  ASSERT_TRUE(data.idx->set_meta("store_id", kId).has_value());
  auto error = recover_error();
  EXPECT_EQ(error.kind(), Kind::UnknownAccount);
  EXPECT_EQ(error.message(),
            "the store holds messages of an account the index does not know; automatic recovery refused");
}

TEST_F(IdentityTest, RecordsOutsideTheAccountLayoutAreALayoutError) {
  ASSERT_TRUE(data.store->create_store_id(kId).has_value());
  ASSERT_TRUE(data.idx->set_meta("store_id", kId).has_value());
  std::string raw = sample_message(1);
  store::RecordHeader header;
  header.sha256 = store::sha256(raw);
  header.size = raw.size();
  stdfs::create_directories(file("accounts"));
  // The record itself is complete with a correct digest; just its place directly under accounts,
  // with no account or folder directory, is wrong.
  spit(file("accounts/stray.mbox"), store::mboxrd::record(date(2024, 3, 5), header, raw));
  EXPECT_EQ(recover_error().kind(), Kind::Layout);
}

// While an account's deletion is unfinished its files may be half gone;
// neither its files nor its index rows may stop other accounts' recovery.
TEST_F(RecoveryTest, AnAccountBeingDeletedIsLeftOutOnBothSides) {
  auto leaving = data.add_account("leaving");
  auto leaving_folder = data.add_folder(leaving, "INBOX", "inbox");
  auto staying = data.add_account("staying");
  auto staying_folder = data.add_folder(staying, "INBOX", "inbox");
  data.append_sync_commit(leaving_folder, "leaving", "inbox", {sample_message(1), sample_message(2)}, 1);
  data.append_sync_commit(staying_folder, "staying", "inbox", {sample_message(3)}, 1);
  // The record that recovery must still adopt, although the other account is in a half-deleted
  // state.
  auto lacking = data.append("staying", "inbox", sample_message(4), 2);
  auto leaving_tail = data.append("leaving", "inbox", sample_message(5), 3);
  ASSERT_TRUE(data.store->sync().has_value());

  // Without this mark the file removed below would count as known to the index but missing, and
  // that stops recovery for all accounts.
  data.begin_deletion(leaving);
  // The deletion removed one of the leaving account's files already.
  stdfs::remove(file(leaving_tail.path));

  auto report = recover_ok();
  // Just the staying account's file is counted; the leaving account adds neither a checked file
  // nor an error.
  EXPECT_EQ(report.files_checked, 1u);
  EXPECT_EQ(report.adopted, 1u);
  EXPECT_TRUE(data.idx->message_by_sha(staying, lacking.sha256).value().has_value());
  data.expect_store_and_index_agree(staying);
}

TEST_F(RecoveryTest, FilesOfAnAccountBeingDeletedAreNotTouched) {
  auto leaving = data.add_account("leaving");
  auto folder = data.add_folder(leaving, "INBOX", "inbox");
  data.append_sync_commit(folder, "leaving", "inbox", {sample_message(1)}, 1);
  auto lacking = data.append("leaving", "inbox", sample_message(2), 2);
  ASSERT_TRUE(data.store->sync().has_value());
  // The file now has two things recovery would otherwise act on: a complete record the index lacks
  // and a torn start after it. The snapshot is taken after this, so the comparison covers both.
  append_bytes(file(lacking.path), "From MAIL");
  const std::string before = slurp(file(lacking.path));
  data.begin_deletion(leaving);
  auto report = recover_ok();
  EXPECT_EQ(report.files_checked, 0u);
  EXPECT_EQ(slurp(file(lacking.path)), before);
  // The lacking record was not adopted either, so the index still has the one committed row.
  EXPECT_EQ(data.idx->message_count(leaving).value(), 1u);
}

TEST_F(RecoveryTest, AFileTheIndexKnowsThatIsGoneStopsRecoveryBeforeAnyRepair) {
  auto account = data.add_account("alice");
  auto inbox = data.add_folder(account, "INBOX", "inbox");
  auto sent = data.add_folder(account, "Sent", "sent");
  data.append_sync_commit(inbox, "alice", "inbox", {sample_message(1)}, 1);
  data.append_sync_commit(sent, "alice", "sent", {sample_message(2)}, 1);
  // Something recovery could adopt, placed in a healthy file, to show that the missing file is
  // noticed first.
  auto lacking = data.append("alice", "inbox", sample_message(3), 2);
  ASSERT_TRUE(data.store->sync().has_value());
  const std::string sent_path = "accounts/alice/folders/sent/2024/2024-03.mbox";
  stdfs::remove(file(sent_path));

  auto error = recover_error();
  EXPECT_EQ(error.kind(), Kind::StoreFailure);
  EXPECT_EQ(error.message(), "mbox file known to the index is missing");
  // Not adopted, so the check for missing files comes before the first repair and a refused run
  // leaves the index as it was.
  EXPECT_FALSE(data.idx->message_by_sha(account, lacking.sha256).value().has_value());
}

// The expected pair is the account slug followed by the folder slug; nullopt means the path does
// not have the archive layout.
struct SlugsCase {
  std::string path;
  std::optional<std::pair<std::string, std::string>> expected;
};

void PrintTo(const SlugsCase& c, std::ostream* os) { *os << testing::PrintToString(c.path); }

class RecoverySlugs : public testing::TestWithParam<SlugsCase> {};

TEST_P(RecoverySlugs, SplitsOnlyTheArchiveLayout) { EXPECT_EQ(recovery::slugs(GetParam().path), GetParam().expected); }

using Pair = std::pair<std::string, std::string>;
// What counts is six path parts with "accounts" first and "folders" third. The year and file name
// are not checked, so "accounts/a/folders/b/x/y" still gives a and b, while five or seven parts,
// or another word in either fixed place, give nullopt.
INSTANTIATE_TEST_SUITE_P(Paths, RecoverySlugs,
                         testing::Values(SlugsCase{"accounts/a/folders/b/2024/2024-01.mbox", Pair{"a", "b"}},
                                         SlugsCase{"accounts/a/folders/b/x/y", Pair{"a", "b"}},
                                         SlugsCase{"accounts/a/folders/b/2024-01.mbox", std::nullopt},
                                         SlugsCase{"accounts/a/folders/b/2024/x/2024-01.mbox", std::nullopt},
                                         SlugsCase{"accounts/a/boxes/b/2024/2024-01.mbox", std::nullopt},
                                         SlugsCase{"stuff/a/folders/b/2024/2024-01.mbox", std::nullopt},
                                         SlugsCase{"accounts/x.mbox", std::nullopt}),
                         [](const auto& info) { return ::tolm::test::param_name(info.param.path, info.index); });

}  // namespace
