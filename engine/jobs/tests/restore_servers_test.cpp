// Restores against each real IMAP server of tests/peers (Dovecot, Courier),
// into folders named as a person names them (Courier keeps them below its
// "INBOX." namespace): an account backed up from the first user is restored
// into the second one and read back byte for byte, with its flags (never \Deleted) and dates; a
// rerun appends nothing; a connection cut in the middle of a batch appends
// nothing twice; what the server announces gives the number of sessions; a
// server without LITERAL+ takes the batches over several sessions, also at a
// distance (through the delay relay), each message exactly once; bare LF line ends go out as CRLF; a folder the server cannot
// write to gives failures with the server's words and a partial status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "client_cut_proxy.h"
#include "delay_relay.h"
#include "imap_peer_config.h"
#include "imap_peers.h"
#include "jobs/restore/batch_append.h"
#include "jobs/restore/restorer.h"
#include "jobs/restore/session_count.h"
#include "peer_env.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

using test::Archived;
using test::at;
using tolm::test::unique_name;

// A message of about `bytes` bytes with a body that makes it unique.
std::string message_of(const std::string& tag, int n, std::size_t bytes, bool with_id = true) {
  std::string raw = "From: a" + std::to_string(n) + "@example.org\r\nTo: b@example.org\r\nSubject: " + tag + " " +
                    std::to_string(n) + "\r\n";
  if (with_id) raw += "Message-ID: <" + tag + "." + std::to_string(n) + "@example.org>\r\n";
  raw += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  while (raw.size() < bytes) raw += "body of " + tag + " " + std::to_string(n) + " \xC3\xA9t\xC3\xA9 >From here\r\n";
  return raw;
}

std::set<std::string> flag_set(const std::vector<std::string>& flags) {
  std::set<std::string> out;
  for (const auto& flag : flags) {
    if (flag != "\\Recent") out.insert(flag);
  }
  return out;
}

struct Held {
  std::string raw;
  std::set<std::string> flags;
  std::chrono::sys_seconds date;
};

class RestoreOnServer : public ::testing::TestWithParam<tolm::test::ImapServer> {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_IMAP_PEER(peer, GetParam());
    peer_ = peer;
    account = data.add_account("source");
    options.sleeper = retry::Sleeper([](std::chrono::nanoseconds, std::stop_token) { return true; });
  }

  imap::ImapSource connect(const std::string& user, const std::string& password, std::uint16_t port) {
    auto source = imap::ImapSource::connect_with(tolm::test::peer_config(peer_, user, password, port), {}, nullptr);
    EXPECT_TRUE(source) << (source ? "" : source.error().message());
    return std::move(*source);
  }

  // What a folder of the session holds, by message bytes.
  std::multimap<std::string, Held> read_back(imap::ImapSource& session, const std::string& name) {
    auto folders = session.list_folders().value();
    auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.name == name; });
    EXPECT_NE(folder, folders.end()) << name;
    std::multimap<std::string, Held> out;
    if (folder == folders.end()) return out;
    session.examine(*folder).value();
    const auto uids = session.all_uids().value();
    if (uids.empty()) return out;
    const auto fetched = session.fetch(uids).value();
    for (const auto& m : fetched) {
      out.emplace(m.raw, Held{m.raw, flag_set(m.flags), m.internal_date});
    }
    return out;
  }

  test::BackedUp data;
  RestoreOptions options;
  std::int64_t account = 0;
  // Every message of the folders, into `to_folder` on the second user.
  RestoreRequest request_into(std::vector<std::int64_t> folder_ids, std::string to_folder,
                              Layout layout = Layout::SingleFolder) const {
    return test::restore_all(account, std::move(folder_ids), std::move(to_folder), layout);
  }

  tolm::test::ImapPeer peer_;
};

TEST_P(RestoreOnServer, BackedUpAccountRestoresByteIdenticalIntoASecondAccount) {
  const std::string tag = unique_name("rs");
  const std::vector<std::string> leaves = {tag + "a", tag + "b"};
  const std::vector<std::string> names = {peer_.folder(leaves[0]), peer_.folder(leaves[1])};
  const std::vector<std::vector<std::string>> flag_choices = {
      {"\\Seen"}, {"\\Seen", "\\Deleted"}, {"\\Flagged", "$Work"}, {}, {"\\Answered", "\\Draft", "Later"}};

  // The first account gets two folders of messages; the backup is what a
  // fetch of them returned, archived and indexed.
  imap::ImapSource source = connect(peer_.user, peer_.password, peer_.port);
  // Per folder, by bytes: the content stored twice is one archived message
  // with the date of its first copy and the flags of its last (highest UID).
  std::map<std::string, std::map<std::string, Held>> expected;
  std::vector<std::int64_t> folder_ids;
  int n = 0;
  for (const auto& name : names) {
    auto folder = source.create_folder(name).value();
    std::vector<std::string> raws;
    std::vector<imap::AppendMessage> appends;
    for (int i = 0; i < 12; ++i, ++n) raws.push_back(message_of(tag, n, 300 + 97 * static_cast<std::size_t>(n), n % 7 != 3));
    raws.push_back(raws[2]);  // the same content twice in one folder
    for (std::size_t i = 0; i < raws.size(); ++i) {
      appends.push_back({raws[i], flag_choices[i % flag_choices.size()], at(1 + static_cast<int>(i), 8)});
    }
    for (const auto& answer : source.append_many(folder, appends)) ASSERT_TRUE(answer.has_value());
    const auto status = source.examine(folder).value();
    std::vector<Archived> archived;
    const auto fetched = source.fetch(source.all_uids().value()).value();
    for (const auto& m : fetched) {
      archived.emplace_back(m.raw, m.uid, m.flags, m.internal_date);
      std::set<std::string> restorable;
      for (const auto& f : restorable_flags(m.flags)) restorable.insert(f);
      auto [it, fresh] = expected[name].try_emplace(m.raw, Held{m.raw, restorable, m.internal_date});
      if (!fresh) it->second.flags = restorable;
    }
    const auto folder_id = data.add_folder(account, name);
    data.archive(account, folder_id, status.uidvalidity, archived);
    folder_ids.push_back(folder_id);
  }

  imap::ImapSource target = connect(peer_.user2, peer_.password2, peer_.port);
  ImapRestoreSession session(target);
  // A new restore folder, named as a person names it: Courier keeps it
  // below INBOX, and the report still names it as asked.
  const RestoreRequest request = request_into(folder_ids, "Restored " + tag, Layout::KeepFolders);
  const std::string restored = peer_.folder(request.to_folder);
  std::vector<RestoreSession*> sessions{&session};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  // The repeated content is one archived message, so each folder restores 12.
  EXPECT_EQ(report->appended(), 24u);
  EXPECT_EQ(report->failed(), 0u);
  EXPECT_EQ(report->status(), index::RunStatus::Ok);
  EXPECT_EQ(report->to_folder, request.to_folder);
  ASSERT_EQ(report->folders.size(), names.size());
  // Each folder goes below the restore folder without the source's own
  // namespace prefix, and the report names it as a mail program shows it.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(report->folders[i].destination, request.to_folder + "/" + leaves[i]);
  }

  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const auto held = read_back(target, restored + peer_.delimiter + leaves[i]);
    const auto& want = expected[name];
    ASSERT_EQ(held.size(), want.size()) << name;
    for (const auto& [raw, h] : held) {
      ASSERT_EQ(want.count(raw), 1u) << "a restored message differs from every archived one in " << name;
      const Held& archived = want.at(raw);
      EXPECT_EQ(h.flags, archived.flags) << "flags of a message in " << name;
      EXPECT_FALSE(h.flags.contains("\\Deleted"));
      EXPECT_EQ(h.date, archived.date);
    }
  }

  // A rerun finds everything and appends nothing.
  const auto rerun = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(rerun) << rerun.error().message();
  EXPECT_EQ(rerun->appended(), 0u);
  EXPECT_EQ(rerun->already_present(), 24u);
  EXPECT_EQ(read_back(target, restored + peer_.delimiter + leaves[0]).size(), 12u);
}

// Archives `count` messages of `bytes` each into a new folder of the fixture.
std::pair<std::int64_t, std::set<std::string>> archive_folder(test::BackedUp& data, std::int64_t account,
                                                             const std::string& tag, int count, std::size_t bytes) {
  const auto folder_id = data.add_folder(account, tag);
  std::vector<Archived> archived;
  std::set<std::string> raws;
  for (int i = 0; i < count; ++i) {
    auto raw = message_of(tag, i, bytes, i % 5 != 4);
    raws.insert(raw);
    // Distinct dates: copies without a Message-ID are recognised by size and date.
    archived.emplace_back(raw, static_cast<std::uint32_t>(i + 1), std::vector<std::string>{"\\Seen"},
                          at(1) + std::chrono::minutes(i));
  }
  data.archive(account, folder_id, 1, archived);
  return {folder_id, raws};
}

TEST_P(RestoreOnServer, ConnectionCutInTheMiddleOfABatchAppendsNothingTwice) {
  const std::string tag = unique_name("cut");
  const auto [folder_id, raws] = archive_folder(data, account, tag, 60, 16 * 1024);
  tolm::test::ClientCutProxy proxy(peer_.port);
  imap::ImapSource target = connect(peer_.user2, peer_.password2, proxy.port());
  // On Dovecot the cut falls in a pipelined batch; Courier takes one
  // synchronising APPEND at a time.
  EXPECT_EQ(target.caps().literal_plus, GetParam() == tolm::test::ImapServer::Dovecot);
  // The first connection dies after about a third of the messages went out,
  // in the middle of a pipelined batch.
  proxy.cut_after(20 * 16 * 1024 + 5000, 0);
  imap::ImapSource target_again = connect(peer_.user2, peer_.password2, proxy.port());  // the cut applies to this one
  ImapRestoreSession primary(target_again);

  // The real pause before reconnecting (2.5 to 5 s): it also gives the
  // server time to finish storing what it had read before the cut, which
  // the scan after the reconnection must see.
  options.sleeper = retry::Sleeper();

  const RestoreRequest request = request_into({folder_id}, "Cut " + tag);
  std::vector<RestoreSession*> sessions{&primary};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(proxy.cuts(), 1);
  EXPECT_EQ(report->reconnects, 1u);
  EXPECT_FALSE(report->aborted);
  EXPECT_EQ(report->appended() + report->already_present(), 60u);
  EXPECT_EQ(report->failed(), 0u);

  const auto held = read_back(target, peer_.folder(request.to_folder));
  std::set<std::string> distinct;
  for (const auto& [raw, h] : held) distinct.insert(raw);
  EXPECT_EQ(held.size(), 60u) << "a message was appended twice or lost";
  EXPECT_EQ(distinct, raws);
}

// Dovecot announces LITERAL+: one session keeps the line full. Courier
// announces neither LITERAL+ nor MULTIAPPEND: each APPEND waits a round trip
// for its continuation, so it gets four sessions, timed against one.
TEST_P(RestoreOnServer, WhatTheServerAnnouncesGivesTheSessions) {
  imap::ImapSource target = connect(peer_.user2, peer_.password2, peer_.port);
  const bool dovecot = GetParam() == tolm::test::ImapServer::Dovecot;
  EXPECT_EQ(target.caps().literal_plus, dovecot);
  EXPECT_EQ(target.caps().multiappend, dovecot);
  EXPECT_EQ(session_count(target.caps(), std::nullopt), dovecot ? 1u : 4u);
}

// A server at a distance (the delay relay, a few milliseconds each way) that
// announces neither LITERAL+ nor MULTIAPPEND (Courier, and the Dovecot peer
// that hides both): the sessions the count gives, timed against one or kept
// whole, put every message into the folder exactly once.
TEST_P(RestoreOnServer, DistantServerWithoutLiteralPlusGetsEveryMessageOnce) {
  const std::uint16_t plain_port = peer_.plain_caps_port.value_or(peer_.port);
  tolm::test::DelayRelay relay(plain_port, 5);
  for (const bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "timed against one session" : "all sessions to the end");
    const std::string tag = unique_name(timed ? "far" : "farall");
    const auto [folder_id, raws] = archive_folder(data, account, tag, 40, 3000);
    std::vector<imap::ImapSource> targets;
    targets.push_back(connect(peer_.user2, peer_.password2, relay.port()));
    ASSERT_FALSE(targets[0].caps().literal_plus);
    ASSERT_FALSE(targets[0].caps().multiappend);
    const std::size_t count = session_count(targets[0].caps(), std::nullopt);
    ASSERT_EQ(count, 4u);
    while (targets.size() < count) targets.push_back(connect(peer_.user2, peer_.password2, relay.port()));
    std::vector<ImapRestoreSession> wrapped;
    for (auto& t : targets) wrapped.emplace_back(t);
    std::vector<RestoreSession*> sessions;
    for (auto& w : wrapped) sessions.push_back(&w);

    options.batch_messages = 8;
    options.time_sessions = timed;
    const RestoreRequest request = request_into({folder_id}, "Far " + tag);
    const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->appended(), 40u);
    EXPECT_EQ(report->failed(), 0u);
    imap::ImapSource reader = connect(peer_.user2, peer_.password2, plain_port);
    const auto held = read_back(reader, peer_.folder(request.to_folder));
    std::set<std::string> distinct;
    for (const auto& [raw, h] : held) distinct.insert(raw);
    EXPECT_EQ(held.size(), 40u) << "a message was appended twice or lost";
    EXPECT_EQ(distinct, raws);
  }
}

TEST_P(RestoreOnServer, ServerWithoutLiteralPlusTakesBatchesOverSeveralSessions) {
  const std::string tag = unique_name("multi");
  const auto [folder_id, raws] = archive_folder(data, account, tag, 25, 4096);
  std::vector<imap::ImapSource> targets;
  const std::uint16_t plain_port = peer_.plain_caps_port.value_or(peer_.port);
  for (int i = 0; i < 3; ++i) targets.push_back(connect(peer_.user2, peer_.password2, plain_port));
  ASSERT_FALSE(targets[0].caps().literal_plus);
  std::vector<ImapRestoreSession> wrapped;
  for (auto& t : targets) wrapped.emplace_back(t);
  std::vector<RestoreSession*> sessions;
  for (auto& w : wrapped) sessions.push_back(&w);

  // Batches of five: the first over the primary alone, the next over all
  // three, the rest over as many as paid.
  options.batch_messages = 5;
  const RestoreRequest request = request_into({folder_id}, "Multi " + tag);
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->appended(), 25u);
  const auto held = read_back(targets[0], peer_.folder(request.to_folder));
  std::set<std::string> distinct;
  for (const auto& [raw, h] : held) distinct.insert(raw);
  EXPECT_EQ(held.size(), 25u);
  EXPECT_EQ(distinct, raws);
}

// Messages archived from an ordinary mbox file have bare LF line ends; IMAP
// wants CRLF in an APPEND literal (and some servers refuse anything else).
// They arrive with CRLF, the report says how many were sent so, and a rerun
// finds them. (Both servers also serve a bare-LF message with CRLF, so what
// went over the wire is checked by the delivery test with a server that
// refuses bare newlines.)
TEST_P(RestoreOnServer, BareLineFeedsGoOutAsCrlf) {
  const std::string tag = unique_name("lf");
  const auto folder_id = data.add_folder(account, tag);
  std::vector<Archived> archived;
  std::set<std::string> sent;
  for (int i = 0; i < 4; ++i) {
    std::string crlf = message_of(tag, i, 600, i != 3);
    std::string lf;
    for (char c : crlf) {
      if (c != '\r') lf += c;
    }
    if (i == 0) lf += "\n";  // as mbox framing leaves it: a bare LF after the last line
    archived.emplace_back(lf, static_cast<std::uint32_t>(i + 1), std::vector<std::string>{"\\Seen"},
                          at(2) + std::chrono::minutes(i));
    std::string expected;
    for (char c : lf) {
      if (c == '\n') expected += '\r';
      expected += c;
    }
    sent.insert(expected);
  }
  data.archive(account, folder_id, 1, archived);

  imap::ImapSource target = connect(peer_.user2, peer_.password2, peer_.port);
  ImapRestoreSession session(target);
  const RestoreRequest request = request_into({folder_id}, "Crlf " + tag);
  std::vector<RestoreSession*> sessions{&session};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->appended(), 4u);
  ASSERT_EQ(report->folders.size(), 1u);
  EXPECT_EQ(report->folders[0].line_ends_normalised, 4u);
  std::set<std::string> held;
  for (const auto& [raw, h] : read_back(target, peer_.folder(request.to_folder))) held.insert(raw);
  EXPECT_EQ(held, sent);
  // The archive keeps its own bytes.
  const auto candidates = data.idx->restore_candidates(folder_id, std::nullopt).value();
  for (const auto& candidate : candidates) {
    const auto bytes = data.store
                           ->read(store::StoredLocation{.path = candidate.message.mbox_path,
                                                        .offset = candidate.message.mbox_offset,
                                                        .length = candidate.message.mbox_length,
                                                        .sha256 = candidate.message.sha256})
                           .value();
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
  }
  const auto rerun = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(rerun) << rerun.error().message();
  EXPECT_EQ(rerun->appended(), 0u);
  EXPECT_EQ(rerun->already_present(), 4u);
}

// A folder the server cannot store into: every message fails with the
// server's own words in its failure group, and the restore's status says
// that messages were not restored.
TEST_P(RestoreOnServer, RefusedMessagesKeepTheServersWords) {
  const std::string tag = unique_name("ro");
  const auto [folder_id, raws] = archive_folder(data, account, tag, 3, 2000);
  imap::ImapSource target = connect(peer_.user2, peer_.password2, peer_.port);
  const std::string name = "Locked " + tag;
  auto created = target.create_folder(peer_.folder(name));
  ASSERT_TRUE(created) << created.error().message();
  // A tmp folder the server's user cannot write to makes every APPEND fail
  // on the server's side.
  const std::filesystem::path tmp = peer_.maildir(peer_.user2, peer_.folder(name)) / "tmp";
  ASSERT_TRUE(std::filesystem::exists(tmp)) << tmp;
  ASSERT_EQ(::chown(tmp.c_str(), 0, 0), 0);
  std::filesystem::permissions(tmp, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec);

  // Named as a person names it: the folder is the one below INBOX on Courier.
  ImapRestoreSession session(target);
  const RestoreRequest request = request_into({folder_id}, name);
  std::vector<RestoreSession*> sessions{&session};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->appended(), 0u);
  EXPECT_EQ(report->failed(), 3u);
  EXPECT_FALSE(report->aborted);
  EXPECT_EQ(report->status(), index::RunStatus::Partial);
  ASSERT_FALSE(report->failures.empty());
  std::uint64_t grouped = 0;
  for (const auto& group : report->failures) {
    grouped += group.count;
    ASSERT_TRUE(group.answer.has_value());
    // "NO ... (...)" and then what the server said, as it said it.
    const std::size_t words = group.answer->find(": ");
    ASSERT_NE(words, std::string::npos) << *group.answer;
    EXPECT_GT(group.answer->size(), words + 5) << *group.answer;
    EXPECT_EQ(group.answer->find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_EQ(grouped, 3u);
  const auto json = nlohmann::json::parse(to_json(*report));
  EXPECT_EQ(json.at("status"), "partial");
}

INSTANTIATE_TEST_SUITE_P(Servers, RestoreOnServer, ::testing::ValuesIn(tolm::test::all_imap_servers()),
                         [](const auto& info) { return std::string(tolm::test::imap_server_name(info.param)); });

}  // namespace
}  // namespace tolm::restore
