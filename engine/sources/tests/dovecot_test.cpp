// Against the real Dovecot of tests/peers/dovecot: TLS with the run's own CA
// (trusted through SSL_CERT_FILE, never a bypass), sign-in, folders with
// SPECIAL-USE roles, a bulk fetch compared byte for byte with the server's
// own files, CONDSTORE/QRESYNC changes, pipelined APPEND, a real OVERQUOTA,
// an older server without CONDSTORE/QRESYNC/LITERAL+, and a connection cut
// in the middle of a fetch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "dovecot_user.h"
#include "fake_imap_server.h"
#include "peer_env.h"
#include "sources/imap/imap_source.h"

namespace tolm::imap {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs ImapSource against a live server whose address and accounts come from environment variables
// read by the fixture. config() builds the settings for an account and connect() opens a session
// with them. Where it matters, tests set up or change mail by a second route, Maildir files or
// doveadm, and look at the result through IMAP, so the client is not only checked against itself.
// make_message() writes a number into a header and test_id() reads it back, which pairs a fetched
// message with its original whatever order the server answers in.
std::string sha256(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // The digest is 32 raw bytes, not hex, and may contain zeros, so the length has to be given. It
  // serves for comparison and would be unreadable in a log.
  return std::string(reinterpret_cast<char*>(digest), size);
}

// Keeps folders of different tests and runs apart on accounts that are shared and not emptied
// here. With pid 4711 the third call for "cut" gives "cut4711x3"; the "x" keeps pid 47 with
// counter 11 from looking like pid 4 with counter 711.
std::string unique_name(const char* prefix) {
  static int counter = 0;
  return std::string(prefix) + std::to_string(::getpid()) + "x" + std::to_string(++counter);
}

// The environment is read anew for each test, and SetUp also sets SSL_CERT_FILE again. That
// matters because the certificate test points the variable, which belongs to the whole process, at
// an empty file and leaves it so.
class Dovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(host, "TOLM_TEST_IMAP_HOST");
    TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
    TOLM_REQUIRE_PEER_ENV(plain_port, "TOLM_TEST_IMAP_PLAIN_CAPS_PORT");
    TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
    TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
    TOLM_REQUIRE_PEER_ENV(user2, "TOLM_TEST_IMAP_USER2");
    TOLM_REQUIRE_PEER_ENV(password2, "TOLM_TEST_IMAP_PASSWORD2");
    TOLM_REQUIRE_PEER_ENV(quota_user, "TOLM_TEST_IMAP_QUOTA_USER");
    TOLM_REQUIRE_PEER_ENV(quota_password, "TOLM_TEST_IMAP_QUOTA_PASSWORD");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    TOLM_REQUIRE_PEER_ENV(conf, "TOLM_TEST_IMAP_CONF");
    TOLM_REQUIRE_PEER_ENV(mail_root, "TOLM_TEST_IMAP_MAIL_ROOT");
    host_ = host;
    port_ = static_cast<std::uint16_t>(std::stoi(port));
    plain_port_ = static_cast<std::uint16_t>(std::stoi(plain_port));
    user_ = user;
    password_ = password;
    user2_ = user2;
    password2_ = password2;
    quota_user_ = quota_user;
    quota_password_ = quota_password;
    ca_ = ca;
    conf_ = conf;
    mail_root_ = mail_root;
    // The run's CA is trusted the way a user's system store would be.
    ::setenv("SSL_CERT_FILE", ca_.c_str(), 1);
    ready_ = true;
  }

  // Port 0 stands for the server's normal port, port_. Tests pass another one to reach the server
  // with fewer capabilities or to go through a proxy.
  ImapConfig config(const std::string& user, const std::string& password, std::uint16_t port = 0) const {
    ImapConfig c;
    c.host = host_;
    c.username = user;
    c.password = SecretString(password);
    c.port = port == 0 ? port_ : port;
    return c;
  }

  ImapSource connect(const ImapConfig& c, ImapTimeouts timeouts = {}) {
    auto source = ImapSource::connect_with(c, timeouts, nullptr);
    if (!source) ADD_FAILURE() << source.error().message();
    return std::move(*source);
  }

  // A failed ASSERT returns from this helper alone: the failure is recorded, but the calling test
  // runs on and may report follow-up failures.
  void doveadm(const std::vector<std::string>& args) { ASSERT_TRUE(::tolm::test::doveadm(conf_, args)); }

  bool ready_ = false;
  std::string host_, user_, password_, user2_, password2_, quota_user_, quota_password_, ca_, conf_, mail_root_;
  std::uint16_t port_ = 0, plain_port_ = 0;
};

// Compares the decoded name exactly. The pointer goes into the caller's vector, so it is good only
// while that vector lives unchanged; null means no such folder.
const RemoteFolder* find_folder(const std::vector<RemoteFolder>& folders, std::string_view name) {
  for (const auto& folder : folders) {
    if (folder.name == name) return &folder;
  }
  return nullptr;
}

TEST_F(Dovecot, SignsInOverTlsAndListsSpecialUseFolders) {
  ImapSource source = connect(config(user_, password_));
  EXPECT_TRUE(source.caps().condstore);
  EXPECT_TRUE(source.caps().qresync);
  EXPECT_TRUE(source.caps().special_use);
  EXPECT_TRUE(source.caps().uidplus);
  EXPECT_TRUE(source.caps().literal_plus);
  EXPECT_FALSE(source.caps().gmail);
  auto folders = source.list_folders();
  ASSERT_TRUE(folders) << folders.error().message();
  // INBOX is expected without a role, since SPECIAL-USE defines none for it. The folders are
  // looked up by name, so extra ones left on the account by other tests do no harm.
  const std::map<std::string, SpecialUse> roles = {{"INBOX", SpecialUse::None},    {"Drafts", SpecialUse::Drafts},
                                                   {"Sent", SpecialUse::Sent},     {"Trash", SpecialUse::Trash},
                                                   {"Junk", SpecialUse::Junk},     {"Archive", SpecialUse::Archive}};
  for (const auto& [name, role] : roles) {
    const RemoteFolder* folder = find_folder(*folders, name);
    ASSERT_NE(folder, nullptr) << name;
    EXPECT_EQ(folder->special_use, role) << name;
    EXPECT_EQ(folder->delimiter, "/");
  }
  EXPECT_TRUE(source.logout());
}

// Three attempts against one server: a name the certificate carries, an address it does not carry,
// and a right name without the CA. The last one must stay last, because it replaces SSL_CERT_FILE
// for the whole process and the first two need the real CA.
TEST_F(Dovecot, CertificateMustNameTheHostAndChainToATrustedCa) {
  ImapConfig by_name = config(user_, password_);
  by_name.host = "localhost";
  EXPECT_TRUE(ImapSource::connect_with(by_name, {}, nullptr).has_value());

  // 127.0.0.2 reaches the same server, but the certificate does not name it.
  test::CuttingProxy proxy(port_, 1u << 30, "127.0.0.2");
  // The proxy's limit of 1 << 30 is far more than a handshake needs, so the failure below comes
  // from the certificate and not from a cut.
  ImapConfig other = config(user_, password_, proxy.port());
  other.host = "127.0.0.2";
  auto mismatch = ImapSource::connect_with(other, {}, nullptr);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind(), ImapError::Kind::Io) << mismatch.error().message();
  // A failed certificate check has no kind of its own: it is Io at the lower level and Connection
  // above, like a lost connection. Only the message tells them apart.
  EXPECT_EQ(SourceError::from(mismatch.error()).kind(), SourceError::Kind::Connection);

  // Without the run's CA the chain does not verify.
  const std::string empty = ::testing::TempDir() + "/no-ca.pem";
  // Opening and closing the stream creates the file, or empties an old one. It has to exist and
  // hold no certificate, so that the chain has nothing to end in.
  std::ofstream(empty).close();
  ::setenv("SSL_CERT_FILE", empty.c_str(), 1);
  auto untrusted = ImapSource::connect_with(config(user_, password_), {}, nullptr);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), ImapError::Kind::Io) << untrusted.error().message();
}

TEST_F(Dovecot, WrongPasswordIsLoginRejected) {
  auto source = ImapSource::connect_with(config(user_, "not-the-password"), {}, nullptr);
  ASSERT_FALSE(source);
  // Unlike the certificate failures above, this is not Io: the connection worked and the server
  // said no to the credentials.
  EXPECT_EQ(source.error().kind(), ImapError::Kind::LoginRejected);
  EXPECT_EQ(SourceError::from(source.error()).answer(), "login rejected");
}

// A message of roughly `size` bytes with CRLF line ends (how Dovecot serves
// it), carrying its number in a header.
std::string make_message(int number, std::size_t size, std::mt19937& random) {
  // The header block ends with an empty line, and the number stands in it four times; test_id()
  // reads the X-Test-Id one.
  std::string message = "From: Sender " + std::to_string(number) + " <s@example.org>\r\nTo: r@example.org\r\n"
                        "Subject: message " + std::to_string(number) + "\r\nMessage-ID: <" + std::to_string(number) +
                        "@tolm.test>\r\nX-Test-Id: " + std::to_string(number) + "\r\n\r\n";
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // `size` is a floor, not a limit. Lines of 76 letters plus CRLF are added until it is reached,
  // so a message one byte short grows by 78 and ends 77 over. If the headers alone reach it, the
  // body stays empty.
  while (message.size() < size) {
    // The alphabet has 64 letters, so the index stops short of the array's closing zero. The
    // generator is the caller's and moves on, which gives successive messages different bodies.
    for (int i = 0; i < 76; ++i) message += kAlphabet[random() % 64];
    message += "\r\n";
  }
  return message;
}

// Gives -1 when the header is missing, which no generated number equals. The 11 is the length of
// "X-Test-Id: ", and stoi stops at the CR after the digits. A body cannot match by chance, as its
// alphabet has neither '-' nor ':'.
int test_id(const std::string& raw) {
  const auto at = raw.find("X-Test-Id: ");
  if (at == std::string::npos) return -1;
  return std::stoi(raw.substr(at + 11));
}

TEST_F(Dovecot, BulkFetchReturnsEveryMessageByteForByteWithFlagsAndDates) {
  // Generated straight into a Maildir folder (fast); the files are the
  // server's own copies to compare against.
  const int count = std::getenv("TOLM_TEST_IMAP_BULK_COUNT") ? std::atoi(std::getenv("TOLM_TEST_IMAP_BULK_COUNT")) : 1500;
  { ImapSource warmup = connect(config(user_, password_)); }  // creates the user's Maildir
  const std::string folder_name = unique_name("bulk");
  // In this Maildir layout a folder is a directory beside cur, new and tmp whose name starts with
  // a dot: folder "bulk4711x1" lies in ".bulk4711x1" and is opened over IMAP without the dot.
  const fs::path folder = fs::path(mail_root_) / user_ / "Maildir" / ("." + folder_name);
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(folder / sub);
  // The server may not have made the user's Maildir yet: folders created here
  // as root must still be the server's, or it can no longer write there.
  for (fs::path up = folder.parent_path(); up.has_relative_path() && up.filename() != "mail"; up = up.parent_path()) {
    ::chown(up.c_str(), 65534, 65534);
  }
  // The fixed seed gives message i the same bytes in each run, whatever the count, so a failing
  // number can be looked at again.
  std::mt19937 random(42);
  struct Expected {
    std::string sha;
    std::vector<std::string> flags;
    std::chrono::sys_seconds date;
  };
  std::map<int, Expected> expected;
  const auto base = std::chrono::sys_seconds{std::chrono::seconds{1600000000}};
  for (int i = 0; i < count; ++i) {
    // Every 97th message, starting with 0, is large; the others ask for 1000 to 30999 bytes. With
    // the default 1500 messages that makes 16 large ones (0, 97, ... 1455), spread over the
    // batches.
    const std::size_t size = i % 97 == 0 ? 300000 : 1000 + random() % 30000;
    const std::string message = make_message(i, size, random);
    std::string suffix;
    std::vector<std::string> flags;
    // Maildir wants the flag letters in ASCII order, so F is added before S. Message 0 gets "FS",
    // 1 nothing, 2 "S" and 3 "F", which covers the four combinations.
    if (i % 3 == 0) {
      suffix += "F";
      flags.push_back("\\Flagged");
    }
    if (i % 2 == 0) {
      suffix += "S";
      flags.push_back("\\Seen");
    }
    // Flags follow ":2," in the file name: message 3 becomes "1600000003.M3P1.tolm:2,F". The
    // number in it keeps the names distinct.
    const fs::path file = folder / "cur" / (std::to_string(1600000000 + i) + ".M" + std::to_string(i) + "P1.tolm:2," + suffix);
    // The temporary stream is flushed and closed at the end of this statement. That has to happen
    // before the file times are set below, because a later write would move them to now.
    std::ofstream(file, std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
    // The server reports the file's modification time as INTERNALDATE. Steps of 61 seconds part it
    // from the time in the file name: message 10 is named 1600000010 but dated 1600000610, so a
    // date taken from the name would fail.
    const auto date = base + std::chrono::seconds{i * 61};
    const timespec times[2] = {{date.time_since_epoch().count(), 0}, {date.time_since_epoch().count(), 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    expected[i] = Expected{sha256(message), flags, date};
  }
  // Runs once the files exist and before a session opens the folder. The iterator yields what lies
  // below the folder but not the folder itself, hence the separate call after it.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) ::chown(entry.path().c_str(), 65534, 65534);
  ::chown(folder.c_str(), 65534, 65534);

  ImapSource source = connect(config(user_, password_));
  // Built by hand instead of being looked up in a listing: the name is plain ASCII, so its decoded
  // and its raw form are the same.
  const RemoteFolder remote{folder_name, folder_name, "/", SpecialUse::None, true};
  auto status = source.examine(remote);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->messages, static_cast<std::uint32_t>(count));
  auto uids = source.all_uids();
  ASSERT_TRUE(uids);
  ASSERT_EQ(uids->size(), static_cast<std::size_t>(count));
  auto sizes = source.sizes(*uids);
  ASSERT_TRUE(sizes);
  EXPECT_EQ(sizes->size(), uids->size());
  std::size_t seen = 0;
  // 1500 messages go in three batches of 500; with 1200 the last batch has 200. The spans point
  // into *uids, which must therefore stay unchanged during the loop.
  for (std::size_t start = 0; start < uids->size(); start += 500) {
    const std::span<const std::uint32_t> batch(uids->data() + start, std::min<std::size_t>(500, uids->size() - start));
    auto messages = source.fetch(batch);
    ASSERT_TRUE(messages) << messages.error().message();
    ASSERT_EQ(messages->size(), batch.size());
    for (const FetchedMessage& message : *messages) {
      const int id = test_id(message.raw);
      // Checked before expected[id], which would quietly insert an empty entry for an unknown
      // number. A message without the header arrives here as -1 and fails too.
      ASSERT_TRUE(expected.contains(id)) << message.uid;
      const Expected& want = expected[id];
      EXPECT_EQ(sha256(message.raw), want.sha) << "message " << id;
      EXPECT_EQ(message.size, message.raw.size());
      // \Recent is the server's per-session flag, not part of the message.
      std::vector<std::string> flags = message.flags;
      std::erase(flags, "\\Recent");
      // Flags are a set and the server may list them in any order, so both sides are sorted before
      // they are compared.
      std::sort(flags.begin(), flags.end());
      std::vector<std::string> want_flags = want.flags;
      std::sort(want_flags.begin(), want_flags.end());
      EXPECT_EQ(flags, want_flags) << "message " << id;
      EXPECT_EQ(message.internal_date, want.date) << "message " << id;
      ++seen;
    }
  }
  EXPECT_EQ(seen, static_cast<std::size_t>(count));
}

// The steps build on each other: the 40 appended messages give the UIDs, EXAMINE gives the modseq
// to count from, doveadm then changes the folder behind the session's back, and the session has to
// find exactly those changes.
TEST_F(Dovecot, AppendsPipelinedThenTracksChangesWithQresync) {
  ImapSource source = connect(config(user2_, password2_));
  // The space and the accented letters force both quoting and the mailbox name encoding on the way
  // out, and decoding when the folder is listed.
  const std::string name = unique_name("Restored \xc3\xa9t\xc3\xa9 ");
  auto folder = source.create_folder(name);
  ASSERT_TRUE(folder) << folder.error().message();
  std::vector<std::string> bodies;
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) bodies.push_back(make_message(i, 2000 + 300 * i, random));
  // Two of these must not reach the server: \Recent is not a client's to set, and a keyword cannot
  // contain spaces. The appends succeeding shows that they were left out.
  const std::vector<std::string> seen_flags{"\\Seen", "$Restored", "\\Recent", "not an atom"};
  const std::vector<std::string> no_flags;
  std::vector<AppendMessage> messages;
  const auto date = std::chrono::sys_seconds{std::chrono::seconds{1700000000}};
  // Dates one hour apart tie a date to its message: number 5 must come back five hours after
  // `date`. Even numbers carry flags and odd ones none, so flags shifted by one message would
  // show.
  for (int i = 0; i < 40; ++i) messages.push_back(AppendMessage{bodies[i], i % 2 == 0 ? seen_flags : no_flags, date + std::chrono::hours(i)});
  auto results = source.append_many(*folder, messages);
  ASSERT_EQ(results.size(), 40u);
  std::vector<std::uint32_t> appended;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(result->has_value());  // Dovecot has UIDPLUS
    appended.push_back((*result)->uid);
  }

  auto listed = source.list_folders();
  ASSERT_TRUE(listed);
  ASSERT_NE(find_folder(*listed, name), nullptr);  // the name came back decoded
  auto status = source.examine(*folder);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->messages, 40u);
  // The UIDVALIDITY from the APPEND answer must be the folder's own, otherwise the UIDs collected
  // above would mean nothing here.
  EXPECT_EQ(status->uidvalidity, (*results[0])->uid_validity);
  ASSERT_TRUE(status->highest_modseq.has_value());
  auto fetched = source.fetch(appended);
  ASSERT_TRUE(fetched) << fetched.error().message();
  ASSERT_EQ(fetched->size(), 40u);
  for (const FetchedMessage& message : *fetched) {
    const int id = test_id(message.raw);
    ASSERT_GE(id, 0);
    EXPECT_EQ(message.raw, bodies[id]);
    EXPECT_EQ(message.internal_date, date + std::chrono::hours(id));
    const bool seen = std::find(message.flags.begin(), message.flags.end(), "\\Seen") != message.flags.end();
    EXPECT_EQ(seen, id % 2 == 0) << id;
  }
  // Results stand in the order of the messages, so appended[3] is message 3. The probe has to come
  // before the expunge below, which removes that message.
  auto probe = source.existing_messages(std::vector<std::uint32_t>{appended[3]});
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->size(), 1u);
  EXPECT_EQ((*probe)[0].header, "Message-ID: <3@tolm.test>\r\n\r\n");

  // Taken from the EXAMINE, before the changes. A later value would already include them and the
  // answer would be empty.
  const std::uint64_t modseq = *status->highest_modseq;
  // doveadm takes the folder's UTF-8 name as it is
  doveadm({"flags", "add", "-u", user2_, "\\Flagged", "mailbox", folder->name, "uid", std::to_string(appended[1])});
  // Removes three messages. If the new folder counts from 1, UID 2 gets the flag and 3:5 go away;
  // the neighbouring UIDs must come back as one range {3, 5}.
  doveadm({"expunge", "-u", user2_, "mailbox", folder->name, "uid",
           std::to_string(appended[2]) + ":" + std::to_string(appended[4])});
  auto changes = source.changes_since(*folder, status->uidvalidity, modseq);
  ASSERT_TRUE(changes) << changes.error().message();
  EXPECT_EQ(changes->vanished.ranges(), (std::vector<UidRange>{{appended[2], appended[4]}}));
  ASSERT_EQ(changes->flag_changes.size(), 1u);
  EXPECT_EQ(changes->flag_changes[0].first, appended[1]);
  // Without a UID list this asks the selected folder for what changed since modseq. The expunged
  // messages are gone, so one entry is left.
  auto changed_flags = source.flags(modseq);
  ASSERT_TRUE(changed_flags);
  ASSERT_EQ(changed_flags->size(), 1u);
  EXPECT_EQ((*changed_flags)[0].uid, appended[1]);

  auto copy_target = source.create_folder(unique_name("Copies"));
  ASSERT_TRUE(copy_target);
  // Uses the two messages known to have survived the expunge; a vanished UID would make the count
  // below smaller.
  EXPECT_TRUE(source.copy_uids(std::vector<std::uint32_t>{appended[0], appended[1]}, *copy_target));
  auto copied = source.folder_status(*copy_target);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->messages, 2u);
  EXPECT_EQ(source.selected(), folder->raw);  // STATUS leaves the selection alone
  auto duplicate = source.create_folder(name);
  ASSERT_FALSE(duplicate);
  // A refusal is set when the server itself said no, which tells an existing folder from a broken
  // connection.
  EXPECT_NE(duplicate.error().refusal(), nullptr);
}

TEST_F(Dovecot, OlderServerWithoutCondstoreQresyncOrLiteralPlus) {
  ImapSource source = connect(config(user_, password_, plain_port_));
  EXPECT_FALSE(source.caps().condstore);
  EXPECT_FALSE(source.caps().qresync);
  EXPECT_FALSE(source.caps().literal_plus);
  auto folder = source.create_folder(unique_name("sync"));
  ASSERT_TRUE(folder);
  std::mt19937 random(3);
  const std::string body = make_message(1, 5000, random);
  // At over 5000 bytes the body is too large for LITERAL- as well, so the client has to wait for
  // the server's go-ahead before sending it.
  auto appended = source.append(*folder, AppendMessage{body, {}, std::chrono::sys_seconds{std::chrono::seconds{1700000000}}});
  ASSERT_TRUE(appended) << appended.error().message();
  auto status = source.folder_status(*folder);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->messages, 1u);
  EXPECT_FALSE(status->highest_modseq.has_value());
  // The 1 is just some modseq, as this server gave none. The answer must be Unsupported and not a
  // connection error, since trying again would not help.
  auto changes = source.changes_since(*folder, status->uidvalidity, 1);
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().kind(), SourceError::Kind::Unsupported);
}

// INBOX needs no CREATE, so the first thing that can hit the quota is the APPEND. The refusal ends
// the whole call: the second message gets "connection lost" instead of an answer of its own.
TEST_F(Dovecot, FullMailboxRefusesWithQuota) {
  ImapSource source = connect(config(quota_user_, quota_password_));
  const RemoteFolder inbox{"INBOX", "INBOX", "/", SpecialUse::None, true};
  std::mt19937 random(5);
  const std::string big = make_message(1, 20000, random);
  const std::vector<AppendMessage> messages{{big, {}, std::chrono::sys_seconds{}}, {big, {}, std::chrono::sys_seconds{}}};
  auto results = source.append_many(inbox, messages);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().kind(), SourceError::Kind::Quota);
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().answer(), "connection lost");
}

TEST_F(Dovecot, ConnectionCutDuringAFetchIsAConnectionErrorAndReconnectRecovers) {
  ImapSource writer = connect(config(user2_, password2_));
  auto folder = writer.create_folder(unique_name("cut"));
  ASSERT_TRUE(folder);
  std::mt19937 random(9);
  std::vector<std::string> bodies;
  // Twenty messages of 20000 bytes make over 400000, while the proxy below cuts at 120000. That
  // leaves room for sign-in, EXAMINE and the UID list, and puts the cut inside the fetch.
  for (int i = 0; i < 20; ++i) bodies.push_back(make_message(i, 20000, random));
  std::vector<AppendMessage> messages;
  for (const auto& body : bodies) messages.push_back(AppendMessage{body, {}, std::chrono::sys_seconds{}});
  for (const auto& result : writer.append_many(*folder, messages)) ASSERT_TRUE(result);

  // The proxy closes both sides at the cut, so the session learns of it at
  // once; the limits only bound the test should that ever change (with a
  // 2 s idle limit a server stalled by a loaded test run failed the test).
  test::CuttingProxy proxy(port_, 120000);
  ImapSource source = connect(config(user2_, password2_, proxy.port()), ImapTimeouts{15s, 30s});
  ASSERT_TRUE(source.examine(*folder));
  auto uids = source.all_uids();
  ASSERT_TRUE(uids);
  auto fetched = source.fetch(*uids);
  // The fetch fails as a whole: messages that had arrived complete before the cut are not handed
  // out.
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().kind(), SourceError::Kind::Connection) << fetched.error().message();

  // A fresh session (here straight to the server) starts with nothing selected.
  ImapSource direct = connect(config(user2_, password2_));
  ASSERT_TRUE(direct.reconnect());
  // UIDs belong to the folder and not to the session, so those read before the cut still hold.
  // What a new session lacks is the selection: the same call fails here and succeeds after the
  // EXAMINE.
  auto unselected = direct.fetch(*uids);
  ASSERT_FALSE(unselected);
  EXPECT_EQ(unselected.error().message(), "unexpected server response: no folder selected");
  ASSERT_TRUE(direct.examine(*folder));
  auto again = direct.fetch(*uids);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 20u);
}

}  // namespace
}  // namespace tolm::imap
