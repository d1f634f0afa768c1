// What the search compiler answers for a request: the exact SQL condition,
// arguments, full-text expression and notices, and the requests it refuses.
#include "core/search/compiler.h"
#include "param_name.h"

#include <date/tz.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tolm::search {
namespace {

using namespace std::chrono;

// A fixed clock keeps the relative dates exact: newer_than:7d counts back from
// 2024-06-15T12:00:00Z to 2024-06-08T12:00:00Z.
const sys_seconds kNow = sys_days{2024y / 6 / 15} + 12h;

// Full-text terms take this form when they cannot stay in the match expression, as when one is an
// alternative to a clause on a column. The negated form below also serves a lone excluded word.
constexpr const char* kFtsIn = "m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
constexpr const char* kFtsNotIn = "m.id NOT IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
// The argument is a bit mask: 1 for pdf, 2 for image, 8 for hoja, 32 for archive. COALESCE turns
// unknown kinds into 0, so a negated test still finds those messages; with a bare NULL, NOT would
// yield NULL and drop them.
constexpr const char* kKinds = "(COALESCE(m.attachment_kinds, 0) & ?) != 0";

// Escapes quotes and backslashes only, which is enough for expected texts without control
// characters. Working byte by byte leaves UTF-8 sequences as they are.
std::string json_text(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The zone comes last and has a default, so only cases whose answer depends on local midnight need
// to name one.
struct CompileCase {
  std::string name;
  std::string request;
  std::string reply;
  const char* zone = "UTC";
};

// GoogleTest finds this by argument-dependent lookup and prints the request for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const CompileCase& c, std::ostream* out) { *out << c.request; }

class CompileTable : public ::testing::TestWithParam<CompileCase> {};

// The reply is compared as one string, so the order of its keys and the spacing count as well as
// the values.
TEST_P(CompileTable, AnswersTheExpectedQuery) {
  const CompileCase& c = GetParam();
  auto reply = compile_json(c.request, kNow, *date::locate_zone(c.zone));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, c.reply) << c.request;
}

// Builds the expected reply text. The match and rank_match keys are left out when their text is
// empty, while the other keys are written each time. args and notices are spliced in as ready
// JSON, so a string argument must arrive with its own quotes and escapes, as in "\"invoice\"".
std::string reply(std::string match, std::string where, std::string args, std::string rank,
                  std::string notices, bool empty) {
  std::string out = "{";
  if (!match.empty()) out += "\"match\":\"" + json_text(match) + "\",";
  out += "\"where\":\"" + json_text(where) + "\",\"args\":[" + args + "],";
  if (!rank.empty()) out += "\"rank_match\":\"" + json_text(rank) + "\",";
  out += "\"notices\":[" + notices + "],\"empty\":" + (empty ? "true" : "false") + "}";
  return out;
}

// Plain terms stay in match; a group that mixes them with negation or column clauses moves to
// where. In MixedGroups, OR joins only its two neighbours: "a" stays in match, b OR -c becomes an
// IN and a NOT IN test, and has:pdf is joined with AND. The arguments "b", "c", 1 follow the order
// of the question marks. OrWithClause has no match left, so rank_match keeps "foo" for ordering.
// With typing on, only a last word that is neither finished by a space, negated nor quoted becomes
// a prefix.
INSTANTIATE_TEST_SUITE_P(
    Text, CompileTable,
    ::testing::Values(
        CompileCase{"Empty", "{}", reply("", "1", "", "", "", true)},
        CompileCase{"TypingWord", R"({"text":"invoice","typing":true})", reply(R"("invoice" *)", "1", "", "", "", false)},
        CompileCase{"FinishedWord", R"({"text":"invoice"})", reply(R"("invoice")", "1", "", "", "", false)},
        CompileCase{"TrailingSpace", R"({"text":"invoice ","typing":true})", reply(R"("invoice")", "1", "", "", "", false)},
        CompileCase{"OnlyLastWordIsPrefix", R"({"text":"big invoice","typing":true})",
                    reply(R"("big" AND "invoice" *)", "1", "", "", "", false)},
        CompileCase{"NegatedWord", R"({"text":"-invoice","typing":true})",
                    reply("", kFtsNotIn, R"("\"invoice\"")", "", "", false)},
        CompileCase{"PhraseNeverPrefix", R"({"text":"\"weekly rep","typing":true})",
                    reply(R"("weekly rep")", "1", "", "", "", false)},
        CompileCase{"QuoteInWordDoubled", R"({"text":"say\"hi"})", reply(R"("say""hi")", "1", "", "", "", false)},
        CompileCase{"From", R"({"text":"from:alice"})", reply(R"(from_addr : "alice")", "1", "", "", "", false)},
        CompileCase{"FromUpperCase", R"({"text":"FROM:alice"})", reply(R"(from_addr : "alice")", "1", "", "", "", false)},
        CompileCase{"FromSpanish", R"({"text":"de:alice para:bob asunto:hola"})",
                    reply(R"(from_addr : "alice" AND to_addrs : "bob" AND subject : "hola")", "1", "", "", "", false)},
        CompileCase{"QuotedSubject", R"({"text":"subject:\"weekly report\""})",
                    reply(R"(subject : "weekly report")", "1", "", "", "", false)},
        CompileCase{"Or", R"({"text":"foo OR bar"})", reply(R"(("foo" OR "bar"))", "1", "", "", "", false)},
        CompileCase{"OrAtEnd", R"({"text":"foo OR"})", reply(R"("foo")", "1", "", "", "\"or_needs_terms\"", false)},
        CompileCase{"OrAtStart", R"({"text":"OR foo"})", reply(R"("foo")", "1", "", "", "\"or_needs_terms\"", false)},
        CompileCase{"OrWithClause", R"({"text":"foo OR has:pdf"})",
                    reply("", std::string("(") + kFtsIn + " OR " + kKinds + ")", R"("\"foo\"",1)", R"("foo")", "", false)},
        CompileCase{"MixedGroups", R"({"text":"a b OR -c has:pdf"})",
                    reply(R"("a")", std::string("(") + kFtsIn + " OR " + kFtsNotIn + ") AND " + kKinds,
                          R"("\"b\"","\"c\"",1)", "", "", false)},
        CompileCase{"UnknownOperator", R"({"text":"has:foo"})", reply(R"("has:foo")", "1", "", "", "\"unknown_operator\"", false)},
        CompileCase{"WebAddress", R"({"text":"a:/b"})", reply(R"("a:/b")", "1", "", "", "", false)},
        CompileCase{"EmptyOperatorValue", R"({"text":"note:"})", reply(R"("note:")", "1", "", "", "", false)},
        CompileCase{"Punctuation", R"({"text":"!!!"})", reply("", "1", "", "", "", true)},
        CompileCase{"UnknownKeysIgnored", R"({"text":"a","extra":{"x":[1,{"y":null}]}})", reply(R"("a")", "1", "", "", "", false)},
        CompileCase{"ArrayForm", R"(["hola",true])", reply(R"("hola" *)", "1", "", "", "", false)}),
    [](const auto& info) { return info.param.name; });

// A date means the start of that local day, given in UTC: 1 March in Madrid starts at 23:00 the
// day before. In Sao Paulo the clocks skipped midnight on 2018-11-04, so the day starts at 01:00
// local time, which is 03:00Z. Apia skipped 2011-12-30 altogether, so that term is dropped with a
// notice and x is still searched. Three bad dates raise one notice, and the search then counts as
// empty.
INSTANTIATE_TEST_SUITE_P(
    Clauses, CompileTable,
    ::testing::Values(
        CompileCase{"HasPdf", R"({"text":"has:pdf"})", reply("", kKinds, "1", "", "", false)},
        CompileCase{"TieneHoja", R"({"text":"tiene:hoja"})", reply("", kKinds, "8", "", "", false)},
        CompileCase{"HasAnyAttachment", R"({"text":"has:adjuntos"})", reply("", "COALESCE(m.has_attachments, 0) = 1", "", "", "", false)},
        CompileCase{"Filename", R"({"text":"filename:report.pdf"})",
                    reply("", "m.id IN (SELECT rowid FROM attachment_names_fts WHERE attachment_names_fts MATCH ?)",
                          R"("\"report.pdf\"")", "", "", false)},
        CompileCase{"Deleted", R"({"text":"is:deleted"})", reply("", "m.deleted_on_server_at IS NOT NULL", "", "", "", false)},
        CompileCase{"NotDeleted", R"({"text":"-is:deleted"})", reply("", "NOT (m.deleted_on_server_at IS NOT NULL)", "", "", "", false)},
        CompileCase{"NotPdf", R"({"text":"-has:pdf"})", reply("", std::string("NOT (") + kKinds + ")", "1", "", "", false)},
        CompileCase{"BeforeUtc", R"({"text":"before:2024-03-01"})", reply("", "m.internal_date < ?", R"("2024-03-01T00:00:00Z")", "", "", false)},
        CompileCase{"AfterMadrid", R"({"text":"despues:2024-03-01"})",
                    reply("", "m.internal_date >= ?", R"("2024-02-29T23:00:00Z")", "", "", false), "Europe/Madrid"},
        CompileCase{"BeforeInDstGap", R"({"text":"antes:2018-11-04"})",
                    reply("", "m.internal_date < ?", R"("2018-11-04T03:00:00Z")", "", "", false), "America/Sao_Paulo"},
        CompileCase{"DayThatNeverHappened", R"({"text":"before:2011-12-30 x"})",
                    reply(R"("x")", "1", "", "", "\"bad_date\"", false), "Pacific/Apia"},
        CompileCase{"NewerThan", R"({"text":"newer_than:7d"})", reply("", "m.internal_date >= ?", R"("2024-06-08T12:00:00Z")", "", "", false)},
        CompileCase{"OlderThan", R"({"text":"older_than:1m"})", reply("", "m.internal_date < ?", R"("2024-05-15T12:00:00Z")", "", "", false)},
        CompileCase{"BadDates", R"({"text":"before:2024-13-01 after:24-01-01 newer_than:10x"})", reply("", "1", "", "", "\"bad_date\"", true)},
        CompileCase{"EmptyDate", R"({"text":"before:"})", reply("", "1", "", "", "", true)}),
    [](const auto& info) { return info.param.name; });

// Request filters join the text with AND, and a blank or null filter adds nothing. Each address
// filter is one quoted phrase with inner quotes doubled, so the OR in FilterQuoted is searched as
// a word and not read as an operator. The array form is positional: text, typing, from, to,
// attachment. An attachment may be a string or an object with one null member.
INSTANTIATE_TEST_SUITE_P(
    Filters, CompileTable,
    ::testing::Values(
        CompileCase{"FromToAndKind", R"({"text":"x","from":"Ana","to":"bob@example.com","attachment":"pdf"})",
                    reply(R"("x" AND from_addr : "Ana" AND to_addrs : "bob@example.com")", kKinds, "1", "", "", false)},
        CompileCase{"UnsearchableFilterSkipped", R"({"from":"  ","to":null,"attachment":null})", reply("", "1", "", "", "", true)},
        CompileCase{"AnyAttachment", R"({"attachment":"attachment"})", reply("", "COALESCE(m.has_attachments, 0) = 1", "", "", "", false)},
        CompileCase{"KindAsObject", R"({"attachment":{"image":null}})", reply("", kKinds, "2", "", "", false)},
        CompileCase{"ArchiveFilter", R"(["",false,null,null,"archive"])", reply("", kKinds, "32", "", "", false)},
        CompileCase{"FilterQuoted", R"({"from":"a\" OR x"})", reply(R"(from_addr : "a"" OR x")", "1", "", "", "", false)}),
    [](const auto& info) { return info.param.name; });

// The expected error is compared whole, so both its kind and the field it names must agree. The
// field is empty when the request as a whole is at fault.
struct RefusalCase {
  std::string request;
  SearchError error;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AreDecodingErrors) {
  // The zone plays no part in these cases; UTC only fills the parameter.
  auto reply = compile_json(GetParam().request, kNow, *date::locate_zone("UTC"));
  ASSERT_FALSE(reply) << GetParam().request;
  EXPECT_EQ(reply.error(), GetParam().error) << reply.error().message();
}

// The byte FF is not valid UTF-8, so it counts as invalid JSON. In the array form a bad value is
// reported by the name of its position: [1] blames text, and an overlong fourth item blames to. A
// null is refused for text, though the filters accept it. The last case is valid JSON followed by
// spaces, which shows that the request limit counts the raw bytes, padding included.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refusals,
    ::testing::Values(
        RefusalCase{"", {SearchErrorKind::InvalidJson, ""}},
        RefusalCase{"{\"text\":", {SearchErrorKind::InvalidJson, ""}},
        RefusalCase{"{\"text\":\"\xFF\"}", {SearchErrorKind::InvalidJson, ""}},
        RefusalCase{"\"text\"", {SearchErrorKind::NotARecord, ""}},
        RefusalCase{R"({"text":"a","text":"b"})", {SearchErrorKind::DuplicateField, "text"}},
        RefusalCase{R"({"attachment":{"pdf":null,"pdf":null}})", {SearchErrorKind::DuplicateField, "pdf"}},
        RefusalCase{R"({"text":null})", {SearchErrorKind::WrongType, "text"}},
        RefusalCase{R"({"text":5})", {SearchErrorKind::WrongType, "text"}},
        RefusalCase{R"({"typing":"yes"})", {SearchErrorKind::WrongType, "typing"}},
        RefusalCase{R"({"from":1})", {SearchErrorKind::WrongType, "from"}},
        RefusalCase{R"({"attachment":"zip"})", {SearchErrorKind::UnknownVariant, "attachment"}},
        RefusalCase{R"({"attachment":"PDF"})", {SearchErrorKind::UnknownVariant, "attachment"}},
        RefusalCase{R"({"attachment":{"pdf":1}})", {SearchErrorKind::WrongType, "attachment"}},
        RefusalCase{R"({"attachment":{}})", {SearchErrorKind::WrongType, "attachment"}},
        RefusalCase{R"([1])", {SearchErrorKind::WrongType, "text"}},
        RefusalCase{R"(["a",false,null,null,null,1])", {SearchErrorKind::TooManyFields, ""}},
        RefusalCase{R"({"text":")" + std::string(kMaxTextBytes + 1, 'a') + "\"}", {SearchErrorKind::TooLong, "text"}},
        RefusalCase{R"({"typing":true,"from":")" + std::string(kMaxTextBytes + 1, 'a') + "\"}",
                    {SearchErrorKind::TooLong, "from"}},
        RefusalCase{R"(["",false,null,")" + std::string(kMaxTextBytes + 1, 'a') + "\"]", {SearchErrorKind::TooLong, "to"}},
        // The limit counts bytes of the decoded text: 21846 three-byte characters.
        RefusalCase{R"({"text":")" + [] {
                      std::string s;
                      // Each euro sign takes three bytes, so the text has 21846 * 3 = 65538 bytes,
                      // just over 65536, while its character count is far below. One sign fewer
                      // would give 65535 and fit.
                      for (int i = 0; i < 21846; ++i) s += "\u20ac";
                      return s;
                    }() + "\"}",
                    {SearchErrorKind::TooLong, "text"}},
        RefusalCase{R"({"text":"a"})" + std::string(kMaxRequestBytes, ' '), {SearchErrorKind::RequestTooLong, ""}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.request, info.index); });

// Texts of the largest size are compiled, even with every byte written as
// an escape; the first byte over is refused (above), and a request of
// 100 MB is refused without being read.
TEST(SearchLimits, TextsUpToTheLimitAreCompiledAndAHugeRequestIsNotRead) {
  // Whole words fill the text first: 13107 * 5 = 65535 bytes.
  std::string words;
  while (words.size() + 5 <= kMaxTextBytes) words += "word ";
  // Adds the one missing byte, so the text has exactly the largest size allowed.
  words.resize(kMaxTextBytes, 'x');
  // Both fields are full at once, which shows that the limit holds for each field and not for
  // their sum.
  auto kept = compile_json(nlohmann::json{{"text", words}, {"from", words}}.dump(), kNow, *date::locate_zone("UTC"));
  ASSERT_TRUE(kept) << kept.error().message();

  std::string escaped;
  // Six bytes in the request decode to one byte of text, the widest spelling used here.
  for (std::size_t i = 0; i < kMaxTextBytes; ++i) escaped += "\\u0001";
  const std::string widest = R"({"text":")" + escaped + R"(","typing":false,"from":")" + escaped + R"(","to":")" +
                             escaped + R"(","attachment":{"spreadsheet":null}})";
  // Three fields of 65536 * 6 bytes make 1179648, plus the keys, against a limit of 2097152. Were
  // the request longer, the call below would be refused for its size and say nothing about the
  // fields.
  ASSERT_LE(widest.size(), kMaxRequestBytes);
  auto widest_kept = compile_json(widest, kNow, *date::locate_zone("UTC"));
  ASSERT_TRUE(widest_kept) << widest_kept.error().message();

  const std::string huge = R"({"text":")" + std::string(100'000'000, 'a') + R"("})";
  auto refused = compile_json(huge, kNow, *date::locate_zone("UTC"));
  ASSERT_FALSE(refused);
  // The text is also over its own limit, so RequestTooLong rather than TooLong shows that the size
  // of the request is checked first.
  EXPECT_EQ(refused.error(), (SearchError{SearchErrorKind::RequestTooLong, ""}));
}

// The extra parentheses keep the comma inside the braces from splitting the macro arguments.
TEST(SearchErrorMessage, NamesTheField) {
  EXPECT_EQ((SearchError{SearchErrorKind::DuplicateField, "text"}.message()), "duplicate field `text`");
  EXPECT_EQ((SearchError{SearchErrorKind::InvalidJson, ""}.message()), "the search request is not valid JSON");
  EXPECT_EQ((SearchError{SearchErrorKind::TooLong, "from"}.message()), "text longer than 65536 bytes in field `from`");
  EXPECT_EQ((SearchError{SearchErrorKind::RequestTooLong, ""}.message()),
            "the search request is longer than 2097152 bytes");
  // A repeated key is the caller's text: a long one is cut.
  EXPECT_EQ((SearchError{SearchErrorKind::DuplicateField, std::string(100'000, 'k')}.message()),
            "duplicate field `" + std::string(200, 'k') + "`… (100000 bytes)");
}

// The text opens with OR, yet its notice comes last, after those raised by the terms. The second
// bad date, a day that Apia skipped, adds no second entry.
TEST(Compile, KeepsNoticesInTheOrderFirstRaised) {
  SearchInput input;
  input.text = "OR before:nope has:foo OR before:2011-12-30 label:x";
  const CompiledQuery query = compile(input, kNow, *date::locate_zone("Pacific/Apia"));
  EXPECT_EQ(query.notices, (std::vector<Notice>{Notice::BadDate, Notice::UnknownOperator, Notice::OrNeedsTerms}));
}

// The text is cut to its first 256 terms, each binding 1 for pdf. The image filter comes on top of
// that cap and binds 2, so there are 257 arguments and the filter's is the last. A cap that
// counted filters too could silently widen the search.
TEST(Compile, KeepsTheFirstTermsOfAnOverlongTextAndTheRequestFilters) {
  SearchInput input;
  for (int i = 0; i < 300; ++i) input.text += "has:pdf ";
  input.attachment = AttachmentFilter::Image;
  const CompiledQuery query = compile(input, kNow, *date::locate_zone("UTC"));
  // Must stop on a wrong size, because the lines below index into the arguments.
  ASSERT_EQ(query.args.size(), 257u);
  EXPECT_EQ(query.args.front(), Arg{std::uint64_t{1}});
  EXPECT_EQ(query.args[255], Arg{std::uint64_t{1}});
  EXPECT_EQ(query.args.back(), Arg{std::uint64_t{2}});
}

// The 301 alternatives form one group, which keeps w0 to w255 and drops the rest, "last" included.
// The closing parenthesis follows w255 directly, so the cut leaves no dangling OR for the
// full-text engine to reject.
TEST(Compile, CutsAnOverlongGroupOfAlternatives) {
  SearchInput input;
  for (int i = 0; i < 300; ++i) input.text += "w" + std::to_string(i) + " OR ";
  input.text += "last";
  const CompiledQuery query = compile(input, kNow, *date::locate_zone("UTC"));
  // Stops when match is absent, since the checks below dereference it.
  ASSERT_TRUE(query.match);
  EXPECT_TRUE(query.match->starts_with("(\"w0\" OR \"w1\" OR "));
  EXPECT_TRUE(query.match->ends_with(" OR \"w255\")"));
}

}  // namespace
}  // namespace tolm::search
