// The recovery-key file's text, the search for a secret key in pasted or
// typed text, and the description of a new key set.
#include "encryption/recovery_key.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// The expected texts below spell this instant as 2026-12-17T09:30:05Z, so the zero-padded hour and
// the seconds are checked as well.
const QDateTime kCreated(QDate(2026, 12, 17), QTime(9, 30, 5), Qt::UTC);

TEST(RecoveryKey, FileContentsAreCommentLinesThenTheSecret)
{
    // An empty explanation line becomes a bare "#" without a trailing space, and one more bare "#"
    // closes the explanation, hence two of them in the first case. An empty recipient keeps its
    // line, trailing space included. A line feed inside an explanation starts a new comment line,
    // so no part of it can stand outside the comments.
    const SecretText secret("AGE-SECRET-KEY-1ABC");
    const struct {
        const char *name;
        QStringList explanation;
        std::string recipient;
        std::string expected;
    } cases[] = {
        {"one empty explanation", {QString()}, "age1xyz",
         "#\n#\n# created: 2026-12-17T09:30:05Z\n# public key: age1xyz\nAGE-SECRET-KEY-1ABC\n"},
        {"a line feed inside an explanation", {"first\nsecond", "third"}, "",
         "# first\n# second\n# third\n#\n# created: 2026-12-17T09:30:05Z\n# public key: \nAGE-SECRET-KEY-1ABC\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecoveryKey::fileContents(secret, c.recipient, kCreated, c.explanation).reveal(), c.expected)
            << c.name;
}

TEST(RecoveryKey, TheSheetsFileHoldsFiveCommentLinesAndTheAgeCommand)
{
    const QStringList explanation = RecoveryKey::fileExplanation();
    ASSERT_EQ(explanation.size(), 5);
    // The two leading spaces belong to the explanation itself. The file puts "# " before them,
    // which is why the search further down expects three spaces after the "#".
    EXPECT_EQ(explanation[4], "  age -d -i tolm-recovery-key.txt -o 2026-09.mbox 2026-09.mbox.age");
    // A local time is written in UTC.
    const QDateTime local = kCreated.toOffsetFromUtc(2 * 3600);
    // The local time reads 11:30:05 at +02:00, the same instant as 09:30:05Z, so the file must
    // show the latter.
    const std::string text =
        RecoveryKey::fileContents(SecretText("AGE-SECRET-KEY-1ABC"), "age1xyz", local, explanation).reveal();
    EXPECT_NE(text.find("\n# created: 2026-12-17T09:30:05Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n#   age -d -i tolm-recovery-key.txt"), std::string::npos) << text;
    // Five explanation lines, the bare "#", the creation time, the public key and the secret make
    // nine, each ended by a line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

TEST(RecoveryKey, ExtractFindsTheFirstKeyAndUpperCasesIt)
{
    // A key ends at the first character that can't belong to it, such as a space or a full stop.
    // The prefix needs at least one key character directly after it, so the prefix alone or
    // followed by a space gives nothing.
    const struct {
        QString text;
        std::optional<std::string> key;
    } cases[] = {
        {"AGE-SECRET-KEY-1QQ7ZX", "AGE-SECRET-KEY-1QQ7ZX"},
        {"  age-secret-key-1qq7zx \n", "AGE-SECRET-KEY-1QQ7ZX"},
        {"# comment\n# public key: age1abc\nAGE-SECRET-KEY-1AB9\n", "AGE-SECRET-KEY-1AB9"},
        {"AGE-SECRET-KEY-1FIRST AGE-SECRET-KEY-1SECOND", "AGE-SECRET-KEY-1FIRST"},
        {"AGE-SECRET-KEY-1ABC.", "AGE-SECRET-KEY-1ABC"},
        {"AGE-SECRET-KEY-1", std::nullopt},
        {"AGE-SECRET-KEY-1 ABC", std::nullopt},
        {"no key here", std::nullopt},
        // The Kelvin sign looks like "K" to a caseless match; it is not one.
        {QString::fromUtf8("AGE-SECRET-\u212AEY-1ABC"), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto found = RecoveryKey::extract(c.text);
        // The secret is unwrapped so that both sides are optional strings; a missing key then
        // equals only an expected nullopt.
        EXPECT_EQ(found ? std::optional(found->reveal()) : std::nullopt, c.key) << c.text.toStdString();
    }
}

TEST(RecoveryKey, ADescriptionOfNewKeysShowsOnlyTheRecoveryRecipient)
{
    const EncryptionKeysCreated created{.device = "age1device", .recovery = "age1recovery",
                                        .recoverySecret = SecretText("AGE-SECRET-KEY-1SECRET"), .confirmed = false};
    const std::string text = describe(created);
    // Comparing the whole text, not searching it, makes the test fail if the secret or the device
    // recipient ever slips in.
    EXPECT_EQ(text, "EncryptionKeysCreated(recovery: age1recovery)");
}

} // namespace
} // namespace tolm
