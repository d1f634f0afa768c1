// How typed search text becomes groups of atoms and notices.
#include "core/search/parser.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/search/text.h"
#include "param_name.h"

namespace tolm::search {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// The builders below spell expected atoms in short form. `prefix` defaults to false because the
// tables expect it only for a plain word that ends the text with nothing after it: "invoice" gives
// word("invoice", true), while "invoice " with a trailing space gives word("invoice").
Atom word(std::string text, bool prefix = false) { return Atom{term::Word{std::move(text), prefix}, false}; }
// Has no prefix argument because a negated word is expected whole even at the very end of the
// text, as in "-invoice".
Atom not_word(std::string text) { return Atom{term::Word{std::move(text), false}, true}; }
Atom phrase(std::string text, bool negated = false) { return Atom{term::Phrase{std::move(text)}, negated}; }
Atom header(SearchField field, std::string text) { return Atom{term::Header{field, std::move(text)}, false}; }
Atom kinds(std::uint32_t bits) { return Atom{term::AttachmentKinds{bits}, false}; }
Atom any_attachment() { return Atom{term::HasAttachment{}, false}; }
Atom filename(std::string text) { return Atom{term::Filename{std::move(text)}, false}; }
// The atom holds a calendar day and no instant, so parsing needs no time zone. year_month_day does
// not check its parts, so a mistyped day in a table shows up as a plain mismatch.
Atom before(int y, unsigned m, unsigned d) { return Atom{term::Before{year_month_day{year{y}, month{m}, day{d}}}, false}; }
Atom after(int y, unsigned m, unsigned d) { return Atom{term::After{year_month_day{year{y}, month{m}, day{d}}}, false}; }
Atom newer(std::uint32_t n, AgeUnit unit) { return Atom{term::NewerThan{n, unit}, false}; }
Atom older(std::uint32_t n, AgeUnit unit) { return Atom{term::OlderThan{n, unit}, false}; }
Atom deleted(bool negated = false) { return Atom{term::Deleted{}, negated}; }

// Serves the failure messages only; no expectation depends on this text. std::visit needs an
// overload for every alternative of the variant, so a new term type must get one here before the
// test compiles.
std::string describe(const Atom& atom) {
  struct Show {
    std::string operator()(const term::Word& t) const { return fmt::format("Word({}{})", t.text, t.prefix ? ",prefix" : ""); }
    std::string operator()(const term::Phrase& t) const { return fmt::format("Phrase({})", t.text); }
    // Enum values print as their numbers here and in the age terms, so read a failure message
    // against the order of the enum's declaration.
    std::string operator()(const term::Header& t) const { return fmt::format("Header({},{})", static_cast<int>(t.field), t.text); }
    std::string operator()(const term::HasAttachment&) const { return "HasAttachment"; }
    std::string operator()(const term::AttachmentKinds& t) const { return fmt::format("Kinds({})", t.bits); }
    std::string operator()(const term::Filename& t) const { return fmt::format("Filename({})", t.text); }
    // The chrono parts turn into numbers only by explicit cast. They are not padded: 1 March 2024
    // prints as Before(2024-3-1).
    std::string operator()(const term::Before& t) const { return fmt::format("Before({}-{}-{})", int(t.day.year()), unsigned(t.day.month()), unsigned(t.day.day())); }
    std::string operator()(const term::After& t) const { return fmt::format("After({}-{}-{})", int(t.day.year()), unsigned(t.day.month()), unsigned(t.day.day())); }
    std::string operator()(const term::NewerThan& t) const { return fmt::format("NewerThan({},{})", t.count, static_cast<int>(t.unit)); }
    std::string operator()(const term::OlderThan& t) const { return fmt::format("OlderThan({},{})", t.count, static_cast<int>(t.unit)); }
    std::string operator()(const term::Deleted&) const { return "Deleted"; }
  };
  return (atom.negated ? "-" : "") + std::visit(Show{}, atom.term);
}

// Brackets mark the groups and notices follow them, so "a OR b c" prints as "[Word(a) Word(b) ]
// [Word(c,prefix) ] ".
std::string describe(const ParsedQuery& query) {
  std::string out;
  for (const auto& group : query.groups) {
    out += "[";
    for (const Atom& atom : group) out += describe(atom) + " ";
    out += "] ";
  }
  for (Notice notice : query.notices) out += std::string(notice_name(notice)) + " ";
  return out;
}

// One row of a table. Each inner list holds the alternatives joined by OR, each outer entry is a
// separate term of the query, and the notices stand in the order in which they are first raised.
struct ParseCase {
  std::string text;
  std::vector<std::vector<Atom>> groups;
  std::vector<Notice> notices;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.text; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Every table that names ParseTable runs through this one body; the prefixes Words, Phrases, Or
// and so on keep their test names apart. The expected notices take part in the comparison, so rows
// with an empty list also say that the text is accepted silently.
TEST_P(ParseTable, GivesTheExpectedGroupsAndNotices) {
  const ParseCase& c = GetParam();
  const ParsedQuery parsed = parse(c.text);
  const ParsedQuery expected{c.groups, c.notices};
  EXPECT_EQ(parsed, expected) << "text: " << c.text << "\n got: " << describe(parsed)
                              << "\nwant: " << describe(expected);
}

constexpr auto kUnknown = Notice::UnknownOperator;
constexpr auto kOr = Notice::OrNeedsTerms;
constexpr auto kBadDate = Notice::BadDate;

// Pieces without a letter or digit vanish silently. One leading minus negates and the rest belongs
// to the word, so "--invoice" excludes "-invoice"; a minus standing alone is dropped and does not
// reach the next word. A quote inside a word opens no phrase, and a colon after "12" or "a.b"
// makes no operator. In "foo)) ((" the second piece is dropped, yet "foo))" is still no prefix,
// because it does not end the text.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseTable,
    ::testing::Values(
        ParseCase{"", {}, {}},
        ParseCase{" \t\n ", {}, {}},
        ParseCase{"!!! ... - -- ---", {}, {}},
        ParseCase{"invoice", {{word("invoice", true)}}, {}},
        ParseCase{"invoice ", {{word("invoice")}}, {}},
        ParseCase{"invoice draft", {{word("invoice")}, {word("draft", true)}}, {}},
        ParseCase{"invoice -draft", {{word("invoice")}, {not_word("draft")}}, {}},
        ParseCase{"-invoice", {{not_word("invoice")}}, {}},
        ParseCase{"--invoice", {{not_word("-invoice")}}, {}},
        ParseCase{"- invoice", {{word("invoice", true)}}, {}},
        ParseCase{"say\"hi", {{word("say\"hi", true)}}, {}},
        ParseCase{"12:30", {{word("12:30", true)}}, {}},
        ParseCase{"a.b:c ", {{word("a.b:c")}}, {}},
        // Non-breaking and ideographic spaces separate words too.
        ParseCase{"caf\xC3\xA9\xC2\xA0t\xC3\xA9\xE3\x80\x80" "x", {{word("caf\xC3\xA9")}, {word("t\xC3\xA9")}, {word("x", true)}}, {}},
        ParseCase{"(foo)", {{word("(foo)", true)}}, {}},
        ParseCase{"foo)) ((", {{word("foo))")}}, {}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// An unclosed quote runs to the end of the text, and a phrase at the end gets no prefix form.
// Phrases without a letter or digit are dropped without a notice. The closing quote also ends the
// atom, so "a b" directly followed by c gives a phrase and a separate word.
INSTANTIATE_TEST_SUITE_P(
    Phrases, ParseTable,
    ::testing::Values(
        ParseCase{"\"quarterly report\"", {{phrase("quarterly report")}}, {}},
        ParseCase{"\"quarterly report", {{phrase("quarterly report")}}, {}},
        ParseCase{"\"\"", {}, {}},
        ParseCase{"\" ! \" x", {{word("x", true)}}, {}},
        ParseCase{"-\"weekly report\" x", {{phrase("weekly report", true)}, {word("x", true)}}, {}},
        ParseCase{"\"a b\"c", {{phrase("a b")}, {word("c", true)}}, {}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// OR puts its neighbours in one group, and a chain stays in that group. An OR that lacks a term on
// one side raises the notice but loses no words: "a OR OR b" still joins a and b, and "OR a OR"
// reports its two faults once. In "a OR !!!" the right side has nothing searchable, which counts
// as a missing term. Lower case "or" and "-OR" are ordinary words.
INSTANTIATE_TEST_SUITE_P(
    Or, ParseTable,
    ::testing::Values(
        ParseCase{"a OR b c", {{word("a"), word("b")}, {word("c", true)}}, {}},
        ParseCase{"a OR b OR c", {{word("a"), word("b"), word("c", true)}}, {}},
        ParseCase{"OR a", {{word("a", true)}}, {kOr}},
        ParseCase{"a OR", {{word("a")}}, {kOr}},
        ParseCase{"a OR OR b", {{word("a"), word("b", true)}}, {kOr}},
        ParseCase{"OR a OR", {{word("a")}}, {kOr}},
        ParseCase{"a or b", {{word("a")}, {word("or")}, {word("b", true)}}, {}},
        ParseCase{"-OR", {{not_word("OR")}}, {}},
        ParseCase{"a OR -b", {{word("a"), not_word("b")}}, {}},
        ParseCase{"a OR !!!", {{word("a")}}, {kOr}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// Operator names work in English and Spanish and in either case, while the value keeps its own
// case. A value that ends the text is not a prefix, unlike a plain word. Values that are empty or
// only punctuation drop the operator silently. A quoted value keeps its inner spaces, so the
// sender here is "a " with the blank, and the b after the quote starts a new word.
INSTANTIATE_TEST_SUITE_P(
    Headers, ParseTable,
    ::testing::Values(
        ParseCase{"from:ana para:bob", {{header(SearchField::From, "ana")}, {header(SearchField::To, "bob")}}, {}},
        ParseCase{"de:\"Ana L\xC3\xB3pez\"", {{header(SearchField::From, "Ana L\xC3\xB3pez")}}, {}},
        ParseCase{"From:Ana FROM:Bo", {{header(SearchField::From, "Ana")}, {header(SearchField::From, "Bo")}}, {}},
        ParseCase{"to:x asunto:Hola subject:\"weekly report\"",
                  {{header(SearchField::To, "x")}, {header(SearchField::Subject, "Hola")}, {header(SearchField::Subject, "weekly report")}}, {}},
        ParseCase{"from: from:! x", {{word("x", true)}}, {}},
        ParseCase{"from:\"a \"b", {{header(SearchField::From, "a ")}, {word("b", true)}}, {}},
        ParseCase{"from:ana@example.com", {{header(SearchField::From, "ana@example.com")}}, {}},
        ParseCase{"filename:report.pdf archivo:Factura", {{filename("report.pdf")}, {filename("Factura")}}, {}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// The numbers are single bits of the kind mask, so changing a bit's meaning breaks these rows: 1
// for pdf, 2 for images, 8 for spreadsheets, 1024 for other. Repeated kinds stay separate groups
// and are not merged into one mask. Case folding must reach beyond ASCII for the accented capital
// to match. An unknown kind is searched as the literal word "has:photo" and raises a notice.
INSTANTIATE_TEST_SUITE_P(
    Attachments, ParseTable,
    ::testing::Values(
        ParseCase{"has:PDF", {{kinds(1)}}, {}},
        ParseCase{"tiene:hoja has:spreadsheet", {{kinds(8)}, {kinds(8)}}, {}},
        ParseCase{"has:adjuntos tiene:adjunto has:attachment", {{any_attachment()}, {any_attachment()}, {any_attachment()}}, {}},
        ParseCase{"has:IM\xC3\x81GENES tiene:imagen has:image", {{kinds(2)}, {kinds(2)}, {kinds(2)}}, {}},
        ParseCase{"has:presentaci\xC3\xB3n has:comprimido has:documento", {{kinds(16)}, {kinds(32)}, {kinds(4)}}, {}},
        ParseCase{"has:calendar has:other", {{kinds(64)}, {kinds(1024)}}, {}},
        ParseCase{"has:photo", {{word("has:photo", true)}}, {kUnknown}},
        ParseCase{"has: x", {{word("x", true)}}, {}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// Missing parts count as 1, so "2024-02" means 1 February and "2024" means 1 January; dash and
// slash may be mixed. A refused date leaves a notice and no atom, unlike an unknown operator,
// which stays as a word. Refusals cover a two-digit year, month 13, 30 February, a fourth part and
// a three-digit month. Ages take up to four digits and a unit in either case: 9999w passes, 12345d
// does not. An empty value is dropped without a notice.
INSTANTIATE_TEST_SUITE_P(
    Dates, ParseTable,
    ::testing::Values(
        ParseCase{"after:2024-02 before:2024/03/01", {{after(2024, 2, 1)}, {before(2024, 3, 1)}}, {}},
        ParseCase{"antes:2024 despues:2024-03/05", {{before(2024, 1, 1)}, {after(2024, 3, 5)}}, {}},
        ParseCase{"despu\xC3\xA9s:2023 DESPU\xC3\x89S:2022", {{after(2023, 1, 1)}, {after(2022, 1, 1)}}, {}},
        ParseCase{"antes:ayer", {}, {kBadDate}},
        ParseCase{"before:24-03-05", {}, {kBadDate}},
        ParseCase{"before:2024-13", {}, {kBadDate}},
        ParseCase{"before:2024-02-30", {}, {kBadDate}},
        ParseCase{"before:2024-1-2-3", {}, {kBadDate}},
        ParseCase{"before:2024-", {}, {kBadDate}},
        ParseCase{"before:2024-003", {}, {kBadDate}},
        ParseCase{"before:", {}, {}},
        ParseCase{"newer_than:30d older_than:2Y", {{newer(30, AgeUnit::Days)}, {older(2, AgeUnit::Years)}}, {}},
        ParseCase{"newer_than:0d older_than:9999w newer_than:12M", {{newer(0, AgeUnit::Days)}, {older(9999, AgeUnit::Weeks)}, {newer(12, AgeUnit::Months)}}, {}},
        ParseCase{"newer_than:d", {}, {kBadDate}},
        ParseCase{"newer_than:12345d", {}, {kBadDate}},
        ParseCase{"newer_than:10x", {}, {kBadDate}},
        ParseCase{"older_than:", {}, {}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// Unknown operators fall back to a word that includes the operator name, with quotes removed:
// label:"my work" searches "label:my work". Two of them raise one notice. A colon followed by a
// slash, or by nothing, is plain text without a notice. "_:!" has no letter or digit, so the word
// disappears but the notice stays. The last row fixes the order of notices as the order of the
// faults in the text.
INSTANTIATE_TEST_SUITE_P(
    OtherOperators, ParseTable,
    ::testing::Values(
        ParseCase{"is:deleted -is:DELETED", {{deleted()}, {deleted(true)}}, {}},
        ParseCase{"is:unread", {{word("is:unread", true)}}, {kUnknown}},
        ParseCase{"is: x", {{word("x", true)}}, {}},
        ParseCase{"label:work larger:1M", {{word("label:work")}, {word("larger:1M", true)}}, {kUnknown}},
        ParseCase{"label:\"my work\" x", {{word("label:my work")}, {word("x", true)}}, {kUnknown}},
        ParseCase{"https://example.com", {{word("https://example.com", true)}}, {}},
        ParseCase{"a:/b", {{word("a:/b", true)}}, {}},
        ParseCase{"note:", {{word("note:", true)}}, {}},
        ParseCase{"x:!", {{word("x:!", true)}}, {kUnknown}},
        ParseCase{"_:!", {}, {kUnknown}},
        ParseCase{"has:foo before:nope a OR", {{word("has:foo")}, {word("a")}}, {kUnknown, kBadDate, kOr}}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// The first flag negates and the second marks a prefix. One notice list is shared by all three
// calls, so the final check covers each of them.
TEST(Classify, OrIsTheKeywordOnlyWhenPlainAndUpperCase) {
  std::vector<Notice> notices;
  EXPECT_TRUE(std::holds_alternative<OrKeyword>(*classify("OR", std::nullopt, false, false, notices)));
  auto negated = classify("OR", std::nullopt, true, false, notices);
  ASSERT_TRUE(negated);
  EXPECT_EQ(std::get<Atom>(*negated), not_word("OR"));
  auto lower_case = classify("Or", std::nullopt, false, true, notices);
  ASSERT_TRUE(lower_case);
  EXPECT_EQ(std::get<Atom>(*lower_case), word("Or", true));
  EXPECT_TRUE(notices.empty());
}

// The third call repeats BadDate, which must neither add an entry nor move the first one.
TEST(Note, KeepsEachNoticeOnceInFirstOrder) {
  std::vector<Notice> notices;
  note(notices, Notice::BadDate);
  note(notices, Notice::UnknownOperator);
  note(notices, Notice::BadDate);
  EXPECT_EQ(notices, (std::vector<Notice>{Notice::BadDate, Notice::UnknownOperator}));
}

struct FtsCase {
  std::string text;
  std::string quoted;
};

class FtsStringTable : public ::testing::TestWithParam<FtsCase> {};

TEST_P(FtsStringTable, QuotesTheWholeTextAsOneString) {
  EXPECT_EQ(fts_string(GetParam().text), GetParam().quoted);
}

// Inner quotes are doubled, so operators such as NEAR, OR and * stay inside one string as text.
// Each control character becomes one space: DEL and U+0085 between x and y give two. The row with
// a zero byte passes the length 3, since a string built from the bare literal would stop at "a".
// An invalid byte turns into U+FFFD, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Texts, FtsStringTable,
    ::testing::Values(FtsCase{"hi", "\"hi\""}, FtsCase{"\"hi\"", "\"\"\"hi\"\"\""},
                      FtsCase{"a\tb", "\"a b\""}, FtsCase{std::string("a\0b", 3), "\"a b\""},
                      FtsCase{"x\x7F\xC2\x85y", "\"x  y\""},
                      FtsCase{"NEAR(a b) OR c*", "\"NEAR(a b) OR c*\""},
                      FtsCase{"subject:x", "\"subject:x\""}, FtsCase{"", "\"\""},
                      FtsCase{"caf\xC3\xA9", "\"caf\xC3\xA9\""},
                      FtsCase{"bad\xFF", "\"bad\xEF\xBF\xBD\""}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

// One letter or digit is enough, whatever surrounds it, and a CJK character counts as a letter
// while an emoji does not.
TEST(Searchable, NeedsALetterOrDigitInAnyScript) {
  EXPECT_TRUE(searchable("a"));
  EXPECT_TRUE(searchable("--7--"));
  EXPECT_TRUE(searchable("\xC3\xA9"));          // é
  EXPECT_TRUE(searchable("\xE4\xB8\xAD"));      // 中
  EXPECT_FALSE(searchable(""));
  EXPECT_FALSE(searchable("!?.,;:-_\"' "));
  EXPECT_FALSE(searchable("\xF0\x9F\x98\x80"));  // an emoji
}

TEST(Parse, HandlesInvalidUtf8AndVeryLongTextWithoutFailing) {
  // The literal is split because a, b and c are hex digits and would otherwise be read as part of
  // the \xFE escape. The lone lead byte after the space must not add a second group.
  const ParsedQuery broken = parse("\xFF\xFE" "abc \xC3");
  EXPECT_EQ(broken.groups.size(), 1u);
  const std::string long_word(200000, 'a');
  const ParsedQuery long_text = parse(long_word);
  // Stops the test here if the count is wrong, since the next line indexes the first group.
  ASSERT_EQ(long_text.groups.size(), 1u);
  EXPECT_EQ(long_text.groups[0][0], word(long_word, true));
}

}  // namespace
}  // namespace tolm::search
