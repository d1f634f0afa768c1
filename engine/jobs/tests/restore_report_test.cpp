// The restore report: reasons of server errors, failure groups, sums,
// status, destinations and the JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jobs/restore/restore_report.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

// Builds a SourceError for a server's refusal from its three independent parts. An absent code or
// hint stays nullopt, so a case can show which part decides the reason when another is missing.
imap::SourceError refusal(bool bad, std::optional<std::string> code, std::optional<std::string> hint) {
  imap::Refusal r;
  r.bad = bad;
  r.code = std::move(code);
  r.hint = std::move(hint);
  return imap::SourceError::from(imap::ImapError::refused(r));
}

TEST(FailureReason, RefusalsAreReadByCodeThenHintThenBadOrNo) {
  struct Case {
    imap::SourceError error;
    FailureReason expected;
  };
  // The rows fix the precedence. TRYCREATE with a "quota" hint gives FolderMissing, so a known
  // code beats the hint; ALERT settles nothing, so its "too_large" hint decides. Hints such as
  // "temporary" and "duplicate" map to no reason and fall through to the last step, where bad
  // gives InvalidMessage and otherwise ServerRejected.
  const std::vector<Case> cases = {
      {refusal(false, "TRYCREATE", std::nullopt), FailureReason::FolderMissing},
      {refusal(false, "OVERQUOTA", std::nullopt), FailureReason::Quota},
      {refusal(false, "ALERT", "too_large"), FailureReason::TooLarge},
      {refusal(true, std::nullopt, std::nullopt), FailureReason::InvalidMessage},
      {refusal(true, std::nullopt, "temporary"), FailureReason::InvalidMessage},
      {refusal(false, std::nullopt, std::nullopt), FailureReason::ServerRejected},
      {refusal(false, "TRYCREATE", "quota"), FailureReason::FolderMissing},
      {refusal(false, "NOPERM", std::nullopt), FailureReason::NotAllowed},
      {refusal(false, "PARSE", std::nullopt), FailureReason::InvalidMessage},
      {refusal(false, std::nullopt, "duplicate"), FailureReason::ServerRejected},
      {test::lost(), FailureReason::ConnectionLost},
      {imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::LoginRejected)),
       FailureReason::ConnectionLost},
      {test::throttled(), FailureReason::Throttled},
      {test::over_quota(), FailureReason::Quota},
  };
  for (const auto& c : cases) {
    // Comparing names makes a mismatch print readable reasons, and the error's message tells which
    // row failed.
    EXPECT_EQ(name(failure_reason_of(c.error)), name(c.expected)) << c.error.message();
  }
}

TEST(RestoreReport, FailureGroupsKeepTheFirstThousandIdsAndSplitByAnswer) {
  RestoreReport report;
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 1; i <= 1500; ++i) ids.push_back(i);
  // These 1500 ids go past the limit of 1000 kept per group, while the count still takes them all.
  report.note_failure(FailureReason::TooLarge, std::string("NO [TOOBIG]"), ids);
  report.note_failure(FailureReason::TooLarge, std::string("other"), {7});
  report.note_failure(FailureReason::TooLarge, std::nullopt, {8});
  // Same reason and answer as the first call, so it joins that group instead of opening a fourth:
  // the count becomes 1500 + 1 = 1501, and id 9 is not kept because the list is already full.
  report.note_failure(FailureReason::TooLarge, std::string("NO [TOOBIG]"), {9});
  ASSERT_EQ(report.failures.size(), 3u);
  EXPECT_EQ(report.failures[0].count, 1501u);
  ASSERT_EQ(report.failures[0].message_ids.size(), 1000u);
  EXPECT_EQ(report.failures[0].message_ids.front(), 1);
  EXPECT_EQ(report.failures[0].message_ids.back(), 1000);
  EXPECT_EQ(report.failures[1].answer, "other");
  // A missing answer forms its own group, apart from those with text, even under the same reason.
  EXPECT_FALSE(report.failures[2].answer.has_value());
}

TEST(RestoreReport, StatusFollowsAbortAndFailures) {
  RestoreReport report;
  EXPECT_EQ(report.status(), index::RunStatus::Ok);
  // A failure on a label alone, with no folder in the report, is enough to make the run Partial.
  report.label("Work").failed = 1;
  EXPECT_EQ(report.failed(), 1u);
  EXPECT_EQ(report.status(), index::RunStatus::Partial);
  report.aborted = true;
  // The failed label from above still counts here. An abort for quota leaves the status Partial,
  // whereas a lost connection with the same counts turns it into Failed.
  report.interruption = retry::Interruption::Quota;
  EXPECT_EQ(report.status(), index::RunStatus::Partial);
  report.interruption = retry::Interruption::Connection;
  EXPECT_EQ(report.status(), index::RunStatus::Failed);
}

TEST(RestoreReport, SummarizeMergesFolderAndLabelOfOneName) {
  RestoreReport report;
  report.folders.push_back(FolderRestore{.folder_id = 1, .source = "INBOX", .destination = "R/B", .planned = 5,
                                         .still_on_server = 0, .appended = 3, .already_present = 1, .failed = 1,
                                         .flags_dropped = 0});
  report.folders.push_back(FolderRestore{.folder_id = 2, .source = "Work", .destination = "R/A", .planned = 1,
                                         .still_on_server = 0, .appended = 1, .already_present = 0, .failed = 0,
                                         .flags_dropped = 0});
  // Shares its name with the first folder's destination, so both must end up in one row.
  auto& label = report.label("R/B");
  label.applied = 4;
  label.already_present = 2;
  label.failed = 1;
  report.summarize();
  ASSERT_EQ(report.destinations.size(), 2u);
  // Rows come out ordered by name: R/A is first although its folder was added second.
  EXPECT_EQ(report.destinations[0], (DestinationCount{"R/A", 1, 0, 0, 0}));
  // Appended 3 and applied 4 stay separate, while the other two are summed over folder and label:
  // already present 1 + 2 = 3, failed 1 + 1 = 2.
  EXPECT_EQ(report.destinations[1], (DestinationCount{"R/B", 3, 4, 3, 2}));
}

TEST(RestoreReport, JsonOfADryRunHasEveryKeyInByteOrder) {
  RestoreReport report;
  report.dry_run = true;
  report.to_folder = "Restaurado Tolm 2025-03-07";
  report.selection = Selection::All;
  report.layout = Layout::SingleFolder;
  report.folders.push_back(FolderRestore{.folder_id = 3, .source = "INBOX", .destination = report.to_folder,
                                         .planned = 2, .still_on_server = 1, .appended = 2, .already_present = 0,
                                         .failed = 0, .flags_dropped = 0, .line_ends_normalised = 1});
  // Derives the destination rows from the folders; the folder's appended 2 is read back below as
  // "added".
  report.summarize();
  const std::string text = to_json(report);
  // Checked on the raw text because nlohmann::json sorts an object's keys when parsing, which
  // would hide the written order. The 60 characters end just inside the fourth key.
  EXPECT_EQ(text.substr(0, 60), R"({"aborted":false,"accepted_on_retry":0,"bytes_appended":0,"d)");
  const auto json = nlohmann::json::parse(text);
  EXPECT_TRUE(json["run_id"].is_null());
  EXPECT_TRUE(json["interruption"].is_null());
  EXPECT_EQ(json["selection"], "all");
  EXPECT_EQ(json["layout"], "single_folder");
  EXPECT_EQ(json["destinations"][0]["added"], 2);
  EXPECT_EQ(json["folders"][0]["still_on_server"], 1);
  EXPECT_EQ(json["folders"][0]["line_ends_normalised"], 1);
  // The fifteen fields and the run's status.
  EXPECT_EQ(json["status"], "ok");
  // An exact count, so adding or dropping a top-level key fails here until the number is changed
  // too.
  EXPECT_EQ(json.size(), 16u);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace
}  // namespace tolm::restore
