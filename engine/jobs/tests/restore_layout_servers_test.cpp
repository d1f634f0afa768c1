// Keep-folders restores between the real servers of tests/peers, which name
// the levels of a folder differently: Dovecot with "/" at the top level,
// Courier-IMAP with "." below its personal namespace "INBOX.", Cyrus with "/"
// below "INBOX/" (and it makes the missing levels above a folder it creates,
// which a later CREATE of such a level then finds there). An account is
// backed up from one server (so the index holds what that server said of
// its folders), or imported from mbox files, and restored into a new user of
// the other server, or of the same one: every folder comes back at its place
// in the tree, nested and non-ASCII levels included, and the report names the
// folders as a mail program shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "imap_peer_config.h"
#include "imap_peers.h"
#include "jobs/importer/importer.h"
#include "jobs/restore/restorer.h"
#include "jobs/sync/sync_engine.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

using tolm::test::ImapPeer;
using tolm::test::ImapServer;
using Levels = std::vector<std::string>;

// The folders of the source account, as levels: a person's path.
const std::vector<Levels> kTree = {
    {"INBOX"}, {"Projects", "2023"}, {"Projects", "2023", "Q4"}, {"Reisen", "日本"}};

std::string join(const Levels& levels, const std::string& delimiter) {
  std::string out;
  for (const auto& level : levels) out += (out.empty() ? "" : delimiter) + level;
  return out;
}

// A folder's full name on a server of the peers.
std::string name_on(const ImapPeer& peer, const Levels& levels) {
  if (levels == Levels{"INBOX"}) return "INBOX";
  return peer.folder(join(levels, peer.delimiter));
}

// The folder's path goes in the body alone: Cyrus replaces the 8-bit bytes
// of a header (a raw "日本" in the subject) with "X" as it stores a message.
std::string message_for(const Levels& levels, int n) {
  return "From: a" + std::to_string(n) + "@example.org\r\nTo: b@example.org\r\nSubject: layout " +
         std::to_string(n) + "\r\nMessage-ID: <layout." + std::to_string(n) + "@example.org>\r\n\r\nIn " +
         join(levels, "/") + ".\r\n";
}

struct Pair {
  ImapServer from;
  ImapServer into;
};

std::string pair_name(const Pair& pair) {
  return std::string(tolm::test::imap_server_name(pair.from)) + "To" + tolm::test::imap_server_name(pair.into);
}

void PrintTo(const Pair& pair, std::ostream* out) { *out << pair_name(pair); }

const Pair& servers_of(const Pair& pair) { return pair; }

template <class Param>
class Between : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const Pair& servers = servers_of(this->GetParam());
    TOLM_REQUIRE_IMAP_PEER(from, servers.from);
    TOLM_REQUIRE_IMAP_PEER(into, servers.into);
    from_ = from;
    into_ = into;
    // Each peer signs with a CA of its own: trust both.
    const auto bundle = data.root / "peers-ca.crt";
    std::ofstream out(bundle, std::ios::binary);
    for (const std::string& ca : {from_.ca, into_.ca}) out << std::ifstream(ca, std::ios::binary).rdbuf() << "\n";
    out.close();
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    options.sleeper = retry::Sleeper([](std::chrono::nanoseconds, std::stop_token) { return true; });
  }

  // A new user of the server, for this test alone.
  std::pair<std::string, std::string> new_user(const ImapPeer& peer, const std::string& prefix) {
    const std::string user = tolm::test::unique_name(prefix);
    const std::string password = "pw-" + user;
    EXPECT_TRUE(tolm::test::add_imap_user(peer, user, password));
    return {user, password};
  }

  imap::ImapSource connect(const ImapPeer& peer, const std::pair<std::string, std::string>& user) {
    auto source = imap::ImapSource::connect_with(tolm::test::peer_config(peer, user.first, user.second), {}, nullptr);
    EXPECT_TRUE(source) << (source ? "" : source.error().message());
    if (!source) std::abort();
    return std::move(*source);
  }

  // Files messages n_from..n_to (message_for) in the folder of `levels` of
  // the source user, which is made unless the server lists it already.
  void file(imap::ImapSource& source, const Levels& levels, int n_from, int n_to) {
    const std::string name = name_on(from_, levels);
    std::optional<imap::RemoteFolder> folder;
    const auto listed = source.list_folders().value();
    for (const auto& there : listed) {
      if (there.name == name && there.selectable) folder = there;
    }
    if (!folder) folder = source.create_folder(name).value();
    const std::vector<std::string> seen = {"\\Seen"};
    std::vector<std::string> raws;
    for (int n = n_from; n <= n_to; ++n) raws.push_back(message_for(levels, n));
    std::vector<imap::AppendMessage> messages;
    for (const auto& raw : raws) messages.push_back({raw, seen, test::at(1)});
    for (const auto& answer : source.append_many(*folder, messages)) EXPECT_TRUE(answer.has_value()) << name;
  }

  // A backup of the source user into the index.
  void back_up(std::int64_t account, imap::ImapSource& source) {
    sync::SyncEngine engine(*data.idx, *data.store);
    const auto outcome = engine.run_account(account, source);
    EXPECT_TRUE(outcome.has_value());
    if (outcome) {
      EXPECT_EQ(outcome->status, index::RunStatus::Ok);
    }
  }

  // The source user gets one message in each folder of kTree, and a backup
  // of it lands in the index.
  std::int64_t backed_up_tree() {
    const auto user = new_user(from_, "lsrc");
    imap::ImapSource source = connect(from_, user);
    int n = 0;
    for (const Levels& levels : kTree) {
      ++n;
      file(source, levels, n, n);
    }
    const std::int64_t account = data.add_account(user.first);
    back_up(account, source);
    (void)source.logout();
    return account;
  }

  // Restores every folder of the account into a new user of `into_` with
  // "keep folders", below `to_folder`; the target's folders by name, with the
  // bytes of their messages.
  std::map<std::string, std::multiset<std::string>> restored(std::int64_t account, RestoreReport& report,
                                                             const std::string& to_folder = "Restored") {
    const auto user = new_user(into_, "ldst");
    imap::ImapSource target = connect(into_, user);
    ImapRestoreSession session(target);
    std::vector<RestoreSession*> sessions{&session};
    const auto folders = data.idx->folders_with_messages(account).value();
    auto done = restore_on(*data.idx, *data.store, sessions,
                           test::restore_all(account, folders, to_folder, Layout::KeepFolders), options);
    EXPECT_TRUE(done) << (done ? "" : done.error().message());
    if (done) report = *done;

    std::map<std::string, std::multiset<std::string>> held;
    const auto listed = target.list_folders().value();
    for (const auto& folder : listed) {
      if (!folder.selectable) continue;
      target.examine(folder).value();
      const auto uids = target.all_uids().value();
      auto& bytes = held[folder.name];
      if (uids.empty()) continue;
      const auto fetched = target.fetch(uids).value();
      for (const auto& m : fetched) bytes.insert(m.raw);
    }
    (void)target.logout();
    return held;
  }

  ImapPeer from_, into_;
  test::BackedUp data;
  RestoreOptions options;
};

class RestoreLayout : public Between<Pair> {};

// Every folder of the tree is below the restore folder at its own place, on
// the target's terms: its delimiter between the levels, and its personal
// namespace around all of it, with the source's own namespace prefix gone.
TEST_P(RestoreLayout, KeepFoldersRebuildsTheTreeWithTheTargetsDelimiterAndNamespace) {
  const std::int64_t account = backed_up_tree();
  RestoreReport report;
  const auto held = restored(account, report);

  EXPECT_EQ(report.status(), index::RunStatus::Ok);
  EXPECT_EQ(report.appended(), kTree.size());
  EXPECT_EQ(report.failed(), 0u);
  EXPECT_EQ(report.to_folder, "Restored");
  std::set<std::string> shown;
  for (const auto& entry : report.destinations) shown.insert(entry.destination);
  int n = 0;
  std::set<std::string> expected_shown;
  for (const Levels& levels : kTree) {
    Levels below = {"Restored"};
    below.insert(below.end(), levels.begin(), levels.end());
    const std::string name = into_.folder(join(below, into_.delimiter));
    const auto found = held.find(name);
    ASSERT_NE(found, held.end()) << name << " is not on the target";
    EXPECT_EQ(found->second, std::multiset<std::string>{message_for(levels, ++n)}) << name;
    expected_shown.insert(join(below, "/"));
  }
  EXPECT_EQ(shown, expected_shown);
  // Nothing went anywhere else: no folder named with the source's delimiter
  // or its namespace prefix below the restore folder.
  for (const auto& [name, bytes] : held) {
    if (bytes.empty()) continue;
    EXPECT_TRUE(name.starts_with(into_.folder("Restored" + into_.delimiter))) << name << " holds restored mail";
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RestoreLayout,
                         ::testing::Values(Pair{ImapServer::Dovecot, ImapServer::Courier},
                                           Pair{ImapServer::Courier, ImapServer::Dovecot},
                                           Pair{ImapServer::Courier, ImapServer::Courier},
                                           Pair{ImapServer::Dovecot, ImapServer::Cyrus},
                                           Pair{ImapServer::Cyrus, ImapServer::Courier},
                                           Pair{ImapServer::Cyrus, ImapServer::Cyrus}),
                         [](const auto& info) { return pair_name(info.param); });

// A level holding the target's own delimiter stays one level, the delimiter
// in it turned into "_": an imported "Releases/v1.2" on Courier ("."), and a
// "."-server's "Notes.a/b" on Dovecot ("/").
class LevelWithTheTargetsDelimiter : public RestoreLayout {};

TEST_P(LevelWithTheTargetsDelimiter, StaysOneLevelWithAnUnderscore) {
  std::int64_t account = 0;
  std::string raw = message_for({"odd"}, 1);
  Levels expected_levels;
  if (GetParam().into == ImapServer::Courier) {
    // Imported: the mbox file's folder path names its levels with "/".
    account = importer::create_offline_account(*data.idx, "Old mail", now()).value();
    const auto mbox = data.root / "releases.mbox";
    std::ofstream(mbox, std::ios::binary) << "From a1@example.org Fri Mar  1 12:00:00 2024\n" << raw << "\n";
    const auto imported = importer::Importer(*data.idx, *data.store)
                              .run(account, {{mbox, "Releases/v1.2", std::filesystem::file_size(mbox)}});
    ASSERT_TRUE(imported.has_value());
    ASSERT_EQ(imported->imported, 1u);
    expected_levels = {"Restored", "Releases", "v1_2"};
  } else {
    // Backed up from a server that separates levels with "." below "INBOX."
    // and allows "/" inside a level, as its backup recorded it.
    account = data.add_account("dotted");
    data.idx->set_account_personal_prefix(account, "INBOX.").value();
    const auto folder = data.idx->upsert_folder(account, "INBOX.Notes.a/b", std::nullopt, true, ".").value();
    data.archive(account, folder, 7, {test::Archived(raw, 1, {"\\Seen"}, test::at(1))});
    expected_levels = {"Restored", "Notes", "a_b"};
  }
  RestoreReport report;
  const auto held = restored(account, report);

  const std::string name = into_.folder(join(expected_levels, into_.delimiter));
  ASSERT_TRUE(held.contains(name)) << name << " is not on the target";
  EXPECT_EQ(held.at(name).size(), 1u);
  EXPECT_EQ(report.status(), index::RunStatus::Ok);
  ASSERT_EQ(report.destinations.size(), 1u);
  EXPECT_EQ(report.destinations[0].destination, join(expected_levels, "/"));
  EXPECT_EQ(report.destinations[0].added, 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, LevelWithTheTargetsDelimiter,
                         ::testing::Values(Pair{ImapServer::Courier, ImapServer::Courier},
                                           Pair{ImapServer::Dovecot, ImapServer::Dovecot},
                                           Pair{ImapServer::Cyrus, ImapServer::Cyrus}),
                         [](const auto& info) { return std::string(tolm::test::imap_server_name(info.param.into)); });

// A parent folder that holds mail of its own, "Proj" above "Proj/2023", on a
// target that makes the missing levels above a folder it creates: its CREATE
// is answered "already exists" when the plan of the folder below came first
// (the parent's mail was filed, and backed up, later). The parent is there
// and selectable, so its mail goes in like any other, in either order.
struct Filing {
  Pair servers;
  bool parent_filed_later = true;
};

std::string filing_name(const Filing& filing) {
  return pair_name(filing.servers) + (filing.parent_filed_later ? "ParentFiledLater" : "ParentFiledFirst");
}

void PrintTo(const Filing& filing, std::ostream* out) { *out << filing_name(filing); }

const Pair& servers_of(const Filing& filing) { return filing.servers; }

class ParentFolderWithMail : public Between<Filing> {};

TEST_P(ParentFolderWithMail, ComesBackWhateverTheOrderOfThePlans) {
  const Levels parent = {"Proj"};
  const Levels child = {"Proj", "2023"};
  const auto user = new_user(from_, "psrc");
  imap::ImapSource source = connect(from_, user);
  const std::int64_t account = data.add_account(user.first);
  // Two backups, the first folder filed in the first, the second in the
  // second: the restore plans follow the order in which the messages came.
  const bool parent_later = GetParam().parent_filed_later;
  file(source, parent_later ? child : parent, 1, parent_later ? 3 : 2);
  back_up(account, source);
  file(source, parent_later ? parent : child, parent_later ? 4 : 3, 5);
  back_up(account, source);
  (void)source.logout();

  RestoreReport report;
  const auto held = restored(account, report, "R1");

  const auto expect_held = [&](const Levels& levels, int n_from, int n_to) {
    Levels below = {"R1"};
    below.insert(below.end(), levels.begin(), levels.end());
    const std::string name = into_.folder(join(below, into_.delimiter));
    std::multiset<std::string> expected;
    for (int n = n_from; n <= n_to; ++n) expected.insert(message_for(levels, n));
    const auto found = held.find(name);
    ASSERT_NE(found, held.end()) << name << " is not on the target";
    EXPECT_EQ(found->second, expected) << name;
  };
  if (parent_later) {
    expect_held(child, 1, 3);
    expect_held(parent, 4, 5);
  } else {
    expect_held(parent, 1, 2);
    expect_held(child, 3, 5);
  }
  EXPECT_EQ(report.status(), index::RunStatus::Ok);
  EXPECT_EQ(report.appended(), 5u);
  EXPECT_EQ(report.failed(), 0u);
  EXPECT_TRUE(report.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ParentFolderWithMail,
                         ::testing::Values(Filing{{ImapServer::Cyrus, ImapServer::Cyrus}, true},
                                           Filing{{ImapServer::Cyrus, ImapServer::Cyrus}, false},
                                           Filing{{ImapServer::Courier, ImapServer::Cyrus}, true}),
                         [](const auto& info) { return filing_name(info.param); });

}  // namespace
}  // namespace tolm::restore
