// SystemdLoginItem: see systemd_login_item.h.
#include "systemd_login_item.h"

#include "services/log_categories.h"
#include "services/login_item_bundle.h"
#include "services/tolm_paths.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSaveFile>

#include <cstdlib>

namespace tolm {

namespace {

constexpr const char *service = "org.freedesktop.systemd1";
constexpr const char *objectPath = "/org/freedesktop/systemd1";
constexpr const char *managerInterface = "org.freedesktop.systemd1.Manager";
constexpr int callTimeoutMs = 10'000;

LoginItemError errorOf(const QDBusError &error)
{
    return {error.name().toStdString(), static_cast<long>(error.type()), error.message().toStdString()};
}

// systemd unit files take a path as it is when it holds no white space or
// specifier; anything else is quoted, with "%" doubled and quotes escaped.
std::string execArgument(const std::string &path)
{
    std::string quoted;
    bool plain = true;
    for (char c : path) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\') {
            plain = false;
            if (c == '"' || c == '\\')
                quoted += '\\';
        }
        quoted += c;
    }
    return plain ? quoted : "\"" + quoted + "\"";
}

std::expected<void, LoginItemError> call(QDBusInterface &manager, const char *method, const QList<QVariant> &args)
{
    const QDBusMessage reply = manager.callWithArgumentList(QDBus::Block, QString::fromLatin1(method), args);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return std::unexpected(errorOf(QDBusError(reply)));
    return {};
}

// Whether a failed call was answered by a manager (one that does not know
// the unit, which is never written before registering, answers
// FileNotFound), rather than by the bus because no manager is there.
bool managerAnswered(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::NoNetwork:
        return false;
    default:
        return error.name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

} // namespace

namespace AgentUnit {

std::string text(const std::filesystem::path &program, const std::string &agentIdentifier)
{
    return "[Unit]\n"
           "Description=Tolm background backups\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           execArgument(program.string()) +
           "\n"
           "Environment=XPC_SERVICE_NAME=" +
           agentIdentifier +
           "\n"
           "Restart=always\n"
           "RestartSec=2\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

std::filesystem::path path(const std::string &agentIdentifier)
{
    return TolmPaths::configHome() / "systemd" / "user" / LoginItemBundle::unitName(agentIdentifier);
}

} // namespace AgentUnit

SystemdLoginItem::SystemdLoginItem(std::string agentIdentifier, std::filesystem::path program)
    : m_identifier(std::move(agentIdentifier)), m_program(std::move(program))
{
}

LoginItemStatus SystemdLoginItem::status(const std::string &agentIdentifier)
{
    QDBusInterface manager(service, objectPath, managerInterface, QDBusConnection::sessionBus());
    if (!manager.isValid())
        return LoginItemStatus::notFound;
    manager.setTimeout(callTimeoutMs);
    const QDBusReply<QString> state = manager.call(QStringLiteral("GetUnitFileState"),
                                                   QString::fromStdString(LoginItemBundle::unitName(agentIdentifier)));
    if (!state.isValid())
        return managerAnswered(state.error()) ? LoginItemStatus::notRegistered : LoginItemStatus::notFound;
    const QString value = state.value();
    if (value == QLatin1String("enabled") || value == QLatin1String("enabled-runtime"))
        return LoginItemStatus::enabled;
    return LoginItemStatus::notRegistered;
}

std::expected<void, LoginItemError> SystemdLoginItem::registerItem()
{
    const std::filesystem::path unitPath = AgentUnit::path(m_identifier);
    std::error_code ignored;
    std::filesystem::create_directories(unitPath.parent_path(), ignored);
    QSaveFile file(QString::fromStdString(unitPath.string()));
    const std::string unitText = AgentUnit::text(m_program, m_identifier);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(unitText.data(), static_cast<qint64>(unitText.size())) != static_cast<qint64>(unitText.size()) ||
        !file.commit())
        return std::unexpected(LoginItemError{"file", static_cast<long>(file.error()), file.errorString().toStdString()});

    QDBusInterface manager(service, objectPath, managerInterface, QDBusConnection::sessionBus());
    if (!manager.isValid())
        return std::unexpected(errorOf(manager.lastError()));
    manager.setTimeout(callTimeoutMs);
    const QString unit = QString::fromStdString(LoginItemBundle::unitName(m_identifier));
    if (auto done = call(manager, "Reload", {}); !done)
        return done;
    if (auto done = call(manager, "EnableUnitFiles", {QStringList{unit}, false, true}); !done)
        return done;
    return call(manager, "StartUnit", {unit, QStringLiteral("replace")});
}

std::expected<void, LoginItemError> SystemdLoginItem::unregisterItem()
{
    QDBusInterface manager(service, objectPath, managerInterface, QDBusConnection::sessionBus());
    if (!manager.isValid())
        return std::unexpected(errorOf(manager.lastError()));
    manager.setTimeout(callTimeoutMs);
    const QString unit = QString::fromStdString(LoginItemBundle::unitName(m_identifier));
    // A unit that is not running cannot be stopped; disabling is what counts.
    if (auto stopped = call(manager, "StopUnit", {unit, QStringLiteral("replace")}); !stopped)
        qCInfo(agentLog, "login item stop: %s", stopped.error().domain.c_str());
    return call(manager, "DisableUnitFiles", {QStringList{unit}, false});
}

} // namespace tolm
