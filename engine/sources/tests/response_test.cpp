#include "sources/imap/response.h"

#include <gtest/gtest.h>

namespace tolm::imap::wire {
namespace {

using namespace std::chrono;

template <typename T>
T parsed_as(std::string_view raw) {
  auto response = parse_response(raw);
  EXPECT_TRUE(response.has_value()) << raw << ": " << (response ? "" : response.error().what);
  if (!response) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*response)) << raw;
  if (!std::holds_alternative<T>(*response)) return T{};
  return std::get<T>(*response);
}

TEST(ResponseGrammar, ElementsAdvanceTheOffset) {
  std::size_t pos = 0;
  EXPECT_EQ(parse_quoted(R"("a\"b\\c" rest)", pos), "a\"b\\c");
  EXPECT_EQ(pos, 9u);
  pos = 0;
  EXPECT_EQ(parse_literal("{3}\r\nabcdef", pos), "abc");
  EXPECT_EQ(pos, 8u);
  pos = 0;
  EXPECT_FALSE(parse_literal("{9}\r\nabc", pos).has_value());
  pos = 0;
  auto nil = parse_nstring("NIL)", pos);
  ASSERT_TRUE(nil.has_value());
  EXPECT_FALSE(nil->has_value());
  EXPECT_EQ(pos, 3u);
  pos = 0;
  EXPECT_EQ(parse_flag_list("(\\Seen $Forwarded \\*)", pos), (std::vector<std::string>{"\\Seen", "$Forwarded", "\\*"}));
  pos = 0;
  EXPECT_EQ(parse_sequence_set("1:3,5,9:7", pos), (std::vector<UidRange>{{1, 3}, {5, 5}, {7, 9}}));
  pos = 0;
  EXPECT_FALSE(parse_number("99999999999999999999999", pos).has_value());
}

TEST(ResponseGrammar, DateTimeAppliesTheZoneOffset) {
  const auto date = parse_date_time(" 5-Mar-2024 13:04:05 +0130");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->utc, sys_days{2024y / March / 5} + 11h + 34min + 5s);
  EXPECT_EQ(date->offset_minutes, 90);
  const auto west = parse_date_time("31-Dec-2023 23:30:00 -0100");
  ASSERT_TRUE(west);
  EXPECT_EQ(west->utc, sys_days{2024y / January / 1} + 30min);
  EXPECT_FALSE(parse_date_time("31-Foo-2023 23:30:00 -0100"));
  EXPECT_FALSE(parse_date_time("30-Feb-2023 23:30:00 +0000"));
}

TEST(ResponseGrammar, FetchWithLiteralBodyAndGmailItems) {
  const std::string raw =
      "* 12 FETCH (UID 40 FLAGS (\\SEEN \\Flagged $Label1) INTERNALDATE \"05-Mar-2024 13:04:05 +0000\" "
      "RFC822.SIZE 7 X-GM-LABELS (\\Inbox \"Entw&APw-rfe\" {3}\r\nabc) X-GM-MSGID 1278455344230334865 "
      "BODY[] {7}\r\nA)\r\n(B\" MODSEQ (77) BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 7 1))\r\n";
  const FetchData fetch = parsed_as<FetchData>(raw);
  EXPECT_EQ(fetch.sequence, 12u);
  EXPECT_EQ(fetch.uid, 40u);
  EXPECT_EQ(fetch.flags, (std::vector<std::string>{"\\SEEN", "\\Flagged", "$Label1"}));
  EXPECT_EQ(fetch.rfc822_size, 7u);
  EXPECT_EQ(fetch.gmail_labels, (std::vector<std::string>{"\\Inbox", "Entw&APw-rfe", "abc"}));
  EXPECT_EQ(fetch.gmail_msgid, 1278455344230334865ull);
  EXPECT_EQ(fetch.modseq, 77u);
  ASSERT_NE(fetch.section(""), nullptr);
  EXPECT_EQ(fetch.section("")->data, "A)\r\n(B\"");
  EXPECT_EQ(fetch.internal_date->utc, sys_days{2024y / March / 5} + 13h + 4min + 5s);
}

TEST(ResponseGrammar, HeaderFieldsSectionAndNilBody) {
  const FetchData fetch =
      parsed_as<FetchData>("* 1 FETCH (UID 3 BODY[HEADER.FIELDS (MESSAGE-ID)] {21}\r\nMessage-ID: <a@b>\r\n\r\n BODY[1]<0> NIL)\r\n");
  ASSERT_NE(fetch.section("HEADER.FIELDS (MESSAGE-ID)"), nullptr);
  EXPECT_EQ(fetch.section("HEADER.FIELDS (MESSAGE-ID)")->data, "Message-ID: <a@b>\r\n\r\n");
  ASSERT_NE(fetch.section("1"), nullptr);
  EXPECT_FALSE(fetch.section("1")->data.has_value());
}

TEST(ResponseGrammar, StatusResponsesWithCodes) {
  const Tagged tagged = parsed_as<Tagged>("A7 OK [APPENDUID 38505 3955] APPEND completed\r\n");
  EXPECT_EQ(tagged.tag, "A7");
  EXPECT_EQ(tagged.status, Status::Ok);
  EXPECT_EQ(tagged.text.code, "APPENDUID");
  EXPECT_EQ(tagged.text.code_args, "38505 3955");
  EXPECT_EQ(tagged.text.text, "APPEND completed");
  EXPECT_EQ(parsed_as<Tagged>("A8 MAYBE later\r\n").status, Status::Other);
  const Condition bye = parsed_as<Condition>("* BYE [UNAVAILABLE] Too many\r\n");
  EXPECT_EQ(bye.status, Status::Bye);
  EXPECT_EQ(bye.text.probe(), "[UNAVAILABLE] Too many");
  EXPECT_EQ(parsed_as<Condition>("* OK [PERMANENTFLAGS (\\Seen \\*)] ok\r\n").text.code_args, "(\\Seen \\*)");
  EXPECT_EQ(parsed_as<Continuation>("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n").text, "eyJzdGF0dXMiOiI0MDEifQ==");
}

TEST(ResponseGrammar, UntaggedData) {
  const ListData list = parsed_as<ListData>("* LIST (\\HasNoChildren \\Junk) NIL {5}\r\nJu\"nk\r\n");
  EXPECT_EQ(list.attributes, (std::vector<std::string>{"\\HasNoChildren", "\\Junk"}));
  EXPECT_FALSE(list.delimiter.has_value());
  EXPECT_EQ(list.mailbox, "Ju\"nk");
  EXPECT_EQ(parsed_as<ListData>("* LIST () \"/\" INBOX\r\n").delimiter, "/");
  const StatusData status = parsed_as<StatusData>("* STATUS \"a b\" (MESSAGES 3 uidnext 9 HIGHESTMODSEQ 123456789012)\r\n");
  EXPECT_EQ(status.mailbox, "a b");
  EXPECT_EQ(status.items[1], (std::pair<std::string, std::uint64_t>{"UIDNEXT", 9}));
  EXPECT_EQ(status.items[2].second, 123456789012u);
  EXPECT_EQ(parsed_as<SearchData>("* SEARCH 4 9 2\r\n").numbers, (std::vector<std::uint32_t>{4, 9, 2}));
  EXPECT_TRUE(parsed_as<SearchData>("* SEARCH\r\n").numbers.empty());
  const VanishedData vanished = parsed_as<VanishedData>("* VANISHED (EARLIER) 1:3,5\r\n");
  EXPECT_TRUE(vanished.earlier);
  EXPECT_EQ(vanished.uids, (std::vector<UidRange>{{1, 3}, {5, 5}}));
  EXPECT_EQ(parsed_as<MessageCount>("* 23 EXISTS\r\n").number, 23u);
  EXPECT_EQ(parsed_as<CapabilityData>("* CAPABILITY IMAP4rev1 condstore LITERAL+\r\n").names,
            (std::vector<std::string>{"IMAP4rev1", "condstore", "LITERAL+"}));
  EXPECT_EQ(parsed_as<OtherData>("* QUOTA \"\" (STORAGE 1 2)\r\n").keyword, "QUOTA");
}

TEST(ResponseGrammar, NamespaceLists) {
  struct Case {
    std::string raw;
    std::vector<NamespaceEntry> personal, other_users, shared;
  };
  const std::vector<Case> cases = {
      {"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n", {{"", "/"}}, {}, {}},
      // Courier: everything below INBOX, shared folders beside it.
      {"* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))\r\n",
       {{"INBOX.", "."}},
       {},
       {{"#shared.", "."}, {"shared.", "."}}},
      // A literal prefix, a NIL delimiter, an escaped one, extension data and
      // a blank between two descriptions.
      {"* NAMESPACE (({6}\r\nINBOX. NIL) (\"Mail\\\\\" \"\\\\\" \"X-PARAM\" (\"a\" \"b\"))) "
       "((\"~\" \"/\")) nil\r\n",
       {{"INBOX.", std::nullopt}, {"Mail\\", "\\"}},
       {{"~", "/"}},
       {}},
      {"* NAMESPACE NIL NIL NIL\r\n", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const NamespaceData data = parsed_as<NamespaceData>(c.raw);
    EXPECT_EQ(data.personal, c.personal) << c.raw;
    EXPECT_EQ(data.other_users, c.other_users) << c.raw;
    EXPECT_EQ(data.shared, c.shared) << c.raw;
  }
  for (std::string raw : {"* NAMESPACE ((\"INBOX.\" \".\")) NIL\r\n", "* NAMESPACE (\"INBOX.\" \".\") NIL NIL\r\n",
                          "* NAMESPACE (()) NIL NIL\r\n", "* NAMESPACE () NIL NIL\r\n",
                          "* NAMESPACE ((\"INBOX.\" \".\" \"X\")) NIL NIL x\r\n"}) {
    EXPECT_FALSE(parse_response(raw).has_value()) << raw;
  }
}

TEST(ResponseGrammar, MalformedResponsesAreErrorsNotCrashes) {
  for (std::string raw : std::vector<std::string>{"* 1 FETCH (UID\r\n", "* 1 FETCH (BODY[] {99}\r\nshort)\r\n", "* LIST (\\X \"/\" \r\n",
                          "A1 OK\r", "* 1 FETCH (UID 4294967296)\r\n", "* 1 FETCH (X " + std::string(100, '(') + ")\r\n",
                          "* STATUS x (MESSAGES)\r\n", "\r\n"}) {
    EXPECT_FALSE(parse_response(raw).has_value()) << raw;
  }
}

TEST(ResponseGrammar, TrailingLiteralSize) {
  EXPECT_EQ(trailing_literal_size("* 1 FETCH (BODY[] {123}"), 123u);
  EXPECT_EQ(trailing_literal_size("A1 APPEND x {5+}"), 5u);
  EXPECT_EQ(trailing_literal_size("* OK done }"), std::nullopt);
  EXPECT_EQ(trailing_literal_size("* OK {}"), std::nullopt);
}

TEST(FlagToString, CanonicalSystemFlagsKeywordsAsReceived) {
  EXPECT_EQ(flag_to_string("\\SEEN"), "\\Seen");
  EXPECT_EQ(flag_to_string("\\recent"), "\\Recent");
  EXPECT_EQ(flag_to_string("\\*"), "\\*");
  EXPECT_EQ(flag_to_string("$Forwarded"), "$Forwarded");
}

}  // namespace
}  // namespace tolm::imap::wire
