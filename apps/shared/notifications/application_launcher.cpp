// Starting the desktop program outside the agent: see application_launcher.h.
#include "notifications/application_launcher.h"

#include "notifications/application_open_client.h"
#include "services/log_categories.h"
#include "services/systemd_manager.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolm {

namespace {

// One property of a unit to create: a(sv) on the wire.
struct UnitProperty {
    QString name;
    QDBusVariant value;
};

// Properties of an auxiliary unit: a(sa(sv)); none are sent.
struct AuxiliaryUnit {
    QString name;
    QList<UnitProperty> properties;
};

} // namespace

} // namespace tolm

Q_DECLARE_METATYPE(tolm::UnitProperty)
Q_DECLARE_METATYPE(tolm::AuxiliaryUnit)

namespace tolm {

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const UnitProperty &property)
{
    argument.beginStructure();
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, UnitProperty &property)
{
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const AuxiliaryUnit &unit)
{
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AuxiliaryUnit &unit)
{
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

constexpr int scopeWaitMs = 5000;

} // namespace

// Waits for the end of the job that starts one unit (JobRemoved names it).
class ScopeJobWatch : public QObject {
    Q_OBJECT
public:
    ScopeJobWatch(QDBusConnection bus, QString unit) : m_bus(std::move(bus)), m_unit(std::move(unit))
    {
        m_bus.connect(QString::fromLatin1(SystemdManager::service), QString::fromLatin1(SystemdManager::path),
                      QString::fromLatin1(SystemdManager::interface), QStringLiteral("JobRemoved"), this,
                      SLOT(onJobRemoved(uint, QDBusObjectPath, QString, QString)));
    }
    ~ScopeJobWatch() override
    {
        m_bus.disconnect(QString::fromLatin1(SystemdManager::service), QString::fromLatin1(SystemdManager::path),
                         QString::fromLatin1(SystemdManager::interface), QStringLiteral("JobRemoved"), this,
                         SLOT(onJobRemoved(uint, QDBusObjectPath, QString, QString)));
    }

    // The job's result ("done" when the scope holds the process), or nothing
    // when it did not end in time.
    std::optional<QString> wait(int milliseconds)
    {
        if (!m_result) {
            QEventLoop loop;
            connect(this, &ScopeJobWatch::ended, &loop, &QEventLoop::quit);
            QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
            // The signal arrives as a posted event; the caller's own socket
            // notifiers (the agent's signals and tick) wait meanwhile.
            loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        }
        return m_result;
    }

signals:
    void ended();

private slots:
    void onJobRemoved(uint, const QDBusObjectPath &, const QString &unit, const QString &result)
    {
        if (unit != m_unit || m_result)
            return;
        m_result = result;
        emit ended();
    }

private:
    QDBusConnection m_bus;
    QString m_unit;
    std::optional<QString> m_result;
};

namespace {

QDBusMessage managerCall(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(SystemdManager::service),
                                          QString::fromLatin1(SystemdManager::path),
                                          QString::fromLatin1(SystemdManager::interface), QString::fromLatin1(method));
}

// A unit-name part for the bundle identifier: its dashes escaped the way
// systemd escapes them.
QString unitPart(const QString &text)
{
    QString part = text;
    return part.replace(u'-', QStringLiteral("\\x2d"));
}

// Asks the user's service manager to hold `pid` in a scope of its own, and
// waits (bounded) until it does.
void moveIntoScope(pid_t pid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<QList<UnitProperty>>();
    qDBusRegisterMetaType<AuxiliaryUnit>();
    qDBusRegisterMetaType<QList<AuxiliaryUnit>>();
    const QString unit =
        QStringLiteral("app-%1-%2.scope").arg(unitPart(ApplicationOpenClient::serviceName())).arg(pid);
    ScopeJobWatch watch(bus, unit);
    // The manager sends its job signals to subscribers only.
    bus.call(managerCall("Subscribe"), QDBus::Block, 2000);
    const QList<UnitProperty> properties{
        {QStringLiteral("Description"), QDBusVariant(QStringLiteral("Tolm"))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{static_cast<uint>(pid)}))},
        {QStringLiteral("Slice"), QDBusVariant(QStringLiteral("app.slice"))},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    QDBusMessage call = managerCall("StartTransientUnit");
    call << unit << QStringLiteral("fail") << QVariant::fromValue(properties)
         << QVariant::fromValue(QList<AuxiliaryUnit>{});
    const QDBusMessage reply = bus.call(call, QDBus::Block, scopeWaitMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(notificationsLog, "the opened window has no scope of its own: %s",
                  qUtf8Printable(reply.errorName()));
        return;
    }
    const std::optional<QString> result = watch.wait(scopeWaitMs);
    if (result != QStringLiteral("done"))
        qCWarning(notificationsLog, "the opened window's scope did not start: %s",
                  qUtf8Printable(result.value_or(QStringLiteral("no answer"))));
}

int readAll(int fd, void *data, std::size_t size)
{
    auto *bytes = static_cast<char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<int>(done);
}

void closeFrom(int first, int keep)
{
    // Everything but stdio and the exec report; close_range where the
    // kernel has it, one by one otherwise.
    if (::syscall(SYS_close_range, first, keep - 1, 0) == 0 && ::syscall(SYS_close_range, keep + 1, ~0U, 0) == 0)
        return;
    for (int fd = first; fd < 65536; ++fd)
        if (fd != keep)
            ::close(fd);
}

} // namespace

const QStringList &ApplicationLauncher::serviceVariables()
{
    static const QStringList names{
        QStringLiteral("XPC_SERVICE_NAME"), QStringLiteral("MANAGERPID"),     QStringLiteral("INVOCATION_ID"),
        QStringLiteral("JOURNAL_STREAM"),   QStringLiteral("NOTIFY_SOCKET"),  QStringLiteral("LISTEN_PID"),
        QStringLiteral("LISTEN_FDS"),       QStringLiteral("LISTEN_FDNAMES"), QStringLiteral("WATCHDOG_PID"),
        QStringLiteral("WATCHDOG_USEC"),    QStringLiteral("SYSTEMD_EXEC_PID"),
    };
    return names;
}

std::optional<pid_t> ApplicationLauncher::start(const QString &program, const QStringList &arguments)
{
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return std::nullopt;

    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in the child of a threaded process.
    std::vector<std::string> argumentText{path.toStdString()};
    for (const QString &argument : arguments)
        argumentText.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &argument : argumentText)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : serviceVariables())
        environment.remove(name);
    std::vector<std::string> environmentText;
    for (const QString &entry : environment.toStringList())
        environmentText.push_back(entry.toStdString());
    std::vector<char *> envp;
    for (std::string &entry : environmentText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int gate[2];
    int report[2];
    int execReport[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(execReport, O_CLOEXEC) != 0) {
        ::close(gate[0]);
        ::close(gate[1]);
        return std::nullopt;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle process: a new session, then the program's process,
        // whose parent ends at once (it is nobody's child then).
        ::setsid();
        const pid_t application = ::fork();
        if (application != 0) {
            [[maybe_unused]] const ssize_t written = ::write(report[1], &application, sizeof application);
            ::_exit(0);
        }
        // Only the gate's read end and the exec report stay: the gate ends
        // when the launcher closes its write end, which nobody else holds.
        ::close(gate[1]);
        ::close(report[0]);
        ::close(report[1]);
        ::close(execReport[0]);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        // Held until the scope has it, so that nothing it starts stays behind.
        char go = 0;
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, 0);
        closeFrom(3, execReport[1]);
        ::execve(argv[0], argv.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] const ssize_t written = ::write(execReport[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(gate[0]);
    ::close(report[1]);
    ::close(execReport[1]);
    pid_t application = -1;
    if (middle > 0) {
        if (readAll(report[0], &application, sizeof application) != sizeof application)
            application = -1;
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    if (application > 0)
        moveIntoScope(application);
    ::close(gate[1]);  // the program goes on
    int failure = 0;
    const bool failed = application <= 0 || readAll(execReport[0], &failure, sizeof failure) == sizeof failure;
    ::close(execReport[0]);
    if (failed) {
        qCCritical(notificationsLog, "the application could not be started: %s",
                   application > 0 ? std::strerror(failure) : "fork failed");
        return std::nullopt;
    }
    return application;
}

} // namespace tolm

#include "application_launcher.moc"
