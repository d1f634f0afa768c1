// IMAP session settings of stored accounts, the folders of a new account,
// and S3 destination records turned into client settings and back.
#include "jobs/config/imap_config.h"
#include "jobs/config/s3_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "temp_dir.h"

namespace tolm::config {
namespace {

// Checks how stored records become the settings a connection uses. An account row goes through
// imap_config, a server's folder listing goes through register_folders into a fresh index, and S3
// client settings go through s3_conf_from_config and back through s3_config_of. The folder tests
// share one constant listing, but each builds its own TempIndex, so rows cannot leak between
// tests. Refused accounts and S3 styles are compared by exact message, so rewording an error
// breaks them. Host and port are optional in the helper below because a missing host is an error
// while a missing port has a default.
index::Account account_with(std::optional<std::string> host, std::optional<std::uint16_t> port,
                            std::string security) {
  index::Account account;
  account.id = 1;
  account.username = "me@example.org";
  account.host = std::move(host);
  account.port = port;
  account.security = std::move(security);
  return account;
}

TEST(ImapConfig, CopiesTheAccountAndMovesThePasswordIn) {
  auto config = imap_config(account_with("imap.example.org", 1143, "plain_loopback"), SecretString(std::string("pw")));
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->host, "imap.example.org");
  EXPECT_EQ(config->username, "me@example.org");
  EXPECT_EQ(config->password.reveal(), "pw");
  EXPECT_EQ(config->port, 1143);
  EXPECT_TRUE(config->plain_loopback);

  // With no stored port, 993 is filled in. An empty password is accepted here, so this step does
  // not refuse an account for lacking one.
  auto defaulted = imap_config(account_with("imap.example.org", std::nullopt, "tls"), SecretString());
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_EQ(defaulted->port, 993);
  EXPECT_FALSE(defaulted->plain_loopback);
  EXPECT_TRUE(defaulted->password.empty());
}

// The rows with two faults prove the order: no host plus "plain" reports the security word, and
// the missing host shows up once the word is valid. An empty host string counts as missing.
TEST(ImapConfig, SecurityIsCheckedBeforeTheHostAndOnlyTheTwoExactWordsPass) {
  struct Case {
    std::optional<std::string> host;
    std::string security;
    std::string message;
  };
  // The refused word is echoed in quotes with an inner quote escaped, so the third row expects a
  // backslash in the message.
  for (const auto& c : std::initializer_list<Case>{
           {"h", "TLS", R"(unknown connection security "TLS")"},
           {"h", "", R"(unknown connection security "")"},
           {"h", "starttls\"", R"(unknown connection security "starttls\"")"},
           {std::nullopt, "plain", R"(unknown connection security "plain")"},
           {std::nullopt, "tls", "account has no server host"},
           {"", "plain_loopback", "account has no server host"}}) {
    auto config = imap_config(account_with(c.host, 993, c.security), SecretString());
    ASSERT_FALSE(config.has_value()) << c.security;
    EXPECT_EQ(config.error().message(), c.message);
  }
}

// Members are initialised in declaration order: tmp must precede dir, which takes its path, and
// index, whose database file lies inside it.
struct TempIndex {
  ::tolm::test::TempDir tmp{"tolm-config"};
  const std::filesystem::path dir = tmp.path;
  std::optional<index::Index> index;
  std::int64_t account_id = 0;
  TempIndex() {
    auto opened = index::Index::open(dir / "index.sqlite");
    // gtest's fatal assertions cannot be used in a constructor, so a failed open is thrown and
    // fails the test that built the object.
    if (!opened) throw std::runtime_error(opened.error().message());
    index.emplace(std::move(*opened));
    index::NewAccount account{"Mail", "gmail", "app_password", "me@gmail.com", "account-1", "imap.gmail.com",
                              993, {schedule::Interval{360}}};
    account_id = *index->add_account(account, std::chrono::system_clock::now());
  }
  // Closes the database while its directory still exists; tmp is destroyed after this body.
  ~TempIndex() { index.reset(); }
  // (name, role or "-", included) of every folder, by id.
  std::vector<std::tuple<std::string, std::string, bool>> folders() {
    std::vector<std::tuple<std::string, std::string, bool>> out;
    auto rows = index->folders(account_id);
    // ASSERT needs a void function, so a failed query is recorded here and value_or gives the loop
    // an empty list instead of an error to dereference.
    EXPECT_TRUE(rows.has_value());
    for (const auto& f : rows.value_or(std::vector<index::Folder>{})) {
      out.emplace_back(f.remote_name, f.special_use.value_or("-"), f.included);
    }
    return out;
  }
};

// The name fills two fields, so tests using this helper cannot tell which of them ends up as
// remote_name.
imap::RemoteFolder folder(std::string name, imap::SpecialUse use, bool selectable = true) {
  return imap::RemoteFolder{name, name, "/", use, selectable};
}

using imap::SpecialUse;
using Row = std::tuple<std::string, std::string, bool>;

// Eight entries, seven of them selectable. The expected counts and rows of the next two tests
// follow from this list, so change them together.
const std::vector<imap::RemoteFolder> kGmailListing = {
    folder("INBOX", SpecialUse::None),
    folder("[Gmail]", SpecialUse::None, false),
    folder("[Gmail]/All Mail", SpecialUse::All),
    folder("[Gmail]/Drafts", SpecialUse::Drafts),
    folder("[Gmail]/Sent Mail", SpecialUse::Sent),
    folder("[Gmail]/Spam", SpecialUse::Junk),
    folder("[Gmail]/Trash", SpecialUse::Trash),
    folder("Receipts", SpecialUse::None),
};

// All Mail already holds what INBOX, Drafts, Sent Mail and Receipts show, so those four are
// dropped although selectable. The count of 3 includes Spam, which gets a row but is not included
// in backups.
TEST(RegisterFolders, GmailKeepsAllMailTrashAndSpamOnly) {
  TempIndex t;
  auto count = register_folders(*t.index, t.account_id, true, kGmailListing);
  ASSERT_TRUE(count.has_value()) << count.error().message();
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(t.folders(), (std::vector<Row>{{"[Gmail]/All Mail", "all", true},
                                           {"[Gmail]/Spam", "junk", false},
                                           {"[Gmail]/Trash", "trash", true}}));
}

// Eight entries less the unselectable [Gmail] give 7. With the flag false, the Gmail-style names
// get no special treatment.
TEST(RegisterFolders, OtherAccountsKeepEverySelectableFolderAndLeaveOutJunk) {
  TempIndex t;
  auto count = register_folders(*t.index, t.account_id, false, kGmailListing);
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 7u);
  EXPECT_EQ(t.folders(), (std::vector<Row>{{"INBOX", "-", true},
                                           {"[Gmail]/All Mail", "all", true},
                                           {"[Gmail]/Drafts", "drafts", true},
                                           {"[Gmail]/Sent Mail", "sent", true},
                                           {"[Gmail]/Spam", "junk", false},
                                           {"[Gmail]/Trash", "trash", true},
                                           {"Receipts", "-", true}}));
}

// Registering again must not switch an excluded folder back on. The row starts without a role and
// with included false; afterwards the role is "archive" and the exclusion still stands.
TEST(RegisterFolders, AKnownFolderKeepsItsInclusionAndTakesTheNewRole) {
  TempIndex t;
  // This is the row id of the Archive folder.
  auto inbox = *t.index->upsert_folder(t.account_id, "Archive", std::nullopt, false);
  std::vector<imap::RemoteFolder> listing = {folder("Archive", SpecialUse::Archive)};
  ASSERT_TRUE(register_folders(*t.index, t.account_id, false, listing).has_value());
  auto row = *t.index->folder(inbox);
  EXPECT_EQ(row.special_use, std::optional<std::string>("archive"));
  EXPECT_FALSE(row.included);
}

TEST(RegisterFolders, TheFirstIndexErrorStopsTheRegistration) {
  TempIndex t;
  // No such account: the folder row's foreign key refuses the first insert.
  auto count = register_folders(*t.index, t.account_id + 100, false, kGmailListing);
  ASSERT_FALSE(count.has_value());
  // Listing the folders of an unknown account succeeds with an empty result, which shows that no
  // row was left behind.
  EXPECT_TRUE(t.index->folders(t.account_id + 100)->empty());
}

TEST(S3Settings, RecordAndClientSettingsRoundTrip) {
  auto settings = sinks::s3::S3Config::make("https://s3.eu.example.com", "eu-central-1", "mail-backup");
  settings.virtual_host = true;
  settings.allow_http = false;
  auto conf = s3_conf_from_config(settings, "wasabi", "laptop/");
  // The comparison is on the exact text, so key order and spacing are part of what is checked.
  EXPECT_EQ(conf.to_json(),
            R"({"preset":"wasabi","endpoint":"https://s3.eu.example.com","region":"eu-central-1",)"
            R"("bucket":"mail-backup","style":"virtual_host","allow_http":false,"prefix":"laptop/"})");

  // Tuned settings of the adding call do not travel: reopening uses defaults.
  settings.attempts = 3;
  auto reopened = s3_config_of(conf);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->endpoint, "https://s3.eu.example.com");
  EXPECT_EQ(reopened->region, "eu-central-1");
  EXPECT_EQ(reopened->bucket, "mail-backup");
  EXPECT_TRUE(reopened->virtual_host);
  EXPECT_FALSE(reopened->allow_http);
  EXPECT_EQ(reopened->attempts, 8u);
  EXPECT_EQ(reopened->retry_base, std::chrono::seconds(1));
  EXPECT_EQ(reopened->retry_max, std::chrono::seconds(60));
  EXPECT_EQ(reopened->timeout, std::chrono::seconds(120));
  EXPECT_EQ(reopened->connect_timeout, std::chrono::seconds(30));
  // 64 << 20 is 64 * 1024 * 1024 = 67,108,864, the default for both the threshold and the part
  // size.
  EXPECT_EQ(reopened->multipart_threshold, 64u << 20);
  EXPECT_EQ(reopened->part_size, 64u << 20);

  // Flips both booleans, so a conversion that ignored one of them and returned a constant would
  // fail here or above.
  settings.virtual_host = false;
  settings.allow_http = true;
  auto path = s3_config_of(s3_conf_from_config(settings, std::nullopt, ""));
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->virtual_host);
  EXPECT_TRUE(path->allow_http);
}

// The record is filled by hand because its style is free text. Matching is case-sensitive: "Path"
// is refused, not read as "path".
TEST(S3Settings, AnUnknownStyleIsRefused) {
  S3Conf conf{std::nullopt, "https://e", "r", "b", "Path", false, ""};
  auto settings = s3_config_of(conf);
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().message(), R"(unknown S3 addressing style "Path")");
}

// The key id comes out as plain text, while the secret key stays wrapped and has to be read
// through reveal().
TEST(S3Settings, CredentialsComeFromTheKeychainRecord) {
  auto secret = S3Secret::from_json(SecretString(std::string(R"({"access_key_id":"AK","secret_access_key":"sk"})")));
  ASSERT_TRUE(secret.has_value());
  auto credentials = s3_credentials(*secret);
  EXPECT_EQ(credentials.access_key_id, "AK");
  EXPECT_EQ(credentials.secret_access_key.reveal(), "sk");
}

}  // namespace
}  // namespace tolm::config
