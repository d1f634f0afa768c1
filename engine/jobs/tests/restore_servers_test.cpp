// Restores against the real Dovecot of tests/peers/dovecot: an account backed
// up from the first user is restored into the second one and read back byte
// for byte, with its flags (never \Deleted) and dates; a rerun appends
// nothing; a connection cut in the middle of a batch appends nothing twice;
// the server without LITERAL+ takes the batches over several sessions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "client_cut_proxy.h"
#include "jobs/restore/batch_append.h"
#include "jobs/restore/restorer.h"
#include "peer_env.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

using test::Archived;
using test::at;

std::string unique_name(const char* prefix) {
  static int counter = 0;
  return std::string(prefix) + std::to_string(::getpid()) + "x" + std::to_string(++counter);
}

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

class RestoreDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(host, "TOLM_TEST_IMAP_HOST");
    TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
    TOLM_REQUIRE_PEER_ENV(plain_port, "TOLM_TEST_IMAP_PLAIN_CAPS_PORT");
    TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
    TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
    TOLM_REQUIRE_PEER_ENV(user2, "TOLM_TEST_IMAP_USER2");
    TOLM_REQUIRE_PEER_ENV(password2, "TOLM_TEST_IMAP_PASSWORD2");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    host_ = host;
    port_ = static_cast<std::uint16_t>(std::stoi(port));
    plain_port_ = static_cast<std::uint16_t>(std::stoi(plain_port));
    user_ = user;
    password_ = password;
    user2_ = user2;
    password2_ = password2;
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    account = data.add_account("source");
    options.sleeper = retry::Sleeper([](std::chrono::nanoseconds, std::stop_token) { return true; });
  }

  imap::ImapSource connect(const std::string& user, const std::string& password, std::uint16_t port) {
    imap::ImapConfig config;
    config.host = host_;
    config.username = user;
    config.password = SecretString(password);
    config.port = port;
    auto source = imap::ImapSource::connect_with(config, {}, nullptr);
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
  std::string host_, user_, password_, user2_, password2_;
  std::uint16_t port_ = 0, plain_port_ = 0;
};

TEST_F(RestoreDovecot, BackedUpAccountRestoresByteIdenticalIntoASecondAccount) {
  const std::string tag = unique_name("rs");
  const std::vector<std::string> names = {tag + "a", tag + "b"};
  const std::vector<std::vector<std::string>> flag_choices = {
      {"\\Seen"}, {"\\Seen", "\\Deleted"}, {"\\Flagged", "$Work"}, {}, {"\\Answered", "\\Draft", "Later"}};

  // The first account gets two folders of messages; the backup is what a
  // fetch of them returned, archived and indexed.
  imap::ImapSource source = connect(user_, password_, port_);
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

  imap::ImapSource target = connect(user2_, password2_, port_);
  ImapRestoreSession session(target);
  RestoreRequest request;
  request.account_id = account;
  request.folder_ids = folder_ids;
  request.to_folder = "Restored " + tag;
  request.selection = Selection::All;
  request.layout = Layout::KeepFolders;
  std::vector<RestoreSession*> sessions{&session};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  // The repeated content is one archived message, so each folder restores 12.
  EXPECT_EQ(report->appended(), 24u);
  EXPECT_EQ(report->failed(), 0u);
  EXPECT_EQ(report->status(), index::RunStatus::Ok);

  for (const auto& name : names) {
    const auto held = read_back(target, request.to_folder + "/" + name);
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
  EXPECT_EQ(read_back(target, request.to_folder + "/" + names[0]).size(), 12u);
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

TEST_F(RestoreDovecot, ConnectionCutInTheMiddleOfABatchAppendsNothingTwice) {
  const std::string tag = unique_name("cut");
  const auto [folder_id, raws] = archive_folder(data, account, tag, 60, 16 * 1024);
  tolm::test::ClientCutProxy proxy(port_);
  imap::ImapSource target = connect(user2_, password2_, proxy.port());
  ASSERT_TRUE(target.caps().literal_plus);
  // The first connection dies after about a third of the messages went out,
  // in the middle of a pipelined batch.
  proxy.cut_after(20 * 16 * 1024 + 5000, 0);
  imap::ImapSource target_again = connect(user2_, password2_, proxy.port());  // the cut applies to this one
  ImapRestoreSession primary(target_again);

  // The real pause before reconnecting (2.5 to 5 s): it also gives the
  // server time to finish storing what it had read before the cut, which
  // the scan after the reconnection must see.
  options.sleeper = retry::Sleeper();

  RestoreRequest request;
  request.account_id = account;
  request.folder_ids = {folder_id};
  request.to_folder = "Cut " + tag;
  request.selection = Selection::All;
  request.layout = Layout::SingleFolder;
  std::vector<RestoreSession*> sessions{&primary};
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(proxy.cuts(), 1);
  EXPECT_EQ(report->reconnects, 1u);
  EXPECT_FALSE(report->aborted);
  EXPECT_EQ(report->appended() + report->already_present(), 60u);
  EXPECT_EQ(report->failed(), 0u);

  const auto held = read_back(target, request.to_folder);
  std::set<std::string> distinct;
  for (const auto& [raw, h] : held) distinct.insert(raw);
  EXPECT_EQ(held.size(), 60u) << "a message was appended twice or lost";
  EXPECT_EQ(distinct, raws);
}

TEST_F(RestoreDovecot, ServerWithoutLiteralPlusTakesBatchesOverSeveralSessions) {
  const std::string tag = unique_name("multi");
  const auto [folder_id, raws] = archive_folder(data, account, tag, 25, 4096);
  std::vector<imap::ImapSource> targets;
  for (int i = 0; i < 3; ++i) targets.push_back(connect(user2_, password2_, plain_port_));
  ASSERT_FALSE(targets[0].caps().literal_plus);
  std::vector<ImapRestoreSession> wrapped;
  for (auto& t : targets) wrapped.emplace_back(t);
  std::vector<RestoreSession*> sessions;
  for (auto& w : wrapped) sessions.push_back(&w);

  RestoreRequest request;
  request.account_id = account;
  request.folder_ids = {folder_id};
  request.to_folder = "Multi " + tag;
  request.selection = Selection::All;
  request.layout = Layout::SingleFolder;
  const auto report = restore_on(*data.idx, *data.store, sessions, request, options);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->appended(), 25u);
  const auto held = read_back(targets[0], request.to_folder);
  std::set<std::string> distinct;
  for (const auto& [raw, h] : held) distinct.insert(raw);
  EXPECT_EQ(held.size(), 25u);
  EXPECT_EQ(distinct, raws);
}

}  // namespace
}  // namespace tolm::restore
