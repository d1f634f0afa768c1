// Gmail label re-application against an in-memory Gmail-like account: one
// APPEND per message into its first label folder, the other labels and
// Important by UID COPY, nothing repeated by a rerun, failures booked per
// label.
#include <gtest/gtest.h>

#include "jobs/restore/restorer.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

using test::Archived;
using test::at;
using test::sample_message;

// Runs real and dry restores of three archived All Mail messages and checks where their labels put
// them. SetUp fills the index and the empty target folders, and each test opens its own session on
// that server and passes the shared request. The expected counts all follow from the label lists
// in SetUp, so a change there changes the numbers in each test. A second run in the same test sees
// the folders and index rows that the first one left.
class GmailLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    account = data.add_account("gmail");
    all_mail = data.add_folder(account, "[Gmail]/All Mail", "all");
    // Six labels in all: each message uses one for its APPEND, which leaves three copies. Message
    // 1 goes to Inbox and is copied to Work and Important, message 2 goes to Travel/2024 and is
    // copied to Work, and message 3 needs no copy.
    ids = data.archive(
        account, all_mail, 1,
        {{sample_message(1), 1, {"\\Seen"}, at(1), std::vector<std::string>{"\\Inbox", "Work", "\\Important"}},
         {sample_message(2), 2, {}, at(2), std::vector<std::string>{"Work", "Travel/2024"}},
         {sample_message(3), 3, {}, at(3), std::vector<std::string>{"\\Inbox"}}});
    server.add("INBOX");
    // Exists beforehand with its special use, so Important copies land here and not below "R".
    server.add("[Gmail]/Important", imap::SpecialUse::Important);
    // Returns at once, so waits between retries take no time.
    options.sleeper = retry::Sleeper([](std::chrono::nanoseconds, std::stop_token) { return true; });
    request.account_id = account;
    request.folder_ids = {all_mail};
    request.to_folder = "R";
    request.selection = Selection::All;
    request.layout = Layout::KeepFolders;
  }

  std::size_t count_commands(const test::FakeAccount& s, std::string_view prefix) {
    // rfind from position 0 matches only at the start, so "APPEND" counts "APPEND R/Inbox"
    // whatever the folder.
    return static_cast<std::size_t>(std::count_if(s.commands.begin(), s.commands.end(),
                                                  [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
  }

  test::BackedUp data;
  test::Mailboxes server;
  RestoreOptions options;
  RestoreRequest request;
  std::int64_t account = 0, all_mail = 0;
  std::vector<std::int64_t> ids;
};

TEST_F(GmailLabels, EachMessageIsAppendedOnceAndCopiedIntoItsOtherLabels) {
  test::FakeAccount session(server, imap::ServerCaps{.gmail = true, .literal_plus = true});
  std::vector<RestoreSession*> sessions{&session};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options).value();
  EXPECT_EQ(report.appended(), 3u);
  EXPECT_EQ(count_commands(session, "APPEND"), 3u);
  EXPECT_EQ(server.messages("R/Inbox").size(), 2u);     // messages 1 and 3
  EXPECT_EQ(server.messages("R/Travel/2024").size(), 1u);  // message 2's first label
  ASSERT_EQ(server.messages("R/Work").size(), 2u);      // copies of 1 and 2
  EXPECT_EQ(server.messages("[Gmail]/Important").size(), 1u);
  EXPECT_EQ(server.messages("[Gmail]/Important")[0].raw, sample_message(1));
  // Counts the copies alone; the label served by the APPEND is not included.
  EXPECT_EQ(report.labels_applied(), 3u);
  EXPECT_EQ(report.status(), index::RunStatus::Ok);

  // A rerun appends and copies nothing: the copies are known to the index.
  session.commands.clear();
  const auto rerun = restore_on(*data.idx, *data.store, sessions, request, options).value();
  EXPECT_EQ(rerun.appended(), 0u);
  EXPECT_EQ(rerun.labels_applied(), 0u);
  EXPECT_EQ(count_commands(session, "APPEND"), 0u);
  EXPECT_EQ(count_commands(session, "COPY"), 0u);
  std::uint64_t present = 0;
  // Summed over the label folders: two for Work and one for Important.
  for (const auto& label : rerun.labels) present += label.already_present;
  EXPECT_EQ(present, 3u);
}

TEST_F(GmailLabels, RefusedCopyIsBookedPerLabelAndTheRestGoesOn) {
  test::FakeAccount session(server, imap::ServerCaps{.gmail = true, .literal_plus = true});
  std::vector<RestoreSession*> sessions{&session};
  // The Work label folder cannot be created: its copies are booked failed;
  // Important still gets its copy.
  session.on_create = [](std::string_view name) -> std::optional<imap::SourceError> {
    // The hook sees the full target name, restore folder included.
    if (name == "R/Work") return test::refused("NOPERM");
    return std::nullopt;
  };
  auto report = restore_on(*data.idx, *data.store, sessions, request, options).value();
  EXPECT_EQ(report.appended(), 3u);
  // The copies of messages 1 and 2. Neither was appended to Work, so all three APPENDs still
  // succeed.
  EXPECT_EQ(report.label("R/Work").failed, 2u);
  EXPECT_EQ(report.label("[Gmail]/Important").applied, 1u);
  EXPECT_EQ(report.status(), index::RunStatus::Partial);
  ASSERT_FALSE(report.failures.empty());
  EXPECT_EQ(report.failures[0].reason, FailureReason::FolderUnusable);
}

TEST_F(GmailLabels, DryRunCountsLabelsWithoutCreatingOrCopying) {
  test::FakeAccount session(server, imap::ServerCaps{.gmail = true, .literal_plus = true});
  const auto report = dry_run(*data.idx, session, request).value();
  // The same figures as the real run, here as a forecast: no store is passed in, so no message
  // bytes can be sent.
  EXPECT_EQ(report.appended(), 3u);
  EXPECT_EQ(report.labels_applied(), 3u);
  EXPECT_EQ(count_commands(session, "CREATE"), 0u);
  EXPECT_EQ(count_commands(session, "COPY"), 0u);
}

}  // namespace
}  // namespace tolm::restore
