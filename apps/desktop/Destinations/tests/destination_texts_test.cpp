// The rule-bound texts of the destination screens, as tables: the meta
// line, the protection notes and Object Lock periods, relative upload
// times, the where-to-save line, the rename check and folders inside other
// destinations.
#include "destination_texts.h"

#include "date_words.h"
#include "overview_texts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace tolm {
namespace {

namespace texts = destinationtexts;
using Case = BucketProtection::Case;

// Compares the destination texts with exact English sentences, mostly through tables of entries
// and verdicts. folderEntry and bucketEntry supply the two kinds of destination, and the tests
// change copies of them, one aspect at a time. Relative times are counted from one fixed instant,
// held as now and clock, so the results don't depend on when the tests run. The folder test at the
// end uses real directories, because the keys it compares follow symbolic links. The expected
// strings are the untranslated ones, so no translation may be installed.
DestinationEntry folderEntry(std::string path)
{
    DestinationEntry entry;
    entry.id = 1;
    entry.kind = DestinationKind::local();
    entry.label = "Disk";
    entry.inUse = true;
    entry.location = std::move(path);
    return entry;
}

DestinationEntry bucketEntry()
{
    // No capabilities are set, so inEffect finds nothing unless a test passes a verdict. Label and
    // location both contain the separator, which shows that the texts join them as they are.
    DestinationEntry entry;
    entry.id = 2;
    entry.kind = DestinationKind::s3();
    entry.label = "Wasabi · mail";
    entry.inUse = true;
    entry.location = "mail · s3.wasabisys.com";
    return entry;
}

// From noon UTC, 2 hours back is 10:00 on the same day and 30 hours back is 06:00 on the day
// before, which the "2 hours ago" and "yesterday" rows need.
const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
const std::chrono::system_clock::time_point clock{std::chrono::seconds(now.toSecsSinceEpoch())};

IndexDate hoursBefore(int hours)
{
    return std::chrono::time_point_cast<std::chrono::seconds>(
        std::chrono::sys_seconds(std::chrono::seconds(now.toSecsSinceEpoch())) - std::chrono::hours(hours));
}

TEST(DestinationMeta, JoinsThePartsThatArePresent)
{
    struct Row {
        // Printed when a row fails, since the expected lines differ in small parts.
        const char *name;
        DestinationEntry entry;
        std::optional<BucketProtection> tested;
        int accounts;
        QString meta;
    };
    // The upload entries are copies of this one, so each differs from it only in its date.
    DestinationEntry uploaded = folderEntry("/media/disk");
    uploaded.files = 3;
    uploaded.bytes = 2'500'000;
    uploaded.lastUpload = hoursBefore(2);
    DestinationEntry uploadedYesterday = uploaded;
    uploadedYesterday.lastUpload = hoursBefore(30);
    // Files and size stay, only the date goes: the line must end after the size.
    DestinationEntry uploadedUnknownTime = uploaded;
    uploadedUnknownTime.lastUpload.reset();
    // Has a date but no file count, to show that the count decides.
    DestinationEntry nothingYetButDated = folderEntry("/media/disk");
    nothingYetButDated.lastUpload = hoursBefore(2);
    // The location is present but holds an empty string, the second of the two cases shownLocation
    // treats as no place.
    DestinationEntry noLocation = folderEntry("");
    DestinationEntry encrypted = folderEntry("/media/disk");
    encrypted.encrypted = true;
    // The folder rows pass no verdict and still don't say "not tested yet", while the untested
    // bucket does. The unversioned bucket must lose that word without gaining another.
    const std::vector<Row> rows = {
        {"folder", folderEntry("/media/disk"), std::nullopt, 2, "2 accounts · disk · Nothing uploaded yet"},
        {"one account", folderEntry("/media/disk"), std::nullopt, 1, "1 account · disk · Nothing uploaded yet"},
        {"empty location left out", noLocation, std::nullopt, 0, "0 accounts · Nothing uploaded yet"},
        {"encrypted", encrypted, std::nullopt, 1, "1 account · disk · Encrypted (age) · Nothing uploaded yet"},
        {"size and last upload", uploaded, std::nullopt, 1,
         "1 account · disk · 2.5 MB · last upload 2 hours ago"},
        {"last upload named as the day", uploadedYesterday, std::nullopt, 1,
         "1 account · disk · 2.5 MB · last upload yesterday"},
        {"size without a date", uploadedUnknownTime, std::nullopt, 1, "1 account · disk · 2.5 MB"},
        {"no files wins over a date", nothingYetButDated, std::nullopt, 1,
         "1 account · disk · Nothing uploaded yet"},
        {"a folder at home", folderEntry(QDir::homePath().toStdString() + "/Backups/"), std::nullopt, 1,
         "1 account · Home › Backups · Nothing uploaded yet"},
        {"bucket never tested", bucketEntry(), std::nullopt, 0,
         "0 accounts · mail · s3.wasabisys.com · not tested yet · Nothing uploaded yet"},
        {"bucket versioned", bucketEntry(), BucketProtection::of(Case::versioned), 0,
         "0 accounts · mail · s3.wasabisys.com · versioning on · Nothing uploaded yet"},
        {"bucket locked", bucketEntry(), BucketProtection::objectLock("governance", 30, std::nullopt), 0,
         "0 accounts · mail · s3.wasabisys.com · Object Lock on · Nothing uploaded yet"},
        {"bucket unversioned says nothing", bucketEntry(), BucketProtection::of(Case::unversioned), 0,
         "0 accounts · mail · s3.wasabisys.com · Nothing uploaded yet"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(texts::meta(row.entry, row.tested, row.accounts, clock), row.meta) << row.name;
}

// The line under a destination's title leaves out a place that reads as
// the title (the setup's "Tolm Backup" folder labelled "Tolm Backup"), by
// the overview's rule; the upload time is worded against the minute the
// overview shows in the same instant, so the two never differ by a minute.
TEST(DestinationMeta, SaysTheNameOnceAndWordsTheTimeAsTheOverviewDoes)
{
    using namespace std::chrono;
    // The last folder name equals the label set below, so the place must vanish from the line.
    DestinationEntry named = folderEntry(QDir::homePath().toStdString() + "/Documents/Tolm Backup");
    named.label = "Tolm Backup";
    named.files = 5;
    named.bytes = 1'500'000;
    // Uploaded at 11:59:40; the windows look at 12:01:45.
    const sys_seconds at = sys_seconds(seconds(now.toSecsSinceEpoch())) - seconds(20);
    named.lastUpload = at;
    // From the upload to this instant 125 seconds pass, two whole minutes. Counted from the shown
    // minute, 12:01:00, it is 80 seconds, hence the "1 minute ago" expected below.
    const system_clock::time_point later = clock + minutes(1) + seconds(45);
    // Carries the same label, path and upload time as the library entry, so a difference in
    // wording can only come from the two text functions.
    SinkRecord sink;
    sink.id = named.id;
    sink.kind = "local";
    sink.label = named.label;
    sink.path = named.location;
    sink.lastUpload = at;
    // The overview function is given the shown minute, while meta takes the raw instant and
    // derives that minute itself.
    const QString overview = OverviewTexts::destinationMeta(sink, DateWords::shownNow(later));
    const QString library = texts::meta(named, std::nullopt, 1, later);
    EXPECT_EQ(library, "1 account · 1.5 MB · last upload 1 minute ago");
    EXPECT_TRUE(overview.startsWith("Last upload 1 minute ago")) << overview.toStdString();

    // Only the label changes, and the place comes back, which shows that the match with the label
    // was what removed it.
    DestinationEntry other = named;
    other.label = "Offsite";
    EXPECT_EQ(texts::meta(other, std::nullopt, 1, later), "1 account · Tolm Backup · 1.5 MB · last upload 1 minute ago");
}

TEST(DestinationMeta, AFolderIsAlwaysLocalWhateverItsCaps)
{
    DestinationEntry entry = folderEntry("/media/disk");
    // A setting that says versioning is off must not turn a folder's protection into a warning.
    entry.caps = DestinationCaps{.versioning = "disabled"};
    const auto protection = texts::inEffect(entry, std::nullopt);
    // Stops the test here if there is no value, because the next lines dereference it.
    ASSERT_TRUE(protection);
    EXPECT_EQ(protection->value, Case::local);
    EXPECT_FALSE(protection->warns());
    // A write test's verdict replaces the stored capabilities.
    DestinationEntry bucket = bucketEntry();
    // Stored versioning gives versioned on its own. The verdict then wins although unknown says
    // less, so there is no falling back to the better news.
    bucket.caps = DestinationCaps{.versioning = "enabled"};
    EXPECT_EQ(texts::inEffect(bucket, std::nullopt)->value, Case::versioned);
    EXPECT_EQ(texts::inEffect(bucket, BucketProtection::of(Case::unknown))->value, Case::unknown);
}

TEST(ProtectionNote, TextSymbolAndTintByVerdict)
{
    struct Row {
        BucketProtection protection;
        QString text;
        QString symbol;
        QString tint;
    };
    // One row for each case of the switch in protectionNote. The Object Lock row also shows that
    // the note takes its text from lockText.
    const std::vector<Row> rows = {
        {BucketProtection::of(Case::versioned), "Write test passed · Versioning on: earlier copies are kept",
         "checkmark.shield", "green"},
        {BucketProtection::of(Case::unversioned),
         "Versioning is off: if something overwrites the backup, the earlier copy is lost. Turn it on in your "
         "provider’s console.",
         "exclamationmark.triangle", "orange"},
        {BucketProtection::of(Case::unknown),
         "Write test passed · The provider didn’t say whether versioning is on. Check it in its console.",
         "questionmark.circle", "orange"},
        {BucketProtection::of(Case::local), "Write test passed", "checkmark.circle", "green"},
        {BucketProtection::objectLock("governance", 30, std::nullopt),
         "Write test passed · Object Lock (GOVERNANCE): each copy is protected for 30 days", "lock.shield", "green"},
    };
    for (const Row &row : rows) {
        // The three fields are checked separately, so a failure tells whether text, symbol or tint
        // is off.
        const texts::Note note = texts::protectionNote(row.protection);
        EXPECT_EQ(note.text, row.text);
        EXPECT_EQ(note.symbol, row.symbol);
        EXPECT_EQ(note.tint, row.tint);
    }
}

TEST(ProtectionNote, ObjectLockPeriods)
{
    struct Row {
        std::optional<std::string> mode;
        std::optional<std::int64_t> days;
        std::optional<std::int64_t> years;
        QString text;
    };
    // The row with 30 days and 2 years fixes that years win, and the rows with 1 fix the singular.
    // The last three lack a mode or a period and must fall back to the short text; an empty mode
    // counts as a missing one.
    const std::vector<Row> rows = {
        {"governance", 30, std::nullopt,
         "Write test passed · Object Lock (GOVERNANCE): each copy is protected for 30 days"},
        {"COMPLIANCE", 30, 2, "Write test passed · Object Lock (COMPLIANCE): each copy is protected for 2 years"},
        {"compliance", std::nullopt, 1,
         "Write test passed · Object Lock (COMPLIANCE): each copy is protected for 1 year"},
        {"governance", 1, std::nullopt,
         "Write test passed · Object Lock (GOVERNANCE): each copy is protected for 1 day"},
        {std::nullopt, 30, std::nullopt, "Write test passed · Object Lock is on"},
        {"governance", std::nullopt, std::nullopt, "Write test passed · Object Lock is on"},
        {"", 30, std::nullopt, "Write test passed · Object Lock is on"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(texts::lockText(BucketProtection::objectLock(row.mode, row.days, row.years)), row.text);
}

TEST(WhereLine, SaysWhetherTolmCanWriteThere)
{
    // The path is built from the home folder of whoever runs the test, so "Home" is expected on
    // any account.
    EXPECT_EQ(texts::where(folderEntry(QDir::homePath().toStdString() + "/Backups"), true),
              "Disk · Home › Backups: Tolm can write here.");
    // "mail" appears twice because label and location differ as whole texts; only a place that
    // reads as the label is left out.
    EXPECT_EQ(texts::where(bucketEntry(), false),
              "Wasabi · mail · mail · s3.wasabisys.com: not tested on this version of Tolm yet.");
    // With an empty location the label stands alone, with no separator before the colon.
    DestinationEntry bare = folderEntry("");
    EXPECT_EQ(texts::where(bare, true), "Disk: Tolm can write here.");
    // A drive labelled with its own name is named once.
    const QString user = qEnvironmentVariable("USER", QDir(QDir::homePath()).dirName());
    DestinationEntry drive = folderEntry(QStringLiteral("/media/%1/USB").arg(user).toStdString());
    drive.label = "USB";
    EXPECT_EQ(texts::where(drive, true), "USB: Tolm can write here.");
    // One level further down the place reads "USB › Tolm", which is no longer the label, so both
    // are shown.
    drive.location = QStringLiteral("/media/%1/USB/Tolm").arg(user).toStdString();
    EXPECT_EQ(texts::where(drive, true), "USB · USB › Tolm: Tolm can write here.");
}

TEST(RenameCheck, TrimsBlanksAndLineBreaksLikeTheLibrary)
{
    // Nothing is left of any of these four after trimming, whether they hold blanks, tabs or line
    // breaks.
    EXPECT_FALSE(texts::isSavableName(""));
    EXPECT_FALSE(texts::isSavableName(" \t "));
    EXPECT_FALSE(texts::isSavableName("\n"));
    EXPECT_FALSE(texts::isSavableName(" \r\n\t"));
    // Blanks at the ends don't matter as long as something remains, here "Archive".
    EXPECT_TRUE(texts::isSavableName("  Archive\n"));
}

TEST(FolderInside, FindsTheDestinationAFolderLiesIn)
{
    QTemporaryDir root;
    // Without the temporary directory the paths below would mean nothing, so the test stops here,
    // as it does when a folder or the link can't be made.
    ASSERT_TRUE(root.isValid());
    const QString disk = root.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk + "/inner/deeper"));
    ASSERT_TRUE(QDir().mkpath(root.filePath("disk-two")));
    // The link lies beside the destination and points into it, so its own path doesn't begin with
    // the destination's.
    ASSERT_TRUE(QFile::link(disk + "/inner", root.filePath("link")));
    // The bucket comes first and has to be skipped, not end the search. With a single folder in
    // the list, having a result is enough to know which destination was found.
    const std::vector<DestinationEntry> entries = {bucketEntry(), folderEntry(disk.toStdString())};

    struct Row {
        QString path;
        bool inside;
    };
    // The trailing slashes check that a path and its slashed form get the same answer, both below
    // the destination and for the destination itself.
    const std::vector<Row> rows = {
        {disk + "/inner", true},
        {disk + "/inner/deeper/", true},
        {root.filePath("link"), true}, // a link into the destination
        {disk, false},                 // the destination itself
        {disk + "/", false},
        {root.filePath("disk-two"), false}, // a sibling that shares the name's start
        {root.path(), false},               // a parent
    };
    for (const Row &row : rows)
        EXPECT_EQ(texts::folderInside(entries, row.path.toStdString()).has_value(), row.inside)
            << row.path.toStdString();
}

} // namespace
} // namespace tolm
