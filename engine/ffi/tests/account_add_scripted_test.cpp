// Adding accounts against scripted peers, as transcripts: an "imap" request
// that reaches a Gmail server (warning, Gmail folder registration), a
// listing the server refuses, and the Microsoft branch end to end through a
// scripted identity platform and an XOAUTH2 IMAP server.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/index_test_support.h"
#include "core/config/oauth_secret.h"
#include "core/secrets/memory_secret_store.h"
#include "ffi/ops/account_add.h"
#include "ffi/ops/account_reauth.h"
#include "ffi/request_records.h"
#include "identity_platform.h"
#include "ops_data_dir.h"
#include "scripted_imap_server.h"
#include "sources/imap/imap_connection.h"
#include "test_support.h"

namespace tolm::ffi::ops {
namespace {

using imap::test::client;
using imap::test::FakeImapServer;
using imap::test::server;
using imap::test::Step;
using index::testing::RawDb;
using testing_support::TempDir;
using testing_support::xoauth2_line;

// Three of the six entries carry a special use (All, Junk, Trash). INBOX and Family have none and
// "[Gmail]" cannot be selected, so a Gmail registration keeps three folders out of this listing.
const std::string kGmailList =
    "* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
    "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
    "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n"
    "* LIST (\\HasNoChildren \\Junk) \"/\" \"[Gmail]/Spam\"\r\n"
    "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Trash\"\r\n"
    "* LIST (\\HasNoChildren) \"/\" \"Family\"\r\n";

// Runs account_add directly on a fresh data directory, with an in-memory keychain and a list of
// pending sign-ins that the tests can inspect afterwards.
class AccountAddScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer that comes back is a temporary and is gone after this statement, before a test
    // lets the operation open the index itself.
    ASSERT_TRUE(testing_support::make_data_dir(ctx, dir.path));
  }

  // Doubled braces are literal braces to fmt. The scripted peer speaks without TLS, which
  // "plain_loopback" permits because the host is a loopback address.
  std::string imap_request(std::uint16_t port) {
    return fmt::format(R"({{"provider":"imap","username":"user","password":"pw","host":"127.0.0.1","port":{},)"
                       R"("security":"plain_loopback","sink_ids":[]}})",
                       port);
  }
  // Opens the index anew for each query, so it sees what the operation has committed and holds no
  // connection between calls.
  std::string value(const std::string& sql) {
    RawDb db(ctx.index_path());
    return db.value(sql);
  }

  TempDir dir;
  Ctx ctx;
  tolm::secrets::MemorySecretStore keychain;
  oauth::PendingSignIns sign_ins;
};

TEST_F(AccountAddScripted, ImapRequestReachingGmailWarnsAndRegistersTheGmailWay) {
  // The script fixes the order of the dialogue: login, capabilities, listing, logout. The Gmail
  // extension X-GM-EXT-1 is announced in the answer to A2, after the login, and not in the
  // greeting.
  FakeImapServer peer({server("* OK [CAPABILITY IMAP4rev1] Gimap ready\r\n"), client("A1 LOGIN \"user\" \"pw\"\r\n"),
                       server("A1 OK user authenticated\r\n"), client("A2 CAPABILITY\r\n"),
                       server("* CAPABILITY IMAP4rev1 UIDPLUS X-GM-EXT-1\r\nA2 OK done\r\n"),
                       client("A3 LIST \"\" *\r\n"), server(kGmailList + "A3 OK done\r\n"), client("A4 LOGOUT\r\n"),
                       server("* BYE\r\nA4 OK done\r\n")});
  auto reply = account_add(ctx, sign_ins, imap_request(peer.port()), keychain);
  ASSERT_TRUE(reply) << reply.error().message;
  // An empty result means that the client kept to the script through the last step.
  EXPECT_EQ(peer.finish(), "");
  auto json = nlohmann::ordered_json::parse(*reply);
  EXPECT_EQ(json["warnings"], nlohmann::ordered_json::array({"gmail_server_as_imap"}));
  // Ids follow the order of the listing among the registered folders. Spam is registered but left
  // out of the backup, while Trash is included.
  EXPECT_EQ(json["folders"].dump(),
            R"([{"id":1,"name":"[Gmail]/All Mail","special_use":"all","included":true},)"
            R"({"id":2,"name":"[Gmail]/Spam","special_use":"junk","included":false},)"
            R"({"id":3,"name":"[Gmail]/Trash","special_use":"trash","included":true}])");
  // The provider stays "imap" as requested; recognising Gmail changes the warning and the choice
  // of folders, not the stored kind of account.
  EXPECT_EQ(value("SELECT provider || ' ' || auth_kind || ' ' || security FROM accounts"),
            "imap password plain_loopback");
}

TEST_F(AccountAddScripted, RefusedListingIsANetworkFailureWithoutLogout) {
  // The script ends with the refusal of A3. A client that sent LOGOUT afterwards would depart from
  // it, and finish() below would report that.
  FakeImapServer peer({server("* OK [CAPABILITY IMAP4rev1] ready\r\n"), client("A1 LOGIN \"user\" \"pw\"\r\n"),
                       server("A1 OK signed in\r\n"), client("A2 CAPABILITY\r\n"),
                       server("* CAPABILITY IMAP4rev1\r\nA2 OK done\r\n"), client("A3 LIST \"\" *\r\n"),
                       server("A3 NO [UNAVAILABLE] try later\r\n")});
  auto reply = account_add(ctx, sign_ins, imap_request(peer.port()), keychain);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, 6u);
  // rfind with position 0 tests for a prefix; the text after it comes from the failed listing and
  // is not pinned down.
  EXPECT_EQ(reply.error().message.rfind("cannot list the folders: ", 0), 0u) << reply.error().message;
  EXPECT_FALSE(reply.error().reason);
  EXPECT_EQ(peer.finish(), "");
  // The listing comes before the save, so at this point neither a row nor a secret may exist.
  EXPECT_EQ(value("SELECT count(*) FROM accounts"), "0");
  EXPECT_EQ(keychain.set_calls(), 0);
}

// Adds a scripted identity platform to the fixture and points the Microsoft endpoints at it. A
// test must still set endpoints.imap_port to its own IMAP peer, because a Microsoft request may
// not name a host or port.
class MicrosoftAdd : public AccountAddScripted {
 protected:
  MicrosoftAdd() { testing_support::use_scripted_microsoft(ctx.endpoints, platform); }

  // A begun sign-in and the browser's answer for it.
  FinishIn begun(const std::string& address) {
    // Leaves one entry pending in sign_ins; the request id and redirect returned here are what
    // redeems it.
    return testing_support::begin_sign_in(platform, ctx.endpoints, sign_ins, address);
  }

  // `extra` lands directly before "sink_ids", so it must be empty or end with a comma.
  static std::string request(const std::string& username, const FinishIn& finish_in, const std::string& extra = "") {
    return fmt::format(R"({{"provider":"microsoft","username":"{}","oauth":{{"request_id":"{}","redirect":"{}"}},)"
                       R"({}"sink_ids":[]}})",
                       username, finish_in.request_id, finish_in.redirect.reveal(), extra);
  }

  testing_support::IdentityPlatform platform;
};

TEST_F(MicrosoftAdd, SignedInAccountIsStoredWithItsOAuthRecord) {
  // The sign-in begins with capitals and the add below uses lower case with spaces around it. Both
  // have to count as the same address, or the add would be refused.
  FinishIn finish_in = begun("Ana@Contoso.com");
  // The access token goes to the server in answer to the empty "+" challenge. The peer also
  // announces X-GM-EXT-1: taken as Gmail, this listing would yield just the junk folder and a
  // warning, whereas both folders are expected here.
  FakeImapServer peer({server("* OK ready\r\n"), client("A1 AUTHENTICATE XOAUTH2\r\n"), server("+ \r\n"),
                       client(xoauth2_line("ana@contoso.com", "AT-7f3a9c-secret")),
                       server("A1 OK AUTHENTICATE completed.\r\n"), client("A2 CAPABILITY\r\n"),
                       server("* CAPABILITY IMAP4rev1 X-GM-EXT-1\r\nA2 OK done\r\n"), client("A3 LIST \"\" *\r\n"),
                       server("* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
                              "* LIST (\\HasNoChildren \\Junk) \"/\" \"Junk Email\"\r\nA3 OK done\r\n"),
                       client("A4 LOGOUT\r\n"), server("* BYE\r\nA4 OK done\r\n")});
  ctx.endpoints.imap_port = peer.port();

  auto reply = account_add(ctx, sign_ins, request(" ana@contoso.com ", finish_in), keychain);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(peer.finish(), "");
  auto json = nlohmann::ordered_json::parse(*reply);
  EXPECT_EQ(json["provider"], "m365");
  EXPECT_EQ(json["warnings"], nlohmann::ordered_json::array()) << "a Microsoft add never warns";
  EXPECT_EQ(json["folders"].size(), 2u) << "every selectable folder, whatever the server's Gmail flag";

  const auto row = RawDb(ctx.index_path()).rows(
      "SELECT label, provider, auth_kind, host, port, username, security, keyring_ref FROM accounts");
  ASSERT_EQ(row.size(), 1u);
  // The keychain reference is generated for each account, so that column is compared with itself;
  // the lookup below shows that it leads to the stored record.
  EXPECT_EQ(row[0], (std::vector<std::string>{"ana@contoso.com", "m365", "oauth_byo", "127.0.0.1",
                                              std::to_string(peer.port()), "ana@contoso.com", "plain_loopback",
                                              row[0][7]}));
  // What is kept is the refresh token with the client and tenant it belongs to, since a later
  // token request needs all three.
  auto record = config::OAuthSecret::from_json(keychain.get(row[0][7]).value());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->refresh_token.reveal(), "RT-51d0e2-secret");
  EXPECT_EQ(record->client_id, "byo-app");
  EXPECT_EQ(record->tenant, "contoso.com");

  // The sign-in was consumed.
  auto again = account_add(ctx, sign_ins, request("ana@contoso.com", finish_in), keychain);
  // Nothing is pending under this request id any more, so the second attempt fails without a new
  // script for the server.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().reason, "oauth_expired");
}

TEST_F(MicrosoftAdd, RefusalsBeforeTheSignInIsTouched) {
  FinishIn finish_in = begun("ana@contoso.com");
  // Each request breaks one rule on the fields a Microsoft account may have. These are checked
  // before the pending sign-in is taken, so the user can correct the request and still use it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"provider":"microsoft","username":"ana@contoso.com","sink_ids":[]})",
       "provider microsoft needs oauth {request_id, redirect}"},
      {request("ana@contoso.com", finish_in, R"("password":"pw",)"), "provider microsoft takes no password"},
      {request("ana@contoso.com", finish_in, R"("port":993,)"), "provider microsoft takes no host, port or security"},
      {request("ana@contoso.com", finish_in, R"("security":"tls",)"),
       "provider microsoft takes no host, port or security"},
  };
  for (const auto& [text, message] : cases) {
    auto reply = account_add(ctx, sign_ins, text, keychain);
    ASSERT_FALSE(reply) << text;
    // Compares the whole error, so the code and the absence of a reason are checked along with the
    // message.
    EXPECT_EQ(reply.error(), FfiError::invalid(message));
  }
  // Four refusals later the sign-in is still there. The next request passes the field checks,
  // takes it and then fails on the address, which brings the count to 0.
  EXPECT_EQ(sign_ins.size(), 1u);

  auto other = account_add(ctx, sign_ins, request("bo@contoso.com", finish_in), keychain);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), FfiError::invalid("the address differs from the one the sign-in began with"));
  EXPECT_EQ(sign_ins.size(), 0u) << "taken whatever follows";
  EXPECT_EQ(keychain.set_calls(), 0);
}

// Signing a stopped Microsoft account in again with the address in other
// letter case: the new OAuth record replaces the old one and the account
// resumes. The account's stored host is not used: the Microsoft service is.
TEST_F(MicrosoftAdd, ReauthorisationStoresTheNewRecordAndResumes) {
  std::int64_t id = 0;
  {
    // The block closes this writer before account_reauth works on the same index.
    auto writer = index::Index::open(ctx.index_path()).value();
    // The stored host cannot be resolved, so a reauthorisation that used it instead of the service
    // endpoint would fail.
    index::NewAccount a{"Ana", "m365", "oauth_byo", "ana@contoso.com", "account-ms", std::string("unused.invalid"), 993,
                        schedule::Schedule{schedule::Interval{360}}};
    id = writer.add_account(a, std::chrono::system_clock::now()).value();
    ASSERT_TRUE(writer.stop_account(id, std::chrono::system_clock::now()));
  }
  // The old secret is not a readable OAuth record, so success here also shows that the new sign-in
  // does not depend on parsing it.
  ASSERT_TRUE(keychain.set("account-ms", SecretString(std::string("old record"))));
  FinishIn finish_in = begun("ANA@contoso.com");
  // Signing in again proves the credentials and reads the capabilities but lists no folders, hence
  // LOGOUT already carries tag A3.
  FakeImapServer peer({server("* OK ready\r\n"), client("A1 AUTHENTICATE XOAUTH2\r\n"), server("+ \r\n"),
                       client(xoauth2_line("ana@contoso.com", "AT-7f3a9c-secret")),
                       server("A1 OK AUTHENTICATE completed.\r\n"), client("A2 CAPABILITY\r\n"),
                       server("* CAPABILITY IMAP4rev1\r\nA2 OK done\r\n"), client("A3 LOGOUT\r\n"),
                       server("* BYE\r\nA3 OK done\r\n")});
  ctx.endpoints.imap_port = peer.port();

  const std::string text = fmt::format(R"({{"account_id":{},"oauth":{{"request_id":"{}","redirect":"{}"}}}})", id,
                                       finish_in.request_id, finish_in.redirect.reveal());
  auto reply = account_reauth(ctx, sign_ins, text, keychain);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(peer.finish(), "");
  EXPECT_EQ(*reply, fmt::format(R"({{"account_id":{}}})", id));
  auto record = config::OAuthSecret::from_json(keychain.get("account-ms").value());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->refresh_token.reveal(), "RT-51d0e2-secret");
  // Three columns in one string: "none" for a cleared stopped_at, "1" for enabled, then the host,
  // which stays as it was stored.
  EXPECT_EQ(value("SELECT coalesce(stopped_at, 'none') || enabled || host FROM accounts"), "none1unused.invalid");
}

}  // namespace
}  // namespace tolm::ffi::ops
