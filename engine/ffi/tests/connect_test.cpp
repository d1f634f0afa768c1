/*
 * Drives connect() from an account and a keychain to a signed-in IMAP source, and pins the error
 * code and reason of the ways it can fail. Tests build the account with account_on(), put a secret
 * under its keyring_ref or leave it out, start or locate a server and then connect. Scripted and
 * loopback servers fix the exchange exactly, while the Dovecot and Courier cases find their
 * servers through environment variables. Where TLS is used, SSL_CERT_FILE has to be set before
 * connect(), because it names the authority that the handshake will accept.
 */
#include "ffi/ops/connect.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/config/oauth_secret.h"
#include "core/secrets/memory_secret_store.h"
#include "core/fs/durable_file.h"
#include "dated_tls_server.h"
#include "ffi/ops/microsoft.h"
#include "identity_platform.h"
#include "param_name.h"
#include "peer_env.h"
#include "scripted_imap_server.h"
#include "sources/imap/imap_connection.h"
#include "temp_dir.h"

namespace tolm::ffi::ops {
namespace {

// The account exists only in memory and is in no index, as connect() is handed the account itself.
// Tests that need another security mode than "tls" change the field afterwards.
index::Account account_on(std::string host, std::uint16_t port, std::string username, std::string provider = "imap",
                          std::string auth_kind = "password") {
  index::Account account;
  account.id = 1;
  account.provider = std::move(provider);
  account.auth_kind = std::move(auth_kind);
  account.host = std::move(host);
  account.port = port;
  account.username = std::move(username);
  account.keyring_ref = "account-0123456789abcdef0123456789abcdef";
  account.security = "tls";
  return account;
}

// Files the secret under the account's own keyring_ref, so host, port, provider or security may
// still change afterwards, but the reference may not.
std::shared_ptr<tolm::secrets::MemorySecretStore> keychain_with(const index::Account& account, std::string secret) {
  auto store = std::make_shared<tolm::secrets::MemorySecretStore>();
  EXPECT_TRUE(store->set(account.keyring_ref, SecretString(std::move(secret))).has_value());
  return store;
}

// Refusals that happen before any server is contacted (the host does not
// exist, so reaching it would fail differently).
TEST(Connect, RefusalsBeforeTheServer) {
  const Ctx ctx;
  auto account = account_on("nowhere.invalid", 993, "ana@example.org", "m365", "oauth_own");
  // An oauth_own account expects a stored OAuth record, so a bare password is refused for its
  // format and is not tried as a login.
  auto bare_password = connect(ctx, account, keychain_with(account, "hunter2"));
  ASSERT_FALSE(bare_password);
  EXPECT_EQ(bare_password.error(), FfiError(ErrorCode::Keychain, "keychain entry is not in the expected format"));

  auto missing = connect(ctx, account, std::make_shared<tolm::secrets::MemorySecretStore>());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 8u);

  // With a password account and a password in the keychain, the security value is what is left to
  // refuse. The error carries no reason, only the code.
  account.auth_kind = "password";
  account.security = "starttls";
  auto unusable = connect(ctx, account, keychain_with(account, "hunter2"));
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().code, 1u);
  EXPECT_FALSE(unusable.error().reason.has_value());
}

TEST(Connect, MicrosoftLoginRefusalAndOAuthErrors) {
  // login_error() words a rejected login for Microsoft. The same rejection of a password account
  // is reported as "login_rejected", as PasswordLoginOnDovecot shows.
  const auto refused = login_error(imap::ImapError::simple(imap::ImapError::Kind::LoginRejected));
  EXPECT_EQ(refused.code, 5u);
  EXPECT_EQ(refused.reason, "imap_disabled");
  EXPECT_EQ(refused.message,
            "Microsoft refused the IMAP login: the address must be the one you signed in with, and IMAP must be "
            "enabled for the mailbox");

  using oauth::OAuthError;
  struct Case {
    OAuthError error;
    std::uint32_t code;
    const char* reason;
    // Advice that the conversion appends to the OAuth error's own message; empty where that
    // message is passed on unchanged.
    std::string suffix;
  };
  // Code 6 marks the two failures to get an answer from the service, which share one reason; the
  // others are code 5. For example, state_mismatch() becomes code 5, "oauth_expired", with ": sign
  // in again" after its message.
  const Case cases[] = {
      {OAuthError::reauth_required("invalid_grant"), 5, "oauth_reauth", ""},
      {OAuthError::consent_blocked(65001), 5, "oauth_consent",
       ": ask an administrator to approve Tolm, or use your organisation's own app registration"},
      {OAuthError::access_denied(), 5, "oauth_denied", ""},
      {OAuthError::unavailable(), 6, "oauth_unavailable", ""},
      {OAuthError::timeout(), 6, "oauth_unavailable", ""},
      {OAuthError::state_mismatch(), 5, "oauth_expired", ": sign in again"},
      {OAuthError::random(), 5, "oauth_client", ""},
  };
  for (const auto& c : cases) {
    const FfiError converted = from_oauth_error(c.error);
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(converted.code, c.code);
    EXPECT_EQ(converted.reason, c.reason);
    EXPECT_EQ(converted.message, c.error.message() + c.suffix);
  }

  auto client = microsoft_client(MicrosoftEndpoints{}, "common", "11111111-2222-3333-4444-555555555555");
  ASSERT_TRUE(client);
  // offline_access is the scope that makes the service issue a refresh token; without it a stored
  // account could not get new access tokens by itself.
  EXPECT_EQ(client->scopes(), (std::vector<std::string>{kImapScope, "offline_access"}));
  // An authority on plain http is refused as the client is built, since refresh tokens would
  // otherwise travel in the clear.
  EXPECT_FALSE(microsoft_client(MicrosoftEndpoints{"http://login.example.org"}, "common", "id").has_value());
}

// A stored Microsoft account: its refresh token from the keychain buys an
// access token for XOAUTH2, and the token the service rotates replaces the
// keychain item at once (before the new access token is used).
class MicrosoftAccountConnect : public testing::Test {
 protected:
  testing_support::IdentityPlatform platform;
  // The port stays 0 until a test has started its scripted server and copies that server's port
  // here.
  index::Account account = account_on("127.0.0.1", 0, "ana@contoso.com", "m365", "oauth_own");
  std::shared_ptr<tolm::secrets::MemorySecretStore> keychain = std::make_shared<tolm::secrets::MemorySecretStore>();
  Ctx ctx;

  MicrosoftAccountConnect() {
    account.security = "plain_loopback";
    // Sends the token requests to the local platform, whose record of them the tests read back.
    ctx.endpoints.authority = platform.authority();
    // The record holds the refresh token, the client id and the tenant; the tenant later shows up
    // in the path of the token request.
    config::OAuthSecret stored{SecretString(std::string("RT-stored")), "client-1", "contoso.com"};
    EXPECT_TRUE(keychain->set(account.keyring_ref, stored.to_json()).has_value());
  }

  // Parses what the keychain holds at the time of the call. A missing or malformed item fails the
  // test and gives an empty record, so the caller's comparisons go on without reading an absent
  // value.
  config::OAuthSecret keychain_record() {
    auto item = keychain->get(account.keyring_ref);
    EXPECT_TRUE(item.has_value());
    auto record = config::OAuthSecret::from_json(item ? *item : SecretString());
    EXPECT_TRUE(record.has_value());
    return record ? std::move(*record) : config::OAuthSecret{};
  }
};

TEST_F(MicrosoftAccountConnect, RotatedRefreshTokenReplacesTheKeychainItem) {
  // The script accepts only the access token AT-rotated, which the platform hands out in exchange
  // for RT-stored, so a login that succeeds proves that the exchange came first.
  imap::test::FakeImapServer server({
      imap::test::server("* OK ready\r\n"),
      imap::test::client("A1 AUTHENTICATE XOAUTH2\r\n"),
      imap::test::server("+ \r\n"),
      imap::test::client(testing_support::xoauth2_line("ana@contoso.com", "AT-rotated")),
      imap::test::server("A1 OK AUTHENTICATE completed.\r\n"),
      imap::test::client("A2 CAPABILITY\r\n"),
      imap::test::server("* CAPABILITY IMAP4rev1\r\nA2 OK done\r\n"),
  });
  account.port = server.port();

  auto source = connect(ctx, account, keychain);
  ASSERT_TRUE(source.has_value()) << source.error().message;
  EXPECT_EQ(server.finish(), "");

  auto forms = platform.forms();
  // One token request is expected for one connection. This has to be an ASSERT, because the lines
  // below index the first element.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(platform.requests()[0].target, "/contoso.com/oauth2/v2.0/token");
  EXPECT_EQ(forms[0]["grant_type"], "refresh_token");
  EXPECT_EQ(forms[0]["refresh_token"], "RT-stored");
  EXPECT_EQ(forms[0]["client_id"], "client-1");
  const config::OAuthSecret record = keychain_record();
  // Only the refresh token changes in the item. Losing the client id or the tenant here would
  // leave the next refresh without the values it has to send.
  EXPECT_EQ(record.refresh_token.reveal(), "RT-rotated");
  EXPECT_EQ(record.client_id, "client-1");
  EXPECT_EQ(record.tenant, "contoso.com");
}

TEST_F(MicrosoftAccountConnect, RefusedXoauth2LoginIsImapDisabled) {
  // In XOAUTH2 a refused token is answered by a second "+" line with the error details, and the
  // client has to send an empty line before the server gives its tagged NO. A client that stopped
  // at the "+" line would not reach the final answer.
  imap::test::FakeImapServer server({
      imap::test::server("* OK ready\r\n"),
      imap::test::client("A1 AUTHENTICATE XOAUTH2\r\n"),
      imap::test::server("+ \r\n"),
      imap::test::client(testing_support::xoauth2_line("ana@contoso.com", "AT-rotated")),
      imap::test::server("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"),
      imap::test::client("\r\n"),
      imap::test::server("A1 NO AUTHENTICATE failed.\r\n"),
  });
  account.port = server.port();

  auto source = connect(ctx, account, keychain);
  ASSERT_FALSE(source.has_value());
  // Compares the whole error with the one login_error() makes, so code, reason and message cannot
  // drift apart between the two.
  EXPECT_EQ(source.error(), login_error(imap::ImapError::simple(imap::ImapError::Kind::LoginRejected)));
  EXPECT_EQ(source.error().reason, "imap_disabled");
  EXPECT_EQ(server.finish(), "");
}

TEST_F(MicrosoftAccountConnect, WithdrawnSignInAsksToSignInAgainAndKeepsTheStoredToken) {
  // The platform refuses the refresh token with invalid_grant, the standard OAuth answer for a
  // grant that has expired or been revoked.
  platform.force(test::HttpAnswer{400, "application/json",
                                  R"({"error":"invalid_grant","error_description":"AADSTS70043: expired"})"});
  // The script ends after the greeting: the connection may open, but no AUTHENTICATE is expected
  // without an access token.
  imap::test::FakeImapServer server({imap::test::server("* OK ready\r\n")});
  account.port = server.port();

  auto source = connect(ctx, account, keychain);
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error().code, 5u);
  EXPECT_EQ(source.error().reason, "oauth_reauth");
  // The message is meant to be shown to people, so the refresh token must not appear in it.
  EXPECT_EQ(source.error().message.find("RT-stored"), std::string::npos);
  // No new token was issued, so the keychain item has to be left as it was.
  EXPECT_EQ(keychain_record().refresh_token.reveal(), "RT-stored");
  EXPECT_EQ(server.finish(), "");
}

TEST(Connect, PasswordLoginOnDovecot) {
  TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
  TOLM_REQUIRE_PEER_ENV(tls_name, "TOLM_TEST_IMAP_TLS_NAME");
  TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
  TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
  TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  const Ctx ctx;
  auto account = account_on(tls_name, static_cast<std::uint16_t>(std::stoi(port)), user);

  auto source = connect(ctx, account, keychain_with(account, password));
  ASSERT_TRUE(source) << source.error().message;
  // LIST needs an authenticated session, so this proves that the login took effect and not just
  // that a connection was made.
  EXPECT_TRUE(source->list_folders().has_value());
  EXPECT_TRUE(source->logout().has_value());

  auto wrong = connect(ctx, account, keychain_with(account, "not-the-password"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, 5u);
  EXPECT_EQ(wrong.error().reason, "login_rejected");

  // Same server and same wrong password as above: only the provider differs, and it alone turns
  // "login_rejected" into "gmail_app_password".
  account.provider = "gmail";
  auto gmail = connect(ctx, account, keychain_with(account, "not-the-password"));
  ASSERT_FALSE(gmail);
  EXPECT_EQ(gmail.error().reason, "gmail_app_password");
}

// A keyring whose read ends only once the connection is open (bytes went
// through the proxy in front of the server), or fails after a minute.
class KeyringReadDuringConnect final : public tolm::secrets::SecretStore {
 public:
  KeyringReadDuringConnect(std::string password, const imap::test::CuttingProxy& proxy)
      : password_(std::move(password)), proxy_(proxy) {}
  // Writes are accepted and dropped; get() answers with the password given at construction,
  // whatever the reference.
  std::expected<void, std::string> set(std::string_view, const SecretString&) override { return {}; }
  std::expected<void, std::string> remove(std::string_view) override { return {}; }
  std::expected<SecretString, std::string> get(std::string_view) override {
    // Polls every 10 ms and gives up after 6000 rounds, which is 60 seconds. The limit matters
    // when connect() reads the keyring before it dials: no bytes would pass through the proxy, and
    // the read would otherwise wait for good.
    for (int waited = 0; proxy_.forwarded() == 0; ++waited) {
      if (waited == 6000) return std::unexpected(std::string("the connection did not open while the keyring was read"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Hands out a copy, so the member is still whole if the keyring is read again.
    return SecretString(std::string(password_));
  }

 private:
  std::string password_;
  // Held by reference: the proxy must outlive this store and whatever shares it. The test declares
  // the proxy before the source for that reason.
  const imap::test::CuttingProxy& proxy_;
};

struct PasswordServer {
  const char* name;
  // This and the fields below hold names of environment variables, not their values; the test
  // looks the values up when it runs.
  const char* host;
  const char* port;
  const char* user;
  const char* password;
  const char* ca;
};

class PasswordLogin : public testing::TestWithParam<PasswordServer> {};

// The keyring is read while the connection opens: the secret arrives after
// the server is reached and still signs in, and a reconnection signs in with
// it again. A keyring that has no item is the error reported, not the
// server's, and no LOGIN goes out.
TEST_P(PasswordLogin, TheKeyringIsReadWhileTheConnectionOpens) {
  const PasswordServer& peer = GetParam();
  std::vector<std::string> values;
  // The order of this list fixes the indexes used below, from values[0] for the host to values[4]
  // for the CA file.
  for (const char* name : {peer.host, peer.port, peer.user, peer.password, peer.ca}) {
    auto value = ::tolm::test::peer_env(name);
    if (!value) {
      // A missing variable fails the test where the peers are required and skips it elsewhere.
      // Both leave the test at once, so values is complete after the loop.
      if (::tolm::test::peers_required()) FAIL() << "peer variable " << name << " is not set";
      GTEST_SKIP() << "peer variable " << name << " is not set (run scripts/test)";
    }
    values.push_back(*value);
  }
  const std::string& host = values[0];
  const std::string& port = values[1];
  const std::string& user = values[2];
  const std::string& password = values[3];
  const std::string& ca = values[4];
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  const Ctx ctx;
  const auto server_port = static_cast<std::uint16_t>(std::stoi(port));

  imap::test::CuttingProxy proxy(server_port, std::uint64_t{1} << 40);
  // Only the port leads to the proxy. The host stays the server's own name, which the certificate
  // is checked against.
  auto account = account_on(host, proxy.port(), user);
  auto source = connect(ctx, account, std::make_shared<KeyringReadDuringConnect>(password, proxy));
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_TRUE(source->list_folders().has_value());
  // Back to the server's own port: the two connections below do not depend on when the keyring
  // answers.
  account.port = server_port;

  auto missing = connect(ctx, account, std::make_shared<tolm::secrets::MemorySecretStore>());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 8u);

  auto direct = connect(ctx, account, keychain_with(account, password));
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_TRUE(direct->reconnect().has_value());
  EXPECT_TRUE(direct->list_folders().has_value());
  EXPECT_TRUE(direct->logout().has_value());
}

// Nothing is sent to a server greeting in the clear when the keyring has no
// item: the opening stops before LOGIN.
TEST(Connect, NoLoginIsSentWithoutTheKeyringItem) {
  imap::test::FakeImapServer server({imap::test::server("* OK [CAPABILITY IMAP4rev1] ready\r\n")});
  auto account = account_on("127.0.0.1", server.port(), "user");
  account.security = "plain_loopback";
  auto missing = connect(Ctx{}, account, std::make_shared<tolm::secrets::MemorySecretStore>());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 8u);
  // The script has no client line, so a LOGIN would be an exchange it does not expect.
  EXPECT_EQ(server.finish(), "");
}

// These names become part of the test names as they are, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Servers, PasswordLogin,
                         testing::Values(PasswordServer{"Dovecot", "TOLM_TEST_IMAP_TLS_NAME", "TOLM_TEST_IMAP_PORT",
                                                        "TOLM_TEST_IMAP_USER", "TOLM_TEST_IMAP_PASSWORD",
                                                        "TOLM_TEST_IMAP_CA"},
                                         PasswordServer{"Courier", "TOLM_TEST_COURIER_HOST", "TOLM_TEST_COURIER_PORT",
                                                        "TOLM_TEST_COURIER_USER", "TOLM_TEST_COURIER_PASSWORD",
                                                        "TOLM_TEST_COURIER_CA"}),
                         [](const testing::TestParamInfo<PasswordServer>& info) { return std::string(info.param.name); });

// A plain IMAP server: it greets in clear text at once and reads whatever
// comes, as a server on the plain port does when a client speaks TLS to it.
class PlainImapServer {
 public:
  PlainImapServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The zeroed port asks the kernel for a free one, and getsockname() below reads the choice
    // back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(socket_.get(), 4), 0);
    EXPECT_EQ(::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and the port is known, because serve() uses the
    // socket from its first line.
    thread_ = std::thread([this] { serve(); });
  }
  ~PlainImapServer() {
    // The flag must be set before the join, or the join could wait without end. serve() looks at
    // it at least every 50 ms while it waits.
    done_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  // Serves a single client and then ends. Both waits are short polls instead of blocking calls, so
  // that the destructor can end the thread even when nobody connects or the client stays silent.
  void serve() {
    pollfd waiting{socket_.get(), POLLIN, 0};
    while (!done_ && ::poll(&waiting, 1, 50) != 1) {
    }
    if (done_) return;
    fs::UniqueFd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    // Sent without waiting for the client, so the reply to a TLS hello is plain text and the
    // handshake fails. MSG_NOSIGNAL turns a write to a client that has already gone into an error
    // instead of a signal that would end the test process.
    const std::string greeting = "* OK [CAPABILITY IMAP4rev1] plain server ready\r\n";
    (void)::send(client.get(), greeting.data(), greeting.size(), MSG_NOSIGNAL);
    char buffer[4096];
    while (!done_) {
      pollfd readable{client.get(), POLLIN, 0};
      // What arrives is thrown away. A poll that times out skips recv() and goes round again; a
      // result of 0 (the client closed) or below (an error) ends the loop.
      if (::poll(&readable, 1, 50) == 1 && ::recv(client.get(), buffer, sizeof buffer, 0) <= 0) break;
    }
  }

  fs::UniqueFd socket_;
  std::uint16_t port_ = 0;
  // Written by the destructor on the test's thread and read by serve() on its own, hence atomic.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// How a TLS connection fails for real, and the account that meets it.
struct TlsFailure {
  const char* name;
  // The account's host and port; empty when the peers are missing.
  std::function<std::optional<std::pair<std::string, std::uint16_t>>(const PlainImapServer&)> server;
};

class ConnectTlsFailure : public ::testing::TestWithParam<TlsFailure> {};

// A failing TLS handshake is a network failure with the reason "tls",
// whether the server does not speak TLS at all or its certificate names
// another host.
TEST_P(ConnectTlsFailure, IsANetworkFailureWithTheTlsReason) {
  TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  PlainImapServer plain;
  // Worked out here and not in the parameter list, because the plain server gets its port only
  // once it has been built in this test.
  const auto server = GetParam().server(plain);
  if (!server) GTEST_SKIP() << "the Dovecot peer is not running";
  const auto account = account_on(server->first, server->second, "ana");

  // The keychain does hold a password, so a missing item cannot be the error that is reported.
  auto source = connect(Ctx{}, account, keychain_with(account, "hunter2"));
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().code, 6u) << source.error().message;
  EXPECT_EQ(source.error().reason, "tls") << source.error().message;
  EXPECT_TRUE(source.error().message.starts_with("cannot connect to the server: ")) << source.error().message;
}

// The case names contain spaces, which GoogleTest does not allow in test names, so they go through
// param_name() with the index.
INSTANTIATE_TEST_SUITE_P(
    Real, ConnectTlsFailure,
    ::testing::Values(
        TlsFailure{"plain server on the TLS port",
                   [](const PlainImapServer& plain) {
                     return std::optional<std::pair<std::string, std::uint16_t>>{{"127.0.0.1", plain.port()}};
                   }},
        // "127.1" is 127.0.0.1 written short: the same Dovecot, reached by a
        // name its certificate (localhost, 127.0.0.1) does not carry.
        TlsFailure{"certificate for another host",
                   [](const PlainImapServer&) -> std::optional<std::pair<std::string, std::uint16_t>> {
                     const char* port = std::getenv("TOLM_TEST_IMAP_PORT");
                     // An unset and an empty variable both mean that there is no peer; the empty
                     // optional makes the test skip before std::stoi could throw on an empty
                     // string.
                     if (port == nullptr || *port == '\0') return std::nullopt;
                     return std::pair<std::string, std::uint16_t>{"127.1", static_cast<std::uint16_t>(std::stoi(port))};
                   }}),
    [](const ::testing::TestParamInfo<TlsFailure>& info) { return test::param_name(info.param.name, info.index); });

// A server certificate outside its validity window, by this computer's
// clock, and the reason the failure is given.
struct DatedCertificate {
  const char* name;
  // Both bounds are offsets from the present: hours(24) and hours(48) give a window that opens
  // tomorrow, hours(-48) and hours(-24) one that closed yesterday.
  std::chrono::seconds not_before;
  std::chrono::seconds not_after;
  const char* reason;
};

class ConnectDatedCertificate : public ::testing::TestWithParam<DatedCertificate> {};

// A certificate that is not valid yet says that the clock may be wrong (a
// clock a day behind makes every certificate issued since look like that);
// an expired one stays a failure of the secure connection.
TEST_P(ConnectDatedCertificate, OnlyACertificateNotValidYetBlamesTheClock) {
  const DatedCertificate& dated = GetParam();
  ::tolm::test::TempDir tmp{"tolm-dated-tls"};
  ::tolm::test::DatedTlsServer server(tmp.path, dated.not_before, dated.not_after);
  ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
  // The server's own CA file is named in SSL_CERT_FILE by now, so an unknown issuer is not what
  // makes the handshake fail.
  const auto account = account_on("localhost", server.port(), "ana");

  auto source = connect(Ctx{}, account, keychain_with(account, "hunter2"));
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().code, 6u) << source.error().message;
  EXPECT_EQ(source.error().reason, dated.reason) << source.error().message;
  // Checks both directions: the message mentions the clock when the reason is "clock" and must not
  // mention it when the reason is "tls", where the advice would mislead.
  EXPECT_EQ(source.error().message.find("clock") != std::string::npos, std::string_view(dated.reason) == "clock")
      << source.error().message;
}

using std::chrono::hours;
INSTANTIATE_TEST_SUITE_P(
    Window, ConnectDatedCertificate,
    ::testing::Values(DatedCertificate{"not valid until tomorrow", hours(24), hours(48), "clock"},
                      DatedCertificate{"expired yesterday", hours(-48), hours(-24), "tls"}),
    [](const ::testing::TestParamInfo<DatedCertificate>& info) {
      return test::param_name(info.param.name, info.index);
    });

}  // namespace
}  // namespace tolm::ffi::ops
