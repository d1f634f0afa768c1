// Destination presence: how copies are matched, how a folder is read in
// chunks and renewed after it changed, and a scan of a real Dovecot folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "jobs/restore/presence.h"
#include "peer_env.h"
#include "restore_fake_session.h"
#include "sources/imap/imap_source.h"

namespace tolm::restore {
namespace {

using namespace std::chrono;
using test::FakeSession;

const imap::RemoteFolder kFolder{"Restored", "Restored", "/", imap::SpecialUse::None, true};
const sys_seconds kDate = sys_days{2024y / 3 / 5} + 13h + 4min + 5s;
// The same instant as kDate in the form Presence works with: the fake session and the real APPENDs
// take the time point, while add, find and contains take whole seconds.
const std::int64_t kSeconds = whole_seconds(kDate);

TEST(Presence, MessageIdMatchesOnSizeOrDate) {
  Presence presence;
  presence.add("<a@x>", 100, kSeconds, 4);
  struct Case {
    const char* name;
    std::uint64_t size;
    std::int64_t date;
    bool found;
  };
  // With equal Message-IDs, one of size and date has to agree, and it has to agree exactly: 101
  // against 100 still matches through the date, but one byte and one second off together is a
  // miss.
  const Case cases[] = {
      {"same size and date", 100, kSeconds, true},
      {"same size only", 100, kSeconds + 3600, true},
      {"same date only", 101, kSeconds, true},
      {"neither", 101, kSeconds + 1, false},
  };
  for (const auto& c : cases) {
    // The result is an optional within an optional: the outer one says whether a copy matched, the
    // inner one holds its UID, which can be unknown even for a match.
    const auto found = presence.find(std::string("<a@x>"), c.size, c.date);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    if (found) {
      EXPECT_EQ(*found, std::optional<std::uint32_t>(4)) << c.name;
    }
  }
  // A copy without a Message-ID never matches one that has one, and an
  // unknown Message-ID does not fall back to size and date.
  EXPECT_FALSE(presence.contains(std::nullopt, 100, kSeconds));
  EXPECT_FALSE(presence.contains(std::string("<b@x>"), 100, kSeconds));
}

TEST(Presence, RepeatedMessageIdsAreAllKeptAndWalkedInOrder) {
  Presence presence;
  presence.add("<a@x>", 10, 1, 1);
  presence.add("<a@x>", 20, 2, 2);
  // This entry has nothing to compare, and an absent size or date is no wildcard: the lookup of 30
  // and 3 below must still miss although the Message-ID is the same.
  presence.add("<a@x>", std::nullopt, std::nullopt, std::nullopt);
  // The first entry (10, 1) fails on both values; the second agrees on size 20, so the wrong date
  // 99 does not matter.
  EXPECT_EQ(presence.find(std::string("<a@x>"), 20, 99), std::optional<std::optional<std::uint32_t>>(2));
  // Both entries qualify here, the first by size 10 and the second by date 2. The one added first
  // wins, hence UID 1.
  EXPECT_EQ(presence.find(std::string("<a@x>"), 10, 2), std::optional<std::optional<std::uint32_t>>(1));
  EXPECT_FALSE(presence.contains(std::string("<a@x>"), 30, 3));
}

TEST(Presence, WithoutMessageIdOnlyExactSizeAndDateMatch) {
  Presence presence;
  presence.add(std::nullopt, 50, kSeconds, 7);
  presence.add(std::nullopt, 50, kSeconds, 9);  // the key keeps UID 7
  presence.add(std::nullopt, std::nullopt, kSeconds, 3);
  presence.add(std::nullopt, 60, kSeconds, std::nullopt);
  presence.add(std::nullopt, 60, kSeconds, 11);  // an absent UID is filled once
  presence.add(std::nullopt, 60, kSeconds, 12);
  EXPECT_EQ(presence.find(std::nullopt, 50, kSeconds), std::optional<std::optional<std::uint32_t>>(7));
  // The key of size 60 starts without a UID, takes 11 from the second add and then ignores 12.
  EXPECT_EQ(presence.find(std::nullopt, 60, kSeconds), std::optional<std::optional<std::uint32_t>>(11));
  EXPECT_FALSE(presence.contains(std::nullopt, 50, kSeconds + 1));
  // The entry stored without a size matches nothing.
  EXPECT_FALSE(presence.contains(std::nullopt, 0, kSeconds));
  // Here a stored copy does have this size and date, but no Message-ID. A lookup that names a
  // Message-ID must not fall back to it.
  EXPECT_FALSE(presence.contains(std::string("<m@x>"), 50, kSeconds));
}

TEST(PresenceScan, EmptyFolderCostsOneExamine) {
  FakeSession session;
  auto scanned = scan_destination(session_ref(session), kFolder);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(scanned->first, 7u);
  EXPECT_EQ(scanned->second.uidvalidity, std::optional<std::uint32_t>(7));
  EXPECT_TRUE(scanned->second.by_message_id.empty());
  EXPECT_TRUE(scanned->second.by_size_and_date.empty());
  // The answer to EXAMINE is enough to know that the folder is empty, so neither a SEARCH nor a
  // FETCH may follow.
  EXPECT_EQ(session.seen(), std::vector<std::string>{"EXAMINE Restored"});
}

TEST(PresenceScan, LargeFolderIsReadInChunksOfAThousand) {
  FakeSession session;
  // Each message gets its own size and date, derived from its UID: number 2500 is 2600 bytes long.
  for (std::uint32_t uid = 1; uid <= 2500; ++uid) {
    session.hold(uid, "<m" + std::to_string(uid) + "@x>", 100 + uid, kDate + seconds(uid));
  }
  auto scanned = scan_destination(session_ref(session), kFolder);
  ASSERT_TRUE(scanned.has_value());
  // The number after FETCH counts the messages asked for; 2500 UIDs split into 1000, 1000 and the
  // remaining 500.
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"EXAMINE Restored", "SEARCH ALL", "FETCH 1000", "FETCH 1000",
                                                      "FETCH 500"}));
  EXPECT_EQ(scanned->second.highest_uid, 2500u);
  // Date 0 is wrong on purpose, so the match rests on size 2600. The last message also shows that
  // the short final chunk was stored.
  EXPECT_EQ(scanned->second.find(std::string("<m2500@x>"), 2600, 0), std::optional<std::optional<std::uint32_t>>(2500));
}

TEST(PresenceScan, HighestUidReachesAUidTheServerDidNotReturn) {
  FakeSession session;
  session.hold(3, "<a@x>", 10, kDate);
  Presence presence;
  const std::vector<std::uint32_t> uids = {3, 8};
  // UID 8 is asked for but not held. The highest UID follows what was asked, not what came back,
  // so a later renewal searches above 8 instead of asking for 8 again.
  auto highest = read_into(session, uids, presence);
  ASSERT_TRUE(highest.has_value());
  EXPECT_EQ(*highest, 8u);
  EXPECT_EQ(presence.highest_uid, 8u);
}

TEST(PresenceScan, MessagesWithoutSizeDateOrMessageIdAreKeptWithWhatTheyHave) {
  FakeSession session;
  session.hold(1, std::nullopt, 10, kDate);
  session.hold(2, "<b@x>", std::nullopt, std::nullopt);
  auto scanned = scan_destination(session_ref(session), kFolder);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(scanned->second.find(std::nullopt, 10, kSeconds), std::optional<std::optional<std::uint32_t>>(1));
  EXPECT_FALSE(scanned->second.contains(std::string("<b@x>"), 10, kSeconds));
  // The entry does exist, so the miss above comes from its absent size and date and not from a
  // dropped message.
  ASSERT_EQ(scanned->second.by_message_id.count("<b@x>"), 1u);
}

TEST(PresenceRefresh, SameUidValidityReadsOnlyAboveTheHighestUid) {
  FakeSession session;
  session.hold(1, "<a@x>", 10, kDate);
  auto scanned = scan_destination(session_ref(session), kFolder);
  ASSERT_TRUE(scanned.has_value());
  Presence presence = std::move(scanned->second);
  session.hold(2, "<b@x>", 20, kDate);
  // Forget the commands of the first scan, so that the list below holds those of the renewal
  // alone.
  session.commands.clear();

  ASSERT_TRUE(refresh_destination(session_ref(session), kFolder, presence).has_value());
  // The 1 in "SEARCH after 1" is the highest UID of the first scan; the 1 in "FETCH 1" is a count,
  // for the single new message.
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"EXAMINE Restored", "SEARCH after 1", "FETCH 1"}));
  // This message was not fetched again: the renewal adds to the entries it was given.
  EXPECT_TRUE(presence.contains(std::string("<a@x>"), 10, kSeconds));
  EXPECT_TRUE(presence.contains(std::string("<b@x>"), 20, kSeconds));
  EXPECT_EQ(presence.highest_uid, 2u);
}

TEST(PresenceRefresh, NewUidValidityScansFromScratch) {
  FakeSession session;
  session.hold(1, "<a@x>", 10, kDate);
  auto scanned = scan_destination(session_ref(session), kFolder);
  ASSERT_TRUE(scanned.has_value());
  Presence presence = std::move(scanned->second);
  session.held.clear();
  session.uidvalidity = 8;
  // UID 1 is reused for a different message. Searching only above the old highest UID, also 1,
  // would miss it.
  session.hold(1, "<c@x>", 30, kDate);
  session.commands.clear();

  ASSERT_TRUE(refresh_destination(session_ref(session), kFolder, presence).has_value());
  // The first EXAMINE reveals the changed UIDVALIDITY; the second opens the full scan that
  // replaces the old entries.
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"EXAMINE Restored", "EXAMINE Restored", "SEARCH ALL", "FETCH 1"}));
  EXPECT_EQ(presence.uidvalidity, std::optional<std::uint32_t>(8));
  EXPECT_FALSE(presence.contains(std::string("<a@x>"), 10, kSeconds));
  EXPECT_TRUE(presence.contains(std::string("<c@x>"), 30, kSeconds));
}

TEST(PresenceRefresh, ExamineErrorsComeBackUnchanged) {
  FakeSession session;
  session.examine_error = imap::SourceError::from(imap::ImapError::refused(imap::Refusal{false, "NONEXISTENT", {}, std::nullopt}));
  Presence presence;
  auto refreshed = refresh_destination(session_ref(session), kFolder, presence);
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error().kind(), imap::SourceError::Kind::Command);
  // This must be an ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(refreshed.error().refusal(), nullptr);
  EXPECT_EQ(refreshed.error().refusal()->code, std::optional<std::string>("NONEXISTENT"));
}

// --- Real server ------------------------------------------------------------

class DovecotPresence : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(host, "TOLM_TEST_IMAP_HOST");
    TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
    TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
    TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    config.host = host;
    config.port = static_cast<std::uint16_t>(std::stoi(port));
    config.username = user;
    config.password = SecretString(password);
    auto source = imap::ImapSource::connect_with(config, {}, nullptr);
    ASSERT_TRUE(source.has_value()) << source.error().message();
    session.emplace(std::move(*source));
    // The process ID and the counter keep folder names apart between tests and between processes
    // running at once. TearDown does not delete the folders.
    static int counter = 0;
    auto created = session->create_folder("presence-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    ASSERT_TRUE(created.has_value()) << created.error().message();
    folder = *created;
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped before connecting, and then there is no session to log
    // out.
    if (session) (void)session->logout();
  }

  imap::ImapConfig config;
  std::optional<imap::ImapSource> session;
  imap::RemoteFolder folder;
};

TEST_F(DovecotPresence, ScanFindsWhatTheFolderHoldsAndNothingElse) {
  auto empty = scan_destination(session_ref(*session), folder);
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->second.by_message_id.empty());

  const std::string with_id = "Message-ID: <one@example.org>\r\nSubject: one\r\n\r\nbody one\r\n";
  const std::string without_id = "Subject: two\r\n\r\nbody two\r\n";
  const std::vector<std::string> flags = {"\\Seen"};
  // The dates lie 60 seconds apart, so that the lookups below can tell a right date from a wrong
  // one.
  const std::vector<imap::AppendMessage> messages = {{with_id, flags, kDate}, {without_id, {}, kDate + 60s}};
  auto answers = session->append_many(folder, messages);
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) ASSERT_TRUE(answer.has_value()) << answer.error().message();

  auto scanned = scan_destination(session_ref(*session), folder);
  ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
  EXPECT_EQ(scanned->first, empty->first);
  const auto& presence = scanned->second;
  EXPECT_EQ(presence.highest_uid, 2u);
  EXPECT_EQ(presence.find(std::string("<one@example.org>"), with_id.size(), kSeconds), std::optional<std::optional<std::uint32_t>>(1));
  // Without a Message-ID both values must agree, so this also checks that the server reports the
  // exact byte count and the date given with the APPEND.
  EXPECT_EQ(presence.find(std::nullopt, without_id.size(), kSeconds + 60), std::optional<std::optional<std::uint32_t>>(2));
  EXPECT_FALSE(presence.contains(std::nullopt, without_id.size(), kSeconds));
  EXPECT_FALSE(presence.contains(std::string("<two@example.org>"), without_id.size(), kSeconds + 60));

  // A message added afterwards is picked up by the renewal alone.
  const std::string third = "Message-ID: <three@example.org>\r\n\r\nthree\r\n";
  ASSERT_TRUE(session->append(folder, {third, {}, kDate}).has_value());
  // Renew a copy that starts at highest UID 2; the new message then raises it to 3.
  Presence renewed = scanned->second;
  ASSERT_TRUE(refresh_destination(session_ref(*session), folder, renewed).has_value());
  EXPECT_EQ(renewed.highest_uid, 3u);
  EXPECT_TRUE(renewed.contains(std::string("<three@example.org>"), third.size(), kSeconds));
}

}  // namespace
}  // namespace tolm::restore
