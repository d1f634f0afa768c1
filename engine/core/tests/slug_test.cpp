// Slugs: display names to directory names of the archive.
#include <gtest/gtest.h>

#include <string>

#include "core/store/slug.h"
#include "param_name.h"

namespace {

using tolm::slug::is_valid_slug;
using tolm::slug::slugify;
using tolm::slug::unique_slug;
using Taken = std::set<std::string, std::less<>>;

// Tables and two direct tests for the slug functions. A SlugifyCase pairs a display name with the
// slug it has to give, and the parameterized test also passes the result to is_valid_slug, so
// generator and validator are held to one set of rules. unique_slug is tested apart because its
// answer depends on the set of names already taken. A second table asks the validator about texts
// it must accept or refuse by itself.
struct SlugifyCase {
  std::string name;
  std::string slug;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter.
// PrintToString puts the name in quotes, so an empty one stays visible in a failure.
void PrintTo(const SlugifyCase& c, std::ostream* os) { *os << testing::PrintToString(c.name); }

class Slugify : public testing::TestWithParam<SlugifyCase> {};

TEST_P(Slugify, GivesExpectedValidSlug) {
  std::string slug = slugify(GetParam().name);
  EXPECT_EQ(slug, GetParam().slug) << GetParam().name;
  EXPECT_TRUE(is_valid_slug(slug)) << slug;
}

// A hex escape in a literal swallows the hex digits that follow it, so some names are split before
// a letter such as "e", and one "d" is written as \x64. The last row shows the length cut: 63
// letters, a dash and "b" make 65 bytes, the cut to 64 would leave the dash at the end, and so 63
// remain.
INSTANTIATE_TEST_SUITE_P(
    Names, Slugify,
    testing::Values(SlugifyCase{"INBOX", "inbox"}, SlugifyCase{"[Gmail]/All Mail", "gmail-all-mail"},
                    SlugifyCase{"Sent Items", "sent-items"}, SlugifyCase{"--Hello__World--", "hello-world"},
                    SlugifyCase{"A\xC3\xB1o 2023 \xE2\x80\x94 Facturas", "ano-2023-facturas"},
                    SlugifyCase{"Stra\xC3\x9F" "e", "strasse"}, SlugifyCase{"\xC3\x86r\xC3\xB8", "aero"},
                    SlugifyCase{"\xC5\x81\xC3\xB3\x64\xC5\xBA", "lodz"}, SlugifyCase{"\xC4\xB2sselmeer", "ijsselmeer"},
                    SlugifyCase{"", "unnamed"}, SlugifyCase{"!!!", "unnamed"}, SlugifyCase{"\xC3\x97\xC3\xB7", "unnamed"},
                    SlugifyCase{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "unnamed"},
                    SlugifyCase{"a\xC3\x97" "b", "a-b"},           // × separates
                    SlugifyCase{"\xC3\x9E" "or", "thor"},           // Þ
                    SlugifyCase{"\xC5\x92uvre", "oeuvre"},          // Œ
                    SlugifyCase{"\xC5\xB8" "es", "yes"},            // Ÿ (last of the y range)
                    SlugifyCase{"\xC5\xBE" "ena", "zena"},          // ž (end of the table)
                    SlugifyCase{"\xC5\xBF", "unnamed"},             // ſ, just past the table
                    SlugifyCase{"x\xFFy", "x-y"},                   // a stray byte separates
                    SlugifyCase{"CON", "con-x"}, SlugifyCase{"Con.", "con-x"}, SlugifyCase{"com1", "com1-x"},
                    SlugifyCase{"COM0", "com0"}, SlugifyCase{"LPT9", "lpt9-x"}, SlugifyCase{"console", "console"},
                    SlugifyCase{std::string(70, 'a'), std::string(64, 'a')},
                    SlugifyCase{std::string(63, 'a') + " b", std::string(63, 'a')}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.name, info.index); });

// Numbering starts at 2, since the bare slug counts as the first.
TEST(Slug, UniqueSlugAddsTheFirstFreeNumber) {
  EXPECT_EQ(unique_slug("INBOX", Taken{}), "inbox");
  EXPECT_EQ(unique_slug("INBOX", Taken{"inbox"}), "inbox-2");
  EXPECT_EQ(unique_slug("INBOX", Taken{"inbox", "inbox-2"}), "inbox-3");
}

TEST(Slug, UniqueSlugCutsALongBaseToMakeRoomForTheSuffix) {
  std::string base = std::string(61, 'a') + "-bc";  // 64 bytes; the 62-byte cut ends in "-"
  // The base has to be its own slug, or the taken set would hold a name that unique_slug does not
  // try first.
  ASSERT_EQ(slugify(base), base);
  Taken taken{base};
  // "-2" needs two of the 64 bytes. Keeping the dash at the end of the cut would give "--2", and a
  // doubled dash is not valid.
  EXPECT_EQ(unique_slug(base, taken), std::string(61, 'a') + "-2");

  std::string plain(64, 'q');
  taken = {plain};
  // With -2 to -9 taken the suffix grows to three bytes, so the base has to shrink from 62 to 61
  // letters: 61 + 3 = 64.
  for (int n = 2; n <= 9; ++n) taken.insert(std::string(62, 'q') + "-" + std::to_string(n));
  std::string tenth = unique_slug(plain, taken);
  EXPECT_EQ(tenth, std::string(61, 'q') + "-10");
  EXPECT_TRUE(is_valid_slug(tenth));
}

struct ValidityCase {
  std::string text;
  bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class SlugValidity : public testing::TestWithParam<ValidityCase> {};

TEST_P(SlugValidity, Decides) { EXPECT_EQ(is_valid_slug(GetParam().text), GetParam().valid) << GetParam().text; }

// The length limit is tried from both sides, 64 and 65 bytes. A reserved word is refused only as
// the whole text: "con" fails, "con-x" passes.
INSTANTIATE_TEST_SUITE_P(Texts, SlugValidity,
                         testing::Values(ValidityCase{"", false}, ValidityCase{std::string(65, 'a'), false},
                                         ValidityCase{std::string(64, 'a'), true}, ValidityCase{"Inbox", false},
                                         ValidityCase{"-a", false}, ValidityCase{"a-", false},
                                         ValidityCase{"a--b", false}, ValidityCase{"a_b", false},
                                         ValidityCase{"a.b", false}, ValidityCase{"con", false},
                                         ValidityCase{"lpt9", false}, ValidityCase{"nul", false},
                                         ValidityCase{"a", true}, ValidityCase{"a-b", true},
                                         ValidityCase{"con-x", true}, ValidityCase{"com0", true},
                                         ValidityCase{"unnamed", true}),
                         [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

}  // namespace
