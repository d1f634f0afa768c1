/*
 * Feeds raw IMAP response bytes to the parser and checks the typed value or the error that comes
 * back. The first test drives the element parsers, which share an offset that they move forward;
 * most later ones go through parse_response and pick the expected alternative out of its variant.
 * Large body sections may also arrive in buffers of their own, so a helper splits complete
 * responses that way and both forms must parse alike. Malformed input must give an error value.
 */
#include "sources/imap/response.h"

#include <gtest/gtest.h>

namespace tolm::imap::wire {
namespace {

using namespace std::chrono;

// Fails the running test without stopping it, since GoogleTest's fatal assertions cannot be used
// in a function that returns a value. On a parse error or another alternative it returns an empty
// T, so the caller's own checks still run and T must be default constructible.
template <typename T>
T parsed_as(std::string_view raw) {
  auto response = parse_response(raw);
  EXPECT_TRUE(response.has_value()) << raw << ": " << (response ? "" : response.error().what);
  if (!response) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*response)) << raw;
  if (!std::holds_alternative<T>(*response)) return T{};
  return std::get<T>(*response);
}

// The offset is both input and output, so it is reset before each element and must end just past
// what was consumed. The quoted string takes 9 bytes with its quotes and backslashes; the literal
// takes 3 for "{3}", 2 for the line break and 3 of data, which is 8.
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
  // Two levels of absence: the outer value says the parse succeeded, the inner one is empty
  // because the server sent NIL.
  EXPECT_FALSE(nil->has_value());
  EXPECT_EQ(pos, 3u);
  pos = 0;
  EXPECT_EQ(parse_flag_list("(\\Seen $Forwarded \\*)", pos), (std::vector<std::string>{"\\Seen", "$Forwarded", "\\*"}));
  pos = 0;
  // A single number becomes a range of one, and the reversed 9:7 is put in order as 7 to 9.
  EXPECT_EQ(parse_sequence_set("1:3,5,9:7", pos), (std::vector<UidRange>{{1, 3}, {5, 5}, {7, 9}}));
  pos = 0;
  EXPECT_FALSE(parse_number("99999999999999999999999", pos).has_value());
}

// The zone offset is subtracted to reach UTC: 13:04:05 at +0130 is 11:34:05. At -0100 an hour is
// added, which carries 23:30 on 31 December into the next year. A blank-padded day is accepted,
// while an unknown month or a day the month lacks gives no value.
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

// The body's 7 bytes contain parentheses, a line break and a quote, so they must be taken by count
// and never scanned for syntax. The labels come as an atom, a quoted string and a literal in one
// list. Flags keep the server's spelling and labels their encoded form; neither is normalised by
// the parser. BODYSTRUCTURE, last in line, must not upset the items before it.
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
  // The empty name stands for BODY[]. The pointer is checked with a fatal assertion because the
  // next line dereferences it.
  ASSERT_NE(fetch.section(""), nullptr);
  EXPECT_EQ(fetch.section("")->data, "A)\r\n(B\"");
  EXPECT_EQ(fetch.internal_date->utc, sys_days{2024y / March / 5} + 13h + 4min + 5s);
}

// A section is found by the text between its brackets, so the "<0>" after BODY[1] is not part of
// the name. A NIL body still yields a section, only without data, which keeps it apart from a
// section that was not sent.
TEST(ResponseGrammar, HeaderFieldsSectionAndNilBody) {
  const FetchData fetch =
      parsed_as<FetchData>("* 1 FETCH (UID 3 BODY[HEADER.FIELDS (MESSAGE-ID)] {21}\r\nMessage-ID: <a@b>\r\n\r\n BODY[1]<0> NIL)\r\n");
  ASSERT_NE(fetch.section("HEADER.FIELDS (MESSAGE-ID)"), nullptr);
  EXPECT_EQ(fetch.section("HEADER.FIELDS (MESSAGE-ID)")->data, "Message-ID: <a@b>\r\n\r\n");
  ASSERT_NE(fetch.section("1"), nullptr);
  EXPECT_FALSE(fetch.section("1")->data.has_value());
}

// The bracketed code is split from its arguments at the first blank, and parentheses in the
// arguments are kept. An unknown status word such as MAYBE parses as Other instead of failing.
// probe() gives code and text joined again in their bracketed form.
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

// STATUS item names are upper-cased ("uidnext" becomes "UIDNEXT"), while capability names stay as
// received. Search numbers keep the server's order, and a bare SEARCH is a valid empty result. The
// HIGHESTMODSEQ value does not fit in 32 bits. A keyword without a type of its own ends up as
// OtherData, not as an error.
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
  // In turn: a missing third list, a description without its enclosing list, an empty description,
  // an empty list where NIL is required, and an extension name without its values followed by a
  // stray word.
  for (std::string raw : {"* NAMESPACE ((\"INBOX.\" \".\")) NIL\r\n", "* NAMESPACE (\"INBOX.\" \".\") NIL NIL\r\n",
                          "* NAMESPACE (()) NIL NIL\r\n", "* NAMESPACE () NIL NIL\r\n",
                          "* NAMESPACE ((\"INBOX.\" \".\" \"X\")) NIL NIL x\r\n"}) {
    EXPECT_FALSE(parse_response(raw).has_value()) << raw;
  }
}

TEST(ResponseGrammar, MalformedResponsesAreErrorsNotCrashes) {
  // 4294967296 is 2^32, one more than a 32-bit UID can hold. The other rows end too early, promise
  // more literal bytes than follow, leave out a value, nest 100 parentheses deep or hold an empty
  // line.
  for (std::string raw : std::vector<std::string>{"* 1 FETCH (UID\r\n", "* 1 FETCH (BODY[] {99}\r\nshort)\r\n", "* LIST (\\X \"/\" \r\n",
                          "A1 OK\r", "* 1 FETCH (UID 4294967296)\r\n", "* 1 FETCH (X " + std::string(100, '(') + ")\r\n",
                          "* STATUS x (MESSAGES)\r\n", "\r\n"}) {
    EXPECT_FALSE(parse_response(raw).has_value()) << raw;
  }
}

// The line is passed without its line break. Both "{123}" and the "{5+}" form count, but a closing
// brace alone or empty braces announce nothing.
TEST(ResponseGrammar, TrailingLiteralSize) {
  EXPECT_EQ(trailing_literal_size("* 1 FETCH (BODY[] {123}"), 123u);
  EXPECT_EQ(trailing_literal_size("A1 APPEND x {5+}"), 5u);
  EXPECT_EQ(trailing_literal_size("* OK done }"), std::nullopt);
  EXPECT_EQ(trailing_literal_size("* OK {}"), std::nullopt);
}

// A complete response split as a connection reads it: the literals that
// announce a body section's data go into buffers of their own.
struct SplitResponse {
  std::string text;
  std::vector<SeparateLiteral> separate;
};
// Needs complete to end in CRLF and to hold every announced literal byte. It takes a line at a
// time; after a literal, the rest of the response counts as a new line. The views in line stay
// valid when complete is shortened, because only the view moves and not the bytes.
SplitResponse split_as_read(std::string_view complete) {
  SplitResponse out;
  while (!complete.empty()) {
    const std::size_t end = complete.find("\r\n");
    const std::string_view line = complete.substr(0, end);
    const std::size_t line_start = out.text.size();
    out.text.append(complete.substr(0, end + 2));
    complete.remove_prefix(end + 2);
    const auto size = trailing_literal_size(line);
    if (!size) continue;
    if (announces_section_literal(out.text, line)) {
      // The offset is that of the opening brace within the joined text, which lacks the bytes
      // already taken out. In "* 1 FETCH (UID 7 BODY[] {5}" it is 24.
      out.separate.push_back(SeparateLiteral{line_start + line.rfind('{'), std::string(complete.substr(0, *size))});
    } else {
      out.text.append(complete.substr(0, *size));
    }
    // Skipped in both branches, so line breaks inside a literal are never taken for the end of a
    // line.
    complete.remove_prefix(*size);
  }
  return out;
}

TEST(ResponseGrammar, BodySectionsReadApartParseAsTheWholeResponse) {
  struct Case {
    std::string raw;
    std::size_t separate;  // how many literals are read apart
  };
  // In the first row the 5 bytes are A, CR, LF, B and the first closing parenthesis. Section names
  // match in any case, and an empty literal is still read apart. A label, an item merely ending in
  // "BODY[]", a mailbox name and a tagged line must not be.
  const std::vector<Case> cases = {
      {"* 1 FETCH (UID 7 BODY[] {5}\r\nA\r\nB) FLAGS (\\Seen))\r\n", 1},
      {"* 1 FETCH (BODY[] {0}\r\n UID 7)\r\n", 1},
      {"* 2 FETCH (UID 3 body[HEADER.FIELDS (MESSAGE-ID)] {21}\r\nMessage-ID: <a@b>\r\n\r\n BODY[]<0> {3}\r\nxyz)\r\n", 2},
      // Literals of other items stay in the text.
      {"* 3 FETCH (X-GM-LABELS (\"a\" {3}\r\nabc) UID 9 BODY[] {4}\r\n{1}\r\n)\r\n", 1},
      {"* 4 FETCH (X-BODY[] {3}\r\nabc UID 9)\r\n", 0},
      {"* LIST () \"/\" {6}\r\nBODY[]\r\n", 0},
      {"A1 OK BODY[] {3}\r\nabc\r\n", 0},
  };
  for (const Case& c : cases) {
    SplitResponse split = split_as_read(c.raw);
    EXPECT_EQ(split.separate.size(), c.separate) << c.raw;
    const auto whole = parse_response(c.raw);
    const auto apart = parse_response(split.text, split.separate);
    // Both forms must succeed or fail together; a row that fails in both has nothing further to
    // compare.
    ASSERT_EQ(whole.has_value(), apart.has_value()) << c.raw << ": " << (apart ? "" : apart.error().what);
    if (!whole) continue;
    if (const auto* fetch = std::get_if<FetchData>(&*whole)) {
      const auto* read_apart = std::get_if<FetchData>(&*apart);
      ASSERT_NE(read_apart, nullptr) << c.raw;
      EXPECT_EQ(read_apart->uid, fetch->uid) << c.raw;
      EXPECT_EQ(read_apart->gmail_labels, fetch->gmail_labels) << c.raw;
      ASSERT_EQ(read_apart->sections.size(), fetch->sections.size()) << c.raw;
      for (std::size_t i = 0; i < fetch->sections.size(); ++i) {
        EXPECT_EQ(read_apart->sections[i].section, fetch->sections[i].section) << c.raw;
        EXPECT_EQ(read_apart->sections[i].data, fetch->sections[i].data) << c.raw;
      }
    } else {
      EXPECT_EQ(apart->index(), whole->index()) << c.raw;
    }
  }
}

TEST(ResponseGrammar, SeparateBodyKeepsItsBufferAndMustBeTaken) {
  const std::string body(1 << 20, 'm');
  SplitResponse split = split_as_read("* 1 FETCH (UID 7 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n");
  ASSERT_EQ(split.separate.size(), 1u);
  // Noted before the parse, which takes the string over. A moved string of 1 MiB keeps its heap
  // buffer, so an equal address afterwards shows that the body was not copied.
  const char* buffer = split.separate[0].bytes.data();
  auto response = parse_response(split.text, split.separate);
  ASSERT_TRUE(response.has_value()) << response.error().what;
  const auto& data = std::get<FetchData>(*response).section("")->data;
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, body);
  EXPECT_EQ(data->data(), buffer);

  // A separate literal the parse does not meet at a body section, or of
  // another size than announced, is an error, never a silent misreading.
  std::vector<SeparateLiteral> misplaced{SeparateLiteral{5, "abc"}};
  EXPECT_FALSE(parse_response("* 1 FETCH (UID 7 BODY[] {3}\r\n)\r\n", misplaced).has_value());
  // Offset 24 is the right place here, so only the size is wrong: four bytes against an announced
  // three.
  std::vector<SeparateLiteral> other_size{SeparateLiteral{24, "abcd"}};
  EXPECT_FALSE(parse_response("* 1 FETCH (UID 7 BODY[] {3}\r\n)\r\n", other_size).has_value());
  std::vector<SeparateLiteral> tagged{SeparateLiteral{0, "abc"}};
  EXPECT_FALSE(parse_response("A1 OK {3}\r\n\r\n", tagged).has_value());
}

// System flags match in any case and come back in one spelling, whereas keywords such as
// $Forwarded are left alone.
TEST(FlagToString, CanonicalSystemFlagsKeywordsAsReceived) {
  EXPECT_EQ(flag_to_string("\\SEEN"), "\\Seen");
  EXPECT_EQ(flag_to_string("\\recent"), "\\Recent");
  EXPECT_EQ(flag_to_string("\\*"), "\\*");
  EXPECT_EQ(flag_to_string("$Forwarded"), "$Forwarded");
}

}  // namespace
}  // namespace tolm::imap::wire
