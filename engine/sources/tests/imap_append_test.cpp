// Restore-side transcripts: pipelined and synchronous APPEND, CREATE, UID
// COPY and the Message-ID probe, against the scripted fake server.
#include <mutex>

#include <gtest/gtest.h>

#include "fake_imap_server.h"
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

// Plays APPEND, CREATE, COPY and probe conversations against a scripted peer that expects exact
// bytes and sends fixed answers. A script starts with signed_in(), which uses up tags A1 and A2,
// so a test's own commands count from A3. append_line() writes the command the client should send,
// Messages holds what goes into append_many(), and results come back one per message in the same
// order. CapturedLog shows how messages were grouped, which the results do not tell. finish()
// gives an empty text when the conversation went as scripted.
ImapConfig fake_config(std::uint16_t port) { return test::scripted_config(port, "u", "p"); }

// Short limits, so that the test with a peer that stops reading ends soon.
const ImapTimeouts kQuick{500ms, 3000ms};

// The capabilities decide how the client appends: with "LITERAL+" it sends without waiting, with
// "LITERAL-" it does so for small messages, and with neither it waits before each literal.
std::vector<Step> signed_in(const std::string& caps) {
  return {server("* OK ready\r\n"), client("A1 LOGIN \"u\" \"p\"\r\n"), server("A1 OK\r\n"),
          client("A2 CAPABILITY\r\n"), server("* CAPABILITY IMAP4rev1 " + caps + "\r\nA2 OK\r\n")};
}

const RemoteFolder kRestore{"Restore", "Restore", "/", SpecialUse::None, true};
// The same moment twice, here and in the text below as APPEND must write it: two-digit day,
// English month, UTC offset. Change both together.
const auto kDate = std::chrono::sys_days{std::chrono::March / 5 / 2024} + 13h + 4min + 5s;
const std::string kDateText = "\"05-Mar-2024 13:04:05 +0000\"";

struct Messages {
  explicit Messages(std::vector<std::string> raws, std::vector<std::string> message_flags = {})
      : bodies(std::move(raws)), flags(std::move(message_flags)) {
    // Reads the members and not the parameters, which have been moved from by now.
    for (const auto& body : bodies) list.push_back(AppendMessage{body, flags, kDate});
  }
  std::vector<std::string> bodies;
  std::vector<std::string> flags;
  std::vector<AppendMessage> list;
};

// append_line(3, 4096, true) gives A3 APPEND "Restore" () "05-Mar-2024 13:04:05 +0000" {4096+}.
// The plus says that the body follows at once; without it the client must wait for a "+" line.
std::string append_line(int tag, std::size_t size, bool plus, const std::string& flags = "") {
  return "A" + std::to_string(tag) + " APPEND \"Restore\" (" + flags + ") " + kDateText + " {" + std::to_string(size) +
         (plus ? "+" : "") + "}\r\n";
}

// The handler keeps a pointer to this object, so the object must stay where it is until the
// destructor takes the handler out. Tests declare it before the source, which is therefore
// destroyed first and can still log.
struct CapturedLog {
  CapturedLog() {
    set_log_handler([this](const LogEvent& event) {
      std::lock_guard lock(mutex);
      // Key and message are copied into strings of their own, so the records do not depend on the
      // event after the handler returns.
      std::map<std::string, std::string> fields;
      for (const auto& [key, value] : event.fields) fields[std::string(key)] = value;
      events.emplace_back(std::string(event.message), std::move(fields));
    });
  }
  ~CapturedLog() { set_log_handler({}); }
  // Returns copies, in the order logged, so the caller needs no lock. Names must match in full:
  // "append" does not find "append pipelined", which the LITERAL- test relies on.
  std::vector<std::map<std::string, std::string>> named(std::string_view message) {
    std::lock_guard lock(mutex);
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& [name, fields] : events) {
      if (name == message) out.push_back(fields);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;
};

TEST(ImapAppend, CommandLineFormatAndFlagFilter) {
  const std::string body(1234, 'x');
  // Three of the nine survive: \Seen, \FLAGGED in its usual spelling, and $Work. The six dropped
  // are \Recent, the unknown \Custom, the empty one, and three with a space, a parenthesis or a
  // line break, which would end the flag early or start a new command.
  const std::vector<std::string> flags{"\\Seen", "\\FLAGGED", "\\Recent", "bad flag", "x)y", "$Work", "\\Custom",
                                       "a\r\nA9 DELETE INBOX", ""};
  std::size_t dropped = 0;
  auto line = append_command(kRestore, AppendMessage{body, flags, kDate}, true, &dropped);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "APPEND \"Restore\" (\\Seen \\Flagged $Work) " + kDateText + " {1234+}");
  EXPECT_EQ(dropped, 6u);
  // A quote and a backslash in the name each get a backslash in front, so a"b\c travels as
  // "a\"b\\c". Left alone, the quote would close the name too soon.
  const RemoteFolder odd{"a\"b\\c", "a\"b\\c", std::nullopt, SpecialUse::None, true};
  auto quoted_line = append_command(odd, AppendMessage{"x", {}, kDate}, false);
  ASSERT_TRUE(quoted_line);
  EXPECT_EQ(*quoted_line, "APPEND \"a\\\"b\\\\c\" () " + kDateText + " {1}");
}

TEST(ImapAppend, LiteralPlusSendsBatchesOf32) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 40; ++i) bodies.push_back("m" + std::to_string(i));
  Messages messages(bodies);
  std::vector<Step> script = signed_in("LITERAL+");
  // Expects all commands of a batch before giving a single answer. A client that waited after each
  // message would get nothing back and run into its limit.
  auto batch = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      script.push_back(client(append_line(3 + i, bodies[i].size(), true) + bodies[i] + "\r\n"));
    }
    std::string answers;
    for (int i = first; i < first + count; ++i) {
      // Message i has tag 3 + i and UID 100 + i: the first batch is A3 to A34, the second A35 to
      // A42. A result put in the wrong place would show a wrong UID.
      answers += "A" + std::to_string(3 + i) + " OK [APPENDUID 9 " + std::to_string(100 + i) + "] done\r\n";
    }
    script.push_back(server(answers));
  };
  batch(0, 32);
  batch(32, 8);
  FakeImapServer peer(script);
  CapturedLog log;
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(results[i]) << i;
    EXPECT_EQ(*results[i], (AppendedUid{9, static_cast<std::uint32_t>(100 + i)}));
  }
  const auto events = log.named("append pipelined");
  // One event per batch, so 40 messages log 32 and then 8.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("count"), "32");
  EXPECT_EQ(events[1].at("count"), "8");
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapAppend, ARefusalSpoilsOnlyItsOwnMessage) {
  Messages messages({"a", "b", "c", "d", "e"});
  std::vector<Step> script = signed_in("LITERAL+");
  for (int i = 0; i < 5; ++i) script.push_back(client(append_line(3 + i, 1, true) + messages.bodies[i] + "\r\n"));
  // Five answers, five outcomes: A3 names one UID, A4 names one as the range 7:7, A5 is refused,
  // A6 names three UIDs for one message, and A7 has no code. The untagged EXISTS line in front
  // belongs to no command and must be passed over.
  script.push_back(server("* 3 EXISTS\r\nA3 OK [APPENDUID 9 7] ok\r\nA4 OK [APPENDUID 9 7:7] ok\r\n"
                          "A5 NO [TRYCREATE] Mailbox doesn't exist\r\nA6 OK [APPENDUID 9 7:9] ok\r\nA7 OK ok\r\n"));
  FakeImapServer peer(script);
  CapturedLog log;
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 5u);
  ASSERT_TRUE(results[0]);
  EXPECT_EQ(*results[0], (std::optional<AppendedUid>{AppendedUid{9, 7}}));
  ASSERT_TRUE(results[1]);
  EXPECT_EQ(*results[1], (std::optional<AppendedUid>{AppendedUid{9, 7}}));
  ASSERT_FALSE(results[2]);
  ASSERT_NE(results[2].error().refusal(), nullptr);
  // answer() puts the status, the code and the server's text together in its own form, with a
  // colon after the code.
  EXPECT_EQ(results[2].error().answer(), "NO [TRYCREATE]: Mailbox doesn't exist");
  ASSERT_TRUE(results[3]);
  EXPECT_EQ(*results[3], (std::optional<AppendedUid>{std::nullopt}));  // a set of several UIDs
  ASSERT_TRUE(results[4]);
  EXPECT_EQ(*results[4], (std::optional<AppendedUid>{std::nullopt}));
  // A missing or unusable UID is no refusal: the messages were stored, so one event is logged and
  // not three.
  EXPECT_EQ(log.named("command refused").size(), 1u);
  EXPECT_EQ(peer.finish(), "");
}

// All five messages have been sent when the quota answer comes. The call stops there instead of
// waiting for A5 to A7, which this script leaves unanswered; their results are "connection lost",
// while the message stored before keeps its success.
TEST(ImapAppend, QuotaMidBatchEndsTheCallWithLostConnections) {
  Messages messages({"a", "b", "c", "d", "e"});
  std::vector<Step> script = signed_in("LITERAL+");
  for (int i = 0; i < 5; ++i) script.push_back(client(append_line(3 + i, 1, true) + messages.bodies[i] + "\r\n"));
  script.push_back(server("A3 OK ok\r\nA4 NO [OVERQUOTA] Quota exceeded\r\n"));
  FakeImapServer peer(script);
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_TRUE(results[0]);
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().kind(), SourceError::Kind::Quota);
  for (int i = 2; i < 5; ++i) {
    ASSERT_FALSE(results[i]);
    EXPECT_EQ(results[i].error().answer(), "connection lost") << i;
  }
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapAppend, LiteralMinusPipelinesUpTo4096BytesAndSyncsLarger) {
  // The three sizes sit around the LITERAL- limit: 4096 bytes may be sent unasked, 4097 may not,
  // and the last is small again to show that the client goes back to pipelining.
  Messages messages({std::string(4096, 'a'), std::string(4097, 'b'), "c"});
  std::vector<Step> script = signed_in("LITERAL-");
  script.push_back(client(append_line(3, 4096, true) + messages.bodies[0] + "\r\n"));
  // The first answer comes before the second command, as the larger message cannot join a batch
  // and the one before it must be settled first.
  script.push_back(server("A3 OK done\r\n"));
  script.push_back(client(append_line(4, 4097, false)));
  // The client has to look past an untagged line to find the "+", and further down past the
  // foreign tag A99 to find its own answer.
  script.push_back(server("* 1 RECENT\r\n+ go ahead\r\n"));
  script.push_back(client(messages.bodies[1] + "\r\n"));
  script.push_back(server("A99 OK other\r\nA4 OK [APPENDUID 3 4] done\r\n"));
  script.push_back(client(append_line(5, 1, true) + "c\r\n"));
  script.push_back(server("A5 OK done\r\n"));
  FakeImapServer peer(script);
  CapturedLog log;
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]);
  ASSERT_TRUE(results[1]);
  EXPECT_EQ(*results[1], (std::optional<AppendedUid>{AppendedUid{3, 4}}));
  EXPECT_TRUE(results[2]);
  EXPECT_EQ(log.named("append").size(), 1u);
  // Messages one and three went out as batches of one, and the middle one by the waiting route.
  EXPECT_EQ(log.named("append pipelined").size(), 2u);
  EXPECT_EQ(peer.finish(), "");
}

// An APPEND never goes out while the session has a folder selected: a
// server may refuse every APPEND into a folder the session EXAMINEd ("NO
// Current box is selected READ-ONLY."). UNSELECT where offered, else CLOSE
// after a read-only EXAMINE; the next probe needs a new EXAMINE.
TEST(ImapAppend, AppendLeavesTheExaminedFolderFirst) {
  // The same EXAMINE and APPEND run three times. What differs is whether UNSELECT is offered and
  // whether the tagged OK says READ-ONLY.
  const std::string examine_answer = "* 0 EXISTS\r\n* OK [UIDVALIDITY 5] x\r\n";
  struct Case {
    const char* caps;
    const char* examine_code;  // of the tagged OK
    const char* leave;         // the command sent before APPEND, or "" for none
  };
  const Case cases[] = {
      {"UNSELECT", "[READ-ONLY] ", "UNSELECT"},
      {"", "[READ-ONLY] ", "CLOSE"},
      // A server that did not say the folder is read-only may expunge on CLOSE.
      {"", "", ""},
  };
  for (const Case& c : cases) {
    Messages messages({"m"});
    std::vector<Step> script = signed_in(c.caps) +
                               std::vector<Step>{client("A3 EXAMINE \"Restore\"\r\n"),
                                                 server(examine_answer + "A3 OK " + c.examine_code + "done\r\n")};
    // The command that leaves the folder takes A4 and pushes the APPEND to A5. Where none is
    // expected, the APPEND itself is A4, so an unwanted CLOSE would break the script.
    int tag = 4;
    if (std::string_view(c.leave) != "") {
      script.push_back(client("A4 " + std::string(c.leave) + "\r\n"));
      script.push_back(server("A4 OK done\r\n"));
      tag = 5;
    }
    script.push_back(client(append_line(tag, 1, false)));
    script.push_back(server("+ go\r\n"));
    script.push_back(client("m\r\n"));
    script.push_back(server("A" + std::to_string(tag) + " OK [APPENDUID 5 1] ok\r\n"));
    FakeImapServer peer(script);
    auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->examine(kRestore));
    auto results = source->append_many(kRestore, messages.list);
    ASSERT_EQ(results.size(), 1u);
    // The text after << is built only if the expectation fails, so error() is not touched on a
    // success.
    EXPECT_TRUE(results[0]) << c.caps << ": " << results[0].error().message();
    // The selection is gone exactly when a leaving command was sent. In the third case the folder
    // stays selected during the APPEND.
    EXPECT_EQ(source->selected().has_value(), std::string_view(c.leave).empty()) << c.caps;
    EXPECT_EQ(peer.finish(), "") << c.caps << " " << c.examine_code;
  }
}

// A server that refuses to leave the folder keeps its selection and the
// APPEND goes out all the same; a lost connection there loses the call.
TEST(ImapAppend, LeavingTheFolderRefusedOrLost) {
  // The capabilities name no UNSELECT and the EXAMINE was read-only, so both halves reach CLOSE.
  // First it is refused, and neither result mentions that; then the peer hangs up, and both
  // messages fail although no APPEND was sent.
  Messages messages({"m", "n"});
  const std::vector<Step> examined = {client("A3 EXAMINE \"Restore\"\r\n"),
                                      server("* 0 EXISTS\r\n* OK [UIDVALIDITY 5] x\r\nA3 OK [READ-ONLY] done\r\n")};
  FakeImapServer refused(signed_in("LITERAL+") + examined +
                         std::vector<Step>{client("A4 CLOSE\r\n"), server("A4 NO not now\r\n"),
                                           client(append_line(5, 1, true) + "m\r\n" + append_line(6, 1, true) + "n\r\n"),
                                           server("A5 OK ok\r\nA6 OK ok\r\n")});
  auto source = ImapSource::connect_with(fake_config(refused.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->examine(kRestore));
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0] && results[1]);
  EXPECT_EQ(refused.finish(), "");

  FakeImapServer lost(signed_in("LITERAL+") + examined + std::vector<Step>{client("A4 CLOSE\r\n"), hang_up()});
  auto dropped = ImapSource::connect_with(fake_config(lost.port()), kQuick, nullptr);
  ASSERT_TRUE(dropped);
  ASSERT_TRUE(dropped->examine(kRestore));
  auto none = dropped->append_many(kRestore, messages.list);
  ASSERT_EQ(none.size(), 2u);
  for (const auto& result : none) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), SourceError::Kind::Connection);
  }
  EXPECT_EQ(lost.finish(), "");
}

// Without a LITERAL capability the client holds the body back until the server asks for it. An
// early NO is an ordinary refusal. An early OK counts as an error, since the server cannot have
// stored a body it was not given. Sending the body afterwards would make the server read it as a
// command; the second APPEND going through as A4 shows that the two are still in step.
TEST(ImapAppend, SynchronousAppendAnsweredBeforeItsLiteral) {
  Messages messages({"abc", "def"});
  FakeImapServer peer(signed_in("") + std::vector<Step>{client(append_line(3, 3, false)),
                                                        server("A3 OK too early\r\n"),
                                                        client(append_line(4, 3, false)),
                                                        server("A4 NO [TOOBIG] too big\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().message(), "unexpected server response: APPEND answered before its literal");
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().answer(), "NO [TOOBIG]: too big");
  EXPECT_EQ(peer.finish(), "");  // neither literal was written
}

// The reason in the BYE goes to the first message still waiting for an answer, here as Throttled.
// The one behind it gets plain "connection lost", so a caller looking for the cause must read the
// first failure.
TEST(ImapAppend, ByeWhileWaitingNamesThrottlingAndTheRestAreLost) {
  Messages messages({"a", "b"});
  FakeImapServer peer(signed_in("LITERAL+") + std::vector<Step>{client(append_line(3, 1, true) + "a\r\n"),
                                                                client(append_line(4, 1, true) + "b\r\n"),
                                                                server("* BYE [UNAVAILABLE] shutting down\r\n"),
                                                                hang_up()});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().kind(), SourceError::Kind::Throttled);
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().answer(), "connection lost");
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapAppend, PeerThatStopsReadingFailsAtTheIdleLimit) {
  // 16 MiB is meant to be more than the socket buffers take, so the write gets stuck once the peer
  // stops reading. A small message would vanish into the buffers and the client would be waiting
  // for an answer instead.
  Messages messages({std::string(16u << 20, 'z'), "next"});
  FakeImapServer peer(signed_in("LITERAL+") + std::vector<Step>{test::stop_reading()});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto results = source->append_many(kRestore, messages.list);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().answer(), "timeout");
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().answer(), "connection lost");
  // Ends the peer; the returned text is not compared here, unlike in the other tests.
  peer.finish();
}

TEST(ImapAppend, UnsendableFolderNameFailsEveryMessageAndSendsNothing) {
  Messages messages({"a", "b"});
  // The script ends after sign-in, so a single byte of an APPEND would show in finish().
  FakeImapServer peer(signed_in("LITERAL+"));
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  // The second field is the raw name, the one that goes to the server. Its line break would end
  // the command and start another.
  const RemoteFolder evil{"x", "x\r\nA9 DELETE INBOX", std::nullopt, SpecialUse::None, true};
  auto results = source->append_many(evil, messages.list);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "unexpected server response: folder name not sendable");
  }
  // An empty list gives an empty result and sends nothing either.
  EXPECT_TRUE(source->append_many(kRestore, {}).empty());
  EXPECT_EQ(peer.finish(), "");
}

TEST(ImapAppend, CreateFolderCopyAndProbe) {
  // The "ü" is one UTF-16 unit, 00FC, which the mailbox encoding writes as &APw-. The same folder
  // is created twice to get a refusal, then serves as the target of the copy.
  FakeImapServer peer(
      signed_in("UIDPLUS") +
      std::vector<Step>{client("A3 CREATE \"Entw&APw-rfe\"\r\n"), server("A3 OK created\r\n"),
                        client("A4 CREATE \"Entw&APw-rfe\"\r\n"), server("A4 NO [ALREADYEXISTS] Mailbox already exists\r\n"),
                        client("A5 EXAMINE \"Restore\"\r\n"), server("* 2 EXISTS\r\n* OK [UIDVALIDITY 5] x\r\nA5 OK\r\n"),
                        client("A6 UID COPY 3:5,9 \"Entw&APw-rfe\"\r\n"), server("A6 OK [COPYUID 6 3:5,9 1:4] done\r\n"),
                        client("A7 UID FETCH 3 (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])\r\n"),
                        server("* 1 FETCH (UID 3 RFC822.SIZE 50 INTERNALDATE \" 5-Mar-2024 13:04:05 +0200\" "
                               "BODY[HEADER.FIELDS (MESSAGE-ID)] {21}\r\nMessage-ID: <a@b>\r\n\r\n)\r\n"
                               "* 2 FETCH (FLAGS ())\r\nA7 OK\r\n")});
  auto source = ImapSource::connect_with(fake_config(peer.port()), kQuick, nullptr);
  ASSERT_TRUE(source);
  auto created = source->create_folder("Entw\xc3\xbcrfe");
  ASSERT_TRUE(created) << created.error().message();
  // Both forms of the name are kept, the decoded one and the raw one. The delimiter stays empty,
  // because the answer to CREATE does not give it.
  EXPECT_EQ(*created, (RemoteFolder{"Entw\xc3\xbcrfe", "Entw&APw-rfe", std::nullopt, SpecialUse::None, true}));
  auto again = source->create_folder("Entw\xc3\xbcrfe");
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().refusal(), nullptr);
  EXPECT_EQ(again.error().answer(), "NO [ALREADYEXISTS]: Mailbox already exists");
  ASSERT_TRUE(source->examine(kRestore));
  // Copying nothing succeeds without a command: the next one in the script is A6, straight after
  // the EXAMINE with A5.
  EXPECT_TRUE(source->copy_uids(std::vector<std::uint32_t>{}, *created));
  // The UIDs are sorted and neighbours joined: 9, 4, 3, 5 goes out as 3:5,9.
  EXPECT_TRUE(source->copy_uids(std::vector<std::uint32_t>{9, 4, 3, 5}, *created));
  auto probe = source->existing_messages(std::vector<std::uint32_t>{3});
  ASSERT_TRUE(probe) << probe.error().message();
  // The answer has two FETCH lines, but the second carries only flags and no UID, so it must not
  // become a message.
  ASSERT_EQ(probe->size(), 1u);
  EXPECT_EQ((*probe)[0].uid, 3u);
  EXPECT_EQ((*probe)[0].size, 50u);
  EXPECT_EQ((*probe)[0].header, "Message-ID: <a@b>\r\n\r\n");
  ASSERT_TRUE((*probe)[0].internal_date);
  // The zone is kept as minutes beside the date: +0200 is 120. The day in the answer is padded
  // with a space, which the parser has to accept.
  EXPECT_EQ((*probe)[0].internal_date->second, 120);
  EXPECT_EQ(peer.finish(), "");
}

}  // namespace
}  // namespace tolm::imap
