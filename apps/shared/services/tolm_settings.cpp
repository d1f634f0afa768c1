// The shared settings store.
#include "services/tolm_settings.h"

#include "services/json_settings_format.h"
#include "services/log_categories.h"
#include "services/stale_after_days.h"
#include "services/tolm_paths.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolm {

namespace {

// Getters parse the whole file with readStore and pick one key; setters pass a lambda to update(),
// which takes the lock, reads the file, lets the lambda edit the map and stores it through
// writeStore. Getters take no lock: since writeStore renames a finished file into place, they see
// the old content or the new, not a mixture. The helpers before the class methods check the type
// and range of stored numbers, so that a wrong type counts as absent and not as zero.
const QString onlyOnPowerKey = QStringLiteral("onlyOnPower");
const QString avoidExpensiveNetworksKey = QStringLiteral("avoidExpensiveNetworks");
const QString staleAfterDaysKey = QStringLiteral("staleAfterDays");
const QString resumeBackupsKey = QStringLiteral("resumeBackups");
const QString notificationStateKey = QStringLiteral("notificationState");

// The map is dropped when opening or parsing fails, so a partly read file does not show; callers
// then see every key as missing.
QVariantMap readStore(const std::filesystem::path &file)
{
    QFile in(QString::fromStdString(file.string()));
    QSettings::SettingsMap map;
    if (!in.open(QIODevice::ReadOnly) || !JsonSettingsFormat::read(in, map))
        return {};
    return map;
}

// The program's own settings file exists and is private before QSettings
// writes it: QSettings replaces the file keeping the mode it has, and makes
// a new one readable by everyone under the usual umask. The file may be a
// link (dotfile managers keep settings elsewhere); its target is what counts.
void makePrivate(const std::filesystem::path &file)
{
    // The mode given here counts only when the call creates the file; an existing one keeps its
    // own, which is why it is examined below.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(settingsLog, "settings file cannot be made: %s", std::strerror(errno));
        return;
    }
    // Both the check and the change go through the descriptor, so they concern the same file even
    // if the path is replaced meanwhile. The mask strips the file type bits: a regular file with
    // 0644 differs from 0600 and is narrowed.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 07777) != 0600) {
        if (::fchmod(fd, 0600) != 0)
            qCWarning(settingsLog, "settings file stays readable by others: %s", std::strerror(errno));
    }
    ::close(fd);
}

bool writeStore(const std::filesystem::path &file, const QVariantMap &map)
{
    // QSaveFile writes beside the file and renames it into place.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before any content is written. QSaveFile otherwise takes over the mode of the file it
    // replaces, so an old 0644 would live on.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Leaving without commit() discards the temporary file and keeps the old settings.
    if (!JsonSettingsFormat::write(out, map))
        return false;
    return out.commit();
}

// A stored whole number (not a fraction, not text) that fits 64 bits.
std::optional<std::int64_t> integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // 9223372036854775808 is one above the signed maximum and would turn negative in the cast,
        // so it is refused.
        if (number > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    default:
        return std::nullopt;
    }
}

// An element of the resume list: any number, fractions cut off.
std::optional<std::int64_t> accountId(const QVariant &element)
{
    // Integers are tried first so that large ids do not pass through a double, which is exact only
    // up to 2^53.
    if (auto number = integerValue(element))
        return number;
    if (element.typeId() != QMetaType::Double)
        return std::nullopt;
    const double number = element.toDouble();
    // -2^63 <= number < 2^63, the range of a 64-bit id
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    // The cast cuts towards zero, 7.9 to 7 and -7.9 to -7; outside the range tested above it would
    // be undefined.
    return static_cast<std::int64_t>(number);
}

std::vector<std::int64_t> readResumeBackups(const QVariantMap &settings)
{
    const QVariant stored = settings.value(resumeBackupsKey);
    if (stored.typeId() != QMetaType::QVariantList)
        return {};
    std::vector<std::int64_t> ids;
    // A list of 5, "6" and 7.9 gives 5 and 7. Duplicates stay.
    for (const QVariant &element : stored.toList()) {
        if (auto id = accountId(element))
            ids.push_back(*id);
    }
    return ids;
}

void writeResumeBackups(QVariantMap &settings, const std::vector<std::int64_t> &ids)
{
    if (ids.empty()) {
        settings.remove(resumeBackupsKey);
        return;
    }
    QVariantList list;
    list.reserve(static_cast<qsizetype>(ids.size()));
    for (const std::int64_t id : ids)
        list.append(static_cast<qlonglong>(id));
    settings.insert(resumeBackupsKey, list);
}

} // namespace

TolmSettings &TolmSettings::shared()
{
    // A local static is initialised once even when several threads arrive together.
    static TolmSettings instance(sharedFile());
    return instance;
}

std::filesystem::path TolmSettings::sharedFile()
{
    return TolmPaths::settingsDirectory() / "shared.conf";
}

std::filesystem::path TolmSettings::standardFile(const std::string &program)
{
    return TolmPaths::settingsDirectory() / (program + ".conf");
}

std::unique_ptr<QSettings> TolmSettings::openStandard(const std::string &program)
{
    const std::filesystem::path file = standardFile(program);
    makePrivate(file);
    return std::make_unique<QSettings>(QString::fromStdString(file.string()), JsonSettingsFormat::format());
}

TolmSettings::TolmSettings(std::filesystem::path file, LockWait lockWait)
    : m_file(std::move(file)), m_lockWait(lockWait)
{
}

QVariantMap TolmSettings::values() const
{
    return readStore(m_file);
}

QVariant TolmSettings::value(const QString &key) const
{
    return values().value(key);
}

bool TolmSettings::update(const std::function<void(QVariantMap &)> &change) const
{
    // The lock lives until the function returns, so it covers the reading, the change and the
    // commit.
    QLockFile lock(QString::fromStdString(m_file.string()) + QStringLiteral(".lock"));
    // Without the lock another program's change made meanwhile would be
    // overwritten, so no write goes ahead without it.
    const int attempts = std::max(1, m_lockWait.attempts);
    // With the default three attempts of ten seconds, the first two failures log and loop, and the
    // third gives up after about thirty seconds.
    for (int attempt = 1; !lock.tryLock(static_cast<int>(m_lockWait.perAttempt.count())); ++attempt) {
        // LockFailedError means that somebody holds the lock; with other errors, such as a missing
        // permission, waiting would not help.
        if (lock.error() != QLockFile::LockFailedError) {
            qCWarning(settingsLog, "settings not written: the lock cannot be made (error %d)",
                      static_cast<int>(lock.error()));
            return false;
        }
        if (attempt >= attempts) {
            qCWarning(settingsLog, "settings not written: another program kept the lock for %d attempts", attempts);
            return false;
        }
        qCWarning(settingsLog, "settings lock busy, trying again (attempt %d of %d)", attempt + 1, attempts);
    }
    // Read only once the lock is held: an earlier copy could lack what the previous holder wrote.
    QVariantMap map = readStore(m_file);
    // The callback must not call a setter for the same file, which would wait for the lock held
    // here.
    change(map);
    const bool written = writeStore(m_file, map);
    if (!written)
        qCWarning(settingsLog) << "settings not written";
    return written;
}

bool TolmSettings::onlyOnPower() const
{
    // A missing key gives an invalid QVariant, which toBool() turns into false.
    return value(onlyOnPowerKey).toBool();
}

bool TolmSettings::setOnlyOnPower(bool value)
{
    return update([&](QVariantMap &settings) { settings.insert(onlyOnPowerKey, value); });
}

bool TolmSettings::avoidExpensiveNetworks() const
{
    return value(avoidExpensiveNetworksKey).toBool();
}

bool TolmSettings::setAvoidExpensiveNetworks(bool value)
{
    return update([&](QVariantMap &settings) { settings.insert(avoidExpensiveNetworksKey, value); });
}

int TolmSettings::staleAfterDays() const
{
    // For example 4294967299, which is 2^32 + 3, would become 3 if cut to a 32-bit int.
    const auto stored = integerValue(value(staleAfterDaysKey));
    const auto &choices = AccountHealth::staleAfterChoices;
    // Compared as 64-bit numbers: a large one must not wrap onto a choice.
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [&](int choice) { return stored && *stored == choice; });
    if (found == choices.end())
        return AccountHealth::defaultStaleAfterDays;
    return *found;
}

bool TolmSettings::setStaleAfterDays(int days)
{
    return update([&](QVariantMap &settings) { settings.insert(staleAfterDaysKey, days); });
}

std::vector<std::int64_t> TolmSettings::resumeBackups() const
{
    return readResumeBackups(values());
}

void TolmSettings::setResumeBackups(const std::vector<std::int64_t> &accountIds)
{
    update([&](QVariantMap &settings) { writeResumeBackups(settings, accountIds); });
}

void TolmSettings::changeResumeBackups(const std::function<void(std::vector<std::int64_t> &)> &change)
{
    // Calling resumeBackups() and then setResumeBackups() would leave a gap in which another
    // program's change is lost. Elements that the reader skips are gone after this write.
    update([&](QVariantMap &settings) {
        auto ids = readResumeBackups(settings);
        change(ids);
        writeResumeBackups(settings, ids);
    });
}

std::optional<std::string> TolmSettings::notificationStateData() const
{
    const QVariant stored = value(notificationStateKey);
    // Tells a missing key from stored empty data, which gives an empty string.
    if (!stored.isValid())
        return std::nullopt;
    return stored.toByteArray().toStdString();
}

void TolmSettings::setNotificationStateData(const std::optional<std::string> &json)
{
    update([&](QVariantMap &settings) {
        if (json)
            settings.insert(notificationStateKey, QByteArray::fromStdString(*json));
        else
            settings.remove(notificationStateKey);
    });
}

} // namespace tolm
