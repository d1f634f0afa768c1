// Which accounts are due: the retry rule, clocks set back, runs whose start
// does not parse, and days when clocks change in Madrid and New York, with
// the current time passed in (no real clock); then the same read from an
// index with its runs, error rows and upload streaks.
#include "core/schedule/due.h"

#include <date/tz.h>

#include <gtest/gtest.h>

#include <limits>

#include "index_test_support.h"

namespace tolm::schedule {
namespace {

using namespace std::chrono;

sys_seconds utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

index::Account account(std::int64_t id, Schedule schedule) {
  index::Account a;
  a.id = id;
  a.schedule = schedule;
  return a;
}

const date::time_zone& zone(const char* name) { return *date::locate_zone(name); }

// One account alone: "due", or the whole seconds it still waits.
std::string outcome(Schedule schedule, ScheduleHistory history, index::Time now, const char* zone_name = "UTC") {
  history.account_id = 1;
  const DueSet set = tolm::schedule::schedule({account(1, schedule)}, {history}, now, zone(zone_name));
  if (set.account_ids == std::vector<std::int64_t>{1}) {
    EXPECT_FALSE(set.next_in);
    return "due";
  }
  if (!set.next_in) return "never";
  return "wait " + std::to_string(duration_cast<seconds>(*set.next_in).count());
}

struct DueCase {
  const char* name;
  Schedule schedule;
  std::optional<sys_seconds> last_started;
  std::uint32_t failures;
  bool quota;
  index::Time now;
  const char* zone;
  const char* expected;
};

class Due : public ::testing::TestWithParam<DueCase> {};

TEST_P(Due, FollowsScheduleAndRetryRule) {
  const DueCase& c = GetParam();
  EXPECT_EQ(outcome(c.schedule, ScheduleHistory{0, c.last_started, c.failures, c.quota}, c.now, c.zone), c.expected);
}

const sys_seconds kStart = utc(2024, 5, 1, 12);

INSTANTIATE_TEST_SUITE_P(
    Rules, Due,
    ::testing::Values(
        DueCase{"NeverRun", {Interval{360}}, std::nullopt, 0, false, kStart, "UTC", "due"},
        DueCase{"NeverRunDaily", {Daily{180}}, std::nullopt, 0, false, kStart, "UTC", "due"},
        // 59 minutes and a half after the start of an hourly schedule: the
        // fraction of the remaining wait is dropped.
        DueCase{"IntervalNotYet", {Interval{60}}, kStart, 0, false, kStart + minutes{59} + milliseconds{500}, "UTC",
                "wait 59"},
        DueCase{"IntervalAlmost", {Interval{60}}, kStart, 0, false, kStart + minutes{59}, "UTC", "wait 60"},
        DueCase{"IntervalReached", {Interval{60}}, kStart, 0, false, kStart + minutes{60}, "UTC", "due"},
        // A failed run is retried after 300 s, not after the 6 hours.
        DueCase{"OneFailureWaits", {Interval{360}}, kStart, 1, false, kStart + seconds{299}, "UTC", "wait 1"},
        DueCase{"OneFailureRetried", {Interval{360}}, kStart, 1, false, kStart + seconds{300}, "UTC", "due"},
        DueCase{"OneFailureQuota", {Interval{360}}, kStart, 1, true, kStart + seconds{300}, "UTC", "wait 3300"},
        DueCase{"OneFailureQuotaRetried", {Interval{360}}, kStart, 1, true, kStart + seconds{3600}, "UTC", "due"},
        // The rows of the retry rule, seen as the wait right at the start.
        DueCase{"TwoFailures", {Interval{10080}}, kStart, 2, false, kStart, "UTC", "wait 900"},
        DueCase{"TwoFailuresQuota", {Interval{10080}}, kStart, 2, true, kStart, "UTC", "wait 3600"},
        DueCase{"ThreeFailures", {Interval{10080}}, kStart, 3, false, kStart, "UTC", "wait 2700"},
        DueCase{"ThreeFailuresQuota", {Interval{10080}}, kStart, 3, true, kStart, "UTC", "wait 3600"},
        DueCase{"FourFailures", {Interval{10080}}, kStart, 4, false, kStart, "UTC", "wait 8100"},
        DueCase{"FourFailuresQuota", {Interval{10080}}, kStart, 4, true, kStart, "UTC", "wait 8100"},
        DueCase{"SevenFailures", {Interval{10080}}, kStart, 7, false, kStart, "UTC", "wait 218700"},
        // The retry rule never waits longer than the schedule itself (a week).
        DueCase{"ManyFailuresKeepSchedule", {Interval{10080}}, kStart, 11, false, kStart, "UTC", "wait 604800"},
        DueCase{"MaxFailures", {Interval{10080}}, kStart, std::numeric_limits<std::uint32_t>::max(), true, kStart,
                "UTC", "wait 604800"},
        DueCase{"FailureOnDailyBeforeSlot", {Daily{180}}, kStart, 1, false, kStart + seconds{200}, "UTC", "wait 100"},
        // The clock was set back: the start in the future counts from now.
        DueCase{"StartInTheFuture", {Interval{60}}, kStart + hours{24}, 0, false, kStart, "UTC", "wait 3600"},
        DueCase{"StartInTheFutureDaily", {Daily{780}}, kStart + hours{24}, 0, false, kStart, "UTC", "wait 3600"},
        DueCase{"Manual", {Manual{}}, std::nullopt, 5, true, kStart, "UTC", "never"},
        // Madrid, daily 02:30: last run 30 March 02:30 CET; on 31 March
        // 02:30 does not exist and the slot is 03:00 CEST (01:00Z).
        DueCase{"MadridSpringBefore", {Daily{150}}, utc(2024, 3, 30, 1, 30), 0, false, utc(2024, 3, 31, 0, 59, 59),
                "Europe/Madrid", "wait 1"},
        DueCase{"MadridSpringAt", {Daily{150}}, utc(2024, 3, 30, 1, 30), 0, false, utc(2024, 3, 31, 1),
                "Europe/Madrid", "due"},
        // Madrid, daily 02:30 on 27 October: due at the first 02:30 (00:30Z);
        // a run then, and the second 02:30 an hour later is not a new slot.
        DueCase{"MadridAutumnFirst", {Daily{150}}, utc(2024, 10, 26, 0, 30), 0, false, utc(2024, 10, 27, 0, 30),
                "Europe/Madrid", "due"},
        DueCase{"MadridAutumnSecond", {Daily{150}}, utc(2024, 10, 27, 0, 30), 0, false, utc(2024, 10, 27, 1, 30),
                "Europe/Madrid", "wait 86400"},
        // New York, weekly on Sundays at 02:30: on 10 March 2024 the slot moves to 03:00 EDT (07:00Z).
        DueCase{"NewYorkSpringBefore", {Weekly{7, 150}}, utc(2024, 3, 3, 7, 30), 0, false, utc(2024, 3, 10, 6, 59),
                "America/New_York", "wait 60"},
        DueCase{"NewYorkSpringAt", {Weekly{7, 150}}, utc(2024, 3, 3, 7, 30), 0, false, utc(2024, 3, 10, 7),
                "America/New_York", "due"},
        // New York, daily 01:30 on 3 November: the first 01:30 EDT (05:30Z)
        // is the slot; after a run then the next one is 01:30 EST the next
        // day, 25 hours later.
        DueCase{"NewYorkAutumnFirst", {Daily{90}}, utc(2024, 11, 2, 5, 30), 0, false, utc(2024, 11, 3, 5, 30),
                "America/New_York", "due"},
        DueCase{"NewYorkAutumnSecond", {Daily{90}}, utc(2024, 11, 3, 5, 30), 0, false, utc(2024, 11, 3, 6, 30),
                "America/New_York", "wait 86400"},
        // An interval counts real time across the change: 6 hours are 6 hours.
        DueCase{"IntervalAcrossChange", {Interval{360}}, utc(2024, 3, 31, 0), 0, false, utc(2024, 3, 31, 5, 59),
                "Europe/Madrid", "wait 60"}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST(Due, NextInIsTheShortestWaitAndDueKeepsTheGivenOrder) {
  const std::vector<index::Account> accounts{account(5, {Interval{60}}), account(2, {Interval{120}}),
                                             account(9, {Manual{}}), account(3, {Interval{60}}),
                                             account(4, {Daily{780}})};
  const std::vector<ScheduleHistory> history{{5, kStart - minutes{30}, 0, false},
                                             {2, std::nullopt, 0, false},
                                             {9, std::nullopt, 0, false},
                                             {3, kStart - minutes{90}, 0, false},
                                             {4, kStart, 0, false}};
  const DueSet set = schedule(accounts, history, kStart, zone("UTC"));
  EXPECT_EQ(set.account_ids, (std::vector<std::int64_t>{2, 3}));
  ASSERT_TRUE(set.next_in);
  EXPECT_EQ(duration_cast<seconds>(*set.next_in), seconds{1800});
}

TEST(Due, NothingWaitingGivesNoNextIn) {
  const DueSet set = schedule({account(1, {Manual{}})}, {{1, std::nullopt, 0, false}}, kStart, zone("UTC"));
  EXPECT_TRUE(set.account_ids.empty());
  EXPECT_FALSE(set.next_in);
}

// --- Read from the index -------------------------------------------------

class DueNow : public ::testing::Test {
 protected:
  index::testing::TempDir dir;
  index::Index idx = index::testing::open_fresh(dir);

  std::int64_t add(const std::string& label, Schedule schedule) {
    index::NewAccount a{label, "imap", "password", label + "@example.org", "account-" + label, "imap.example.org",
                        993, schedule};
    auto id = idx.add_account(a, kStart - hours{48});
    EXPECT_TRUE(id.has_value());
    return *id;
  }
  void run(std::int64_t account_id, sys_seconds started, index::RunKind kind = index::RunKind::Backup) {
    auto id = idx.start_run(account_id, kind, started);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(idx.finish_run(*id, index::RunStatus::Ok, {}, started + minutes{1}).has_value());
  }
  void fail(std::int64_t account_id, std::string_view kind, int times) {
    for (int i = 0; i < times; ++i) {
      ASSERT_TRUE(idx.record_error(std::nullopt, {account_id, std::nullopt, std::nullopt, std::nullopt}, kind,
                                   "connection refused", kStart)
                      .has_value());
    }
  }
  std::vector<std::int64_t> ids(const DueAccounts& due) {
    std::vector<std::int64_t> out;
    for (const auto& a : due.accounts) out.push_back(a.id);
    return out;
  }
};

TEST_F(DueNow, KeepsEnabledDueAccountsInIndexOrder) {
  const auto fresh = add("fresh", {Interval{360}});
  const auto recent = add("recent", {Interval{360}});
  const auto paused = add("paused", {Interval{60}});
  const auto manual = add("manual", {Manual{}});
  const auto old = add("old", {Interval{60}});
  run(recent, kStart - minutes{60});
  run(old, kStart - minutes{61});
  // A restore or verify run does not reset the backup clock.
  run(old, kStart - minutes{1}, index::RunKind::Verify);
  ASSERT_TRUE(idx.set_account_enabled(paused, false).has_value());
  (void)manual;

  auto due = due_now(idx, kStart, zone("Europe/Madrid"));
  ASSERT_TRUE(due.has_value()) << due.error().message();
  EXPECT_EQ(ids(*due), (std::vector<std::int64_t>{fresh, old}));
  ASSERT_TRUE(due->next_in);
  EXPECT_EQ(duration_cast<seconds>(*due->next_in), seconds{5 * 3600});
}

TEST_F(DueNow, StoppedAndDeletingAccountsAreNeverDue) {
  const auto stopped = add("stopped", {Interval{60}});
  const auto deleting = add("deleting", {Interval{60}});
  ASSERT_TRUE(idx.stop_account(stopped, kStart).has_value());
  ASSERT_TRUE(idx.begin_account_deletion(deleting, kStart).has_value());
  auto due = due_now(idx, kStart, zone("UTC"));
  ASSERT_TRUE(due.has_value());
  EXPECT_TRUE(due->accounts.empty());
  EXPECT_FALSE(due->next_in);
}

TEST_F(DueNow, UnparsableStartCountsAsNeverBackedUp) {
  const auto a = add("a", {Interval{360}});
  run(a, kStart - minutes{5});
  index::testing::RawDb raw(idx.path());
  ASSERT_EQ(raw.exec("UPDATE runs SET started_at = 'yesterday' WHERE account_id = " + std::to_string(a)), "");
  auto history_rows = history(idx, *idx.accounts());
  ASSERT_TRUE(history_rows.has_value());
  EXPECT_FALSE((*history_rows)[0].last_started);
  auto due = due_now(idx, kStart, zone("UTC"));
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(ids(*due), (std::vector<std::int64_t>{a}));
}

TEST_F(DueNow, AccountLevelFailuresShortenTheWait) {
  const auto connect = add("connect", {Interval{360}});
  const auto quota = add("quota", {Interval{360}});
  const auto folder_only = add("folder", {Interval{360}});
  for (auto id : {connect, quota, folder_only}) run(id, kStart - seconds{901});
  fail(connect, "connect", 2);     // 900 s
  fail(connect, "interrupted", 1);
  fail(quota, "quota", 1);         // 3600 s
  // A folder-level failure of the same kind is not the account's.
  auto folder = idx.upsert_folder(folder_only, "INBOX", std::nullopt, true);
  ASSERT_TRUE(folder.has_value());
  ASSERT_TRUE(idx.record_error(std::nullopt, {folder_only, *folder, std::nullopt, std::nullopt}, "connect", "x", kStart)
                  .has_value());

  auto history_rows = history(idx, *idx.accounts());
  ASSERT_TRUE(history_rows.has_value());
  EXPECT_EQ((*history_rows)[0], (ScheduleHistory{connect, kStart - seconds{901}, 2, false}));
  EXPECT_EQ((*history_rows)[1], (ScheduleHistory{quota, kStart - seconds{901}, 1, true}));
  EXPECT_EQ((*history_rows)[2], (ScheduleHistory{folder_only, kStart - seconds{901}, 0, false}));

  auto due = due_now(idx, kStart, zone("UTC"));
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(ids(*due), (std::vector<std::int64_t>{connect}));
  ASSERT_TRUE(due->next_in);
  EXPECT_EQ(duration_cast<seconds>(*due->next_in), seconds{3600 - 901});
}

TEST_F(DueNow, AttemptsBeyondThirtyTwoBitsCountAsTheLargest) {
  const auto a = add("a", {Interval{360}});
  fail(a, "interrupted", 1);
  index::testing::RawDb raw(idx.path());
  ASSERT_EQ(raw.exec("UPDATE errors SET attempts = 5000000000"), "");
  auto history_rows = history(idx, *idx.accounts());
  ASSERT_TRUE(history_rows.has_value());
  EXPECT_EQ((*history_rows)[0].failures, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(DueNow, UploadFailureStreakCountsAsFailures) {
  const auto a = add("a", {Interval{360}});
  index::NewSink sink{"local", "Disk", "{}", std::nullopt, false, std::nullopt};
  auto sink_id = idx.add_sink(sink);
  ASSERT_TRUE(sink_id.has_value());
  ASSERT_TRUE(idx.set_account_sinks(a, {*sink_id}, kStart).has_value());
  for (int i = 0; i < 3; ++i) {
    auto run_id = idx.start_run(a, index::RunKind::Backup, kStart - minutes{30 - i});
    ASSERT_TRUE(run_id.has_value());
    ASSERT_TRUE(idx.start_run_sink(*run_id, *sink_id, index::RunSinkStatus::Failed, {}, kStart).has_value());
  }
  auto history_rows = history(idx, *idx.accounts());
  ASSERT_TRUE(history_rows.has_value());
  EXPECT_EQ((*history_rows)[0].failures, 3u);
  // Three failures: retried 2700 s after the last start (28 minutes ago).
  auto due = due_now(idx, kStart, zone("UTC"));
  ASSERT_TRUE(due.has_value());
  EXPECT_TRUE(due->accounts.empty());
  ASSERT_TRUE(due->next_in);
  EXPECT_EQ(duration_cast<seconds>(*due->next_in), seconds{2700 - 28 * 60});
}

TEST_F(DueNow, IndexFailureIsReturned) {
  add("a", {Interval{360}});
  index::testing::RawDb raw(idx.path());
  ASSERT_EQ(raw.exec("DROP TABLE errors"), "");
  auto due = due_now(idx, kStart, zone("UTC"));
  ASSERT_FALSE(due.has_value());
  EXPECT_EQ(due.error().kind(), index::IndexError::Kind::Sqlite);
}

}  // namespace
}  // namespace tolm::schedule
