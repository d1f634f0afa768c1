// Archive verification over a seeded store: every kind of damage (changed
// bytes, a record taken out, a file cut short or deleted, bytes or whole
// records the index lacks, stray files) is reported by the quick and the
// deep check as it should be, and a clean store reports nothing.
#include "core/verify/verify.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>

#include "recovery_test_support.h"

namespace tolm::verify {
namespace {

using namespace tolm::recovery::testing_support;

// One account "acme": INBOX with three messages in March 2024 (UIDs 1-3,
// file F0) and two in April (UIDs 4-5, F1); Archive with two in March (UIDs
// 1-2, F2); Drafts known to the index without a UIDVALIDITY. Messages m0-m6
// in id order.
class Seeded {
 public:
  // The order of the steps fixes the names the tests use. INBOX is added before Archive, and the
  // three commits run in file order, so the index hands back m0-m2, m3-m4 and m5-m6 in turn.
  Seeded() {
    account = d.add_account("acme");
    inbox = d.add_folder(account, "INBOX", "inbox");
    archive = d.add_folder(account, "Archive", "archive");
    drafts = *d.idx->upsert_folder(account, "Drafts", std::string("drafts"), true);
    // Written straight into the index, so that the clean report has one folder with a special use
    // and one without.
    d.raw_sql("UPDATE folders SET special_use = 'archive' WHERE id = " + std::to_string(archive));
    commit(inbox, "inbox", {1, 2, 3}, date(2024, 3, 5));
    commit(inbox, "inbox", {4, 5}, date(2024, 4, 5));
    // Message numbers 6 and 7 go in under UIDs 1 and 2 because of the explicit first UID; the
    // other commits use the numbers as UIDs.
    commit(archive, "archive", {6, 7}, date(2024, 3, 9), 1);
    // Taken once, before any damage. Paths, offsets and lengths in messages therefore describe the
    // intact store even after a test has changed the index.
    messages = *d.idx->stored_messages(account);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      names[messages[i].id] = "m" + std::to_string(i);
      // A file gets its label when its first message turns up: F0 at m0, F1 at m3, F2 at m5.
      if (!files.contains(messages[i].mbox_path)) {
        files[messages[i].mbox_path] = "F" + std::to_string(file_order.size());
        file_order.push_back(messages[i].mbox_path);
      }
    }
  }

  stdfs::path file(std::size_t k) const { return d.root() / file_order[k]; }
  const index::StoredMessage& message(std::size_t i) const { return messages[i]; }

  // The bytes of one record as they lie in its file.
  std::string record(std::size_t i) const {
    return slurp(d.root() / messages[i].mbox_path).substr(messages[i].mbox_offset, messages[i].mbox_length);
  }
  // Replaces bytes of a record in place (the file keeps its length).
  void overwrite(std::size_t i, std::string_view find, std::string_view replacement) {
    // The search starts at the record's offset, and the second assertion refuses a hit in a later
    // record. The replacement has to be as long as the text found, or the records behind it would
    // move.
    const auto path = d.root() / messages[i].mbox_path;
    std::string bytes = slurp(path);
    const auto at = bytes.find(find, messages[i].mbox_offset);
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at, messages[i].mbox_offset + messages[i].mbox_length);
    bytes.replace(at, find.size(), replacement);
    spit(path, bytes);
  }

  // The report in a few comparable lines, naming messages m<i> and files F<k>.
  std::vector<std::string> summary(const VerifyReport& report) const {
    // Lines come out in a fixed order: bad records, missing files, tails, unindexed files, then
    // folders. The lists in the damage table are compared as whole vectors and have to follow it.
    std::vector<std::string> lines;
    for (const auto& p : report.store.bad_records) {
      lines.push_back("bad " + names.at(p.message_id) + " " + p.problem);
      // Where the index says the record is, at the time of the check.
      const auto now_stored = d.idx->stored_message(p.message_id).value().value();
      EXPECT_EQ(p.mbox_path, now_stored.mbox_path);
      EXPECT_EQ(p.offset, now_stored.mbox_offset);
    }
    for (const auto& path : report.store.missing_files) lines.push_back("missing " + files.at(path));
    for (const auto& tail : report.store.unindexed_tails) {
      lines.push_back("tail " + files.at(tail.mbox_path) + " " + std::to_string(tail.bytes));
    }
    // Printed as a path, since a file the index does not know has no F label.
    for (const auto& path : report.store.unindexed_files) lines.push_back("unindexed " + path);
    for (const auto& folder : report.folders) {
      // Folders without bad records are left out, so a clean store gives an empty summary.
      if (folder.bad_records.empty()) continue;
      std::string line = "folder " + folder.name + " bad";
      for (auto uid : folder.bad_records) line += " " + std::to_string(uid);
      lines.push_back(line);
    }
    return lines;
  }

  std::string run_status(std::int64_t run_id) {
    // Opens the index file by itself to read the stored status, rather than relying on what the
    // report says.
    index::testing::RawDb raw(d.index_file());
    return raw.value("SELECT status FROM runs WHERE id = " + std::to_string(run_id));
  }

  DataDir d;
  std::int64_t account = 0, inbox = 0, archive = 0, drafts = 0;

 private:
  // Appends the messages, syncs the store and only then commits them to the index, so the index
  // names records that are already synced. A first_uid of 0 means that UIDs start at the first
  // message number; numbers must not be empty.
  void commit(std::int64_t folder, const std::string& slug, const std::vector<int>& numbers,
              std::chrono::sys_seconds when, std::uint32_t first_uid = 0) {
    std::vector<std::string> raws;
    std::vector<store::AppendedRecord> records;
    const std::uint32_t uid0 = first_uid ? first_uid : static_cast<std::uint32_t>(numbers.front());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      raws.push_back(sample_message(numbers[i]));
      records.push_back(d.append("acme", slug, raws.back(), uid0 + static_cast<std::uint32_t>(i), when));
    }
    ASSERT_TRUE(d.store->sync().has_value());
    ASSERT_TRUE(d.idx->commit_batch(d.batch(folder, records, raws, uid0)).has_value());
  }
  std::vector<index::StoredMessage> messages;
  std::map<std::int64_t, std::string> names;
  std::map<std::string, std::string> files;
  std::vector<std::string> file_order;
};

// One way to harm a fresh store, with the summary lines expected from the quick and from the deep
// check.
struct DamageCase {
  const char* name;
  std::function<void(Seeded&)> damage;
  std::vector<std::string> quick;
  std::vector<std::string> deep;
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsReportedByQuickAndDeepCheck) {
  const DamageCase& c = GetParam();
  Seeded s;
  c.damage(s);
  // Both checks run on the same damaged store, quick first, so the quick one must leave the damage
  // as it found it for the deep one to report.
  for (bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "quick");
    const auto& expected = deep ? c.deep : c.quick;
    auto report = verify_offline(*s.d.idx, *s.d.store, s.account, deep);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(s.summary(*report), expected);

    // Folder lines repeat bad records that were already counted, so they are left out. FileDeleted
    // has four lines but three discrepancies: two bad records and one missing file.
    const auto counted = std::count_if(expected.begin(), expected.end(),
                                       [](const std::string& line) { return !line.starts_with("folder "); });
    EXPECT_EQ(report->discrepancies, static_cast<std::uint64_t>(counted));
    EXPECT_EQ(report->consistent, counted == 0);
    EXPECT_FALSE(report->aborted);
    EXPECT_EQ(report->store.deep, deep);
    // These totals are the same in all cases: they follow the index, so a deleted file still
    // counts and a stray file or unindexed record does not.
    EXPECT_EQ(report->store.files, 3u);
    EXPECT_EQ(report->store.records, 7u);
    // A check that ran to its end with findings is "partial"; "failed" is kept for one that was
    // aborted or could not finish.
    EXPECT_EQ(s.run_status(report->run_id), counted == 0 ? "ok" : "partial");
  }
}

// Appends a whole record to INBOX's March file that the index never hears of.
void append_unindexed_record(Seeded& s) {
  // Dated in March, so it lands in F0 right behind m2.
  const std::string raw = sample_message(8);
  s.d.append("acme", "inbox", raw, 8, date(2024, 3, 20));
  ASSERT_TRUE(s.d.store->sync().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Verify, Damage,
    ::testing::Values(
        DamageCase{"Clean", [](Seeded&) {}, {}, {}},
        // Same length, inside the message: only reading it whole notices.
        DamageCase{"BodyByteChanged", [](Seeded& s) { s.overwrite(1, "line 1", "line 9"); }, {},
                   {"bad m1 hash mismatch", "folder INBOX bad 2"}},
        // The record's own digest line (its second line) is what the quick check reads.
        DamageCase{"DigestLineChanged",
                   [](Seeded& s) {
                     const std::string line = "X-Tolm-Sha256: ";
                     // Position, within the record, of the first character of the digest.
                     const auto at = s.record(5).find(line) + line.size();
                     const char old = s.record(5)[at];
                     // The header name is part of the searched text, so the digest line is hit and
                     // not the same character elsewhere. A "0" becomes "1" and anything else
                     // becomes "0", which guarantees a change.
                     s.overwrite(5, line + old, line + (old == '0' ? '1' : '0'));
                   },
                   {"bad m5 hash mismatch", "folder Archive bad 1"},
                   {"bad m5 hash mismatch", "folder Archive bad 1"}},
        DamageCase{"CutInLastRecord",
                   [](Seeded& s) {
                     // Half of m2 remains. m0 and m1 lie before the cut and stay whole.
                     const auto& m = s.message(2);
                     stdfs::resize_file(s.file(0), m.mbox_offset + m.mbox_length / 2);
                   },
                   {"bad m2 truncated", "folder INBOX bad 3"},
                   {"bad m2 truncated", "folder INBOX bad 3"}},
        // The first record taken out: the others moved up by one place.
        DamageCase{"RecordMissing",
                   [](Seeded& s) {
                     // Equal lengths are what make the expected lines true. With the first record
                     // gone, the offsets of m0 and m1 still fall on the start of a record, but of
                     // the wrong one, so the digests differ; at m2's offset the file has already
                     // ended.
                     ASSERT_EQ(s.message(0).mbox_length, s.message(1).mbox_length);
                     ASSERT_EQ(s.message(1).mbox_length, s.message(2).mbox_length);
                     spit(s.file(0), slurp(s.file(0)).substr(s.message(0).mbox_length));
                   },
                   {"bad m0 hash mismatch", "bad m1 hash mismatch", "bad m2 truncated", "folder INBOX bad 1 2 3"},
                   {"bad m0 hash mismatch", "bad m1 hash mismatch", "bad m2 truncated", "folder INBOX bad 1 2 3"}},
        DamageCase{"FileDeleted", [](Seeded& s) { stdfs::remove(s.file(1)); },
                   {"bad m3 missing file", "bad m4 missing file", "missing F1", "folder INBOX bad 4 5"},
                   {"bad m3 missing file", "bad m4 missing file", "missing F1", "folder INBOX bad 4 5"}},
        // The quick check also sees that no record starts where the last
        // one ends: it cannot tell garbage from an indexed length too short.
        DamageCase{"HundredBytesAfterLastRecord", [](Seeded& s) { append_bytes(s.file(2), std::string(100, 'x')); },
                   {"bad m6 size mismatch", "tail F2 100", "folder Archive bad 2"}, {"tail F2 100"}},
        DamageCase{"UnindexedWholeRecord",
                   [](Seeded& s) {
                     const auto before = stdfs::file_size(s.file(0));
                     append_unindexed_record(s);
                     // Ties the 316 in the expected lines to the real size of the record. If the
                     // sample message or the record header changes, this fails first and shows
                     // why.
                     ASSERT_EQ(stdfs::file_size(s.file(0)) - before, 316u);
                   },
                   {"tail F0 316"}, {"tail F0 316"}},
        // A torn append: the start of a record, cut off.
        DamageCase{"TornTail",
                   [](Seeded& s) { append_bytes(s.file(0), s.record(0).substr(0, 70)); },
                   {"tail F0 70"}, {"tail F0 70"}},
        DamageCase{"StrayFiles",
                   [](Seeded& s) {
                     // The index has no folder "x", so this file under the account's own directory
                     // has to be listed.
                     stdfs::create_directories(s.d.root() / "accounts/acme/folders/x/2024");
                     spit(s.d.root() / "accounts/acme/folders/x/2024/2024-01.mbox", "");
                     // Another account's directory and a name that only starts alike.
                     stdfs::create_directories(s.d.root() / "accounts/acme-2/folders/x/2024");
                     // No expected line names this file. Matching paths on "accounts/acme" without
                     // the closing slash would wrongly list it.
                     spit(s.d.root() / "accounts/acme-2/folders/x/2024/2024-01.mbox", "");
                   },
                   {"unindexed accounts/acme/folders/x/2024/2024-01.mbox"},
                   {"unindexed accounts/acme/folders/x/2024/2024-01.mbox"}},
        // The index says the record is one byte shorter than it is.
        DamageCase{"IndexedLengthShort",
                   [](Seeded& s) {
                     // Only m0 is changed; the last record still ends where the file does, so no
                     // tail is expected.
                     s.d.raw_sql("UPDATE messages SET mbox_length = mbox_length - 1 WHERE id = " +
                                 std::to_string(s.message(0).id));
                   },
                   {"bad m0 size mismatch", "folder INBOX bad 1"},
                   {"bad m0 size mismatch", "folder INBOX bad 1"}},
        // The index points into the middle of a record.
        DamageCase{"IndexedOffsetWrong",
                   [](Seeded& s) {
                     // One byte further on, the offset misses the start of the "From " line that
                     // opens an mbox record.
                     s.d.raw_sql("UPDATE messages SET mbox_offset = mbox_offset + 1 WHERE id = " +
                                 std::to_string(s.message(5).id));
                   },
                   {"bad m5 not a record", "folder Archive bad 1"},
                   {"bad m5 not a record", "folder Archive bad 1"}},
        DamageCase{"IndexedSizeWrong",
                   [](Seeded& s) {
                     // The place and length of the record stay right, so the quick check has
                     // nothing to object to; only reading the message shows that it is a byte
                     // smaller than indexed.
                     s.d.raw_sql("UPDATE messages SET size = size + 1 WHERE id = " + std::to_string(s.message(3).id));
                   },
                   {}, {"bad m3 size mismatch", "folder INBOX bad 4"}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(Verify, CleanReportCountsEverythingItRead) {
  Seeded s;
  auto quick = verify_offline(*s.d.idx, *s.d.store, s.account, false);
  auto deep = verify_offline(*s.d.idx, *s.d.store, s.account, true);
  ASSERT_TRUE(quick.has_value() && deep.has_value());
  // The digest lines that the quick check looks at are not counted here.
  EXPECT_EQ(quick->store.bytes_read, 0u);
  std::uint64_t total = 0;
  // The deep check reads the indexed records once each, so the sum of their indexed lengths has to
  // match exactly.
  for (std::size_t i = 0; i < 7; ++i) total += s.message(i).mbox_length;
  EXPECT_EQ(deep->store.bytes_read, total);
  // Each check opens a run of its own.
  EXPECT_NE(quick->run_id, deep->run_id);

  // Folders in id order, Drafts (no UIDVALIDITY) left out.
  ASSERT_EQ(deep->folders.size(), 2u);
  EXPECT_EQ(deep->folders[0].folder_id, s.inbox);
  EXPECT_EQ(deep->folders[0].name, "INBOX");
  EXPECT_EQ(deep->folders[0].index, 5u);
  EXPECT_EQ(deep->folders[0].stored, 5u);
  EXPECT_EQ(deep->folders[0].special_use, std::nullopt);
  EXPECT_EQ(deep->folders[1].name, "Archive");
  EXPECT_EQ(deep->folders[1].special_use, "archive");
  EXPECT_EQ(deep->folders[1].index, 2u);
  // An offline check asks no server, so there is no count to give, which is not the same as a
  // count of 0.
  EXPECT_EQ(deep->folders[1].server, std::nullopt);
}

TEST(Verify, GoneLocationsAndOlderUidvalidityAreNotCounted) {
  Seeded s;
  // UID 5 is now gone from the server's side, while its record stays in the archive.
  ASSERT_TRUE(s.d.idx->mark_vanished(s.inbox, 7, {5}, now()).has_value());
  stdfs::remove(s.file(1));  // UIDs 4 and 5
  auto report = verify_offline(*s.d.idx, *s.d.store, s.account, false);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->folders[0].index, 4u);
  // Four locations still count, and UID 4 among them has lost its file: 4 - 1 = 3.
  EXPECT_EQ(report->folders[0].stored, 3u);
  EXPECT_EQ(report->folders[0].bad_records, (std::vector<std::uint32_t>{4}));
  // Both records are still the store's findings: the archive keeps gone mail.
  EXPECT_EQ(report->store.bad_records.size(), 2u);
  // Two bad records and one missing file.
  EXPECT_EQ(report->discrepancies, 3u);
}

TEST(Verify, AccountWithoutSlugListsNoUnindexedFiles) {
  Seeded s;
  stdfs::create_directories(s.d.root() / "accounts/acme/folders/x/2024");
  spit(s.d.root() / "accounts/acme/folders/x/2024/2024-01.mbox", "");
  // Without a slug there is no account directory to search, so the stray file goes unlisted. The
  // indexed records are still found, through the paths in the index.
  s.d.raw_sql("UPDATE accounts SET slug = NULL");
  auto report = verify_offline(*s.d.idx, *s.d.store, s.account, false);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->store.unindexed_files.empty());
  EXPECT_TRUE(report->consistent);
}

TEST(Verify, AnotherAccountsDamageIsNotThisAccountsFinding) {
  Seeded s;
  const auto other = s.d.add_account("other");
  const auto folder = s.d.add_folder(other, "INBOX", "inbox");
  s.d.append_sync_commit(folder, "other", "inbox", {sample_message(9)}, 1);
  // remove reports nothing if the path does not exist. The last expectation, one missing file for
  // the other account, proves that the right file was deleted.
  stdfs::remove(s.d.root() / "accounts/other/folders/inbox/2024/2024-03.mbox");
  auto report = verify_offline(*s.d.idx, *s.d.store, s.account, true);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->consistent) << report->discrepancies;
  auto theirs = verify_offline(*s.d.idx, *s.d.store, other, true);
  ASSERT_TRUE(theirs.has_value());
  EXPECT_EQ(theirs->store.missing_files.size(), 1u);
}

TEST(Verify, BeginClosesRunsLeftOpenByADeadProcess) {
  Seeded s;
  CapturedEvents events("tolm_core::verify");
  // Started and never finished, as a process that died in the middle of a backup would leave it.
  auto left = s.d.idx->start_run(s.account, index::RunKind::Backup, now());
  ASSERT_TRUE(left.has_value());
  auto report = verify_offline(*s.d.idx, *s.d.store, s.account, false);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(s.run_status(*left), "failed");
  EXPECT_EQ(s.run_status(report->run_id), "ok");
  // Both events come from one call: the warning when the check begins and closes the old run, the
  // other when it finishes.
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[0], std::make_pair(std::string("closed runs abandoned by a dead process"), log::Level::Warn));
  EXPECT_EQ(events.events[1], std::make_pair(std::string("verify finished"), log::Level::Info));
}

TEST(Verify, StoreFailureEndsTheCheckAndFailsTheRun) {
  Seeded s;
  // A path the store refuses to resolve is a failure of the check, not a finding.
  s.d.raw_sql("UPDATE messages SET mbox_path = '../outside.mbox' WHERE id = " + std::to_string(s.message(0).id));
  auto report = verify_offline(*s.d.idx, *s.d.store, s.account, false);
  ASSERT_FALSE(report.has_value());
  // The store's error is carried inside the verify error, and its message passes through
  // unchanged.
  ASSERT_NE(report.error().store_error(), nullptr);
  EXPECT_EQ(report.error().message(), report.error().store_error()->message());
  index::testing::RawDb raw(s.d.index_file());
  // The failed check returns no run id, so the run is looked up by kind; this test makes only one
  // of that kind.
  EXPECT_EQ(raw.value("SELECT status FROM runs WHERE kind = 'verify'"), "failed");
}

TEST(Verify, UnknownAccountOpensNoRun) {
  Seeded s;
  // No account in the seeded index has this id, so the error has to come from the index and not
  // from the store.
  auto report = verify_offline(*s.d.idx, *s.d.store, 999, false);
  ASSERT_FALSE(report.has_value());
  ASSERT_NE(report.error().index_error(), nullptr);
  index::testing::RawDb raw(s.d.index_file());
  // Looks for a verify run left in the running state, which is what a check that failed too late
  // would leave behind.
  EXPECT_EQ(raw.value("SELECT count(*) FROM runs WHERE kind = 'verify' AND status = 'running'"), "0");
}

TEST(Verify, FinishCountsServerFindingsAndAbortedRunsFail) {
  Seeded s;
  FolderVerify folder;
  folder.folder_id = s.inbox;
  folder.name = "INBOX";
  folder.missing_from_index = {7, 8};
  folder.new_on_server = {20, 21, 22};  // new mail is not a discrepancy
  folder.gone_from_server = {3};
  folder.bad_records = {1};  // counted through the store's list
  FolderVerify broken;
  broken.name = "Lost";
  broken.error = "EXAMINE failed";
  broken.uidvalidity_changed = true;
  StoreVerify store;
  store.bad_records = {RecordProblem{1, "p", 0, "truncated"}};
  // 2 missing from the index + 1 gone from the server + 1 folder error + 1 changed UIDVALIDITY + 1
  // bad record of the store = 6. The three new messages and the folder's own list of bad records
  // add nothing.
  EXPECT_EQ(count_discrepancies({folder, broken}, store), 6u);

  auto run = begin(*s.d.idx, s.account);
  ASSERT_TRUE(run.has_value());
  // The last field of Findings marks the check as aborted. The store part is empty, so only the
  // folder's 2 + 1 findings are left to count.
  auto report = finish(*s.d.idx, *run, s.account, Findings{{folder}, {}, true}, false,
                       std::chrono::steady_clock::now());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->discrepancies, 3u);
  EXPECT_TRUE(report->aborted);
  EXPECT_FALSE(report->consistent);
  EXPECT_EQ(s.run_status(*run), "failed");

  auto clean_but_aborted = begin(*s.d.idx, s.account);
  auto aborted = finish(*s.d.idx, *clean_but_aborted, s.account, Findings{{}, {}, true}, false,
                        std::chrono::steady_clock::now());
  ASSERT_TRUE(aborted.has_value());
  EXPECT_EQ(aborted->discrepancies, 0u);
  // Finding nothing is not enough: a check that was cut short cannot call the archive consistent.
  EXPECT_FALSE(aborted->consistent);
}

// Several store errors share one word: a missing "From " line, a bad block and a short file all
// become "not a record", while a record reaching past the end is "truncated".
TEST(Verify, ProblemWords) {
  using store::StoreError;
  namespace reason = store::corrupt_reason;
  EXPECT_EQ(problem_word(StoreError::from_io(std::make_error_code(std::errc::io_error))), "unreadable");
  EXPECT_EQ(problem_word(StoreError::corrupt(0, reason::kSizeMismatch)), "size mismatch");
  EXPECT_EQ(problem_word(StoreError::corrupt(0, reason::kPastEnd)), "truncated");
  EXPECT_EQ(problem_word(StoreError::corrupt(0, reason::kNoFrom)), "not a record");
  EXPECT_EQ(problem_word(StoreError::corrupt(0, reason::kBadBlock)), "not a record");
  EXPECT_EQ(problem_word(StoreError::digest_mismatch(0)), "hash mismatch");
  EXPECT_EQ(problem_word(StoreError::missing_file("p")), "missing file");
  EXPECT_EQ(problem_word(StoreError::short_file("p", 1, 2)), "not a record");
}

TEST(VerifyReportJson, EveryKeyPresentInAlphabeticalOrder) {
  VerifyReport report;
  report.run_id = 4;
  report.account_id = 2;
  FolderVerify folder;
  folder.folder_id = 9;
  folder.name = "INBOX";
  folder.bad_records = {3};
  report.folders.push_back(folder);
  report.store.bad_records.push_back(RecordProblem{11, "accounts/a/f.mbox", 20, "truncated"});
  report.store.unindexed_tails.push_back(Tail{"accounts/a/f.mbox", 100});
  // Set by hand, and consistent stays at its default of false: to_json has to write the fields as
  // they are and not work them out again.
  report.discrepancies = 2;

  // Comparing the whole dump pins the key order as well as the keys. Unset optionals have to
  // appear as null and empty lists as [], so a reader of the report finds the same keys whatever
  // was found.
  EXPECT_EQ(to_json(report).dump(),
            R"({"aborted":false,"account_id":2,"consistent":false,"discrepancies":2,)"
            R"("folders":[{"bad_records":[3],"error":null,"folder_id":9,"gone_from_server":[],"index":0,)"
            R"("missing_from_index":[],"name":"INBOX","new_on_server":[],"server":null,"special_use":null,)"
            R"("stored":0,"uidvalidity_changed":false}],"run_id":4,)"
            R"("store":{"bad_records":[{"mbox_path":"accounts/a/f.mbox","message_id":11,"offset":20,)"
            R"("problem":"truncated"}],"bytes_read":0,"deep":false,"files":0,"missing_files":[],"records":0,)"
            R"("unindexed_files":[],"unindexed_tails":[{"bytes":100,"mbox_path":"accounts/a/f.mbox"}]}})");
}

}  // namespace
}  // namespace tolm::verify
