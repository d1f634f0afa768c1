// The deletion sheets' texts as tables: destination names, the notes on
// kept versions, the final alert, the held-back rows and the outcome lines
// with their notes.
#include "account_page_rules.h"
#include "deletion_rules.h"
#include "services/translations.h"

#include <QLocale>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolm {
namespace {

using Rules = DeletionRules;
using Sink = DeletionReport::Sink;
using Status = Sink::Status;

// The expected texts contain grouped numbers such as 1,234, so the default locale is fixed before
// each test instead of being taken from the machine.
class DeletionRulesTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Without caps, keepsVersions() has only the kind to go by, which is what several cases below rely
// on.
DestinationUsage usage(std::int64_t id, const char *label, const char *kind, std::int64_t files = 0,
                       std::optional<DestinationCaps> caps = std::nullopt)
{
    return DestinationUsage{.sinkID = id, .label = label, .kind = kind, .files = files, .caps = std::move(caps)};
}

// The deleted count comes before the count left: sink(1, Status::partial, 5, 2) deleted 5 files
// and left 2.
Sink sink(std::int64_t id, Status status, std::int64_t deleted, std::int64_t left, bool lock = false,
          bool versions = false)
{
    return Sink{.sinkId = id, .status = status, .deleted = deleted, .left = left, .objectLock = lock,
                .versionsRemain = versions};
}

TEST_F(DeletionRulesTest, DestinationNamesAndFiles)
{
    // The file counts add up to 1200 + 34 = 1,234, the total that alsoOnDetail() has to show.
    const std::vector<DestinationUsage> holding{usage(2, "Disk", "local", 1200), usage(5, "Bucket", "s3", 34)};
    EXPECT_EQ(Rules::destinationName(5, holding), "Bucket");
    // An id that is not in the list falls back to a name made from the id. The id is written
    // without grouping, unlike the counts.
    EXPECT_EQ(Rules::destinationName(1234, holding), "Destination 1234");
    EXPECT_EQ(Rules::alsoOnTitle(holding), "Also on your destinations");
    // A single destination is named; two or more get the general title.
    EXPECT_EQ(Rules::alsoOnTitle({holding.front()}), "Also on Disk");
    EXPECT_EQ(Rules::alsoOnDetail(holding), "1,234 mail files");
    EXPECT_EQ(Rules::filesAndSize(1200, 0), "1,200 mail files · Zero KB");
    EXPECT_EQ(Rules::kindSymbol("local"), "externaldrive");
    EXPECT_EQ(Rules::kindSymbol("s3"), "cloud");
}

TEST_F(DeletionRulesTest, VersionsNotes)
{
    // Exactly one destination that keeps versions is named in the note. With two of them, or with
    // none, the general wording is used.
    const struct {
        std::vector<DestinationUsage> holding;
        const char *starts;
    } cases[] = {
        // A folder without caps keeps nothing; a bucket without caps may.
        {{usage(1, "Disk", "local"), usage(2, "Bucket", "s3")}, "Bucket keeps old versions"},
        {{usage(1, "Disk", "local"), usage(2, "Bucket", "s3"), usage(3, "Other", "s3")}, "Destinations with versioning"},
        {{usage(1, "Disk", "local")}, "Destinations with versioning"},
    };
    // Only the start of each note is compared, which is enough to tell the named form from the
    // general one.
    for (const auto &c : cases)
        EXPECT_TRUE(Rules::versionsNote(c.holding).startsWith(QLatin1String(c.starts))) << c.starts;
    EXPECT_FALSE(Rules::keepsVersions(usage(1, "Disk", "local")));
    EXPECT_TRUE(Rules::keepsVersions(usage(2, "Bucket", "s3")));
}

TEST_F(DeletionRulesTest, ConfirmationTexts)
{
    EXPECT_EQ(Rules::backupTitle("Work", false), "Delete the saved backup of Work?");
    EXPECT_EQ(Rules::backupTitle("Work", true), "Continue deleting the saved backup of Work?");
    // The mail service by the name people know it by; any other server is
    // "the mail server", never the protocol's name.
    const std::pair<const char *, const char *> mailboxes[] = {
        {"gmail", "Your mailbox on Gmail is not touched."},
        {"m365", "Your mailbox on Microsoft 365 is not touched."},
        {"imap", "Your mailbox on the mail server is not touched."},
        {"", "Your mailbox on the mail server is not touched."}};
    // The provider goes through serviceName() first, so the table checks both steps together. An
    // empty provider reads like a plain IMAP server.
    for (const auto &[provider, detail] : mailboxes)
        EXPECT_EQ(Rules::backupDetail(false, AccountPageRules::serviceName(provider)), QString::fromUtf8(detail))
            << provider;
    // For an imported account the text speaks of the .mbox files, and the service name, empty
    // here, has no place in it.
    EXPECT_EQ(Rules::backupDetail(true, ""), "The .mbox files you imported aren’t touched.");
    EXPECT_EQ(Rules::alertTitle("Work"), "Delete the saved backup of “Work”?");
    // The flag only adds the destinations to the sentence; the message count reads the same in
    // both forms.
    EXPECT_EQ(Rules::alertMessage(1234, true),
              "1,234 messages will be deleted from this computer and from your destinations. This can’t be undone.");
    EXPECT_EQ(Rules::alertMessage(5, false), "5 messages will be deleted from this computer. This can’t be undone.");
}

TEST_F(DeletionRulesTest, OutcomeLinesAndNotes)
{
    // The name stands between the characters U+2068 and U+2069, which isolate its writing
    // direction from the rest of the line. A refused deletion shows only what is left: the 3
    // deleted files of the second case are not mentioned. The last case sets both the lock and the
    // versions flag, and the lock note wins.
    const struct {
        Sink sink;
        const char *line;
        const char *note;
    } cases[] = {
        {sink(1, Status::ok, 1200, 0), "\u2068Disk\u2069: 1,200 mail files deleted", ""},
        {sink(1, Status::refused, 3, 4000, true), "\u2068Disk\u2069: it refused to delete; 4,000 mail files stay there",
         "Object Lock is on: the locked versions stay until their retention ends. Tolm never bypasses a lock."},
        {sink(1, Status::partial, 5, 2, false, true), "\u2068Disk\u2069: 2 mail files left",
         "Versioning is on: earlier versions stay until the bucket’s lifecycle rule removes them."},
        {sink(1, Status::failed, 0, 7, true, true), "\u2068Disk\u2069: 7 mail files left",
         "Object Lock is on: the locked versions stay until their retention ends. Tolm never bypasses a lock."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::sinkLine(c.sink, QStringLiteral("Disk")).toStdString(), c.line);
        EXPECT_EQ(Rules::sinkNote(c.sink).toStdString(), c.note);
    }
    EXPECT_EQ(Rules::outcomeTitle(sink(1, Status::ok, 1, 0)), "Files deleted");
    EXPECT_EQ(Rules::outcomeTitle(sink(1, Status::refused, 0, 1)), "Some files are still there");
}

TEST_F(DeletionRulesTest, HeldBackListsOnlyDestinationsThatLeftFiles)
{
    DeletionReport report;
    report.messages = 1500;
    report.localFiles = 12;
    // Only the partial and the failed destination become rows. The first has nothing left, and the
    // refused one is not listed here although 9 files stay on it.
    report.sinks = {sink(1, Status::ok, 3, 0), sink(2, Status::partial, 1000, 2500), sink(3, Status::refused, 0, 9),
                    sink(4, Status::failed, 0, 8)};
    // Only destination 2 is in the list given, so the row of destination 4 has to use the fallback
    // name.
    const auto rows = Rules::heldBackRows(report, {usage(2, "Disk", "local")});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Disk");
    EXPECT_EQ(rows[0].counts, "1,000 deleted, 2,500 left");
    EXPECT_EQ(rows[1].name, "Destination 4");
    // The sentence counts messages and local files only; the 1,003 files deleted on the
    // destinations are not added to the 12.
    EXPECT_EQ(Rules::finishedDetail(report), "1,500 messages and 12 files deleted from this computer.");
}

// One message or one file reads in the singular, in English as in Spanish.
TEST_F(DeletionRulesTest, OneReadsInTheSingular)
{
    // The default locale and the installed translations hold for the whole process. This type sets
    // both for one scope and puts English back at its end, even when a check inside fails.
    struct Language {
        explicit Language(const char *name)
        {
            // The locale decides the grouping of numbers: 1500 reads 1,500 in en_US and 1.500 in
            // es_ES. It is set apart from the translations, so both have to change together.
            QLocale::setDefault(QLocale(QString::fromLatin1(name) == QLatin1String("es") ? QStringLiteral("es_ES")
                                                                                         : QStringLiteral("en_US")));
            // Without this check a missing translation would only show as wrong texts further
            // down. It is an EXPECT because the ASSERT macros cannot be used in a constructor.
            EXPECT_GT(installTranslations(QString::fromLatin1(name)), 0);
        }
        ~Language()
        {
            // Later tests in the same process expect English, so the translations and the locale
            // are both put back.
            installTranslations(QStringLiteral("en"));
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        }
    };
    DeletionReport one;
    one.messages = 1;
    one.localFiles = 1;
    DeletionReport many;
    many.messages = 1500;
    many.localFiles = 12;
    const struct {
        const char *language;
        // The texts stand in the same order as the calls that fill got below; a new text needs an
        // entry at the same place in both languages.
        std::vector<QString> wanted; // "": not checked
    } cases[] = {
        {"en", {"\u2068Disk\u2069: 1 mail file deleted", "\u2068Disk\u2069: it refused to delete; 1 mail file stays there", "\u2068Disk\u2069: 1 mail file left",
                    "1 mail file", "1 mail file · Zero KB", "1 message · Zero KB",
                    "1 message will be deleted from this computer. This can’t be undone.",
                    "1 message will be deleted from this computer and from your destinations. This can’t be undone.",
                    "1 message and 1 file deleted from this computer.",
                    "1,500 messages and 12 files deleted from this computer."}},
        {"es", {"\u2068Disk\u2069: 1 archivo de correo eliminado", "", "", "1 archivo de correo", "", "", "", "",
                    "1 mensaje y 1 archivo eliminados de este ordenador.",
                    "1.500 mensajes y 12 archivos eliminados de este ordenador."}},
    };
    for (const auto &c : cases) {
        // Declared before the texts are made, because each rule translates while it runs. It ends
        // with the loop pass, so English is back before the next language is installed.
        const Language language(c.language);
        // One deletion report has counts of 1 and the other of 1,500 and 12, so the last two
        // entries show the singular and the plural of the same sentence.
        const std::vector<QString> got{Rules::sinkLine(sink(1, Status::ok, 1, 0), "Disk"),
                                       Rules::sinkLine(sink(1, Status::refused, 0, 1), "Disk"),
                                       Rules::sinkLine(sink(1, Status::failed, 0, 1), "Disk"),
                                       Rules::alsoOnDetail({usage(2, "Disk", "local", 1)}),
                                       Rules::filesAndSize(1, 0),
                                       Rules::savedHere(1, 0),
                                       Rules::alertMessage(1, false),
                                       Rules::alertMessage(1, true),
                                       Rules::finishedDetail(one),
                                       Rules::finishedDetail(many)};
        // The loop runs over got and indexes wanted with the same number, so each wanted list must
        // be at least as long, with an empty text where nothing is compared.
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (!c.wanted[i].isEmpty()) {
                EXPECT_EQ(got[i].toStdString(), c.wanted[i].toStdString()) << c.language << " #" << i;
            }
        }
    }
}

} // namespace
} // namespace tolm
