// Restore delivery against an in-memory IMAP account: what lands where, a
// rerun that appends nothing twice, refusals settled (stored anyway, accepted
// with fewer flags, finally failed), lost sessions with reconnection or
// giving up, several sessions, unreadable copies and unusable destinations.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <variant>

#include "core/error/log.h"
#include "jobs/restore/batch_append.h"
#include "jobs/restore/restorer.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

using test::Archived;
using test::at;
using test::sample_message;

// Messages numbered first to last - 1, each with the UID and date of its
// number and no flags.
std::vector<Archived> numbered(int first, int last) {
  std::vector<Archived> many;
  for (int n = first; n < last; ++n) {
    many.emplace_back(sample_message(n), static_cast<std::uint32_t>(n), std::vector<std::string>{}, at(n));
  }
  return many;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    account = data.add_account("source");
    inbox = data.add_folder(account, "INBOX");
    work = data.add_folder(account, "Work");
    inbox_ids = data.archive(account, inbox, 1,
                             {{sample_message(1), 1, {"\\Seen", "\\Deleted", "$Label1"}, at(1)},
                              {sample_message(2), 2, {}, at(2)},
                              {sample_message(3, false), 3, {"\\flagged"}, at(3)}});
    work_ids = data.archive(account, work, 1, {{sample_message(4), 1, {"\\Answered"}, at(4)},
                                               {sample_message(5), 2, {}, at(5)}});
    server.add("INBOX");
    options.sleeper = retry::Sleeper([this](std::chrono::nanoseconds pause, std::stop_token) {
      std::lock_guard lock(sleeps_mutex);
      sleeps.push_back(pause);
      return true;
    });
  }

  RestoreRequest request(Layout layout = Layout::KeepFolders) {
    return test::restore_all(account, {inbox, work}, "Restored", layout);
  }

  std::expected<RestoreReport, RestoreError> restore(std::vector<RestoreSession*> sessions,
                                                     const RestoreRequest& r) {
    return restore_on(*data.idx, *data.store, sessions, r, options);
  }

  std::vector<std::string> raws(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& m : server.messages(folder)) out.push_back(m.raw);
    return out;
  }

  test::BackedUp data;
  test::Mailboxes server;
  RestoreOptions options;
  std::mutex sleeps_mutex;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::int64_t account = 0, inbox = 0, work = 0;
  std::vector<std::int64_t> inbox_ids, work_ids;
};

TEST(RestorableFlags, SystemFlagsKeywordsAndDuplicates) {
  EXPECT_EQ(restorable_flags(std::vector<std::string>{"\\SEEN", "\\Deleted", "Work", "work", "has space", "", "\\Recent", "\\draft"}),
            (std::vector<std::string>{"\\Seen", "Work", "\\Draft"}));
  EXPECT_EQ(restorable_flags(std::vector<std::string>{std::string(201, 'k')}), std::vector<std::string>{});
  EXPECT_EQ(restorable_flags(std::vector<std::string>{std::string(200, 'k')}), std::vector<std::string>{std::string(200, 'k')});
  EXPECT_EQ(restorable_flags(std::vector<std::string>{"a]b", "a(b", "x\"y", "%"}), std::vector<std::string>{});
}

TEST_F(Delivery, KeepFoldersRestoresEveryMessageOnceAndARerunAppendsNothing) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  const auto first = restore({&session}, request()).value();
  EXPECT_EQ(first.appended(), 5u);
  EXPECT_EQ(first.status(), index::RunStatus::Ok);
  EXPECT_EQ(first.bytes_appended, sample_message(1).size() * 2 + sample_message(3, false).size() +
                                      sample_message(4).size() + sample_message(5).size());
  EXPECT_EQ(raws("Restored/INBOX"),
            (std::vector<std::string>{sample_message(1), sample_message(2), sample_message(3, false)}));
  EXPECT_EQ(raws("Restored/Work"), (std::vector<std::string>{sample_message(4), sample_message(5)}));
  const auto restored = server.messages("Restored/INBOX");
  EXPECT_EQ(restored[0].flags, (std::vector<std::string>{"\\Seen", "$Label1"}));  // never \Deleted
  EXPECT_EQ(restored[0].internal_date, at(1));
  EXPECT_EQ(restored[2].flags, (std::vector<std::string>{"\\Flagged"}));
  // The restore folders are known to the index and left out of backups.
  const auto folder = data.idx->folder_by_name(account, "Restored/INBOX").value();
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(data.idx->folder(*folder).value().included);
  const auto run = data.idx->last_run(account, index::RunKind::Restore).value().value();
  EXPECT_EQ(run.status, "ok");
  EXPECT_EQ(run.new_messages, 5u);

  session.commands.clear();
  const auto second = restore({&session}, request()).value();
  EXPECT_EQ(second.appended(), 0u);
  EXPECT_EQ(second.already_present(), 5u);
  EXPECT_EQ(server.messages("Restored/INBOX").size(), 3u);
  for (const auto& command : session.commands) EXPECT_EQ(command.rfind("APPEND", 0), std::string::npos);
}

TEST_F(Delivery, RerunAfterTheDestinationWasEmptiedIsFoundByTheIndex) {
  // The restored table alone (same folder, same UIDVALIDITY) keeps a rerun
  // from appending again, even when the scan cannot see the copies.
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  ASSERT_EQ(restore({&session}, request(Layout::SingleFolder)).value().appended(), 5u);
  {
    std::lock_guard lock(server.mutex);
    for (auto& m : server.boxes.at("Restored/INBOX").messages) m.raw += "x";  // the scan no longer recognises them
  }
  const auto rerun = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_EQ(rerun.appended(), 0u);
  EXPECT_EQ(rerun.already_present(), 5u);
}

TEST_F(Delivery, RefusedButStoredIsCountedAppendedWithoutASecondAppend) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.store_refused = true;
  int appends = 0;
  session.on_append = [&](const imap::AppendMessage&) -> std::optional<imap::SourceError> {
    if (++appends == 2) return test::refused();
    return std::nullopt;
  };
  const auto report = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_EQ(report.appended(), 5u);
  EXPECT_EQ(report.refused_but_stored, 1u);
  EXPECT_EQ(appends, 5);
  EXPECT_EQ(server.messages("Restored/INBOX").size(), 3u);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0], std::chrono::seconds(2));
}

TEST_F(Delivery, RefusedWithKeywordsIsAcceptedWithSystemFlagsAlone) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.on_append = [&](const imap::AppendMessage& m) -> std::optional<imap::SourceError> {
    for (const auto& flag : m.flags) {
      if (flag == "$Label1") return test::refused(std::nullopt, true);
    }
    return std::nullopt;
  };
  const auto report = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_EQ(report.appended(), 5u);
  EXPECT_EQ(report.accepted_on_retry, 1u);
  EXPECT_EQ(report.folders[0].flags_dropped, 1u);
  EXPECT_EQ(server.messages("Restored/INBOX")[2].flags, (std::vector<std::string>{"\\Seen"}));
}

TEST_F(Delivery, AlwaysRefusedFailsWithItsReasonAndIsRecorded) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.on_append = [&](const imap::AppendMessage& m) -> std::optional<imap::SourceError> {
    if (m.raw == sample_message(2)) return test::refused("TOOBIG");
    return std::nullopt;
  };
  const auto report = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_EQ(report.appended(), 4u);
  EXPECT_EQ(report.failed(), 1u);
  EXPECT_EQ(report.status(), index::RunStatus::Partial);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].reason, FailureReason::TooLarge);
  EXPECT_EQ(report.failures[0].message_ids, std::vector<std::int64_t>{inbox_ids[1]});
  EXPECT_EQ(sleeps.size(), 2u);  // two looks at the destination
  const index::ErrorTarget target{account, inbox, 1, 2};
  const auto state = data.idx->error_state(target, "restore").value();
  ASSERT_TRUE(state.has_value());

  // Accepted the next time: the errors row goes away.
  session.on_append = nullptr;
  const auto rerun = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_EQ(rerun.appended(), 1u);
  EXPECT_FALSE(data.idx->error_state(target, "restore").value().has_value());
}

// A server that refuses bare newlines in an APPEND, as some real ones do
// ("NO Message contains bare newlines."): messages archived from an
// ordinary mbox file (LF line ends, and the bare LF its framing may leave at
// the end) all arrive, with CRLF line ends, and the report says so.
TEST_F(Delivery, AServerThatRefusesBareNewlinesTakesEveryMessage) {
  const auto lf = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  const auto folder = data.add_folder(account, "Imported");
  data.archive(account, folder, 1,
               {{lf(sample_message(6)), 1, {}, at(6)}, {sample_message(7) + "\n", 2, {}, at(7)},
                {sample_message(8), 3, {}, at(8)}});
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.on_append = [](const imap::AppendMessage& m) -> std::optional<imap::SourceError> {
    for (std::size_t i = 0; i < m.raw.size(); ++i) {
      if (m.raw[i] == '\n' && (i == 0 || m.raw[i - 1] != '\r')) {
        imap::Refusal refusal = imap::Refusal::from_parts(false, std::nullopt, "Message contains bare newlines.");
        return imap::SourceError::from(imap::ImapError::refused(refusal));
      }
    }
    return std::nullopt;
  };
  RestoreRequest r = request(Layout::SingleFolder);
  r.folder_ids = {folder};
  const auto report = restore({&session}, r).value();
  EXPECT_EQ(report.appended(), 3u);
  EXPECT_EQ(report.failed(), 0u);
  ASSERT_EQ(report.folders.size(), 1u);
  EXPECT_EQ(report.folders[0].line_ends_normalised, 2u);
  EXPECT_EQ(raws("Restored"), (std::vector<std::string>{sample_message(6), sample_message(7) + "\r\n",
                                                         sample_message(8)}));
}

TEST_F(Delivery, ConnectionDropMidBatchNeverAppendsTwice) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.store_refused = true;  // the server stored the message whose answer was lost
  int appends = 0;
  session.on_append = [&](const imap::AppendMessage&) -> std::optional<imap::SourceError> {
    if (++appends == 2) return test::lost();
    return std::nullopt;
  };
  const auto report = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_EQ(report.reconnects, 1u);
  EXPECT_EQ(report.appended() + report.already_present(), 5u);
  EXPECT_EQ(report.already_present(), 1u);  // found by the new scan
  EXPECT_FALSE(report.aborted);
  auto stored = raws("Restored/INBOX");
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end());
  EXPECT_EQ(stored.size(), 3u);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_GE(sleeps[0], std::chrono::milliseconds(2500));
  EXPECT_LE(sleeps[0], std::chrono::seconds(5));
}

TEST_F(Delivery, QuotaGivesUpAtOnceAndTheNextRestoreClearsTheAccountError) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.on_append = [&](const imap::AppendMessage&) -> std::optional<imap::SourceError> {
    return test::over_quota();
  };
  const auto report = restore({&session}, request(Layout::SingleFolder)).value();
  EXPECT_TRUE(report.aborted);
  EXPECT_EQ(report.interruption, retry::Interruption::Quota);
  EXPECT_EQ(report.status(), index::RunStatus::Partial);
  EXPECT_EQ(report.reconnects, 0u);
  EXPECT_TRUE(sleeps.empty());
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].reason, FailureReason::Quota);
  EXPECT_EQ(report.failures[0].answer, "server quota exceeded");
  EXPECT_EQ(report.failures[0].count, 3u);
  EXPECT_EQ(data.idx->last_run(account, index::RunKind::Restore).value()->status, "partial");
  const index::ErrorTarget account_target{account, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(data.idx->error_state(account_target, "restore").value().has_value());

  session.on_append = nullptr;
  ASSERT_FALSE(restore({&session}, request(Layout::SingleFolder)).value().aborted);
  EXPECT_FALSE(data.idx->error_state(account_target, "restore").value().has_value());
}

TEST_F(Delivery, LostSessionsWithoutProgressGiveUpAfterFive) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  session.list_error = test::lost();
  for (int i = 0; i < 10; ++i) session.reconnect_errors.push_back(test::lost());
  const auto report = restore({&session}, request()).value();
  EXPECT_TRUE(report.aborted);
  EXPECT_EQ(report.interruption, retry::Interruption::Connection);
  EXPECT_EQ(report.status(), index::RunStatus::Failed);
  EXPECT_EQ(sleeps.size(), 5u);
  EXPECT_EQ(data.idx->last_run(account, index::RunKind::Restore).value()->status, "failed");
}

// The sessions of each "batch appended" event and the trial's verdicts.
class BatchEvents final : public log::Receiver {
 public:
  BatchEvents() { log::set_receiver(this); }
  ~BatchEvents() override { log::set_receiver(nullptr); }
  bool enabled(log::Level, std::string_view target) const noexcept override { return target == kLogTarget; }
  void receive(log::Level, std::string_view, std::string_view message,
               std::span<const log::Field> fields) noexcept override {
    std::lock_guard lock(mutex);
    if (message != "batch appended") {
      if (message.starts_with("APPENDs go")) verdicts.emplace_back(message);
      return;
    }
    for (const auto& field : fields) {
      if (field.name != "sessions") continue;
      if (const auto* n = std::get_if<std::uint64_t>(&field.value)) sessions.push_back(*n);
    }
  }
  std::mutex mutex;
  std::vector<std::uint64_t> sessions;
  std::vector<std::string> verdicts;
};

// Eight messages in batches of two over two sessions that take messages in
// turn (a batch of two each): the first batch goes over the primary alone
// (timed at 10 s a message here, so the rest is worth a try), the second, of
// four, over both; the last two over both when that was clearly faster, over
// the primary alone when it was clearly slower, and over the primary again,
// for the next turn, when neither was clear.
TEST_F(Delivery, BatchesAreSpreadOverTheLiveSessionsWhileThatIsFaster) {
  struct Case {
    double spread_seconds;  // the second batch's time
    std::vector<std::uint64_t> sessions;
    std::vector<std::string> verdicts;
  };
  const std::vector<Case> cases = {
      {5.0, {1, 2, 2}, {"APPENDs go faster over several sessions"}},
      {80.0, {1, 2, 1}, {"APPENDs go no faster over several sessions: going on with one"}},
      {30.0, {1, 2, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spread_seconds);
    test::BackedUp here;
    const auto source = here.add_account("source");
    const auto other = here.add_folder(source, "Other");
    const std::vector<Archived> many = numbered(10, 18);
    here.archive(source, other, 1, many);
    test::Mailboxes mailboxes;
    mailboxes.add("INBOX");
    test::FakeAccount s0(mailboxes), s1(mailboxes);
    // The clock as the timed batches read it: start and end of each, the
    // third (when over the primary alone) at 10 s a message again.
    using namespace std::chrono;
    const steady_clock::time_point t0;
    const auto t2 = t0 + seconds(20) + duration_cast<steady_clock::duration>(duration<double>(c.spread_seconds));
    std::deque<steady_clock::time_point> readings = {t0, t0 + seconds(20), t0 + seconds(20), t2, t2, t2 + seconds(20)};
    RestoreOptions timed = options;
    timed.batch_messages = 2;
    timed.clock = [&] {
      const auto now = readings.front();
      if (readings.size() > 1) readings.pop_front();
      return now;
    };
    auto r = test::restore_all(source, {other}, "Restored", Layout::SingleFolder);
    const std::vector<RestoreSession*> sessions{&s0, &s1};
    BatchEvents events;
    const auto report = restore_on(*here.idx, *here.store, sessions, r, timed).value();
    EXPECT_EQ(report.appended(), 8u);
    EXPECT_EQ(events.sessions, c.sessions);
    EXPECT_EQ(events.verdicts, c.verdicts);
    EXPECT_EQ(mailboxes.messages("Restored").size(), 8u);
  }
}

// Sessions that take the messages in turn (no LITERAL+) each get a batch's
// worth: eight messages in batches of two over two sessions, all kept to the
// end, go out as two batches of four; with LITERAL+ the slices stay batches
// of two.
TEST_F(Delivery, SessionsTakingMessagesInTurnGetABatchsWorthEach) {
  for (const bool literal_plus : {false, true}) {
    SCOPED_TRACE(literal_plus ? "LITERAL+" : "no LITERAL+");
    test::BackedUp here;
    const auto source = here.add_account("source");
    const auto other = here.add_folder(source, "Other");
    const std::vector<Archived> many = numbered(10, 18);
    here.archive(source, other, 1, many);
    test::Mailboxes mailboxes;
    mailboxes.add("INBOX");
    test::FakeAccount s0(mailboxes, imap::ServerCaps{.literal_plus = literal_plus});
    test::FakeAccount s1(mailboxes, imap::ServerCaps{.literal_plus = literal_plus});
    RestoreOptions kept = options;
    kept.batch_messages = 2;
    kept.time_sessions = false;
    auto r = test::restore_all(source, {other}, "Restored", Layout::SingleFolder);
    const std::vector<RestoreSession*> sessions{&s0, &s1};
    BatchEvents events;
    const auto report = restore_on(*here.idx, *here.store, sessions, r, kept).value();
    EXPECT_EQ(report.appended(), 8u);
    EXPECT_EQ(events.sessions, literal_plus ? std::vector<std::uint64_t>(4, 2) : std::vector<std::uint64_t>(2, 2));
    EXPECT_EQ(mailboxes.messages("Restored").size(), 8u);
  }
}

// Over one session without LITERAL+ every batch is one message; its restored
// row waits until a batch's worth (32) is due, so that each APPEND does not
// also wait for an index commit of its own. Every row is written in the end.
TEST_F(Delivery, BatchesOfOneMessageWriteTheirRowsThirtyTwoAtATime) {
  const std::vector<Archived> many = numbered(10, 50);
  const auto other = data.add_folder(account, "Other");
  data.archive(account, other, 1, many);
  test::FakeAccount session(server);
  ASSERT_FALSE(session.caps().literal_plus);
  // What the index holds for the destination whenever an APPEND arrives, read
  // on a connection of its own (the writes run beside the APPENDs).
  auto reader = index::Index::open_read_only(data.idx->path()).value();
  std::vector<std::size_t> seen;
  session.on_append = [&](const imap::AppendMessage&) -> std::optional<imap::SourceError> {
    std::uint32_t uidvalidity = 0;
    {
      std::lock_guard lock(server.mutex);
      uidvalidity = server.boxes.at("Restored").uidvalidity;
    }
    seen.push_back(reader.restored_uids(account, "Restored", uidvalidity).value().size());
    return std::nullopt;
  };
  auto r = request(Layout::SingleFolder);
  r.folder_ids = {other};
  const auto report = restore({&session}, r).value();
  EXPECT_EQ(report.appended(), 40u);
  ASSERT_EQ(seen.size(), 40u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == 0 || seen[i] == 32) << "APPEND " << i + 1 << " found " << seen[i] << " rows";
  }
  const auto uidvalidity = server.boxes.at("Restored").uidvalidity;
  EXPECT_EQ(data.idx->restored_uids(account, "Restored", uidvalidity).value().size(), 40u);
}

TEST_F(Delivery, UnreadableCopyAndUnusableDestinationAreCountedAndTheRestGoesOn) {
  // Damage the archived copy of message 4.
  const auto stored = data.idx->stored_message(work_ids[0]).value().value();
  {
    std::fstream file(data.store->root() / stored.mbox_path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(stored.mbox_offset + stored.mbox_length - 5));
    file.put('#');
  }
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  auto report = restore({&session}, request()).value();
  EXPECT_EQ(report.appended(), 4u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].reason, FailureReason::UnreadableCopy);

  session.create_error = test::refused();
  auto r = request();
  r.to_folder = "Elsewhere";
  report = restore({&session}, r).value();
  EXPECT_EQ(report.folders[0].failed, 3u);
  EXPECT_EQ(report.failures[0].reason, FailureReason::FolderUnusable);
  EXPECT_EQ(report.failures[0].count, 5u);  // 3 + the 2 of Work: its destination cannot be created either
}

TEST_F(Delivery, DryRunWritesNothing) {
  test::FakeAccount session(server, imap::ServerCaps{.literal_plus = true});
  const auto report = dry_run(*data.idx, session, request()).value();
  EXPECT_TRUE(report.dry_run);
  EXPECT_FALSE(report.run_id.has_value());
  EXPECT_EQ(report.appended(), 5u);
  EXPECT_EQ(report.bytes_appended, 0u);
  EXPECT_FALSE(data.idx->last_run(account, index::RunKind::Restore).value().has_value());
  EXPECT_EQ(server.boxes.size(), 1u);  // nothing created
  for (const auto& command : session.commands) {
    EXPECT_TRUE(command == "LIST" || command == "NAMESPACE") << command;
  }
}

}  // namespace
}  // namespace tolm::restore
