// Adding an account: the request's refusals (before any server is
// contacted), the all-or-nothing save, and adds through the exported
// function against the real Dovecot and Secret Service peers, with the
// password found in the Secret Service and nowhere else.
#include "ffi/ops/account_add.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/index_test_support.h"
#include "core/secrets/memory_secret_store.h"
#include "ffi/keychain/keychain.h"
#include "ops_data_dir.h"
#include "peer_env.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi::ops {
namespace {

using index::testing::RawDb;
using testing_support::Reply;
using testing_support::TempDir;

// A file that cannot be opened gives an empty string and no error.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every file under `root`, concatenated.
std::string all_bytes_under(const std::filesystem::path& root) {
  std::string out;
  // The iterator throws when `root` does not exist, so a wrong path fails the test instead of
  // passing a search for a password in nothing.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out += slurp(entry.path());
  return out;
}

// Exercises account_add and its saving half, save_account, without a server: the tests here either
// get refused before a connection or hand in the result of one ready-made.
class AccountAddOp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer lives until SetUp returns, so it is closed before a test runs an operation on the
    // index.
    auto writer = testing_support::make_data_dir(ctx, dir.path);
    ASSERT_TRUE(writer);
    sink = writer->add_sink({"local", "usb", "{}", std::nullopt, false, std::nullopt}).value();
  }

  std::string count(const std::string& table) {
    RawDb db(ctx.index_path());
    return db.value("SELECT count(*) FROM " + table);
  }

  // A save as it looks after a successful login. It holds two traps: the destination is named
  // twice, and "Parent" has its last flag false, which keeps it from being registered. Four
  // folders go in and three come out.
  AccountSave imap_save() {
    AccountSave save;
    save.account = {"Work", "imap", "password", "ana", "account-0123", std::string("127.0.0.1"), 993,
                    schedule::Schedule{schedule::Interval{360}}};
    // Spam is flagged true like INBOX, yet its reply says "included": false, so that flag does not
    // decide what is backed up.
    save.folders = {{"INBOX", "INBOX", "/", imap::SpecialUse::None, true},
                    {"Spam", "Spam", "/", imap::SpecialUse::Junk, true},
                    {"Archive", "Archive", "/", imap::SpecialUse::Archive, true},
                    {"Parent", "Parent", "/", imap::SpecialUse::None, false}};
    save.sink_ids = {sink, sink};
    return save;
  }

  TempDir dir;
  Ctx ctx;
  std::int64_t sink = 0;
  tolm::secrets::MemorySecretStore keychain;
  oauth::PendingSignIns sign_ins;
};

// One row of the refusal table; `name` is the label printed when the row fails.
struct Refusal {
  const char* name;
  std::string request;
  std::uint32_t code;
  std::string message;
};

// Each request is refused before a server is contacted (the host would not
// answer) and leaves nothing behind.
TEST_F(AccountAddOp, RequestsRefusedBeforeAnyConnection) {
  // Leaves the object open so that a row can put its own fields in front; each user adds the
  // closing brace. The host is from a range reserved for documentation.
  const std::string good_tail = R"("host":"192.0.2.1","sink_ids":[])";
  // Several rows break more than one rule and so fix the order of the checks. The first has a
  // wrong provider, no password and an unknown destination, and the destination is reported. A
  // user name of spaces counts as empty but a password of one space does not, so that row gets as
  // far as the schedules. An interval of 5 lies below 60; the upper limit of 10080 minutes is 7
  // days. In the last row column 19 is the closing brace, where the reader learns that username is
  // missing.
  const std::vector<Refusal> cases = {
      {"missing destination first", R"({"provider":"Gmail","username":"u","sink_ids":[1,77]})", 4,
       "no destination 77"},
      {"provider case matters", R"({"provider":"Gmail","username":"u","password":"p","sink_ids":[]})", 1,
       R"(unknown provider "Gmail")"},
      {"provider quoted with escapes", R"({"provider":"a\"b","username":"u","password":"p","sink_ids":[]})", 1,
       R"(unknown provider "a\"b")"},
      {"oauth on imap",
       R"({"provider":"imap","username":"u","password":"p","oauth":{"request_id":"r","redirect":"x"},)" + good_tail +
           "}",
       1, "oauth is only for provider microsoft"},
      {"blank user name", R"({"provider":"imap","username":"   ","password":"p",)" + good_tail + "}", 1,
       "username is empty"},
      {"gmail user without at sign", R"({"provider":"gmail","username":"ana","password":"p","sink_ids":[]})", 1,
       "for Gmail the user is the full address (you@gmail.com)"},
      {"empty password", R"({"provider":"imap","username":"u",)" + good_tail + "}", 1, "password is empty"},
      {"blank password is not empty, but both schedules are",
       R"({"provider":"imap","username":"u","password":" ","schedule_minutes":60,"schedule":{"kind":"manual"},)" +
           good_tail + "}",
       1, "give schedule or schedule_minutes, not both"},
      {"interval out of range", R"({"provider":"imap","username":"u","password":"p","schedule_minutes":5,)" +
                                    good_tail + "}",
       1, "the interval must be between 60 and 10080 minutes"},
      {"unknown security", R"({"provider":"imap","username":"u","password":"p","security":"ssl",)" + good_tail + "}",
       1, R"(unsupported security "ssl")"},
      {"plain gmail",
       R"({"provider":"gmail","username":"a@gmail.com","password":"p","security":"plain_loopback","sink_ids":[]})", 1,
       R"(unsupported security "plain_loopback")"},
      {"imap without host", R"({"provider":"imap","username":"u","password":"p","host":"  ","sink_ids":[]})", 1,
       "host is required for IMAP"},
      {"plain to a host that is not this machine",
       R"({"provider":"imap","username":"u","password":"p","security":"plain_loopback",)" + good_tail + "}", 1,
       "plain IMAP is only allowed to loopback addresses"},
      {"not a request", R"({"provider":"imap"})", 1, "account_json: missing field `username` at line 1 column 19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A connection attempt to the silent host would run into a timeout, so a quick answer is the
    // sign that none was made.
    const auto started = std::chrono::steady_clock::now();
    auto added = account_add(ctx, sign_ins, c.request, keychain);
    ASSERT_FALSE(added) << *added;
    EXPECT_EQ(added.error().code, c.code);
    EXPECT_EQ(added.error().message, c.message);
    EXPECT_FALSE(added.error().reason);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "no connection was tried";
  }
  // Checked once after the loop: no row of the table may have left an account or touched the
  // keychain.
  EXPECT_EQ(count("accounts"), "0");
  EXPECT_EQ(keychain.set_calls(), 0);
}

TEST_F(AccountAddOp, SaveStoresRowsFoldersRoutingAndSecret) {
  auto save = imap_save();
  // `plain` ends up as "plain_loopback" in the security column, and the warnings pass into the
  // reply unchanged.
  save.plain = true;
  save.warnings = {"gmail_server_as_imap"};
  auto reply = save_account(ctx, save, SecretString(std::string("pw")), keychain);
  ASSERT_TRUE(reply) << reply.error().message;
  auto json = nlohmann::ordered_json::parse(*reply);
  const auto id = json["account_id"].get<std::int64_t>();
  // ordered_json keeps the order of the keys, so this comparison fixes the field order of the
  // reply too. Ids run 1 to 3 because "Parent" takes none.
  EXPECT_EQ(json.dump(),
            fmt::format(R"({{"account_id":{},"provider":"imap","folders":[)"
                        R"({{"id":1,"name":"INBOX","special_use":null,"included":true}},)"
                        R"({{"id":2,"name":"Spam","special_use":"junk","included":false}},)"
                        R"({{"id":3,"name":"Archive","special_use":"archive","included":true}}],)"
                        R"("warnings":["gmail_server_as_imap"]}})",
                        id));
  EXPECT_TRUE(keychain.contains("account-0123"));
  RawDb db(ctx.index_path());
  EXPECT_EQ(db.value("SELECT security FROM accounts WHERE id = " + std::to_string(id)), "plain_loopback");
  // One routing row although the save names the destination twice.
  EXPECT_EQ(db.rows("SELECT sink_id FROM account_sinks"), (std::vector<std::vector<std::string>>{{std::to_string(sink)}}));
}

TEST_F(AccountAddOp, GmailServerRegistersOnlyAllMailTrashAndJunk) {
  auto save = imap_save();
  // With the Gmail flag set, six folders go in and three stay: Spam, All Mail and Trash, in the
  // order given. Archive is dropped even though it has a special use, and so is INBOX.
  save.gmail = true;
  save.folders.push_back({"[Gmail]/All Mail", "[Gmail]/All Mail", "/", imap::SpecialUse::All, true});
  save.folders.push_back({"[Gmail]/Trash", "[Gmail]/Trash", "/", imap::SpecialUse::Trash, true});
  auto reply = save_account(ctx, save, SecretString(std::string("pw")), keychain);
  ASSERT_TRUE(reply) << reply.error().message;
  auto folders = nlohmann::json::parse(*reply)["folders"];
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0]["name"], "Spam");
  EXPECT_EQ(folders[0]["included"], false);
  EXPECT_EQ(folders[1]["special_use"], "all");
  EXPECT_EQ(folders[2]["special_use"], "trash");
}

TEST_F(AccountAddOp, KeychainRefusalLeavesNoAccount) {
  // The keychain's own message must reach the caller unchanged, under code 8, and the account must
  // not exist without its secret.
  keychain.fail_set("the keychain is locked");
  auto reply = save_account(ctx, imap_save(), SecretString(std::string("pw")), keychain);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, 8u);
  EXPECT_EQ(reply.error().message, "the keychain is locked");
  EXPECT_EQ(count("accounts"), "0");
}

// A failure after the account row was written (here: routing it) must
// leave neither the row, nor its folders, nor the secret; a retry then
// succeeds.
TEST_F(AccountAddOp, IndexFailurePartWayLeavesNothingAndARetrySucceeds) {
  {
    // The trigger is stored in the database file, so it also fires for the connection that
    // save_account opens. It aborts the insert into account_sinks, by which time the account and
    // folder rows have been written.
    RawDb db(ctx.index_path());
    ASSERT_EQ(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON account_sinks BEGIN SELECT RAISE(ABORT, 'disk'); END"),
              "");
  }
  auto reply = save_account(ctx, imap_save(), SecretString(std::string("pw")), keychain);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, 7u);
  EXPECT_EQ(count("accounts"), "0");
  EXPECT_EQ(count("folders"), "0");
  // The secret had been stored before the index failed. One remove call shows that it was taken
  // back and not merely never set.
  EXPECT_FALSE(keychain.contains("account-0123"));
  EXPECT_EQ(keychain.remove_calls(), 1);

  {
    RawDb db(ctx.index_path());
    ASSERT_EQ(db.exec("DROP TRIGGER refuse"), "");
  }
  // The retry uses the same keychain reference as the failed save, so remnants of the first
  // attempt would show up here.
  auto retry = save_account(ctx, imap_save(), SecretString(std::string("pw")), keychain);
  ASSERT_TRUE(retry) << retry.error().message;
  EXPECT_EQ(count("accounts"), "1");
  EXPECT_TRUE(keychain.contains("account-0123"));
}

TEST_F(AccountAddOp, DestinationRemovedMeanwhileIsRefusedAtSave) {
  auto save = imap_save();
  // No destination has this id. account_add checks destinations early, but one can vanish while
  // the server is contacted, so the save checks again, and does so before it stores the secret.
  save.sink_ids = {sink + 1};
  auto reply = save_account(ctx, save, SecretString(std::string("pw")), keychain);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, 4u);
  EXPECT_EQ(reply.error().message, fmt::format("no destination {}", sink + 1));
  EXPECT_EQ(keychain.set_calls(), 0);
}

// Through the exported function, against Dovecot and the Secret Service.
class AccountAddDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
    TOLM_REQUIRE_PEER_ENV(tls_name, "TOLM_TEST_IMAP_TLS_NAME");
    TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
    TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    host_ = tls_name;
    port_ = port;
    user_ = user;
    password_ = password;
    data_ = dir_.path / "data";
    logs_ = dir_.path / "logs";
    group_ = "accounts-test-" + std::to_string(::getpid());
    // Trace level makes the log as talkative as it can be configured here, which gives the later
    // search for the password its weight. The process id in the group keeps parallel runs apart in
    // the shared Secret Service.
    const std::string config = nlohmann::json{{"log_dir", logs_.string()},
                                              {"log_level", "trace"},
                                              {"keychain_access_group", group_}}
                                   .dump();
    // The certificate file and the bus address are put into the environment before this call, so
    // the engine starts with both in place.
    ASSERT_EQ(tolm_init(data_.c_str(), config.c_str()), 0);
  }

  // port_ is a string but is written without quotes, so it arrives as a JSON number. `extra` must
  // be empty or end with a comma.
  std::string request(const std::string& password, const std::string& extra = "") {
    return fmt::format(R"({{"provider":"imap","username":"{}","password":"{}","host":"{}","port":{},{}"sink_ids":[]}})",
                       user_, password, host_, port_, extra);
  }

  std::string count(const std::string& table) {
    RawDb db(data_ / "store" / "index.sqlite");
    return db.value("SELECT count(*) FROM " + table);
  }

  TempDir dir_;
  std::filesystem::path data_, logs_;
  std::string host_, port_, user_, password_, group_;
};

TEST_F(AccountAddDovecot, RightPasswordStoresTheAccountWithItsSecretOnlyInTheKeychain) {
  std::int64_t sink = 0;
  {
    auto writer = index::Index::open(data_ / "store" / "index.sqlite");
    // The destination is added straight to the index of the running engine, and the writer is
    // closed again before the account is added.
    ASSERT_TRUE(writer);
    sink = writer->add_sink({"local", "usb", "{}", std::nullopt, false, std::nullopt}).value();
  }
  Reply reply;
  // User name, label and host are padded with spaces, and the destination is given twice. The row
  // below must hold the trimmed values and the routing table a single entry.
  const std::string text =
      fmt::format(R"({{"provider":"imap","username":" {} ","password":"{}","label":"  Work  ","host":" {} ",)"
                  R"("port":{},"schedule_minutes":120,"sink_ids":[{},{}]}})",
                  user_, password_, host_, port_, sink, sink);
  ASSERT_EQ(tolm_account_add(text.c_str(), &reply.text), 0) << reply.text;
  auto json = reply.json();
  const auto id = json["account_id"].get<std::int64_t>();
  EXPECT_EQ(json["provider"], "imap");
  EXPECT_EQ(json["warnings"], nlohmann::json::array());
  // Stays false when the server lists no INBOX, so a missing folder fails the test just as an
  // excluded one does.
  bool inbox = false;
  for (const auto& folder : json["folders"]) {
    ASSERT_TRUE(folder.contains("special_use"));
    if (folder["name"] == "INBOX") inbox = folder["included"] == true;
    if (folder["special_use"] == "junk") {
      EXPECT_EQ(folder["included"], false);
    }
  }
  EXPECT_TRUE(inbox) << reply.text;

  RawDb db(data_ / "store" / "index.sqlite");
  const auto row = db.rows(fmt::format(
      "SELECT label, provider, auth_kind, host, port, username, keyring_ref, security, enabled FROM accounts "
      "WHERE id = {}",
      id));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "Work");
  EXPECT_EQ(row[0][1], "imap");
  EXPECT_EQ(row[0][2], "password");
  EXPECT_EQ(row[0][3], host_);
  EXPECT_EQ(row[0][4], port_);
  EXPECT_EQ(row[0][5], user_);
  const std::string reference = row[0][6];
  // The reference is "account-" (8 characters) followed by 32 more, 40 in all.
  EXPECT_EQ(reference.size(), 8u + 32u);
  EXPECT_EQ(reference.rfind("account-", 0), 0u);
  EXPECT_EQ(row[0][7], "tls");
  EXPECT_EQ(row[0][8], "1");
  EXPECT_EQ(db.rows("SELECT sink_id FROM account_sinks"), (std::vector<std::vector<std::string>>{{std::to_string(sink)}}));

  // Reads the secret from the service by group and reference, past the engine's exported
  // functions, to show where it really went.
  auto secret = secrets::os::get(group_, reference);
  ASSERT_TRUE(secret) << secret.error().message;
  EXPECT_EQ(secret->reveal(), password_);

  // From here on the password is looked for in the places it could leak to: the reply, the files
  // of the data directory, the logs and the status text.
  EXPECT_EQ(std::string(reply.text).find(password_), std::string::npos);
  EXPECT_EQ(all_bytes_under(data_).find(password_), std::string::npos) << "index, WAL or archive";
  const std::string logs = all_bytes_under(logs_);
  // Finding this message first proves that the logs were written; without it the next check could
  // pass on empty files.
  EXPECT_NE(logs.find("account added"), std::string::npos);
  EXPECT_EQ(logs.find(password_), std::string::npos);
  EXPECT_EQ(testing_support::status_text().find(password_), std::string::npos);
  // The entry lives in the real service and would outlast the temporary directory, so the test
  // removes it.
  ASSERT_TRUE(secrets::os::remove(group_, reference));
}

TEST_F(AccountAddDovecot, WrongPasswordIsRejectedAndStoresNothing) {
  Reply reply;
  // Contains the right password with a prefix, so the text is certain to differ from it and is
  // distinctive enough to search for in the logs.
  const std::string wrong = "wrong-" + password_;
  // The temporary string lives until the end of the full expression, so the pointer is good for
  // the whole call.
  ASSERT_EQ(tolm_account_add(request(wrong).c_str(), &reply.text), 5);
  EXPECT_EQ(reply.json()["error"]["message"], "the server rejected the user name or password");
  EXPECT_EQ(reply.json()["error"]["reason"], "login_rejected");
  EXPECT_EQ(count("accounts"), "0");
  EXPECT_EQ(all_bytes_under(logs_).find(wrong), std::string::npos);
}

TEST_F(AccountAddDovecot, UnreachableServerIsANetworkFailure) {
  // A port that was free a moment ago: nothing listens there.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the zeroed address lets the system choose a free port, and getsockname tells which.
  // The socket never listens and is closed again, so a connection there is refused at once.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  // The port comes back in network byte order. Host and port are then overridden for request(),
  // while the user and password stay valid, so the connection is the one thing that can fail.
  port_ = std::to_string(ntohs(address.sin_port));
  host_ = "127.0.0.1";

  Reply reply;
  ASSERT_EQ(tolm_account_add(request(password_).c_str(), &reply.text), 6) << reply.text;
  // A failed connection carries the reason "unreachable" with code 6; a listing refused by the
  // server shares the code but has no reason.
  EXPECT_EQ(reply.json()["error"]["reason"], "unreachable");
  EXPECT_EQ(reply.json()["error"]["message"].get<std::string>().rfind("cannot connect to the server: ", 0), 0u);
  EXPECT_EQ(count("accounts"), "0");
}

TEST_F(AccountAddDovecot, PlainConnectionToAnotherMachineIsRefused) {
  // The address is not a loopback one, so sending the password unencrypted is refused as an
  // invalid request (code 1), not as a network failure (code 6).
  host_ = "192.0.2.1";
  Reply reply;
  ASSERT_EQ(tolm_account_add(request(password_, R"("security":"plain_loopback",)").c_str(), &reply.text), 1);
  EXPECT_EQ(reply.json()["error"]["message"], "plain IMAP is only allowed to loopback addresses");
  EXPECT_EQ(count("accounts"), "0");
}

}  // namespace
}  // namespace tolm::ffi::ops
