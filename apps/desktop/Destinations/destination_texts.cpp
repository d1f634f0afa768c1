// The rule-bound texts of the destination screens.
#include "destination_texts.h"

#include "services/field_limits.h"

#include "date_words.h"

#include "services/folder_grants.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace tolm::destinationtexts {

namespace {

const QString separator = QStringLiteral(" · ");

} // namespace

std::optional<BucketProtection> inEffect(const DestinationEntry &entry, const std::optional<BucketProtection> &tested)
{
    return tested ? tested : entry.protection();
}

QString lockText(const BucketProtection &protection)
{
    QString period;
    if (protection.years)
        period = *protection.years == 1 ? QCoreApplication::translate("Destinations", "1 year")
                                        : QCoreApplication::translate("Destinations", "%1 years")
                                              .arg(QLocale().toString(static_cast<qlonglong>(*protection.years)));
    else if (protection.days)
        period = *protection.days == 1 ? QCoreApplication::translate("Destinations", "1 day")
                                       : QCoreApplication::translate("Destinations", "%1 days")
                                             .arg(QLocale().toString(static_cast<qlonglong>(*protection.days)));
    if (!protection.mode || protection.mode->empty() || period.isEmpty())
        return QCoreApplication::translate("Destinations", "Write test passed · Object Lock is on");
    return QCoreApplication::translate("Destinations",
                                       "Write test passed · Object Lock (%1): each copy is protected for %2")
        .arg(QString::fromStdString(*protection.mode).toUpper(), period);
}

Note protectionNote(const BucketProtection &protection)
{
    using Case = BucketProtection::Case;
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
    return {};
}

QString meta(const DestinationEntry &entry, const std::optional<BucketProtection> &tested, int accounts,
             const QDateTime &now)
{
    QStringList parts;
    parts << (accounts == 1
                  ? QCoreApplication::translate("Destinations", "1 account")
                  : QCoreApplication::translate("Destinations", "%1 accounts").arg(QLocale().toString(accounts)));
    if (entry.location && !entry.location->empty())
        parts << QString::fromStdString(*entry.location);
    if (entry.encrypted)
        parts << QCoreApplication::translate("Destinations", "Encrypted (age)");
    const std::optional<BucketProtection> protection = inEffect(entry, tested);
    if (!protection)
        parts << QCoreApplication::translate("Destinations", "not tested yet");
    else if (protection->value == BucketProtection::Case::versioned)
        parts << QCoreApplication::translate("Destinations", "versioning on");
    else if (protection->value == BucketProtection::Case::objectLock)
        parts << QCoreApplication::translate("Destinations", "Object Lock on");
    if (entry.files < 1) {
        parts << QCoreApplication::translate("Destinations", "Nothing uploaded yet");
    } else {
        parts << DateWords::bytes(entry.bytes);
        if (entry.lastUpload) {
            const Instant at(std::chrono::seconds(now.toSecsSinceEpoch()));
            parts << QCoreApplication::translate("Destinations", "last upload %1")
                         .arg(DateWords::relative(*entry.lastUpload, at));
        }
    }
    return parts.join(separator);
}

QString where(const DestinationEntry &entry, bool hasProtection)
{
    QStringList parts;
    if (!entry.label.empty())
        parts << QString::fromStdString(entry.label);
    if (entry.location && !entry.location->empty())
        parts << QString::fromStdString(*entry.location);
    const QString place = parts.join(separator);
    return hasProtection
               ? QCoreApplication::translate("Destinations", "%1: Tolm can write here.").arg(place)
               : QCoreApplication::translate("Destinations", "%1: not tested on this version of Tolm yet.").arg(place);
}

std::optional<DestinationEntry> folderInside(const std::vector<DestinationEntry> &entries, const std::string &path)
{
    const std::string wanted = FolderGrants::key(path);
    for (const DestinationEntry &entry : entries) {
        if (entry.kind.value() != DestinationKind::Case::local || !entry.location)
            continue;
        const std::string folder = FolderGrants::key(*entry.location);
        if (folder.empty() || wanted.size() <= folder.size())
            continue;
        const bool below =
            folder == "/" ? true : wanted.compare(0, folder.size(), folder) == 0 && wanted[folder.size()] == '/';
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
    return {};
}

// Only the problems the destination screens meet; the setup wizard's
// problem view, when the program has it, shows every case.
QString problemTitle(SetupProblem::Case problem)
{
    switch (problem) {
    case SetupProblem::tlsFailure:
        return QCoreApplication::translate("Destinations", "Can’t set up a secure connection");
    case SetupProblem::timeout:
        return QCoreApplication::translate("Destinations", "The server took too long to answer");
    case SetupProblem::unreachable: return QCoreApplication::translate("Destinations", "Can’t reach the server");
    case SetupProblem::badKeys: return QCoreApplication::translate("Destinations", "The access keys weren’t accepted");
    case SetupProblem::accessDenied:
        return QCoreApplication::translate("Destinations", "These keys can’t write to the bucket");
    case SetupProblem::noSuchBucket: return QCoreApplication::translate("Destinations", "The bucket doesn’t exist");
    case SetupProblem::wrongRegion:
        return QCoreApplication::translate("Destinations", "The bucket is in another region");
    case SetupProblem::destinationUnavailable:
        return QCoreApplication::translate("Destinations", "The destination isn’t available");
    case SetupProblem::destinationWriteTest:
        return QCoreApplication::translate("Destinations", "The write test failed");
    case SetupProblem::destinationExists:
        return QCoreApplication::translate("Destinations", "This destination is already in Tolm");
    case SetupProblem::encryptionMismatch:
        return QCoreApplication::translate("Destinations", "This place already holds a backup saved another way");
    case SetupProblem::encryptionKeysNotReady:
        return QCoreApplication::translate("Destinations", "The recovery key hasn’t been confirmed yet");
    case SetupProblem::accountOnDestination:
        return QCoreApplication::translate("Destinations", "This account still backs up to that destination");
    case SetupProblem::busy: return QCoreApplication::translate("Destinations", "A backup is using the data right now");
    case SetupProblem::keychain:
        return QCoreApplication::translate("Destinations", "Can’t save the password in the keyring");
    case SetupProblem::invalidInput: return QCoreApplication::translate("Destinations", "Some details aren’t valid");
    default: return QCoreApplication::translate("Destinations", "Something went wrong");
    }
}

QString problemAdvice(SetupProblem::Case problem)
{
    switch (problem) {
    case SetupProblem::tlsFailure:
        return QCoreApplication::translate(
            "Destinations",
            "Check the server name and port (usually 993). The server’s certificate must be valid for that name.");
    case SetupProblem::timeout:
    case SetupProblem::unreachable:
        return QCoreApplication::translate("Destinations",
                                           "Check your internet connection and the server name, then try again.");
    case SetupProblem::badKeys:
        return QCoreApplication::translate(
            "Destinations",
            "Check the access key and secret. If they’re right, make sure the date and time of this computer "
            "are correct.");
    case SetupProblem::accessDenied:
        return QCoreApplication::translate(
            "Destinations", "Give these keys permission to read and write in this bucket, or use other keys.");
    case SetupProblem::noSuchBucket:
        return QCoreApplication::translate(
            "Destinations", "Check the bucket name, or create the bucket in your provider’s console first.");
    case SetupProblem::wrongRegion:
        return QCoreApplication::translate("Destinations", "Choose the region where the bucket was created.");
    case SetupProblem::destinationUnavailable:
        return QCoreApplication::translate("Destinations",
                                           "Connect the disk or mount the network share, then try again.");
    case SetupProblem::destinationWriteTest:
        return QCoreApplication::translate(
            "Destinations",
            "Tolm couldn’t write and read back a test file there. Check the permissions of the destination.");
    case SetupProblem::destinationExists:
        return QCoreApplication::translate("Destinations", "Check it in the list instead of adding it again.");
    case SetupProblem::encryptionMismatch:
        return QCoreApplication::translate(
            "Destinations",
            "An encrypted backup and an unencrypted one can’t share a place. Choose another folder or another bucket.");
    case SetupProblem::encryptionKeysNotReady:
        return QCoreApplication::translate(
            "Destinations", "Turn encryption on again to save and confirm the recovery key, then add the destination.");
    case SetupProblem::accountOnDestination:
        return QCoreApplication::translate(
            "Destinations", "Uncheck the destination in Edit and save, then delete the account’s files there.");
    case SetupProblem::busy:
        return QCoreApplication::translate("Destinations", "Try again when the current backup ends.");
    case SetupProblem::keychain:
        return QCoreApplication::translate("Destinations", "Unlock this computer’s keyring and try again.");
    case SetupProblem::invalidInput:
        return QCoreApplication::translate("Destinations", "Review the details and try again.");
    default:
        return QCoreApplication::translate("Destinations", "Try again. If it keeps happening, contact Tolm support.");
    }
}

} // namespace tolm::destinationtexts
