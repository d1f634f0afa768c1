// The About window's versions and links.
#include "about_model.h"

#include "when_finished.h"

#include "bridge/tolm_core.h"
#include "services/app_info.h"

#include <QDesktopServices>
#include <QUrl>

namespace tolm {

// Answers from two sources: the version, build and addresses are worked out on each call by static
// functions, while the engine's version is state that arrives later. refresh starts the status
// call, and its callback hands the outcome to setEngineVersion, which signals only a change. A
// link name goes through open to linkAddress, and the address found is announced by a signal
// before the desktop may be asked to open it.
QString AboutModel::displayVersion(const std::optional<QString> &version)
{
    if (!version)
        return QStringLiteral("?");
    // Empty parts are skipped, so "1.4.0-12-gabc" gives "1.4.0" and "-rc1" gives "rc1"; an empty
    // text or one of hyphens alone leaves no pieces.
    const QStringList pieces = version->split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? *version : pieces.first();
}

AboutModel::AboutModel(QObject *parent) : QObject(parent) {}

QString AboutModel::version()
{
    const auto value = AppInfo::compiled().string("CFBundleShortVersionString");
    return displayVersion(value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt);
}

QString AboutModel::build()
{
    const auto value = AppInfo::compiled().build();
    return value ? QString::fromStdString(*value) : QStringLiteral("?");
}

void AboutModel::setEngineVersion(std::optional<QString> version)
{
    // Nothing after nothing also counts as equal, so repeated failures raise no signal.
    if (version == m_engineVersion)
        return;
    m_engineVersion = std::move(version);
    emit engineVersionChanged();
}

QString AboutModel::websiteHost()
{
    return QStringLiteral("tolm.dunmarrow.com");
}

QString AboutModel::privacyText()
{
    return websiteHost() + QStringLiteral("/privacy");
}

QString AboutModel::supportAddress()
{
    return QStringLiteral("support@dunmarrow.com");
}

void AboutModel::refresh()
{
    whenFinished(TolmCore::status(), this, [this](const Result<EngineStatus> &status) {
        if (status)
            setEngineVersion(QString::fromStdString(status->version));
        else
            setEngineVersion(std::nullopt);
    });
}

QString AboutModel::linkAddress(const QString &link)
{
    if (link == QLatin1String("website"))
        return QStringLiteral("https://") + websiteHost();
    if (link == QLatin1String("privacy"))
        return QStringLiteral("https://") + privacyText();
    if (link == QLatin1String("support"))
        return QStringLiteral("mailto:") + supportAddress();
    // An unknown name gives an empty string, on which open returns without a signal.
    return {};
}

void AboutModel::open(const QString &link)
{
    const QString address = linkAddress(link);
    if (address.isEmpty())
        return;
    emit opened(address);
    if (m_openExternally)
        QDesktopServices::openUrl(QUrl(address));
}

} // namespace tolm
