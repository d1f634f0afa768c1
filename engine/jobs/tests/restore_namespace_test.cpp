// Restores into a server whose own folders live below a personal namespace
// prefix ("INBOX." with "." on Courier-IMAP): the naming rules as a table,
// then transcripts against a scripted server (the NAMESPACE exchange, the
// CREATE and APPEND names byte for byte) and what the report and the index
// book under which name. A server without a prefix keeps the names as given.
// Last, a CREATE refused because the folder is there already, as on a server
// that made it as the level above an earlier folder.
#include <gtest/gtest.h>

#include "jobs/restore/restorer.h"
#include "restore_fixture.h"
#include "scripted_imap_server.h"

namespace tolm::restore {
namespace {

using namespace std::chrono_literals;
using imap::test::client;
using imap::test::FakeImapServer;
using imap::test::server;
using imap::test::Step;
using test::Archived;
using test::at;

imap::RemoteFolder listed(const std::string& name, std::optional<std::string> delimiter = ".") {
  return {name, name, std::move(delimiter), imap::SpecialUse::None, true};
}

const imap::Namespace kCourier{"INBOX.", "."};

TEST(FolderNaming, TheRestoreFolderGoesBelowThePersonalPrefixUnlessItIsThereAlready) {
  struct Case {
    std::string to_folder;
    imap::Namespace personal;
    std::vector<imap::RemoteFolder> listed;
    FolderNaming expected;
  };
  const std::vector<imap::RemoteFolder> courier = {listed("INBOX"), listed("INBOX.Sent")};
  const std::vector<Case> cases = {
      {"Restored Tolm 2026-03-05", kCourier, courier, {"INBOX.Restored Tolm 2026-03-05", "."}},
      // Given with the prefix already, or listed under that very name: as it is.
      {"INBOX.Restored", kCourier, courier, {"INBOX.Restored", "."}},
      {"INBOX.Sent", kCourier, courier, {"INBOX.Sent", "."}},
      {"shared.team", kCourier, {listed("INBOX"), listed("shared.team")}, {"shared.team", "."}},
      // INBOX itself is no folder below INBOX, in any letter case.
      {"INBOX", kCourier, courier, {"INBOX", "."}},
      {"Inbox", kCourier, courier, {"Inbox", "."}},
      // The namespace's delimiter joins the levels; without one, INBOX's.
      {"R", {"Mail/", "/"}, {listed("INBOX", ".")}, {"Mail/R", "/"}},
      {"R", {"INBOX.", std::nullopt}, courier, {"INBOX.R", "."}},
      // No prefix: exactly the names of a server without NAMESPACE.
      {"R", {"", "/"}, {listed("INBOX", "/")}, {"R", "/"}},
      {"R", {"", "."}, {listed("INBOX", "/")}, {"R", "/"}},
      {"R", {}, {listed("INBOX", std::nullopt)}, {"R", std::nullopt}},
      {"R", {}, {}, {"R", std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_naming(c.to_folder, c.personal, c.listed), c.expected)
        << c.to_folder << " below \"" << c.personal.prefix << "\"";
  }
}

TEST(FolderNaming, APersonSeesTheNameWithoutThePrefixWithItsLevelsJoinedBySlashes) {
  const std::optional<std::string> dot = std::string(".");
  EXPECT_EQ(shown_name("INBOX.Restored Tolm 2026-03-05", kCourier, dot), "Restored Tolm 2026-03-05");
  EXPECT_EQ(shown_name("INBOX.Restored.Work", kCourier, dot), "Restored/Work");
  EXPECT_EQ(shown_name("INBOX.Restored.Projects.v1_2", kCourier, dot), "Restored/Projects/v1_2");
  EXPECT_EQ(shown_name("INBOX", kCourier, dot), "INBOX");
  EXPECT_EQ(shown_name("shared.team", kCourier, dot), "shared/team");
  EXPECT_EQ(shown_name("INBOX.Restored", imap::Namespace{}, dot), "INBOX/Restored");
  EXPECT_EQ(shown_name("Restored/a.b", imap::Namespace{}, std::string("/")), "Restored/a.b");
  EXPECT_EQ(shown_name("Restored - a/b", imap::Namespace{}, std::nullopt), "Restored - a/b");
}

// Greeting, LOGIN and CAPABILITY of a server like Courier-IMAP (no
// LITERAL+, so every APPEND waits for its continuation), then the LIST.
// Tags A1 to A3.
std::vector<Step> signed_in_and_listed(const std::string& caps, const std::string& list) {
  return {server("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
          client("A1 LOGIN \"user\" \"pw\"\r\n"),
          server("A1 OK LOGIN Ok.\r\n"),
          client("A2 CAPABILITY\r\n"),
          server("* CAPABILITY IMAP4rev1 UIDPLUS CHILDREN " + caps + "\r\nA2 OK CAPABILITY completed\r\n"),
          client("A3 LIST \"\" *\r\n"),
          server(list + "A3 OK LIST completed\r\n")};
}

const std::string kCourierList =
    "* LIST (\\Unmarked \\HasChildren) \".\" \"INBOX\"\r\n* LIST (\\HasNoChildren) \".\" \"INBOX.Sent\"\r\n";
const std::string kCourierNamespace =
    "* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))\r\n";

// The scan of an empty destination, leaving it (CLOSE after the read-only
// EXAMINE), and one synchronising APPEND of `raw` with \Seen.
std::vector<Step> delivered(int tag, const std::string& name, std::uint32_t uidvalidity, std::uint32_t uid,
                            const std::string& raw) {
  const std::string examine = "A" + std::to_string(tag);
  const std::string close = "A" + std::to_string(tag + 1);
  const std::string append = "A" + std::to_string(tag + 2);
  const std::string quoted = "\"" + name + "\"";
  return {client(examine + " EXAMINE " + quoted + "\r\n"),
          server("* FLAGS (\\Draft \\Answered \\Flagged \\Deleted \\Seen)\r\n* 0 EXISTS\r\n* 0 RECENT\r\n"
                 "* OK [UIDVALIDITY " + std::to_string(uidvalidity) + "] Ok\r\n" + examine + " OK [READ-ONLY] Ok\r\n"),
          client(close + " CLOSE\r\n"),
          server(close + " OK mailbox closed.\r\n"),
          client(append + " APPEND " + quoted + " (\\Seen) \"01-Mar-2024 12:00:00 +0000\" {" +
                 std::to_string(raw.size()) + "}\r\n"),
          server("+ OK\r\n"),
          client(raw + "\r\n"),
          server(append + " OK [APPENDUID " + std::to_string(uidvalidity) + " " + std::to_string(uid) +
                 "] APPEND Ok.\r\n")};
}

struct NamespaceTranscript : ::testing::Test {
  test::BackedUp data;
  std::int64_t account = data.add_account("source");
  RestoreOptions options;
  std::optional<FakeImapServer> peer;
  std::optional<imap::ImapSource> source;
  std::optional<ImapRestoreSession> session;

  void SetUp() override {
    options.sleeper = retry::Sleeper([](std::chrono::nanoseconds, std::stop_token) { return true; });
  }
  void TearDown() override {
    session.reset();
    source.reset();
  }

  // One archived message in a new source folder: the folder's id and the message's.
  std::pair<std::int64_t, std::int64_t> archived_in(const std::string& folder, int n) {
    const auto folder_id = data.add_folder(account, folder);
    const auto ids = data.archive(account, folder_id, 1, {Archived(test::sample_message(n), 1, {"\\Seen"}, at(1))});
    return {folder_id, ids.front()};
  }

  // The index's folder row of that remote name, if any.
  std::optional<index::Folder> folder_row(const std::string& name) const {
    const auto id = data.idx->folder_by_name(account, name).value();
    if (!id) return std::nullopt;
    return data.idx->folder(*id).value();
  }

  RestoreReport restore(std::vector<Step> script, const RestoreRequest& r) {
    peer.emplace(std::move(script));
    auto connected = imap::ImapSource::connect_with(imap::test::scripted_config(peer->port(), "user", "pw"), {5s, 10s},
                                                    nullptr);
    EXPECT_TRUE(connected) << connected.error().message();
    if (!connected) return {};
    source.emplace(std::move(*connected));
    session.emplace(*source);
    std::vector<RestoreSession*> sessions{&*session};
    auto report = restore_on(*data.idx, *data.store, sessions, r, options);
    EXPECT_TRUE(report) << report.error().message();
    EXPECT_EQ(peer->finish(), "");
    return report ? *report : RestoreReport{};
  }
};

TEST_F(NamespaceTranscript, NewRestoreFolderIsCreatedBelowThePersonalNamespace) {
  const auto [folder_id, id] = archived_in("Work", 1);
  const std::string full = "INBOX.Restored Tolm 2026-03-05";
  const auto script = signed_in_and_listed("NAMESPACE", kCourierList) +
                      std::vector<Step>{client("A4 NAMESPACE\r\n"),
                                        server(kCourierNamespace + "A4 OK NAMESPACE completed.\r\n"),
                                        client("A5 CREATE \"" + full + "\"\r\n"),
                                        server("A5 OK \"" + full + "\" created.\r\n")} +
                      delivered(6, full, 1772690000, 1, test::sample_message(1));
  const RestoreReport report =
      restore(script, test::restore_all(account, {folder_id}, "Restored Tolm 2026-03-05", Layout::SingleFolder));

  EXPECT_EQ(report.appended(), 1u);
  EXPECT_EQ(report.failed(), 0u);
  EXPECT_EQ(report.status(), index::RunStatus::Ok);
  // The person is told the name their mail program shows.
  EXPECT_EQ(report.to_folder, "Restored Tolm 2026-03-05");
  ASSERT_EQ(report.folders.size(), 1u);
  EXPECT_EQ(report.folders[0].destination, "Restored Tolm 2026-03-05");
  // The index knows the folder by its name on the server, which the next
  // backup lists: left out of backups, and the restored copy booked there.
  const auto row = folder_row(full);
  ASSERT_TRUE(row.has_value());
  EXPECT_FALSE(row->included);
  EXPECT_FALSE(folder_row("Restored Tolm 2026-03-05").has_value());
  const auto restored = data.idx->restored_uids(account, full, 1772690000).value();
  EXPECT_EQ(restored, (std::map<std::int64_t, std::optional<std::uint32_t>>{{id, 1u}}));
}

// Every level of the layout goes below the restore folder inside the
// namespace; a level that exists under its full name is used, not created.
TEST_F(NamespaceTranscript, KeepFoldersFindsWhatExistsAndCreatesTheRestBelowThePrefix) {
  const std::vector<std::int64_t> folders = {archived_in("INBOX", 1).first, archived_in("Work", 2).first};
  const std::string list = kCourierList + "* LIST (\\HasChildren) \".\" \"INBOX.Restored\"\r\n" +
                           "* LIST (\\HasNoChildren) \".\" \"INBOX.Restored.INBOX\"\r\n";
  const auto script =
      signed_in_and_listed("NAMESPACE", list) +
      std::vector<Step>{client("A4 NAMESPACE\r\n"), server(kCourierNamespace + "A4 OK NAMESPACE completed.\r\n")} +
      delivered(5, "INBOX.Restored.INBOX", 500, 1, test::sample_message(1)) +
      std::vector<Step>{client("A8 CREATE \"INBOX.Restored.Work\"\r\n"), server("A8 OK created.\r\n")} +
      delivered(9, "INBOX.Restored.Work", 501, 1, test::sample_message(2));
  const RestoreReport report = restore(script, test::restore_all(account, folders, "Restored", Layout::KeepFolders));

  EXPECT_EQ(report.appended(), 2u);
  EXPECT_EQ(report.to_folder, "Restored");
  ASSERT_EQ(report.folders.size(), 2u);
  EXPECT_EQ(report.folders[0].destination, "Restored/INBOX");
  EXPECT_EQ(report.folders[1].destination, "Restored/Work");
  ASSERT_EQ(report.destinations.size(), 2u);
  EXPECT_EQ(report.destinations[0].destination, "Restored/INBOX");
  for (const char* full : {"INBOX.Restored.INBOX", "INBOX.Restored.Work"}) {
    const auto row = folder_row(full);
    ASSERT_TRUE(row.has_value()) << full;
    EXPECT_FALSE(row->included) << full;
  }
}

// A server without NAMESPACE gets no NAMESPACE command; one whose personal
// namespace has no prefix, or that refuses the command, gets the name as
// given, at the top level, as before.
TEST_F(NamespaceTranscript, WithoutAPrefixTheRestoreFolderIsNamedAsGiven) {
  struct Case {
    const char* what;
    std::string caps;
    std::vector<Step> namespace_exchange;
  };
  const std::string list = "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n";
  const std::vector<Case> cases = {
      {"no NAMESPACE", "IDLE", {}},
      {"empty prefix",
       "NAMESPACE",
       {client("A4 NAMESPACE\r\n"), server("* NAMESPACE ((\"\" \"/\")) NIL NIL\r\nA4 OK Namespace completed.\r\n")}},
      {"refused", "NAMESPACE", {client("A4 NAMESPACE\r\n"), server("A4 NO not now\r\n")}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const auto folder_id = archived_in("Work" + std::to_string(n), n).first;
    const int tag = c.namespace_exchange.empty() ? 4 : 5;
    const std::string name = "Restored " + std::to_string(n);
    const auto script = signed_in_and_listed(c.caps, list) + c.namespace_exchange +
                        std::vector<Step>{client("A" + std::to_string(tag) + " CREATE \"" + name + "\"\r\n"),
                                          server("A" + std::to_string(tag) + " OK Create completed.\r\n")} +
                        delivered(tag + 1, name, 900, 1, test::sample_message(n));
    const RestoreReport report = restore(script, test::restore_all(account, {folder_id}, name, Layout::SingleFolder));
    EXPECT_EQ(report.appended(), 1u);
    EXPECT_EQ(report.to_folder, name);
    ASSERT_EQ(report.folders.size(), 1u);
    EXPECT_EQ(report.folders[0].destination, name);
    EXPECT_TRUE(folder_row(name).has_value());
  }
}

// Keep folders into "R1": the plan of "Proj/2023" comes first (its message
// was backed up first), and the server answers the later CREATE of "R1/Proj"
// that the folder exists. A new LIST decides: a selectable "R1/Proj" takes
// its message; one that cannot hold messages, or is not listed, or a CREATE
// refused for another reason, leaves that folder's message failed as
// folder_unusable, and the restore partial.
TEST_F(NamespaceTranscript, ACreateRefusedAsExistingGoesOnWhenTheFolderIsThereAndSelectable) {
  struct Case {
    const char* what;
    std::string refusal;  // the text after the tag
    std::optional<std::string> relisted;  // R1/Proj's LIST line, when the server is asked again
    std::optional<std::string> unusable;  // the answer the failure shows, when R1/Proj is given up
  };
  const std::vector<Case> cases = {
      {"the server's words", "NO Mailbox already exists", "* LIST (\\HasChildren) \"/\" \"R1/Proj\"\r\n", std::nullopt},
      {"the response code", "NO [ALREADYEXISTS] Mailbox exists", "* LIST (\\HasChildren) \"/\" R1/Proj\r\n", std::nullopt},
      {"listed \\Noselect", "NO Mailbox already exists", "* LIST (\\Noselect \\HasChildren) \"/\" \"R1/Proj\"\r\n",
       "NO (no code: duplicate): Mailbox already exists"},
      {"not listed", "NO [ALREADYEXISTS] Mailbox exists", "", "NO [ALREADYEXISTS]: Mailbox exists"},
      {"refused otherwise", "NO [CANNOT] Invalid mailbox name", std::nullopt, "NO [CANNOT]: Invalid mailbox name"},
  };
  const std::string list = "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    n += 2;
    // Each case restores folders of its own: "P<n>/2023", then "P<n>".
    const std::string parent = "P" + std::to_string(n);
    const std::string child = parent + "/2023";
    const auto child_id = archived_in(child, n - 1).first;
    const auto parent_id = archived_in(parent, n).first;
    std::vector<Step> script =
        signed_in_and_listed("IDLE", list) +
        std::vector<Step>{client("A4 CREATE \"R1/" + child + "\"\r\n"), server("A4 OK Completed\r\n")} +
        delivered(5, "R1/" + child, 700 + n, 1, test::sample_message(n - 1)) +
        std::vector<Step>{client("A8 CREATE \"R1/" + parent + "\"\r\n"), server("A8 " + c.refusal + "\r\n")};
    if (c.relisted) {
      std::string relisted = list + "* LIST (\\HasChildren) \"/\" \"R1\"\r\n";
      std::string line = *c.relisted;
      for (std::size_t at = line.find("R1/Proj"); at != std::string::npos; at = line.find("R1/Proj", at + 1)) {
        line.replace(at, 7, "R1/" + parent);
      }
      relisted += line + "* LIST (\\HasNoChildren) \"/\" \"R1/" + child + "\"\r\n";
      script = script + std::vector<Step>{client("A9 LIST \"\" *\r\n"), server(relisted + "A9 OK Completed\r\n")};
      if (!c.unusable) script = script + delivered(10, "R1/" + parent, 800 + n, 1, test::sample_message(n));
    }
    const RestoreReport report =
        restore(script, test::restore_all(account, {child_id, parent_id}, "R1", Layout::KeepFolders));

    ASSERT_EQ(report.folders.size(), 2u);
    EXPECT_EQ(report.folders[0].destination, "R1/" + child);
    EXPECT_EQ(report.folders[0].appended, 1u);
    EXPECT_EQ(report.folders[1].destination, "R1/" + parent);
    if (!c.unusable) {
      EXPECT_EQ(report.appended(), 2u);
      EXPECT_EQ(report.folders[1].appended, 1u);
      EXPECT_TRUE(report.failures.empty());
      EXPECT_EQ(report.status(), index::RunStatus::Ok);
      // The folder the server made is booked like one the restore made.
      const auto row = folder_row("R1/" + parent);
      ASSERT_TRUE(row.has_value());
      EXPECT_FALSE(row->included);
      EXPECT_EQ(data.idx->restored_uids(account, "R1/" + parent, 800 + n).value().size(), 1u);
    } else {
      EXPECT_EQ(report.appended(), 1u);
      EXPECT_EQ(report.folders[1].failed, 1u);
      ASSERT_EQ(report.failures.size(), 1u);
      EXPECT_EQ(report.failures[0].reason, FailureReason::FolderUnusable);
      EXPECT_EQ(report.failures[0].answer, c.unusable);
      EXPECT_EQ(report.status(), index::RunStatus::Partial);
    }
  }
}

}  // namespace
}  // namespace tolm::restore
