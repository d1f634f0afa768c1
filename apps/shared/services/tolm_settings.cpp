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
#include <cmath>
#include <limits>

namespace tolm {

namespace {

const QString onlyOnPowerKey = QStringLiteral("onlyOnPower");
const QString avoidExpensiveNetworksKey = QStringLiteral("avoidExpensiveNetworks");
const QString staleAfterDaysKey = QStringLiteral("staleAfterDays");
const QString resumeBackupsKey = QStringLiteral("resumeBackups");
const QString notificationStateKey = QStringLiteral("notificationState");

// How long a writer waits for another process's read-modify-write. A lock
// older than QLockFile's stale time (its holder died) is taken over.
constexpr int lockWaitMilliseconds = 10000;

QVariantMap readStore(const std::filesystem::path &file)
{
    QFile in(QString::fromStdString(file.string()));
    QSettings::SettingsMap map;
    if (!in.open(QIODevice::ReadOnly) || !JsonSettingsFormat::read(in, map))
        return {};
    return map;
}

bool writeStore(const std::filesystem::path &file, const QVariantMap &map)
{
    // QSaveFile writes beside the file and renames it into place.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    if (auto number = integerValue(element))
        return number;
    if (element.typeId() != QMetaType::Double)
        return std::nullopt;
    const double number = element.toDouble();
    // -2^63 <= number < 2^63, the range of a 64-bit id
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::vector<std::int64_t> readResumeBackups(const QVariantMap &settings)
{
    const QVariant stored = settings.value(resumeBackupsKey);
    if (stored.typeId() != QMetaType::QVariantList)
        return {};
    std::vector<std::int64_t> ids;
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
    return std::make_unique<QSettings>(QString::fromStdString(standardFile(program).string()),
                                       JsonSettingsFormat::format());
}

TolmSettings::TolmSettings(std::filesystem::path file) : m_file(std::move(file)) {}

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
    QLockFile lock(QString::fromStdString(m_file.string()) + QStringLiteral(".lock"));
    // Without the lock the change still goes through: a lost update is
    // better than settings that can never be written.
    if (!lock.tryLock(lockWaitMilliseconds))
        qCWarning(settingsLog) << "settings lock not taken, error" << static_cast<int>(lock.error());
    QVariantMap map = readStore(m_file);
    change(map);
    const bool written = writeStore(m_file, map);
    if (!written)
        qCWarning(settingsLog) << "settings not written";
    return written;
}

bool TolmSettings::onlyOnPower() const
{
    return value(onlyOnPowerKey).toBool();
}

void TolmSettings::setOnlyOnPower(bool value)
{
    update([&](QVariantMap &settings) { settings.insert(onlyOnPowerKey, value); });
}

bool TolmSettings::avoidExpensiveNetworks() const
{
    return value(avoidExpensiveNetworksKey).toBool();
}

void TolmSettings::setAvoidExpensiveNetworks(bool value)
{
    update([&](QVariantMap &settings) { settings.insert(avoidExpensiveNetworksKey, value); });
}

int TolmSettings::staleAfterDays() const
{
    const auto stored = integerValue(value(staleAfterDaysKey));
    const auto &choices = AccountHealth::staleAfterChoices;
    // Compared as 64-bit numbers: a large one must not wrap onto a choice.
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [&](int choice) { return stored && *stored == choice; });
    if (found == choices.end())
        return AccountHealth::defaultStaleAfterDays;
    return *found;
}

void TolmSettings::setStaleAfterDays(int days)
{
    update([&](QVariantMap &settings) { settings.insert(staleAfterDaysKey, days); });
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
    update([&](QVariantMap &settings) {
        auto ids = readResumeBackups(settings);
        change(ids);
        writeResumeBackups(settings, ids);
    });
}

std::optional<std::string> TolmSettings::notificationStateData() const
{
    const QVariant stored = value(notificationStateKey);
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
