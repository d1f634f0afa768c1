/*
 * Runs tables of server answers through the code that reads refusals and compares each result
 * exactly. Throttling and quota recognition is checked on its own, then the building of a whole
 * refusal from a NO or BAD answer, including the line shown for it. The last two tests cover the
 * helpers that bound a server's words and check a response code. The parameterised rows are
 * independent of each other, so a row can be added without touching the test bodies.
 */
#include "sources/imap/refusal.h"
#include "param_name.h"

#include <gtest/gtest.h>

namespace tolm::imap {
namespace {

struct ConditionCase {
  const char* text;
  // Empty when the text names neither a throttling nor a quota condition.
  std::optional<ServerCondition> expected;
};

class ClassifyServerText : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ClassifyServerText, RecognisesThrottlingAndQuota) {
  EXPECT_EQ(classify_server_text(GetParam().text), GetParam().expected) << GetParam().text;
}

// Matching ignores case, as "Too Many Simultaneous Connections" and "[throttled]" show, and a
// bracketed code counts as part of the text. "please try again" gives no condition here, although
// the refusal rows below give the same words the hint "temporary": the two classifications are
// separate.
INSTANTIATE_TEST_SUITE_P(
    Texts, ClassifyServerText,
    ::testing::Values(ConditionCase{"", std::nullopt}, ConditionCase{"[OVERQUOTA] Quota exceeded", ServerCondition::QuotaExceeded},
                      ConditionCase{"Account exceeded command or bandwidth limits", ServerCondition::QuotaExceeded},
                      ConditionCase{"[THROTTLED] slow down", ServerCondition::Throttled},
                      ConditionCase{"Too Many Simultaneous Connections", ServerCondition::Throttled},
                      ConditionCase{"[UNAVAILABLE] try later", ServerCondition::Throttled},
                      ConditionCase{"[LIMIT] too fast", ServerCondition::Throttled},
                      // quota needles are tested before throttling needles
                      ConditionCase{"[throttled] bandwidth limit reached", ServerCondition::QuotaExceeded},
                      ConditionCase{"please try again", std::nullopt},
                      ConditionCase{"Mailbox doesn't exist", std::nullopt}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.text, info.index); });

struct RefusalCase {
  bool bad;
  // Empty means the answer came without a separate code, which differs from a code that is present
  // but refused, such as "OVER_QUOTA".
  std::optional<const char*> code;
  std::optional<const char*> text;
  std::optional<std::string> expected_code;
  std::optional<std::string> expected_hint;
  const char* display;
};

class RefusalFromParts : public ::testing::TestWithParam<RefusalCase> {};

// The optional C strings are turned into optional views by hand, so an absent part stays absent
// and no view is ever built from a null pointer.
TEST_P(RefusalFromParts, CleansCodeFindsHintAndDisplays) {
  const RefusalCase& c = GetParam();
  std::optional<std::string_view> code;
  if (c.code) code = *c.code;
  std::optional<std::string_view> text;
  if (c.text) text = *c.text;
  const Refusal refusal = Refusal::from_parts(c.bad, code, text);
  EXPECT_EQ(refusal.code, c.expected_code);
  EXPECT_EQ(refusal.hint, c.expected_hint);
  EXPECT_EQ(refusal.display(), c.display);
}

// A code inside the text is used when none is given, and then leaves the displayed words:
// "[NOPERM] no permission" shows as "NO [NOPERM]: no permission". "None" counts as no code, and
// "ReadOnly" becomes "READ-ONLY". The alphabet row has 25 letters, one more than a code may have.
// "too large for quota" must give too_large, so that hint wins although the word quota is present.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalFromParts,
    ::testing::Values(
        RefusalCase{false, "TryCreate", "Mailbox doesn't exist", "TRYCREATE", std::nullopt, "NO [TRYCREATE]: Mailbox doesn't exist"},
        RefusalCase{false, std::nullopt, "Mailbox doesn't exist", std::nullopt, "folder_missing", "NO (no code: folder_missing): Mailbox doesn't exist"},
        RefusalCase{true, std::nullopt, "whatever", std::nullopt, std::nullopt, "BAD: whatever"},
        RefusalCase{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "BAD"},
        RefusalCase{false, std::nullopt, "whatever", std::nullopt, std::nullopt, "NO (no code): whatever"},
        RefusalCase{false, std::nullopt, "   [ALERT] Your MAILBOX IS FULL", "ALERT", "quota", "NO [ALERT] (quota): Your MAILBOX IS FULL"},
        RefusalCase{false, std::nullopt, "[NOPERM] no permission", "NOPERM", std::nullopt, "NO [NOPERM]: no permission"},
        RefusalCase{false, std::nullopt, "[Broken,corrupt", std::nullopt, "invalid", "NO (no code: invalid): [Broken,corrupt"},
        RefusalCase{false, "ABCDEFGHIJKLMNOPQRSTUVWXY", std::nullopt, std::nullopt, std::nullopt, "NO (no code)"},
        RefusalCase{false, "OVER_QUOTA", std::nullopt, std::nullopt, std::nullopt, "NO (no code)"},
        RefusalCase{false, "caf\xc3\xa9", std::nullopt, std::nullopt, std::nullopt, "NO (no code)"},
        RefusalCase{false, "read-only", std::nullopt, "READ-ONLY", std::nullopt, "NO [READ-ONLY]"},
        RefusalCase{false, "ReadOnly", std::nullopt, "READ-ONLY", std::nullopt, "NO [READ-ONLY]"},
        RefusalCase{false, "None", "too large for quota", std::nullopt, "too_large", "NO (no code: too_large): too large for quota"},
        RefusalCase{false, std::nullopt, "invalid: already exists", std::nullopt, "invalid", "NO (no code: invalid): invalid: already exists"},
        RefusalCase{false, std::nullopt, "please try again", std::nullopt, "temporary", "NO (no code: temporary): please try again"},
        RefusalCase{false, "APPENDUID 1 2", "done", std::nullopt, std::nullopt, "NO (no code): done"}),
    [](const auto& info) {
      // The index goes along because two rows, one BAD and one NO, both yield the words
      // "whatever", and GoogleTest needs a distinct name for each row.
      const auto& c = info.param;
      return ::tolm::test::param_name(std::string(c.code.value_or("")) + " " + c.text.value_or(""), info.index);
    });

// The server's words as a report and a log may carry them.
TEST(ServerWords, BoundedCleanAndOnlyWords) {
  struct Case {
    std::string text;
    std::optional<std::string> words;
  };
  const std::string long_text(300, 'x');
  // A leading bracketed code is removed, whitespace runs shrink to one space, and control
  // characters vanish, including the two-byte C1 control. Of an escape sequence only the ESC byte
  // goes, so "[31m" stays. Stray bytes and an encoded surrogate are dropped while valid accents
  // survive. Nothing left gives no value instead of an empty string. The long text keeps 197 bytes
  // plus a three-byte ellipsis, 200 in all.
  const std::vector<Case> cases = {
      {"Current box is selected READ-ONLY.", "Current box is selected READ-ONLY."},
      {"  [READ-ONLY]   Current\tbox\r\n selected ", "Current box selected"},
      {"bell\x07 and\x1b[31m escape\x7f", "bell and[31m escape"},
      {"C1\xC2\x85 control and caf\xC3\xA9", "C1 control and caf\xC3\xA9"},
      {"bad \xFF\xC3 bytes \xED\xA0\x80 dropped", "bad bytes dropped"},
      {"[ALERT]", std::nullopt},
      {" \r\n\t", std::nullopt},
      {long_text, std::string(197, 'x') + "\xE2\x80\xA6"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(server_words(cases[i].text), cases[i].words) << i;
  }
  // A cut never splits a character.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  auto cut = server_words(accents);
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->size(), kServerWordsLimit);
  // A 99th two-byte character would bring the result to 198 + 3 = 201 bytes, past the 200 that the
  // long plain text reaches above.
  EXPECT_EQ(cut->size(), 196u + 3u);  // 98 whole characters, then the ellipsis
  EXPECT_EQ(cut->substr(cut->size() - 3), "\xE2\x80\xA6");
}

// Blanks are trimmed before the check, so only an inner one, as in "A B", is refused. The longest
// accepted code has 24 characters.
TEST(SanitizeCode, TrimsUpperCasesAndRefusesOtherCharacters) {
  EXPECT_EQ(sanitize_code("  over-quota "), "OVER-QUOTA");
  EXPECT_EQ(sanitize_code("   "), std::nullopt);
  EXPECT_EQ(sanitize_code(std::string(24, 'A')), std::string(24, 'A'));
  EXPECT_EQ(sanitize_code(std::string(25, 'A')), std::nullopt);
  EXPECT_EQ(sanitize_code("A B"), std::nullopt);
}

}  // namespace
}  // namespace tolm::imap
