// The rule-bound texts of the destination screens.
#include "destination_texts.h"

#include "services/field_limits.h"

#include "date_words.h"

#include "services/folder_grants.h"
#include "destinations/folder_name.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace tolm::destinationtexts {

namespace {

// Builds the lines, notes and hints of the destination screens from an entry, a write-test verdict
// or a form problem, keeping nothing between calls. meta takes its protection word from inEffect,
// and meta and where both get the place from shownLocation, so one folder is worded alike in both.
// protectionNote leaves its Object Lock text to lockText. Lines are collected as lists of present
// parts and joined at the end, so a missing part leaves no stray separator. Labels and bucket
// locations can contain the same separator, so a joined line can't be split back into its parts.
const QString separator = QStringLiteral(" · ");

} // namespace

std::optional<BucketProtection> inEffect(const DestinationEntry &entry, const std::optional<BucketProtection> &tested)
{
    // The verdict replaces the stored capabilities whole; the two are not merged, so a verdict of
    // unknown hides stored versioning. The result is empty when neither source says anything,
    // which meta words as "not tested yet".
    return tested ? tested : entry.protection();
}

QString lockText(const BucketProtection &protection)
{
    // Years win when both are set: 30 days and 2 years read "2 years". Exactly 1 has its own text
    // without a number. The period stays empty when neither is set, which the check below relies
    // on.
    QString period;
    if (protection.years)
        period = *protection.years == 1 ? QCoreApplication::translate("Destinations", "1 year")
                                        : QCoreApplication::translate("Destinations", "%1 years")
                                              .arg(QLocale().toString(static_cast<qlonglong>(*protection.years)));
    else if (protection.days)
        period = *protection.days == 1 ? QCoreApplication::translate("Destinations", "1 day")
                                       : QCoreApplication::translate("Destinations", "%1 days")
                                             .arg(QLocale().toString(static_cast<qlonglong>(*protection.days)));
    // Mode and period are shown together or not at all. The first test also guards the dereference
    // of the mode here and in the return below.
    if (!protection.mode || protection.mode->empty() || period.isEmpty())
        return QCoreApplication::translate("Destinations", "Write test passed · Object Lock is on");
    // Both values go into a single arg call, which fills the places in one pass, so a "%2" inside
    // the mode text would not be replaced. "governance" is shown as "GOVERNANCE".
    return QCoreApplication::translate("Destinations",
                                       "Write test passed · Object Lock (%1): each copy is protected for %2")
        .arg(QString::fromStdString(*protection.mode).toUpper(), period);
}

Note protectionNote(const BucketProtection &protection)
{
    using Case = BucketProtection::Case;
    // Orange goes with the two verdicts that ask the user to do something, unversioned and
    // unknown; the others are green.
    const QString green = QStringLiteral("green");
    const QString orange = QStringLiteral("orange");
    switch (protection.value) {
    case Case::versioned:
        return {
            QCoreApplication::translate("Destinations", "Write test passed · Versioning on: earlier copies are kept"),
            QStringLiteral("checkmark.shield"), green};
    case Case::unversioned:
        return {QCoreApplication::translate(
                    "Destinations",
                    "Versioning is off: if something overwrites the backup, the earlier copy is lost. Turn it on in "
                    "your provider’s console."),
                QStringLiteral("exclamationmark.triangle"), orange};
    case Case::unknown:
        return {QCoreApplication::translate(
                    "Destinations",
                    "Write test passed · The provider didn’t say whether versioning is on. Check it in its console."),
                QStringLiteral("questionmark.circle"), orange};
    case Case::local:
        return {QCoreApplication::translate("Destinations", "Write test passed"), QStringLiteral("checkmark.circle"),
                green};
    case Case::objectLock: return {lockText(protection), QStringLiteral("lock.shield"), green};
    }
    // Reached only by a value outside the enumerators; the note then has three empty strings.
    return {};
}

QString shownLocation(const DestinationEntry &entry)
{
    // A missing location and an empty one give the same result, so callers need only test isEmpty.
    if (!entry.location || entry.location->empty())
        return {};
    const QString location = QString::fromStdString(*entry.location);
    // Only a folder is reworded, as "/media/disk" to "disk". A bucket's location is passed on
    // unchanged.
    return entry.kind.value() == DestinationKind::Case::local ? FolderName::shown(location) : location;
}

QString meta(const DestinationEntry &entry, const std::optional<BucketProtection> &tested, int accounts,
             std::chrono::system_clock::time_point clock)
{
    // Parts appear in the order they are appended. The account count is added unconditionally, so
    // the line is not empty even for a bare entry; 0 takes the plural, "0 accounts".
    QStringList parts;
    parts << (accounts == 1
                  ? QCoreApplication::translate("Destinations", "1 account")
                  : QCoreApplication::translate("Destinations", "%1 accounts").arg(QLocale().toString(accounts)));
    // The row's title is the label: a place named as it is not said again.
    if (const QString place = FolderName::besideLabel(shownLocation(entry), QString::fromStdString(entry.label));
        !place.isEmpty())
        parts << place;
    if (entry.encrypted)
        parts << QCoreApplication::translate("Destinations", "Encrypted (age)");
    // Only a missing protection reads as untested. Unversioned, unknown and local add no word
    // here; protectionNote is where they are explained.
    const std::optional<BucketProtection> protection = inEffect(entry, tested);
    if (!protection)
        parts << QCoreApplication::translate("Destinations", "not tested yet");
    else if (protection->value == BucketProtection::Case::versioned)
        parts << QCoreApplication::translate("Destinations", "versioning on");
    else if (protection->value == BucketProtection::Case::objectLock)
        parts << QCoreApplication::translate("Destinations", "Object Lock on");
    // The file count decides, not the date: an entry with no files reads "Nothing uploaded yet"
    // even when lastUpload is set. With files but no date, the size stands alone.
    if (entry.files < 1) {
        parts << QCoreApplication::translate("Destinations", "Nothing uploaded yet");
    } else {
        parts << DateWords::bytes(entry.bytes);
        if (entry.lastUpload)
            parts << QCoreApplication::translate("Destinations", "last upload %1")
                         .arg(DateWords::relative(*entry.lastUpload, DateWords::shownNow(clock)));
    }
    return parts.join(separator);
}

QString where(const DestinationEntry &entry, bool hasProtection)
{
    // Unlike meta, this line names the label itself. The place is still dropped when it reads as
    // the label, so a drive "USB" labelled "USB" is named once.
    QStringList parts;
    if (!entry.label.empty())
        parts << QString::fromStdString(entry.label);
    if (const QString location = FolderName::besideLabel(shownLocation(entry), QString::fromStdString(entry.label));
        !location.isEmpty())
        parts << location;
    const QString place = parts.join(separator);
    // The caller decides this flag; the entry's own protection is not looked at here, so the flag
    // must belong to the same destination.
    return hasProtection
               ? QCoreApplication::translate("Destinations", "%1: Tolm can write here.").arg(place)
               : QCoreApplication::translate("Destinations", "%1: not tested on this version of Tolm yet.").arg(place);
}

std::optional<DestinationEntry> folderInside(const std::vector<DestinationEntry> &entries, const std::string &path)
{
    // Both sides are compared as keys, because a plain text comparison would miss a path that
    // enters the folder through a link.
    const std::string wanted = FolderGrants::key(path);
    for (const DestinationEntry &entry : entries) {
        if (entry.kind.value() != DestinationKind::Case::local || !entry.location)
            continue;
        const std::string folder = FolderGrants::key(*entry.location);
        // An empty key would otherwise count as a prefix. The length test rules out the
        // destination itself and makes sure there is a character after the prefix to look at.
        if (folder.empty() || wanted.size() <= folder.size())
            continue;
        // The character after the prefix must be a slash: "/media/disk/inner" is inside
        // "/media/disk", "/media/disk-two" is not. The root needs its own case because its key
        // already ends in the slash: in "/home" the next character is "h".
        const bool below =
            folder == "/" ? true : wanted.compare(0, folder.size(), folder) == 0 && wanted[folder.size()] == '/';
        // The first match in list order wins, not the deepest, when destinations are nested. The
        // caller gets a copy that doesn't depend on the vector.
        if (below)
            return entry;
    }
    return std::nullopt;
}

bool isSavableName(const QString &name)
{
    // QString::trimmed is what DestinationLibraryModel::rename applies.
    return !name.trimmed().isEmpty();
}

QString s3Hint(S3Form::Problem problem)
{
    using Problem = S3Form::Problem;
    switch (problem) {
    case Problem::bucketInvalid:
        // The range is written into the text, unlike the length limits below, so a changed bucket
        // rule needs a new text and new translations.
        return QCoreApplication::translate(
            "Destinations", "Enter the bucket name: 3 to 63 lowercase letters, numbers, dots or hyphens.");
    case Problem::accessKeyEmpty: return QCoreApplication::translate("Destinations", "Enter the access key ID.");
    case Problem::secretEmpty: return QCoreApplication::translate("Destinations", "Enter the secret access key.");
    case Problem::accountIDInvalid:
        return QCoreApplication::translate(
            "Destinations", "Enter your Cloudflare account ID (letters and numbers, from the R2 overview).");
    case Problem::endpointInvalid:
        return QCoreApplication::translate("Destinations", "Enter the endpoint address, starting with https://.");
    case Problem::regionEmpty: return QCoreApplication::translate("Destinations", "Choose a region.");
    case Problem::accessKeyTooLong:
        //: %1 is a number of characters
        return QCoreApplication::translate("Destinations", "This access key ID is too long: it has at most %1 characters.")
            .arg(FieldLimits::s3AccessKeyID);
    case Problem::secretTooLong:
        //: %1 is a number of characters
        return QCoreApplication::translate("Destinations",
                                           "This secret access key is too long: it has at most %1 characters.")
            .arg(FieldLimits::s3SecretAccessKey);
    case Problem::accountIDTooLong:
        //: %1 is a number of characters
        return QCoreApplication::translate("Destinations", "This account ID is too long: it has at most %1 characters.")
            .arg(FieldLimits::s3AccountID);
    // The chained calls fill the lowest place first, so the endpoint limit must come before the
    // host name limit.
    case Problem::endpointTooLong:
        //: %1 and %2 are numbers of characters
        return QCoreApplication::translate("Destinations",
                                           "This endpoint address is too long: it has at most %1 characters, and its "
                                           "server name at most %2.")
            .arg(FieldLimits::s3Endpoint)
            .arg(FieldLimits::hostName);
    case Problem::regionTooLong:
        //: %1 is a number of characters
        return QCoreApplication::translate("Destinations", "This region is too long: it has at most %1 characters.")
            .arg(FieldLimits::s3Region);
    }
    // Only a value outside the enumerators gets here, and it has no hint.
    return {};
}

} // namespace tolm::destinationtexts
