// Transcripts against the scripted fake server: the exact bytes the client
// must send, then what the server answers.
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_imap_server.h"
#include "sources/imap/imap_connection.h"
#include "sources/imap/imap_log.h"
#include "sources/imap/imap_source.h"

namespace tolm::imap {
namespace {

using namespace std::chrono_literals;
using test::client;
using test::FakeImapServer;
using test::hang_up;
using test::server;
using test::Step;

// The password contains a quote, so LOGIN has to escape it: se"cret travels as "se\"cret" in the
// script below.
ImapConfig fake_config(std::uint16_t port) { return test::scripted_config(port, "user", "se\"cret"); }

// The silent-server test depends on the 400 ms limit firing: it allows less than 1400 ms, which
// the 3000 ms limit could not meet.
const ImapTimeouts kQuick{400ms, 3000ms};

// Greeting, LOGIN, CAPABILITY (and ENABLE QRESYNC when listed). Tags A1..A3.
std::vector<Step> signed_in(const std::string& caps, bool enable = false) {
  // The client asks for CAPABILITY after LOGIN although the greeting already listed some. Later
  // steps hard-code their tags, so they start at A3 without ENABLE and at A4 with it; a step added
  // here would shift every script that builds on this one.
  std::vector<Step> steps = {
      server("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
      client("A1 LOGIN \"user\" \"se\\\"cret\"\r\n"),
      server("A1 OK logged in\r\n"),
      client("A2 CAPABILITY\r\n"),
      server("* CAPABILITY IMAP4rev1 " + caps + "\r\nA2 OK done\r\n"),
  };
  // The flag has to agree with caps. When caps lists QRESYNC the client sends ENABLE by itself,
  // and a script without this step would no longer match.
  if (enable) {
    steps.push_back(client("A3 ENABLE QRESYNC\r\n"));
    steps.push_back(server("* ENABLED QRESYNC\r\nA3 OK enabled\r\n"));
  }
  return steps;
}

// Records log events for as long as it lives. The handler is set through a free function and
// captures this, so the object must stay where it is, and a second one alive at the same time
// would take over the handler.
struct CapturedLog {
  struct Event {
    std::string message;
    std::map<std::string, std::string> fields;
  };
  CapturedLog() {
    set_log_handler([this](const LogEvent& event) {
      // Pairs with the lock in named(), so an event may arrive on another thread while a test is
      // reading.
      std::lock_guard lock(mutex);
      // Message and fields are copied into owned strings, so the record does not depend on the
      // event once the handler has returned.
      Event copy{std::string(event.message), {}};
      for (const auto& [key, value] : event.fields) copy.fields[std::string(key)] = value;
      events.push_back(std::move(copy));
    });
  }
  // The handler holds a pointer to this object; left installed, it would write into a destroyed
  // one.
  ~CapturedLog() { set_log_handler({}); }
  // Returns copies rather than references, since events may grow and move its elements as soon as
  // the lock is released.
  std::vector<Event> named(std::string_view message) {
    std::lock_guard lock(mutex);
    std::vector<Event> out;
    for (const auto& event : events) {
      if (event.message == message) out.push_back(event);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<Event> events;
};

TEST(ImapSession, SignsInReadsCapabilitiesAndEnablesQresync) {
  FakeImapServer peer(signed_in("QRESYNC LITERAL+ X-GM-EXT-1 SPECIAL-USE UIDPLUS MULTIAPPEND", true) +
                      std::vector<Step>{client("A4 LOGOUT\r\n"), server("* BYE bye\r\nA4 OK\r\n")});
  // This one call drives the script from the greeting to ENABLE. A null token source selects LOGIN
  // with the password; the tests that pass tokens see AUTHENTICATE instead.
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source) << source.error().message();
  // The flags are given by position, so reordering the fields of ServerCaps changes what this line
  // checks. Six extensions are listed but seven flags are true: one entry in the list sets a
  // second flag.
  EXPECT_EQ(source->caps(), (ServerCaps{true, true, true, true, true, true, false, true}));
  EXPECT_FALSE(source->selected().has_value());
  EXPECT_TRUE(source->logout().has_value());
  // finish() reports on the server's side of the exchange. It covers the bytes the client sent,
  // which the assertions above cannot see.
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, LowerCaseCapabilitiesAreNotRecognised) {
  FakeImapServer peer(signed_in("qresync literal+ condstore"));
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source) << source.error().message();
  // Matching is case-sensitive, so "qresync" sets no flag and the result equals a default
  // ServerCaps.
  EXPECT_EQ(source->caps(), ServerCaps{});
  EXPECT_EQ(peer.finish(), "");  // and no ENABLE was sent
}

// A row may also greet properly and fail only at LOGIN: expected covers the whole sign-in, and
// not_imap then stays false.
struct GreetingCase {
  std::vector<Step> script;
  ImapError::Kind expected;
  bool not_imap = false;  // what answered is no IMAP server
};

TEST(ImapSession, GreetingFailures) {
  // A BYE is searched for its cause: the code UNAVAILABLE or the words "Too Many Simultaneous
  // Connections" give Throttled, while a BYE with another text or none stays Greeting. BYE is
  // valid IMAP, so those rows leave not_imap false, as does a hang-up before anything was said.
  // The last two rows get past the greeting and differ only in the code of the refused LOGIN.
  const std::vector<GreetingCase> cases = {
      {{hang_up()}, ImapError::Kind::Greeting},
      {{server("* BYE [UNAVAILABLE] later\r\n"), hang_up()}, ImapError::Kind::Throttled},
      {{server("* BYE Too Many Simultaneous Connections\r\n"), hang_up()}, ImapError::Kind::Throttled},
      {{server("* BYE go away\r\n"), hang_up()}, ImapError::Kind::Greeting},
      {{server("* BYE\r\n"), hang_up()}, ImapError::Kind::Greeting},
      // Not an IMAP server at all: an HTTP answer, a tagged status, a NO.
      {{server("HTTP/1.1 400 Bad Request\r\n"), hang_up()}, ImapError::Kind::Greeting, true},
      {{server("A1 OK what\r\n"), hang_up()}, ImapError::Kind::Greeting, true},
      {{server("* NO not here\r\n"), hang_up()}, ImapError::Kind::Greeting, true},
      {{test::pause(1500)}, ImapError::Kind::Timeout},  // never greets: the idle limit
      {{server("* OK hi\r\n"), client("A1 LOGIN \"user\" \"se\\\"cret\"\r\n"), server("A1 NO [THROTTLED] slow\r\n")},
       ImapError::Kind::Throttled},
      {{server("* OK hi\r\n"), client("A1 LOGIN \"user\" \"se\\\"cret\"\r\n"),
        server("A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")},
       ImapError::Kind::LoginRejected},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A script serves one connection, so each row gets its own server and port.
    FakeImapServer peer(cases[i].script);
    auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
    // error() may be read only when the expected holds no value, so this has to be an ASSERT that
    // leaves the test.
    ASSERT_FALSE(source) << "case " << i;
    EXPECT_EQ(source.error().kind(), cases[i].expected) << "case " << i << ": " << source.error().message();
    EXPECT_EQ(source.error().not_imap_greeting(), cases[i].not_imap) << "case " << i << ": " << source.error().message();
    EXPECT_EQ(peer.finish(), "") << "case " << i;
  }
}

TEST(ImapSession, PlainTcpOnlyToThisMachine) {
  for (const char* host : {"LOCALHOST", "127.1.2.3", "::1"}) EXPECT_TRUE(is_loopback_host(host)) << host;
  // The bracketed, trailing-dot and IPv4-mapped spellings can also name the local machine, yet
  // they are refused: the check accepts few forms and turns the doubtful ones away.
  for (const char* host : {"[::1]", "::2", "10.0.0.1", "example.com", "localhost.", "::ffff:127.0.0.1"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
    // No scripted server stands behind port 1. The refusal has to come from the host name alone,
    // because a connection attempt would end in a different kind of error.
    ImapConfig config = fake_config(1);
    config.host = host;
    auto source = ImapSource::connect_with(config, kQuick, nullptr);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().kind(), ImapError::Kind::PlainNotAllowed) << host;
  }
}

// Token source with a scripted outcome. By default it hands out "old" marked as cached, and
// refresh() then yields "new"; with cached set to false the first token is already "new" and
// marked as fresh. The counter shows how often the session asked for a refresh.
class FakeTokens : public AccessTokenSource {
 public:
  std::expected<AccessToken, TokenError> access_token() override {
    ++asked;
    // A set fail wins over the token. It affects this method alone; refresh() succeeds regardless.
    if (fail) return std::unexpected(*fail);
    return AccessToken{SecretString(std::string(cached ? "old" : "new")), cached};
  }
  std::expected<SecretString, TokenError> refresh() override {
    ++refreshed;
    return SecretString(std::string("new"));
  }
  bool cached = true;
  std::optional<TokenError> fail;
  int asked = 0;
  int refreshed = 0;
};

// The line the client must send for XOAUTH2: user and bearer token, separated and ended by 0x01
// bytes, then base64 and CRLF.
std::string sasl(const std::string& token) {
  // The literal is split after \x01 because a hex escape swallows every hex digit that follows: in
  // "\x01auth" the a would become part of the escape and give the byte 0x1A.
  return detail::base64_encode("user=user\x01" "auth=Bearer " + token + "\x01\x01") + "\r\n";
}

TEST(ImapSession, Xoauth2RefusedCachedTokenIsRefreshedOnce) {
  auto tokens = std::make_shared<FakeTokens>();
  // A refusal comes in two stages. The server first sends another "+" line with details, and the
  // client must answer it with an empty line before the tagged NO arrives; without that both sides
  // would wait. The second attempt runs on the same connection under the next tag, A2.
  FakeImapServer peer({server("* OK hi\r\n"), client("A1 AUTHENTICATE XOAUTH2\r\n"), server("+ \r\n"),
                       client(sasl("old")), server("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), client("\r\n"),
                       server("A1 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"),
                       client("A2 AUTHENTICATE XOAUTH2\r\n"), server("+ \r\n"), client(sasl("new")),
                       server("A2 OK welcome\r\n"), client("A3 CAPABILITY\r\n"),
                       server("* CAPABILITY IMAP4rev1\r\nA3 OK\r\n")});
  // Has to exist before connect_with, since the refusal is logged during the sign-in.
  CapturedLog log;
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, tokens);
  ASSERT_TRUE(source) << source.error().message();
  EXPECT_EQ(tokens->refreshed, 1);
  EXPECT_EQ(log.named("XOAUTH2 refused the cached token; refreshing").size(), 1u);
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, Xoauth2FreshTokenRefusedIsLoginRejectedWithoutRefresh) {
  auto tokens = std::make_shared<FakeTokens>();
  // A token marked as fresh has just been obtained, so a refusal is final. The script ends after
  // A1, and a second AUTHENTICATE would not match it.
  tokens->cached = false;
  FakeImapServer peer({server("* OK hi\r\n"), client("A1 AUTHENTICATE XOAUTH2\r\n"), server("+ \r\n"),
                       client(sasl("new")), server("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), client("\r\n"),
                       server("A1 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, tokens);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().kind(), ImapError::Kind::LoginRejected);
  EXPECT_EQ(tokens->refreshed, 0);
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, Xoauth2TokenFailureIsOAuthError) {
  auto tokens = std::make_shared<FakeTokens>();
  tokens->fail = TokenError{TokenError::Kind::Unavailable, "the Microsoft sign-in service is temporarily unavailable"};
  // The script ends with the greeting: without a token no AUTHENTICATE may go out.
  FakeImapServer peer({server("* OK hi\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, tokens);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().kind(), ImapError::Kind::OAuth);
  // The token error's text is passed on unchanged, without the "IMAP error: " prefix that wrapped
  // protocol errors get.
  EXPECT_EQ(source.error().message(), "the Microsoft sign-in service is temporarily unavailable");
  // An unavailable sign-in service says nothing about the account, so it must surface as
  // Connection and not as LoginRejected.
  EXPECT_EQ(SourceError::from(source.error()).kind(), SourceError::Kind::Connection);
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, ListsFoldersWithRolesAndDecodedNames) {
  // The fourth name arrives as a 12-byte literal instead of a quoted string, and its delimiter is
  // NIL. The EXISTS line in the middle is no part of the listing and must be passed over, which
  // leaves four folders.
  FakeImapServer peer(signed_in("SPECIAL-USE") +
                      std::vector<Step>{client("A3 LIST \"\" *\r\n"),
                                        server("* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                                               "* LIST (\\Junk \\Important) \"/\" Spam\r\n"
                                               "* LIST (\\important) \"/\" \"[Gmail]/Important\"\r\n"
                                               "* LIST (\\NOSELECT \\Sent) NIL {12}\r\nEntw&APw-rfe\r\n"
                                               "* 3 EXISTS\r\n"
                                               "A3 OK done\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source) << source.error().message();
  auto folders = source->list_folders();
  ASSERT_TRUE(folders) << folders.error().message();
  ASSERT_EQ(folders->size(), 4u);
  EXPECT_EQ((*folders)[0], (RemoteFolder{"INBOX", "INBOX", "/", SpecialUse::None, true}));
  // Spam carries both \Junk and \Important; Junk has to win. The next folder's lower-case
  // \important shows that attributes are matched without regard to case.
  EXPECT_EQ((*folders)[1].special_use, SpecialUse::Junk);
  EXPECT_EQ((*folders)[2].special_use, SpecialUse::Important);
  // "&APw-" is modified UTF-7 for U+00FC, which is C3 BC in UTF-8. The undecoded name is kept
  // beside the readable one. The final false comes from \NOSELECT, and the folder keeps its Sent
  // role all the same.
  EXPECT_EQ((*folders)[3], (RemoteFolder{"Entw\xc3\xbcrfe", "Entw&APw-rfe", std::nullopt, SpecialUse::Sent, false}));
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, BadModifiedUtf7FailsTheWholeListing) {
  FakeImapServer peer(signed_in("") + std::vector<Step>{client("A3 LIST \"\" *\r\n"),
                                                        server("* LIST () \"/\" INBOX\r\n"
                                                               "* LIST () \"/\" \"Bad&Jjo\"\r\n"
                                                               "A3 OK done\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto folders = source->list_folders();
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error().kind(), SourceError::Kind::Command);
  // The offset counts from zero: in "Bad&Jjo" the sequence that is never closed starts at the
  // ampersand, byte 3. INBOX was readable, but no partial list is returned.
  EXPECT_EQ(folders.error().message(), "invalid modified UTF-7 mailbox name at byte 3");
  EXPECT_EQ(peer.finish(), "");
}

// The personal namespace: what the client sends and what it makes of the
// answer. Without the capability nothing is sent.
TEST(ImapSession, PersonalNamespaceIsTheFirstPersonalEntry) {
  // The exchange follows the sign-in steps, so its tags start at A3. An empty exchange means the
  // client must send nothing.
  struct Case {
    std::string caps;
    std::vector<Step> exchange;
    Namespace expected;
  };
  // The shared entry "#shared." and the second personal entry "Other/" are ignored, and the prefix
  // is decoded from modified UTF-7 like a folder name. A NIL answer and a missing capability both
  // give an empty Namespace, not an error.
  const std::vector<Case> cases = {
      {"NAMESPACE",
       {client("A3 NAMESPACE\r\n"),
        server("* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\"))\r\nA3 OK NAMESPACE completed\r\n")},
       {"INBOX.", "."}},
      {"NAMESPACE",
       {client("A3 NAMESPACE\r\n"), server("* NAMESPACE ((\"\" \"/\")) NIL NIL\r\nA3 OK done\r\n")},
       {"", "/"}},
      {"NAMESPACE",
       {client("A3 NAMESPACE\r\n"),
        server("* NAMESPACE ((\"Entw&APw-rfe/\" \"/\")(\"Other/\" \"/\")) NIL NIL\r\nA3 OK done\r\n")},
       {"Entw\xc3\xbcrfe/", "/"}},
      {"NAMESPACE", {client("A3 NAMESPACE\r\n"), server("* NAMESPACE NIL NIL NIL\r\nA3 OK done\r\n")}, {}},
      {"UIDPLUS", {}, {}},
  };
  for (const Case& c : cases) {
    FakeImapServer peer(signed_in(c.caps) + c.exchange);
    auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
    ASSERT_TRUE(source) << source.error().message();
    EXPECT_EQ(source->caps().namespaces, c.caps == "NAMESPACE");
    auto personal = source->personal_namespace();
    ASSERT_TRUE(personal) << personal.error().message();
    EXPECT_EQ(*personal, c.expected) << c.caps;
    EXPECT_EQ(peer.finish(), "");
  }
}

// A refused or unreadable NAMESPACE is an answer to one command: the session
// stays in step and serves the next command.
TEST(ImapSession, RefusedOrUnreadableNamespaceIsACommandError) {
  // The first answer is a tagged BAD; the second ends in OK, but its entry has a prefix and no
  // delimiter. Even when the data is unreadable the client must read on to the A3 line, otherwise
  // that line would be left over for the LIST sent as A4.
  for (const std::string& answer : {std::string("A3 BAD unknown command\r\n"),
                                   std::string("* NAMESPACE ((\"INBOX.\")) NIL NIL\r\nA3 OK done\r\n")}) {
    FakeImapServer peer(signed_in("NAMESPACE") +
                        std::vector<Step>{client("A3 NAMESPACE\r\n"), server(answer), client("A4 LIST \"\" *\r\n"),
                                          server("* LIST () \".\" INBOX\r\nA4 OK done\r\n")});
    auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
    ASSERT_TRUE(source) << source.error().message();
    auto personal = source->personal_namespace();
    ASSERT_FALSE(personal) << answer;
    EXPECT_EQ(personal.error().kind(), SourceError::Kind::Command) << personal.error().message();
    auto folders = source->list_folders();
    ASSERT_TRUE(folders) << folders.error().message();
    EXPECT_EQ(folders->size(), 1u);
    EXPECT_EQ(peer.finish(), "");
  }
}

// Steps of a successful EXAMINE of INBOX. The changes_since tests rely on its fixed numbers:
// UIDVALIDITY 77 has to match the value they pass, and 900 is the mod-sequence they expect back.
// With exists set to 0 the folder counts as empty.
std::vector<Step> examined(const std::string& tag, std::uint32_t exists = 3) {
  return {client(tag + " EXAMINE \"INBOX\"\r\n"),
          server("* " + std::to_string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 77] ok\r\n* OK [UIDNEXT 12] next\r\n" +
                 "* OK [HIGHESTMODSEQ 900] modseq\r\n" + tag + " OK [READ-ONLY] done\r\n")};
}

// The first two fields are the decoded and the undecoded name, which are the same for plain ASCII.
const RemoteFolder kInbox{"INBOX", "INBOX", "/", SpecialUse::None, true};

TEST(ImapSession, FetchOnGmailKeepsRequestedCompleteAnswers) {
  // The two X-GM items are requested only from a server that lists X-GM-EXT-1; kFetchItems further
  // down is the list without them. BODY.PEEK[] reads the message without setting \Seen, which a
  // plain BODY[] could do.
  const std::string items = "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[] X-GM-LABELS X-GM-MSGID)";
  FakeImapServer peer(
      signed_in("X-GM-EXT-1") + examined("A3") +
      std::vector<Step>{
          client("A4 UID FETCH 5,9:10 " + items + "\r\n"),
          server("* 1 FETCH (UID 5 FLAGS (\\SEEN $Work) INTERNALDATE \"05-Mar-2024 13:04:05 +0100\" RFC822.SIZE 5 "
                 "X-GM-LABELS (\\Inbox \"Entw&APw-rfe\" \"Bad&Jjo\") X-GM-MSGID 42 BODY[] {5}\r\nHello)\r\n"
                 "* 7 FETCH (UID 70 FLAGS (\\Seen))\r\n"
                 "* 2 FETCH (UID 9 FLAGS () BODY[] {2}\r\nhi)\r\n"
                 "* 1 FETCH (UID 5 FLAGS () INTERNALDATE \"05-Mar-2024 13:04:05 +0000\" BODY[] {5}\r\nHello)\r\n"
                 "A4 OK done\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  // Deliberately out of order: the client sorts the UIDs and joins neighbours, so 10, 9, 5 goes
  // out as 5,9:10.
  const std::vector<std::uint32_t> uids{10, 9, 5};
  auto messages = source->fetch(uids);
  ASSERT_TRUE(messages) << messages.error().message();
  ASSERT_EQ(messages->size(), 2u);  // UID 70 was not asked for; UID 9 lacked INTERNALDATE
  const FetchedMessage& first = (*messages)[0];
  EXPECT_EQ(first.uid, 5u);
  EXPECT_EQ(first.raw, "Hello");
  // The system flag \SEEN is brought to its usual spelling, while the keyword $Work stays as the
  // server wrote it.
  EXPECT_EQ(first.flags, (std::vector<std::string>{"\\Seen", "$Work"}));
  // The date is converted to UTC: 13:04:05 +0100 becomes 12:04:05.
  EXPECT_EQ(first.internal_date, std::chrono::sys_days{std::chrono::March / 5 / 2024} + 12h + 4min + 5s);
  // A label that cannot be decoded keeps its raw text. This differs from folder names, where the
  // same "Bad&Jjo" fails the whole listing.
  EXPECT_EQ(first.gmail_labels, (std::vector<std::string>{"\\Inbox", "Entw\xc3\xbcrfe", "Bad&Jjo"}));
  EXPECT_EQ(first.gmail_msgid, 42u);
  // The server answered UID 5 twice and both answers are kept, so a caller has to cope with
  // duplicates. UID 10 got no answer and is simply absent; that is no error.
  EXPECT_EQ((*messages)[1].uid, 5u);
  EXPECT_EQ(peer.finish(), "");
}

// \Recent is the server's state of one session; a server that reports it
// (any spelling) for every message must not make it a flag of the message,
// in the fetch, the flag refresh or the QRESYNC changes alike.
TEST(ImapSession, RecentIsNeverAMessageFlag) {
  FakeImapServer peer(
      signed_in("QRESYNC", true) + examined("A4") +
      std::vector<Step>{
          client("A5 UID FETCH 5 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])\r\n"),
          server("* 1 FETCH (UID 5 FLAGS (\\Seen \\Recent) INTERNALDATE \"05-Mar-2024 13:04:05 +0000\" "
                 "BODY[] {2}\r\nhi)\r\nA5 OK done\r\n"),
          client("A6 UID FETCH 1:* (UID FLAGS)\r\n"),
          server("* 1 FETCH (UID 5 FLAGS (\\RECENT))\r\n* 2 FETCH (UID 6 FLAGS (\\recent $Work))\r\nA6 OK\r\n")} +
      examined("A7") +
      std::vector<Step>{client("A8 UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE 800 VANISHED)\r\n"),
                        server("* 1 FETCH (UID 5 FLAGS (\\Flagged \\Recent) MODSEQ (901))\r\nA8 OK\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  auto messages = source->fetch(std::vector<std::uint32_t>{5});
  ASSERT_TRUE(messages) << messages.error().message();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].flags, (std::vector<std::string>{"\\Seen"}));
  auto updates = source->flags(std::nullopt);
  ASSERT_TRUE(updates) << updates.error().message();
  // Only the flag is removed, not the update: UID 5 reported nothing but \RECENT and still
  // appears, with an empty list.
  EXPECT_EQ(*updates, (std::vector<FlagUpdate>{{5, {}, std::nullopt}, {6, {"$Work"}, std::nullopt}}));
  // Two UID FETCH commands went out since the EXAMINE as A4, so the folder is examined again as A7
  // before the changes are requested. 77 is compared with the UIDVALIDITY, and 800 becomes the
  // CHANGEDSINCE value.
  auto changes = source->changes_since(kInbox, 77, 800);
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_EQ(changes->flag_changes.size(), 1u);
  EXPECT_EQ(changes->flag_changes[0].second, (std::vector<std::string>{"\\Flagged"}));
  EXPECT_EQ(peer.finish(), "");
}

const std::string kFetchItems = "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])";

// Writes one complete FETCH answer. The literal's length has to match the body exactly, because
// the client reads that many bytes before it parses on: "one" is announced as {3}, and a wrong
// number would swallow or expose the closing bracket.
std::string fetched(std::uint32_t sequence, std::uint32_t uid, const std::string& body) {
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) +
         " FLAGS (\\Seen) INTERNALDATE \"05-Mar-2024 13:04:05 +0000\" RFC822.SIZE " + std::to_string(body.size()) +
         " BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
}

// Commands sent ahead go out at once, before any answer is read; the
// answers, which a server running them side by side may mix, reach the call
// that asked for their UIDs, in whichever order the calls come.
TEST(ImapSession, SizesAndFetchSentAheadAreAnsweredToTheirOwnCalls) {
  // The two client steps stand next to each other, so the script passes only if A5 goes out before
  // A4 is answered. Message 1 belongs to A5 but arrives before A4 completes, so it must be held
  // back until fetch() asks for it.
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID FETCH 4:5 (UID RFC822.SIZE)\r\n"),
                                        client("A5 UID FETCH 1:3 " + kFetchItems + "\r\n"),
                                        server(fetched(1, 1, "one") + "* 4 FETCH (UID 4 RFC822.SIZE 10)\r\nA4 OK\r\n" +
                                               fetched(2, 2, "two") + "* 9 FETCH (UID 9 FLAGS (\\Seen))\r\n" +
                                               fetched(5, 5, "not asked for") + "A5 OK\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  const std::vector<std::uint32_t> sized{4, 5};
  const std::vector<std::uint32_t> wanted{1, 2, 3};
  // The later sizes() and fetch() calls with the same UIDs collect these answers. Any other
  // request in between would drop them, as the next test shows.
  source->sizes_ahead(sized);
  source->fetch_ahead(wanted);
  auto sizes = source->sizes(sized);
  ASSERT_TRUE(sizes) << sizes.error().message();
  // UID 5 was asked for as well, but no size came for it before A4 ended. The later FETCH for UID
  // 5 does carry an RFC822.SIZE, yet it falls under A5 and must not be added here.
  EXPECT_EQ(*sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 10}}));
  auto messages = source->fetch(wanted);
  ASSERT_TRUE(messages) << messages.error().message();
  ASSERT_EQ(messages->size(), 2u);  // UID 3 never came; 5 and 9 were not asked for
  EXPECT_EQ((*messages)[0].uid, 1u);
  EXPECT_EQ((*messages)[0].raw, "one");
  EXPECT_EQ((*messages)[1].uid, 2u);
  EXPECT_EQ((*messages)[1].raw, "two");
  EXPECT_EQ(peer.finish(), "");
}

// A call for anything else first reads the answers still outstanding and
// drops them; asked again, the same UIDs are fetched anew. A refusal of a
// command sent ahead is the answer of the call that reads it.
TEST(ImapSession, OtherCallsDropAnswersSentAheadAndRefusalsReachTheirCall) {
  FakeImapServer peer(
      signed_in("") + examined("A3") +
      std::vector<Step>{client("A4 UID FETCH 7 " + kFetchItems + "\r\n"), server(fetched(3, 7, "seven") + "A4 OK\r\n"),
                        client("A5 UID SEARCH ALL\r\n"), server("* SEARCH 7\r\nA5 OK\r\n"),
                        client("A6 UID FETCH 7 " + kFetchItems + "\r\n"), server(fetched(3, 7, "seven") + "A6 OK\r\n"),
                        client("A7 UID FETCH 8:9 " + kFetchItems + "\r\n"),
                        server("A7 NO [SERVERBUG] cannot read the message\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  const std::vector<std::uint32_t> seven{7};
  source->fetch_ahead(seven);
  // Before it sends its own A5, this call reads A4 to its end and throws the message away, so that
  // no old answer can be taken for the new command's.
  auto all = source->all_uids();
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, (std::vector<std::uint32_t>{7}));
  // The message from A4 is gone, so the same UID costs a new command, A6.
  auto again = source->fetch(seven);
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].raw, "seven");
  const std::vector<std::uint32_t> broken{8, 9};
  source->fetch_ahead(broken);
  // Sends nothing itself: it reads the outstanding A7 and returns that command's NO as its own
  // error.
  auto refused = source->fetch(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SourceError::Kind::Command);
  EXPECT_THAT(refused.error().message(), testing::HasSubstr("SERVERBUG"));
  EXPECT_EQ(peer.finish(), "");
}

// The flag step's two listings go out together; each call reads its own.
TEST(ImapSession, ListingAndFlagListingSentAheadAreAnsweredToTheirOwnCalls) {
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID SEARCH ALL\r\n"), client("A5 UID FETCH 1:* (UID FLAGS)\r\n"),
                                        server("* SEARCH 4 9\r\nA4 OK\r\n* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n"
                                               "* 2 FETCH (UID 9 FLAGS ())\r\nA5 OK\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  // Both commands have to be out before the first result is read, since the script expects A4 and
  // A5 in a row. The reads below come in the same order, and each must stop at its own tagged OK.
  source->all_uids_ahead();
  source->flags_ahead(std::nullopt);
  auto all = source->all_uids();
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, (std::vector<std::uint32_t>{4, 9}));
  auto updates = source->flags(std::nullopt);
  ASSERT_TRUE(updates) << updates.error().message();
  EXPECT_EQ(*updates, (std::vector<FlagUpdate>{{4, {"\\Seen"}, std::nullopt}, {9, {}, std::nullopt}}));
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, FolderOperationsNeedASelectedFolder) {
  FakeImapServer peer(signed_in(""));
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  // An empty UID list must not hide the missing selection. The calls that are given none have to
  // fail like the others instead of returning an empty result early.
  const std::vector<std::uint32_t> none;
  const std::vector<SourceError> errors = {source->fetch(std::vector<std::uint32_t>{1}).error(),
                                           source->uids_after(3).error(), source->all_uids().error(),
                                           source->sizes(none).error(), source->flags(std::nullopt).error(),
                                           source->existing_messages(none).error(),
                                           source->copy_uids(none, kInbox).error()};
  for (const SourceError& error : errors) {
    EXPECT_EQ(error.kind(), SourceError::Kind::Command);
    EXPECT_EQ(error.answer(), "command failed");
    EXPECT_EQ(error.message(), "unexpected server response: no folder selected");
  }
  EXPECT_EQ(peer.finish(), "");  // nothing was sent
}

TEST(ImapSession, UidsAfterDropsTheServersLastMessageBelowTheRange) {
  // In a UID range "*" stands for the highest UID present, and the two ends may come in either
  // order. With 7 as the last message, 11:* therefore means 7:11 and the server rightly returns 7;
  // the client has to filter out whatever is not above the requested UID.
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID SEARCH UID 11:*\r\n"), server("* SEARCH 7\r\nA4 OK\r\n"),
                                        client("A5 UID SEARCH UID 4294967295:*\r\n"), server("* SEARCH 7\r\nA5 OK\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  auto after = source->uids_after(10);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
  // 4294967295 is the largest 32-bit value, and adding one would wrap to 0 and ask for the wrong
  // range. The start stays at the maximum, and the 7 that comes back is dropped by the same
  // filter.
  auto top = source->uids_after(4294967295u);
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->empty());
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, FlagsWithoutCondstoreIsAFullRefreshAndEmptyFolderSendsNothing) {
  // The second FETCH line has no UID, so it cannot be assigned to a message and is left out of the
  // result.
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID FETCH 1:* (UID FLAGS)\r\n"),
                                        server("* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 2 FETCH (FLAGS ())\r\nA4 OK\r\n")} +
                      examined("A5", 0));
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  // The server lists no CONDSTORE, so the 55 cannot narrow the request: the command covers 1:* and
  // has no CHANGEDSINCE.
  auto updates = source->flags(55);
  ASSERT_TRUE(updates) << updates.error().message();
  EXPECT_EQ(*updates, (std::vector<FlagUpdate>{{4, {"\\Seen"}, std::nullopt}}));
  ASSERT_TRUE(source->examine(kInbox));
  // The second EXAMINE reported 0 EXISTS, which is enough to answer with an empty list. The script
  // has no step for another command.
  auto empty = source->flags(55);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, ChangesSinceMergesSplitVanishedResponses) {
  FakeImapServer peer(signed_in("QRESYNC", true) +
                      std::vector<Step>{client("A4 EXAMINE \"INBOX\"\r\n"),
                                        server("* 3 EXISTS\r\n* OK [UIDVALIDITY 77] x\r\n* OK [HIGHESTMODSEQ 900] x\r\n"
                                               "* VANISHED 99\r\nA4 OK done\r\n"),
                                        client("A5 UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE 800 VANISHED)\r\n"),
                                        server("* VANISHED (EARLIER) 1:3,5\r\n* 1 FETCH (UID 8 FLAGS (\\Flagged) MODSEQ (850))\r\n"
                                               "* VANISHED 4\r\nA5 OK done\r\n"),
                                        client("A6 EXAMINE \"INBOX\"\r\n"),
                                        server("* 3 EXISTS\r\n* OK [UIDVALIDITY 78] x\r\nA6 OK done\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  // No folder is selected yet, so the call starts with its own EXAMINE, A4, and checks the
  // UIDVALIDITY before it asks for changes.
  auto changes = source->changes_since(kInbox, 77, 800);
  ASSERT_TRUE(changes) << changes.error().message();
  // This is the folder's value from the EXAMINE, not the highest MODSEQ among the changes, which
  // would be 850.
  EXPECT_EQ(changes->highest_modseq, 900u);
  // The parts 1:3,5 and 4 close up into the single range 1:5, so every VANISHED line of the
  // command has to be added to the set and must not replace the one before.
  EXPECT_EQ(changes->vanished.ranges(), (std::vector<UidRange>{{1, 5}}));  // the stale VANISHED 99 is not counted
  ASSERT_EQ(changes->flag_changes.size(), 1u);
  EXPECT_EQ(changes->flag_changes[0], (std::pair<std::uint32_t, std::vector<std::string>>{8, {"\\Flagged"}}));
  // The folder now reports 78, so the call stops after A6. UIDs from the old numbering would mean
  // other messages, and no UID FETCH is sent.
  auto moved = source->changes_since(kInbox, 77, 800);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), SourceError::Kind::UidValidityChanged);
  EXPECT_EQ(moved.error().message(), "UIDVALIDITY changed (expected 77, server has 78)");
  // The EXAMINE itself succeeded, so the folder stays selected although the call failed.
  EXPECT_EQ(source->selected(), "INBOX");
  EXPECT_EQ(peer.finish(), "");
}

// Right after the EXAMINE of the same folder the changes are asked at once;
// after any other command, or for another folder, the folder is examined
// again first.
TEST(ImapSession, ChangesSinceReusesTheExamineJustSent) {
  const RemoteFolder sent{"Sent", "Sent", "/", SpecialUse::Sent, true};
  // Steps of one change request without any flag changes. The tag is a parameter because the
  // request appears at two places in the script.
  auto changes_of = [](const std::string& tag) {
    return std::vector<Step>{client(tag + " UID FETCH 1:* (UID FLAGS) (CHANGEDSINCE 800 VANISHED)\r\n"),
                             server("* VANISHED (EARLIER) 4\r\n" + tag + " OK done\r\n")};
  };
  // The tags show which EXAMINE is reused. A5 follows A4 directly; A6 examines again because A5
  // came in between; A8 and A9 are the two explicit examine() calls; A10 is needed because Sent
  // was examined last.
  FakeImapServer peer(signed_in("QRESYNC", true) + examined("A4") + changes_of("A5") + examined("A6") +
                      changes_of("A7") + examined("A8") +
                      std::vector<Step>{client("A9 EXAMINE \"Sent\"\r\n"),
                                        server("* 0 EXISTS\r\n* OK [UIDVALIDITY 5] x\r\nA9 OK done\r\n")} +
                      examined("A10"));
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  auto first = source->changes_since(kInbox, 77, 800);
  ASSERT_TRUE(first) << first.error().message();
  // No EXAMINE belongs to this call, so the 900 must have been kept from the one that examine()
  // sent.
  EXPECT_EQ(first->highest_modseq, 900u);
  EXPECT_EQ(first->vanished.ranges(), (std::vector<UidRange>{{4, 4}}));
  // The UID FETCH went out after the EXAMINE: the folder is examined again.
  auto second = source->changes_since(kInbox, 77, 800);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->vanished.ranges(), (std::vector<UidRange>{{4, 4}}));
  // Another folder was examined last.
  ASSERT_TRUE(source->examine(kInbox));
  ASSERT_TRUE(source->examine(sent));
  // The folder still has UIDVALIDITY 77, so asking with 78 makes the call end right after its
  // EXAMINE. That is why the script can finish with A10 and needs no change request.
  auto moved = source->changes_since(kInbox, 78, 800);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), SourceError::Kind::UidValidityChanged);
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, ChangesSinceWithoutQresyncSendsNothing) {
  // CONDSTORE alone is not enough, since VANISHED answers need QRESYNC. The refusal is decided
  // from the capabilities, before even an EXAMINE is sent.
  FakeImapServer peer(signed_in("CONDSTORE"));
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto changes = source->changes_since(kInbox, 1, 1);
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().kind(), SourceError::Kind::Unsupported);
  EXPECT_EQ(changes.error().message(), "server does not support QRESYNC");
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, ByeNamingQuotaBeforeTheDropIsReportedAsQuota) {
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID SEARCH ALL\r\n"),
                                        server("* BYE [OVERQUOTA] download limit reached\r\n"), hang_up()});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  auto uids = source->all_uids();
  ASSERT_FALSE(uids);
  // A4 never gets its tagged answer. The client has to remember the reason given in the untagged
  // BYE, or the hang-up after it would be reported as a plain Connection error.
  EXPECT_EQ(uids.error().kind(), SourceError::Kind::Quota);
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, DropInsideALiteralIsAConnectionErrorAndLaterCommandsFailFast) {
  // The literal announces 1000 bytes, but only 15 arrive before the hang-up. The partial text must
  // not be returned as a message.
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID FETCH 1 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])\r\n"),
                                        server("* 1 FETCH (UID 1 BODY[] {1000}\r\nonly part of it"), hang_up()});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  auto messages = source->fetch(std::vector<std::uint32_t>{1});
  ASSERT_FALSE(messages);
  EXPECT_EQ(messages.error().kind(), SourceError::Kind::Connection);
  EXPECT_EQ(messages.error().answer(), "connection lost");
  // The script has ended, so there is nobody left to answer. Once the connection is lost, a later
  // command has to fail with Connection again.
  auto again = source->all_uids();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), SourceError::Kind::Connection);
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapSession, SilentServerDuringACommandTimesOutAtTheIdleLimit) {
  // The SEARCH line stops without its CRLF, so the 1 may be the start of a longer number.
  // Incomplete data must not count as an answer, and the call has to wait until the limit ends it.
  FakeImapServer peer(signed_in("") + examined("A3") +
                      std::vector<Step>{client("A4 UID SEARCH ALL\r\n"), server("* SEARCH 1"), test::pause(1500)});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kInbox));
  const auto start = std::chrono::steady_clock::now();
  auto uids = source->all_uids();
  ASSERT_FALSE(uids);
  EXPECT_EQ(uids.error().kind(), SourceError::Kind::Connection);
  // A timeout shares the kind Connection with a dropped line; only the answer text tells the two
  // apart.
  EXPECT_EQ(uids.error().answer(), "timeout");
  // Shows that the 400 ms limit ended the wait and not the 3000 ms one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
  EXPECT_EQ(peer.finish(), "");
}

}  // namespace
}  // namespace tolm::imap

namespace tolm::imap {
namespace {

// A requested stop cuts an exchange the server never answers at once,
// instead of at the session's idle limit, and fails every later call.
TEST(ImapSession, StopCutsTheExchangeInProgress) {
  FakeImapServer peer(signed_in("IMAP4rev1") +
                      std::vector<Step>{client("A3 LIST \"\" *\r\n"), test::stop_reading()});
  // Both limits are 20 s, so a return within the 10 s checked below can only be the work of the
  // stop.
  const ImapTimeouts slow{std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)};
  auto source = ImapSource::connect_with(fake_config(peer.port()), slow, nullptr);
  ASSERT_TRUE(source) << source.error().message();
  std::stop_source stop;
  // Set after the sign-in, so the token governs only the calls that follow.
  source->set_stop_token(stop.get_token());
  // The thread uses stop by reference. It is declared after stop and therefore destroyed first,
  // and a jthread joins on destruction, so the reference stays valid even when an ASSERT leaves
  // the test early.
  std::jthread stopper([&] {
    // Gives list_folders() time to send its command, so that the stop meets an exchange already
    // waiting for its answer.
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto listed = source->list_folders();
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind(), SourceError::Kind::Connection);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The stop is not used up by the call it interrupted: the session stays unusable, and this call
  // fails as well.
  auto again = source->all_uids();
  EXPECT_FALSE(again.has_value());
}

}  // namespace
}  // namespace tolm::imap
