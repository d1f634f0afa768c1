// SystemdLoginItem: see systemd_login_item.h.
#include "systemd_login_item.h"

#include "services/log_categories.h"
#include "services/login_item_bundle.h"
#include "services/systemd_manager.h"
#include "services/tolm_paths.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QByteArrayView>

#include <cstdlib>

namespace tolm {

namespace {

// Milliseconds, spent per wait and not in total: each call to the manager may take this long, and
// so may the run of systemd-analyze.
constexpr int callTimeoutMs = 10'000;

LoginItemError errorOf(const QDBusError &error)
{
    return {error.name().toStdString(), static_cast<long>(error.type()), error.message().toStdString()};
}

// Takes an unsigned byte so that the bytes of a non-ASCII character (0x80 and up) fall outside
// each range and lead to quoting. A space and "%" are left out for the same reason.
bool isPlain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '+' || c == '@' || c == ':' || c == '-';
}

LoginItemError unusable(const std::string &path, const std::string &why)
{
    return {AgentUnit::unusablePath, 0, "“" + path + "” " + why};
}

// QSaveFile collects the text in a temporary file and renames it over the target in commit(), so a
// failed open, a short write or a failed commit leaves an earlier unit at this path as it was.
std::expected<void, LoginItemError> writeUnit(const std::filesystem::path &path, const std::string &text)
{
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        return std::unexpected(LoginItemError{"file", static_cast<long>(file.error()), file.errorString().toStdString()});
    return {};
}

// Blocks until the manager replies or the interface's time-out passes. What a successful reply
// carries is dropped; only an error reply becomes a LoginItemError.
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
        // QDBusError has no type for this name, so it can only be told by its text. Any other
        // error counts as an answer from a manager.
        return error.name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

} // namespace

namespace AgentUnit {

std::expected<std::string, LoginItemError> command(const std::filesystem::path &program)
{
    const std::string path = program.string();
    // Checked before the path is put in any message: fromUtf8 replaces the bad bytes, so the
    // error's own text stays valid UTF-8. The refusals below can quote the path as it is.
    if (!QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8())
        return std::unexpected(unusable(QString::fromUtf8(path).toStdString(), "is not UTF-8"));
    bool plain = !path.empty();
    std::string quoted;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Tested ahead of the control characters, which include both line breaks, so that the
        // message can name the more exact reason.
        if (byte == '\n' || byte == '\r')
            return std::unexpected(unusable(path, "holds a line break"));
        if (byte < 0x20 || byte == 0x7f)
            return std::unexpected(unusable(path, "holds a control character"));
        if (c == '"' || c == '\'')
            return std::unexpected(unusable(path, "holds a quotation mark"));
        if (c == '\\')
            return std::unexpected(unusable(path, "holds a backslash"));
        // Once one byte is not plain the whole path gets quoted. "/opt/tolm/agent" comes back
        // unchanged, while "/opt/my app/50%" becomes "/opt/my app/50%%" inside double quotes.
        plain = plain && isPlain(byte);
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    // A plain path holds no "%", so nothing was doubled and the path itself can be returned.
    if (plain)
        return path;
    return "\"" + quoted + "\"";
}

std::expected<std::string, LoginItemError> text(const std::filesystem::path &program,
                                                const std::string &agentIdentifier)
{
    const auto start = command(program);
    if (!start)
        return std::unexpected(start.error());
    // Only the program goes through command(); the identifier is written as it stands. RestartSec
    // sets a two second pause before each restart, and WantedBy names the target that enabling
    // links the unit to, without which EnableUnitFiles would have nothing to hook it to.
    return "[Unit]\n"
           "Description=Tolm background backups\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           *start +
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

// The file name comes from the same unitName() that status, registering and unregistering pass to
// the manager; the two must stay equal or the manager would look for another unit.
std::filesystem::path path(const std::string &agentIdentifier)
{
    return TolmPaths::configHome() / "systemd" / "user" / LoginItemBundle::unitName(agentIdentifier);
}

std::expected<void, LoginItemError> verify(const std::filesystem::path &unit)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // A missing tool counts as success, so registering still works on a system without it, and a
    // bad unit then shows up only in the manager's replies.
    if (analyze.isEmpty()) {
        qCInfo(agentLog, "login item: systemd-analyze is missing, the unit is not verified");
        return {};
    }
    QProcess process;
    // Complaints go to standard error; merging the channels lets the single readAll() below pick
    // them up for the refusal's message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A user instance's verification needs a runtime folder, and may not have one.
    QTemporaryDir runtime;
    // The folder is lent only when the variable is unset, and is removed when this function
    // returns, by which time the process has ended on each path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")) && runtime.isValid())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(environment);
    process.start(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), QString::fromStdString(unit.string())});
    // Also false when the program could not be started, so that case ends in the same refusal as a
    // time-out.
    if (!process.waitForFinished(callTimeoutMs)) {
        process.kill();
        // kill() only sends the signal; this wait collects the ended process before its QProcess
        // object is destroyed.
        process.waitForFinished();
        return std::unexpected(LoginItemError{refusedUnit, -1, "systemd-analyze did not answer"});
    }
    const std::string said = QString::fromUtf8(process.readAll()).trimmed().toStdString();
    // The exit code means something only after a normal exit, so a crash is tested for first and
    // refused whatever the code says.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::unexpected(LoginItemError{refusedUnit, process.exitCode(), said});
    return {};
}

} // namespace AgentUnit

SystemdLoginItem::SystemdLoginItem(std::string agentIdentifier, std::filesystem::path program)
    : m_identifier(std::move(agentIdentifier)), m_program(std::move(program))
{
}

LoginItemStatus SystemdLoginItem::status(const std::string &agentIdentifier)
{
    QDBusInterface manager(SystemdManager::service, SystemdManager::path, SystemdManager::interface,
                           QDBusConnection::sessionBus());
    if (!manager.isValid())
        return LoginItemStatus::notFound;
    manager.setTimeout(callTimeoutMs);
    const QDBusReply<QString> state = manager.call(QStringLiteral("GetUnitFileState"),
                                                   QString::fromStdString(LoginItemBundle::unitName(agentIdentifier)));
    // An error reply still tells two cases apart: a manager that does not know the unit means it
    // was never registered, while silence or a missing service means there is no manager to
    // register with.
    if (!state.isValid())
        return managerAnswered(state.error()) ? LoginItemStatus::notRegistered : LoginItemStatus::notFound;
    const QString value = state.value();
    if (value == QLatin1String("enabled") || value == QLatin1String("enabled-runtime"))
        return LoginItemStatus::enabled;
    return LoginItemStatus::notRegistered;
}

// Nothing reaches the user's unit folder until systemd has accepted a trial copy. After that the
// order is write, reload, enable, start, and the first failure ends it; steps already done are not
// undone, so the unit file may remain when a later one fails.
std::expected<void, LoginItemError> SystemdLoginItem::registerItem()
{
    const auto unitText = AgentUnit::text(m_program, m_identifier);
    if (!unitText) {
        qCWarning(agentLog, "login item: the agent's path cannot be written in a unit");
        return std::unexpected(unitText.error());
    }
    const std::filesystem::path unitPath = AgentUnit::path(m_identifier);
    // Read back by systemd under its own name before it is installed.
    QTemporaryDir trial;
    if (!trial.isValid())
        return std::unexpected(LoginItemError{"file", 0, trial.errorString().toStdString()});
    // The trial copy keeps the final file name because systemd reads a unit's type from its
    // suffix.
    const std::filesystem::path trialPath = std::filesystem::path(trial.path().toStdString()) / unitPath.filename();
    if (auto written = writeUnit(trialPath, *unitText); !written)
        return written;
    if (auto verified = AgentUnit::verify(trialPath); !verified) {
        qCWarning(agentLog, "login item: systemd refused the agent's unit");
        return verified;
    }
    // The error is not looked at here: if the folder could not be made, writeUnit fails on the
    // next line and reports it.
    std::error_code ignored;
    std::filesystem::create_directories(unitPath.parent_path(), ignored);
    if (auto written = writeUnit(unitPath, *unitText); !written)
        return written;

    QDBusInterface manager(SystemdManager::service, SystemdManager::path, SystemdManager::interface,
                           QDBusConnection::sessionBus());
    if (!manager.isValid())
        return std::unexpected(errorOf(manager.lastError()));
    manager.setTimeout(callTimeoutMs);
    const QString unit = QString::fromStdString(LoginItemBundle::unitName(m_identifier));
    // The manager keeps loaded units in memory, so without a reload it could start the agent from
    // the text of an earlier registration.
    if (auto done = call(manager, "Reload", {}); !done)
        return done;
    // The flags are runtime (false, so the link outlasts a reboot) and force (true, so a link left
    // by an earlier unit is replaced).
    if (auto done = call(manager, "EnableUnitFiles", {QStringList{unit}, false, true}); !done)
        return done;
    // The reply comes when the start job is queued, so success does not yet mean that the agent
    // runs. A unit already active is not restarted by this.
    return call(manager, "StartUnit", {unit, QStringLiteral("replace")});
}

// The unit file stays on disk; with its link gone the manager no longer reports it as enabled, and
// status() turns that into notRegistered. Restart=always does not bring the agent back after a
// stop asked of the manager.
std::expected<void, LoginItemError> SystemdLoginItem::unregisterItem()
{
    QDBusInterface manager(SystemdManager::service, SystemdManager::path, SystemdManager::interface,
                           QDBusConnection::sessionBus());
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
