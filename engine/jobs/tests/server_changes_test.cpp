// Flag changes and server deletions of one folder against a scripted mail
// source and a real index: the brake's threshold, held-back deletions that a
// later run confirms or undoes, the QRESYNC and listing paths, full flag
// refreshes, stale UIDVALIDITY locations, and when HIGHESTMODSEQ is stored.
#include "jobs/sync/server_changes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <numeric>

#include "temp_dir.h"

namespace tolm::sync {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const index::Time kRunStart = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 7h;

// A mail source that answers from fields the test sets, and remembers what
// it was asked.
struct ScriptedSource : imap::Source {
  imap::FolderStatus status{.uidvalidity = 7, .messages = 0, .uid_next = {}, .highest_modseq = {}};
  std::vector<std::uint32_t> uids;
  std::vector<imap::FlagUpdate> flag_updates;
  imap::ChangesSince changes;
  std::optional<imap::SourceError> fail_examine, fail_all_uids, fail_flags, fail_changes;
  std::vector<std::optional<std::uint64_t>> flags_asked;
  std::vector<std::uint64_t> changes_asked;
  int all_uids_calls = 0;

  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override { return {}; }
  imap::SourceResult<imap::Namespace> personal_namespace() override { return imap::Namespace{}; }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder&) override { return status; }
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder&) override {
    if (fail_examine) return std::unexpected(*fail_examine);
    return status;
  }
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t) override { return {}; }
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override {
    ++all_uids_calls;
    if (fail_all_uids) return std::unexpected(*fail_all_uids);
    return uids;
  }
  imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t>) override {
    return {};
  }
  imap::SourceResult<std::vector<imap::FetchedMessage>> fetch(std::span<const std::uint32_t>) override { return {}; }
  imap::SourceResult<std::vector<imap::FlagUpdate>> flags(std::optional<std::uint64_t> since) override {
    flags_asked.push_back(since);
    if (fail_flags) return std::unexpected(*fail_flags);
    return flag_updates;
  }
  imap::SourceResult<imap::ChangesSince> changes_since(const imap::RemoteFolder&, std::uint32_t,
                                                       std::uint64_t modseq) override {
    changes_asked.push_back(modseq);
    if (fail_changes) return std::unexpected(*fail_changes);
    return changes;
  }
  imap::SourceResult<void> reconnect() override { return {}; }
};

imap::SourceError refused() {
  return imap::SourceError::from(imap::ImapError::refused(imap::Refusal::from_parts(false, std::nullopt, "nope")));
}

struct ServerChangesTest : ::testing::Test {
  std::optional<::tolm::test::TempDir> tmp;
  fs::path dir;
  std::optional<index::Index> index;
  ScriptedSource source;
  imap::ServerCaps caps;
  ChangeCounters counters;
  index::Time now = kRunStart + 10min;
  std::int64_t account = 0;
  std::int64_t folder = 0;
  std::int64_t run = 0;
  imap::RemoteFolder remote{"INBOX", "INBOX", "/", imap::SpecialUse::None, true};

  void SetUp() override {
    dir = tmp.emplace("tolm-changes").path;
    auto opened = index::Index::open(dir / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().message();
    index.emplace(std::move(*opened));
    index::NewAccount a{"A", "imap", "password", "u", "r", "127.0.0.1", 993, {schedule::Interval{360}}};
    account = *index->add_account(a, kRunStart);
    folder = *index->upsert_folder(account, "INBOX", std::nullopt, true);
    ASSERT_TRUE(index->reset_folder_uidvalidity(folder, 7));
    run = *index->start_run(account, index::RunKind::Backup, kRunStart);
  }
  void TearDown() override {
    index.reset();
    tmp.reset();
  }

  ServerChanges changes() {
    return ServerChanges(*index, source, caps, account, run, kRunStart, counters, [this] { return now; });
  }
  // Messages with UIDs first..last in the folder under `uidvalidity`, the
  // server listing the same UIDs.
  void archive(std::uint32_t first, std::uint32_t last, std::uint32_t uidvalidity = 7, std::uint8_t seed = 0) {
    index::Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = uidvalidity;
    for (std::uint32_t uid = first; uid <= last; ++uid) {
      index::NewMessage m;
      m.sha256.fill(0);
      m.sha256[0] = seed;
      m.sha256[1] = static_cast<std::uint8_t>(uid >> 8);
      m.sha256[2] = static_cast<std::uint8_t>(uid);
      m.mbox_path = "accounts/a/folders/inbox/2026/2026-03.mbox";
      m.mbox_offset = uid * 100u;
      m.mbox_length = 100;
      m.uid = uid;
      m.flags = {"\\Seen"};
      batch.new_messages.push_back(m);
      if (uidvalidity == source.status.uidvalidity) source.uids.push_back(uid);
    }
    ASSERT_TRUE(index->commit_batch(batch));
  }
  void server_drops(std::uint32_t count) { source.uids.resize(source.uids.size() - count); }
  std::size_t live() { return index->live_uids(folder, 7)->size(); }
  std::optional<index::ErrorState> mass_vanish() {
    return *index->error_state({account, folder, std::nullopt, std::nullopt}, "mass_vanish");
  }
  void next_run() { run = *index->start_run(account, index::RunKind::Backup, kRunStart); }
  FolderChanges step() {
    auto result = changes().folder_step(folder, remote);
    EXPECT_TRUE(result.has_value());
    return result ? *result : FolderChanges::renumbered;
  }
};

// The brake needs more than 50 vanished UIDs that are also more than a
// tenth of the live messages.
TEST_F(ServerChangesTest, BrakeThreshold) {
  struct Case {
    std::uint32_t size, vanished;
    bool held;
  };
  for (auto c : {Case{100, 50, false}, Case{510, 51, false}, Case{509, 51, true}, Case{40, 40, false}}) {
    SCOPED_TRACE(::testing::Message() << c.vanished << " of " << c.size);
    TearDown();
    counters = {};
    source = {};
    SetUp();
    archive(1, c.size);
    server_drops(c.vanished);
    EXPECT_EQ(step(), FolderChanges::done);
    EXPECT_EQ(live(), c.held ? c.size : c.size - c.vanished);
    EXPECT_EQ(counters.deferred, c.held ? c.vanished : 0u);
    EXPECT_EQ(counters.gone, c.held ? 0u : c.vanished);
    EXPECT_EQ(counters.deleted, c.held ? 0u : c.vanished);
    EXPECT_EQ(mass_vanish().has_value(), c.held);
    EXPECT_EQ(*index->pending_vanish_count(folder), c.held ? c.vanished : 0u);
  }
}

TEST_F(ServerChangesTest, HeldBackDeletionIsMarkedWhenTheNextRunSeesItAgain) {
  archive(1, 200);
  server_drops(60);
  step();
  ASSERT_EQ(live(), 200u);
  ASSERT_TRUE(mass_vanish());

  next_run();
  step();
  EXPECT_EQ(live(), 140u);
  EXPECT_EQ(counters.gone, 60u);
  EXPECT_EQ(counters.deleted, 60u);
  EXPECT_FALSE(mass_vanish());
  EXPECT_EQ(*index->pending_vanish_count(folder), 0u);
  auto gone = index->locations(*index->message_by_sha(account, [] {
    index::Sha256 s{};
    s[2] = 200;
    return s;
  }()).value());
  ASSERT_EQ(gone->size(), 1u);
  EXPECT_EQ((*gone)[0].gone_at, "2026-03-05T07:00:00Z");  // stamped with the run's start
}

TEST_F(ServerChangesTest, HeldBackDeletionIsForgottenWhenTheMessagesAreBack) {
  archive(1, 200);
  server_drops(60);
  step();
  ASSERT_TRUE(mass_vanish());
  for (std::uint32_t uid = 141; uid <= 200; ++uid) source.uids.push_back(uid);  // a listing glitch

  next_run();
  step();
  EXPECT_EQ(live(), 200u);
  EXPECT_EQ(counters.gone, 0u);
  EXPECT_FALSE(mass_vanish());
  EXPECT_EQ(*index->pending_vanish_count(folder), 0u);
}

TEST_F(ServerChangesTest, HeldBackRunKeepsTheStoredModseqSoQresyncReportsTheDeletionsAgain) {
  caps.condstore = caps.qresync = true;
  archive(1, 200);
  ASSERT_TRUE(index->set_highest_modseq(folder, 7, 500));
  source.status.highest_modseq = 900;
  source.changes.vanished = imap::UidRanges::from_ranges({{141, 200}});
  step();
  EXPECT_EQ(source.changes_asked, std::vector<std::uint64_t>{500});
  EXPECT_EQ(index->folder(folder)->highest_modseq, 500u);
  EXPECT_EQ(live(), 200u);

  next_run();
  step();
  EXPECT_EQ(source.changes_asked, (std::vector<std::uint64_t>{500, 500}));
  EXPECT_EQ(live(), 140u);
  EXPECT_EQ(index->folder(folder)->highest_modseq, 900u);
  EXPECT_EQ(source.all_uids_calls, 0);
}

// The value stored is the one the server reported before the changes were
// read; changes made while they are read come again next time.
TEST_F(ServerChangesTest, QresyncAppliesFlagsAndSmallDeletionsAndStoresTheModseqOfTheExamine) {
  caps.condstore = caps.qresync = true;
  archive(1, 10);
  ASSERT_TRUE(index->set_highest_modseq(folder, 7, 500));
  source.status.highest_modseq = 600;
  source.changes.highest_modseq = 650;
  source.changes.vanished = imap::UidRanges::from_ranges({{3, 4}, {90, 95}});
  source.changes.flag_changes = {{1, {"\\Seen", "\\Flagged"}}, {2, {"\\Seen"}}, {3, {}}, {77, {"\\Draft"}}};
  ASSERT_TRUE(index->record_error(run, {account, folder, 7u, 92u}, "fetch", "command failed", now));
  ASSERT_TRUE(index->record_error(run, {account, folder, 7u, 20u}, "fetch", "command failed", now));

  step();
  EXPECT_EQ(counters.flags_changed, 2u);  // UID 2 unchanged; 3 left; 77 unknown
  EXPECT_EQ(counters.gone, 2u);
  EXPECT_EQ(index->live_uids(folder, 7)->count(3), 0u);
  EXPECT_EQ(index->folder(folder)->highest_modseq, 600u);
  // The fetch failure of a UID that left the server is cleared, the other kept.
  EXPECT_FALSE(*index->error_state({account, folder, 7u, 92u}, "fetch"));
  EXPECT_TRUE(*index->error_state({account, folder, 7u, 20u}, "fetch"));
}

TEST_F(ServerChangesTest, RenumberingLeavesEverythingForTheNextRun) {
  caps.condstore = caps.qresync = true;
  archive(1, 10);
  ASSERT_TRUE(index->set_highest_modseq(folder, 7, 500));
  source.status.uidvalidity = 8;
  EXPECT_EQ(step(), FolderChanges::renumbered);
  EXPECT_TRUE(source.changes_asked.empty());

  // Renumbered between the examine and the changes.
  source.status.uidvalidity = 7;
  source.fail_changes = imap::SourceError::from(imap::ImapError::uid_validity_changed(7, 8));
  EXPECT_EQ(step(), FolderChanges::renumbered);
  EXPECT_EQ(live(), 10u);
  EXPECT_EQ(index->folder(folder)->highest_modseq, 500u);
}

TEST_F(ServerChangesTest, ServerErrorsAreHandedBackForTheFolderPass) {
  archive(1, 10);
  source.fail_all_uids = refused();
  auto result = changes().folder_step(folder, remote);
  ASSERT_FALSE(result);
  ASSERT_TRUE(std::holds_alternative<imap::SourceError>(result.error()));
  EXPECT_EQ(std::get<imap::SourceError>(result.error()).kind(), imap::SourceError::Kind::Command);
  EXPECT_EQ(live(), 10u);
}

TEST_F(ServerChangesTest, ListingPathRevivesLocationsAndUpdatesGmailLabels) {
  caps.gmail = true;
  archive(1, 5);
  ASSERT_TRUE(index->mark_vanished(folder, 7, {4, 5}, kRunStart - 24h));
  source.flag_updates = {{1, {"\\Seen"}, std::vector<std::string>{"Work", "\\Important"}},
                         {2, {}, std::vector<std::string>{}},
                         {4, {"\\Flagged"}, std::vector<std::string>{"Later"}}};
  step();
  EXPECT_EQ(counters.revived, 2u);
  EXPECT_EQ(live(), 5u);
  EXPECT_EQ(counters.flags_changed, 3u);  // labels of 1, 2 and 4 (flags of 2 and 4 only)
  auto location_of = [&](std::uint8_t uid) {
    auto locations = index->locations(*index->message_by_sha(account, [uid] {
      index::Sha256 s{};
      s[2] = uid;
      return s;
    }()).value());
    return (*locations)[0];
  };
  EXPECT_EQ(location_of(1).gmail_labels, R"(["Work","\\Important"])");
  // A revived location is live again for the flags read in the same step.
  EXPECT_EQ(location_of(4).gmail_labels, R"(["Later"])");
  ASSERT_EQ(source.flags_asked.size(), 1u);  // small folder: full refresh
  EXPECT_EQ(source.flags_asked[0], std::nullopt);
}

TEST_F(ServerChangesTest, FullFlagRefreshOfALargeFolderOnlyEverySevenDays) {
  archive(1, 6000);
  source.status.highest_modseq = std::nullopt;
  step();
  step();
  ASSERT_EQ(source.flags_asked.size(), 1u);
  now += 7 * 24h - 1s;
  step();
  EXPECT_EQ(source.flags_asked.size(), 1u);
  now += 1s;
  step();
  EXPECT_EQ(source.flags_asked.size(), 2u);
}

TEST_F(ServerChangesTest, FullFlagsDue) {
  index::Folder f;
  const index::Time t = kRunStart;
  EXPECT_FALSE(full_flags_due(f, 0, t));
  EXPECT_TRUE(full_flags_due(f, 5000, t));
  EXPECT_TRUE(full_flags_due(f, 5001, t));  // never refreshed
  f.flags_full_at = "yesterday";
  EXPECT_TRUE(full_flags_due(f, 5001, t));
  f.flags_full_at = "2026-03-01T07:00:00Z";
  EXPECT_FALSE(full_flags_due(f, 5001, t));
  f.flags_full_at = "2026-02-26T07:00:00Z";
  EXPECT_TRUE(full_flags_due(f, 5001, t));
}

TEST_F(ServerChangesTest, CondstoreAsksOnlyForChangesSinceTheStoredModseq) {
  caps.condstore = true;
  archive(1, 6000);
  ASSERT_TRUE(index->set_highest_modseq(folder, 7, 41));
  source.status.highest_modseq = 55;
  source.flag_updates = {{9, {"\\Answered"}, std::nullopt}};
  step();
  EXPECT_EQ(source.flags_asked, (std::vector<std::optional<std::uint64_t>>{41}));
  EXPECT_EQ(counters.flags_changed, 1u);
  EXPECT_EQ(index->folder(folder)->highest_modseq, 55u);
}

// A large folder whose flags were not read this run must not get a
// HIGHESTMODSEQ: from it the next run would ask only for later changes, and
// the ones since the last full refresh would never be read.
TEST_F(ServerChangesTest, ModseqIsNotStoredWhenTheFlagsWereNotRead) {
  caps.condstore = true;
  archive(1, 6000);
  ASSERT_TRUE(index->set_flags_full_at(folder, now - 24h));
  source.status.highest_modseq = 77;
  step();
  EXPECT_TRUE(source.flags_asked.empty());
  EXPECT_EQ(index->folder(folder)->highest_modseq, std::nullopt);
  now += 7 * 24h;
  step();
  EXPECT_EQ(source.flags_asked, (std::vector<std::optional<std::uint64_t>>{std::nullopt}));
  EXPECT_EQ(index->folder(folder)->highest_modseq, 77u);
}

TEST_F(ServerChangesTest, FolderMissingFromTheListingHoldsBackEvenAFewMessages) {
  archive(1, 3);
  auto held = changes().apply_vanished(folder, 7, {1, 2, 3}, 3, true);
  ASSERT_TRUE(held);
  EXPECT_TRUE(*held);
  EXPECT_EQ(live(), 3u);
  EXPECT_EQ(counters.deferred, 3u);
  EXPECT_TRUE(mass_vanish());
  // Still missing in the next run: confirmed and marked.
  next_run();
  held = changes().apply_vanished(folder, 7, {1, 2, 3}, 3, true);
  EXPECT_FALSE(*held);
  EXPECT_EQ(live(), 0u);
  EXPECT_FALSE(mass_vanish());
}

TEST_F(ServerChangesTest, RetiresOldUidvalidityOnceNoFetchFailureIsLeft) {
  // UIDVALIDITY 7 → 8; every message was fetched again under 8 (same content).
  archive(1, 4, 7, 0);
  source.uids.clear();
  source.status.uidvalidity = 8;
  ASSERT_TRUE(index->reset_folder_uidvalidity(folder, 8));
  archive(1, 4, 8, 0);
  ASSERT_TRUE(index->record_error(run, {account, folder, 8u, 3u}, "fetch", "command failed", now));
  step();
  EXPECT_EQ(index->live_uids(folder, 7)->size(), 4u);  // kept while a failure is pending

  ASSERT_TRUE(index->clear_error({account, folder, 8u, 3u}, "fetch"));
  next_run();
  step();
  EXPECT_EQ(index->live_uids(folder, 7)->size(), 0u);
  EXPECT_EQ(counters.deleted, 0u);  // each message lives on under 8
}

TEST_F(ServerChangesTest, RetirementMeetsTheBrakeAndKeepsTheErrorOfCurrentHeldBackDeletions) {
  // 60 old locations whose messages were not found again under 8.
  archive(1, 60, 7, 1);
  source.uids.clear();
  source.status.uidvalidity = 8;
  ASSERT_TRUE(index->reset_folder_uidvalidity(folder, 8));
  archive(1, 200, 8, 2);
  server_drops(60);  // and 60 of the new numbering vanished too: held back
  step();
  EXPECT_EQ(index->live_uids(folder, 7)->size(), 60u);
  EXPECT_EQ(index->live_uids(folder, 8)->size(), 200u);
  EXPECT_EQ(counters.deferred, 120u);
  EXPECT_TRUE(mass_vanish());
}

// Every old location is found again, so the retirement itself vanishes
// nothing; the error of the deletions held back in the same step stays.
TEST_F(ServerChangesTest, RetirementWithNothingMissingKeepsTheErrorOfHeldBackDeletions) {
  archive(1, 200, 7, 0);
  source.uids.clear();
  source.status.uidvalidity = 8;
  ASSERT_TRUE(index->reset_folder_uidvalidity(folder, 8));
  archive(1, 200, 8, 0);
  server_drops(60);
  step();
  EXPECT_EQ(index->live_uids(folder, 7)->size(), 0u);
  EXPECT_EQ(index->live_uids(folder, 8)->size(), 200u);
  EXPECT_EQ(counters.deferred, 60u);
  EXPECT_TRUE(mass_vanish());
  EXPECT_EQ(*index->pending_vanish_count(folder), 60u);
}

}  // namespace
}  // namespace tolm::sync
