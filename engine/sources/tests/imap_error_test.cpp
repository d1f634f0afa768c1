/*
 * Checks how failures are sorted on their way up: an I/O error code or a ProtocolError becomes an
 * ImapError, and SourceError::from then reduces that to a coarser kind with a short answer text.
 * Login failures take their own route through login_error, which looks for quota or throttling
 * hints before it settles on a rejected login. The cases need no server and share no state. Many
 * of the exact texts are pinned, so rewording a message breaks a test.
 */
#include "sources/imap/imap_error.h"

#include <gtest/gtest.h>

namespace tolm::imap {
namespace {

// Builds a server reply by hand. The code is a separate optional, so a test can put a response
// code there or leave it unparsed inside the text.
ProtocolError answer(ProtocolError::Kind kind, std::optional<std::string> code, std::string text) {
  ProtocolError error;
  error.kind = kind;
  error.code = std::move(code);
  error.text = std::move(text);
  return error;
}

TEST(ImapError, TimedOutIoBecomesTimeoutNeverIo) {
  EXPECT_EQ(from_io_error(no_data_for_too_long()).kind(), ImapError::Kind::Timeout);
  EXPECT_EQ(from_io_error(std::make_error_code(std::errc::timed_out)).kind(), ImapError::Kind::Timeout);
  // A timeout wrapped in a ProtocolError has to be unpacked, or it would end up as the general
  // Imap kind.
  EXPECT_EQ(from_protocol_error(ProtocolError::from_io(no_data_for_too_long())).kind(), ImapError::Kind::Timeout);
  const ImapError reset = from_io_error(std::make_error_code(std::errc::connection_reset));
  EXPECT_EQ(reset.kind(), ImapError::Kind::Io);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // text comes from the standard library and may differ between platforms.
  EXPECT_EQ(reset.message().rfind("network error: ", 0), 0u);
  EXPECT_EQ(no_data_for_too_long().message(), "no data for too long");
}

TEST(ImapError, LoginRefusalNamingQuotaIsQuotaNotLoginRejected) {
  // The code is empty here, so the quota can be recognised only from the bracketed word in the
  // text.
  const ImapError error = login_error(answer(ProtocolError::Kind::No, std::nullopt, "[OVERQUOTA] over"));
  EXPECT_EQ(error.kind(), ImapError::Kind::QuotaExceeded);
  EXPECT_EQ(error.message(), "the server's quota for this account is used up");
  EXPECT_EQ(login_error(answer(ProtocolError::Kind::No, "THROTTLED", "wait")).kind(), ImapError::Kind::Throttled);
  EXPECT_EQ(login_error(answer(ProtocolError::Kind::No, "AUTHENTICATIONFAILED", "bad")).kind(),
            ImapError::Kind::LoginRejected);
  // A connection lost during login says nothing about the password, so it must not turn into
  // LoginRejected.
  EXPECT_EQ(login_error(ProtocolError::connection_lost()).kind(), ImapError::Kind::Imap);
}

TEST(ImapError, PlainNoBecomesRefusedAndACommandClassSourceError) {
  const ImapError error = from_protocol_error(answer(ProtocolError::Kind::No, std::nullopt, "nothing special"));
  ASSERT_EQ(error.kind(), ImapError::Kind::Refused);
  EXPECT_EQ(error.message(), "refused by the server: NO (no code): nothing special");
  const SourceError source = SourceError::from(error);
  EXPECT_EQ(source.kind(), SourceError::Kind::Command);
  // A plain NO keeps its refusal attached, which makes answer() the server's own words. The rows
  // of the table below have no refusal and get a fixed phrase instead.
  ASSERT_NE(source.refusal(), nullptr);
  EXPECT_EQ(source.answer(), "NO (no code): nothing special");
}

struct SourceCase {
  ImapError error;
  SourceError::Kind kind;
  const char* answer;
};

TEST(SourceError, ClassesAndAnswers) {
  // The line between Connection and Command matters most here: unparseable input or a bad greeting
  // counts as a lost connection, while a failed validation, a missing folder selection or a bad
  // mailbox name fails just the one command. For OAuth the kind of the TokenError decides:
  // Rejected is a login rejection, Timeout a connection problem.
  const std::vector<SourceCase> cases = {
      {ImapError::simple(ImapError::Kind::Timeout), SourceError::Kind::Connection, "timeout"},
      {ImapError::imap(ProtocolError::from_io(std::make_error_code(std::errc::connection_reset))),
       SourceError::Kind::Connection, "connection lost"},
      {ImapError::imap(ProtocolError::connection_lost()), SourceError::Kind::Connection, "connection lost"},
      {ImapError::imap(ProtocolError::parse("junk")), SourceError::Kind::Connection, "connection lost"},
      {ImapError::imap(ProtocolError::validate("x")), SourceError::Kind::Command, "command failed"},
      {ImapError::simple(ImapError::Kind::Greeting), SourceError::Kind::Connection, "connection lost"},
      {ImapError::simple(ImapError::Kind::LoginRejected), SourceError::Kind::LoginRejected, "login rejected"},
      {ImapError::simple(ImapError::Kind::Throttled), SourceError::Kind::Throttled, "throttled"},
      {ImapError::simple(ImapError::Kind::QuotaExceeded), SourceError::Kind::Quota, "quota"},
      {ImapError::unsupported("QRESYNC"), SourceError::Kind::Unsupported, "unsupported by server"},
      {ImapError::uid_validity_changed(5, 6), SourceError::Kind::UidValidityChanged, "uidvalidity changed"},
      {ImapError::protocol("no folder selected"), SourceError::Kind::Command, "command failed"},
      {ImapError::utf7(3), SourceError::Kind::Command, "command failed"},
      {ImapError::oauth({TokenError::Kind::Rejected, "the sign-in was cancelled or access was denied"}),
       SourceError::Kind::LoginRejected, "login rejected"},
      {ImapError::oauth({TokenError::Kind::Timeout, "timed out"}), SourceError::Kind::Connection, "connection lost"},
  };
  for (const auto& c : cases) {
    const SourceError source = SourceError::from(c.error);
    // The rows have no names, so debug() identifies the one that failed.
    EXPECT_EQ(source.kind(), c.kind) << c.error.debug();
    EXPECT_EQ(source.answer(), c.answer) << c.error.debug();
    EXPECT_EQ(source.refusal(), nullptr) << c.error.debug();
  }
  EXPECT_EQ(unanswered().kind(), SourceError::Kind::Connection);
  EXPECT_EQ(unanswered().answer(), "connection lost");
  EXPECT_EQ(unanswered().message(), "session lost before the answer");
}

TEST(ImapError, DisplayTexts) {
  EXPECT_EQ(ImapError::uid_validity_changed(7, 9).message(), "UIDVALIDITY changed (expected 7, server has 9)");
  EXPECT_EQ(ImapError::utf7(4).message(), "invalid modified UTF-7 mailbox name at byte 4");
  EXPECT_EQ(ImapError::unsupported("QRESYNC").message(), "server does not support QRESYNC");
  EXPECT_EQ(ImapError::protocol("no folder selected").message(), "unexpected server response: no folder selected");
  EXPECT_EQ(ImapError::imap(ProtocolError::connection_lost()).message(), "IMAP error: connection lost");
  EXPECT_EQ(ImapError::simple(ImapError::Kind::PlainNotAllowed).message(),
            "plain IMAP is only allowed to loopback addresses");
  EXPECT_EQ(ImapError::uid_validity_changed(7, 9).debug(), "UidValidityChanged { expected: 7, actual: 9 }");
}

}  // namespace
}  // namespace tolm::imap
