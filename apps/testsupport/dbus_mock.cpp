// The private bus and the dbusmock services of the tests.
#include "dbus_mock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace tolm::test {

namespace {

// The Python that has dbusmock: the system's, ahead of any python3 that
// a version manager puts first on PATH.
QString mockPython()
{
    // The result is also the program that DBusMock::start() runs, so the probe below and the mock
    // itself use the same interpreter. With neither found it is empty, which dbusmockImports()
    // takes as a no.
    if (QFileInfo::exists("/usr/bin/python3"))
        return "/usr/bin/python3";
    return QStandardPaths::findExecutable("python3");
}

bool dbusmockImports()
{
    // The lambda runs once per process and its answer is kept, since starting Python for each test
    // would be slow. A dbusmock installed while the program runs is therefore not noticed.
    static const bool imports = [] {
        const QString python = mockPython();
        if (python.isEmpty())
            return false;
        QProcess probe;
        probe.start(python, {"-c", "import dbusmock"});
        // A Python that cannot start or takes over 30 s fails the wait; one that lacks the module
        // finishes normally but with a nonzero exit code.
        return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return imports;
}

// Qt keeps connections by name for the whole process and connectToBus() hands back an existing one
// of the same name. The random part (32 hex digits) keeps two buses in one test program from
// sharing a connection.
QString uniqueName(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// Asks first and kills only after 5 s, so a destructor that calls this waits about 10 s at worst.
// The wait after kill() collects the ended process before its QProcess goes away.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// Peels one layer per call and recurses: a variant gives its content, a QDBusArgument is read
// according to its type, and anything else is already plain and is returned unchanged.
QVariant plainDBusValue(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plainDBusValue(value.value<QDBusVariant>().variant());
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    // The const matters: on a const QDBusArgument, beginArray() and its siblings are the reading
    // overloads, while on a non-const one they would start writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    case QDBusArgument::ArrayType: {
        // Taken before beginArray(), because the signature is that of the item at the read
        // position, which moves inside the array. It also lets an empty "as" come back as an empty
        // QStringList.
        const bool strings = argument.currentSignature() == "as";
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list.append(plainDBusValue(argument.asVariant()));
        argument.endArray();
        if (strings) {
            QStringList texts;
            for (const QVariant &element : list)
                texts.append(element.toString());
            return texts;
        }
        return list;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // asVariant() reads one item and moves on, so the key has to be read before the value.
            const QVariant key = plainDBusValue(argument.asVariant());
            const QVariant entry = plainDBusValue(argument.asVariant());
            argument.endMapEntry();
            // Keys become text: an a{uv} entry with key 7 is found under "7".
            map.insert(key.toString(), entry);
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(plainDBusValue(argument.asVariant()));
        argument.endStructure();
        return fields;
    }
    default:
        return plainDBusValue(argument.asVariant());
    }
}

bool PrivateBus::available(QString *why)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        if (why)
            *why = "dbus-daemon is not installed (package dbus)";
        return false;
    }
    if (!dbusmockImports()) {
        if (why)
            *why = "python3-dbusmock is not installed";
        return false;
    }
    return true;
}

std::unique_ptr<PrivateBus> PrivateBus::start()
{
    // The constructor is private, so make_unique cannot reach it. From here on each early return
    // destroys the bus, and its destructor stops a daemon that is already running.
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    bus->m_daemon = std::make_unique<QProcess>();
    bus->m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays our direct child, which stop() can end; otherwise the started
    // process would exit and leave the daemon behind. The address is printed to descriptor 1, kept
    // apart from warnings on stderr.
    bus->m_daemon->start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!bus->m_daemon->waitForStarted(5000))
        return nullptr;
    const QDeadlineTimer deadline(10000);
    while (!bus->m_daemon->canReadLine() && !deadline.hasExpired())
        bus->m_daemon->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    bus->m_address = QString::fromUtf8(bus->m_daemon->readLine()).trimmed();
    if (bus->m_address.isEmpty())
        return nullptr;
    // Kept for waitForOwner(), and a check that the printed address accepts connections.
    bus->m_control = bus->connect();
    if (!bus->m_control.isConnected())
        return nullptr;
    return bus;
}

PrivateBus::~PrivateBus()
{
    // Qt holds named connections until they are released by name, so dropping the QDBusConnection
    // objects alone would not be enough.
    for (const QString &name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon)
        stop(*m_daemon);
}

QDBusConnection PrivateBus::connect()
{
    const QString name = uniqueName("tolm-test-bus-");
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

// Polls with blocking calls, so it needs no event loop. The do-while asks at least once, even with
// a timeout of 0.
bool PrivateBus::waitForOwner(const QString &service, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        if (m_control.interface()->isServiceRegistered(service).value())
            return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

std::unique_ptr<DBusMock> DBusMock::start(PrivateBus &bus, const QString &busName, const QStringList &arguments)
{
    std::unique_ptr<DBusMock> mock(new DBusMock);
    mock->m_busName = busName;
    mock->m_connection = bus.connect();
    mock->m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Changed in the child's environment only; dbusmock's --session connects to the bus named by
    // this variable.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    mock->m_process->setProcessEnvironment(environment);
    mock->m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock->m_process->setStandardOutputFile(QProcess::nullDevice());
    mock->m_process->start(mockPython(), QStringList{"-m", "dbusmock", "--session"} + arguments);
    // A started process only means that Python runs. The owned name shows that the mock has
    // reached the bus.
    if (!mock->m_process->waitForStarted(5000) || !bus.waitForOwner(busName, 20000))
        return nullptr;
    return mock;
}

// `busName` is not passed on to dbusmock; the template claims its own name. It must match that
// name, or start() waits its 20 s and returns nothing.
std::unique_ptr<DBusMock> DBusMock::startTemplate(PrivateBus &bus, const QString &templateName,
                                                   const QString &busName, const QString &parametersJson)
{
    QStringList arguments{"--template", templateName};
    if (!parametersJson.isEmpty())
        arguments << "--parameters" << parametersJson;
    return start(bus, busName, arguments);
}

std::unique_ptr<DBusMock> DBusMock::startObject(PrivateBus &bus, const QString &busName, const QString &path,
                                                const QString &interface)
{
    return start(bus, busName, {busName, path, interface});
}

DBusMock::~DBusMock()
{
    if (m_process)
        stop(*m_process);
}

// Blocks for up to 10 s. On failure `reply` is left untouched; on success m_lastError keeps its
// earlier text, so read lastError() only after a false.
bool DBusMock::call(const QString &path, const QString &interface, const QString &method,
                    const QVariantList &arguments, QVariantList *reply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_busName, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = m_connection.call(message, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        m_lastError = answer.errorName() + ": " + answer.errorMessage();
        return false;
    }
    if (reply)
        *reply = answer.arguments();
    return true;
}

// An empty result can mean no recorded call or a failed request.
std::vector<MockCall> DBusMock::calls(const QString &path, const QString &method)
{
    QVariantList reply;
    std::vector<MockCall> calls;
    if (!callMock(path, "GetMethodCalls", {method}, &reply) || reply.isEmpty())
        return calls;
    // a(tav): when, then the arguments.
    for (const QVariant &entry : plainDBusValue(reply.first()).toList()) {
        // A call recorded at time 5 with arguments "a" and 1 arrives as [5, ["a", 1]]; the element
        // at index 1 becomes the MockCall's arguments.
        const QVariantList fields = entry.toList();
        if (fields.size() == 2)
            calls.push_back({fields.at(1).toList()});
    }
    return calls;
}

bool DBusMock::clearCalls(const QString &path)
{
    return callMock(path, "ClearCalls", {});
}

bool DBusMock::emitSignal(const QString &path, const QString &interface, const QString &name,
                          const QString &signature, const QVariantList &arguments)
{
    // `arguments` goes in as one nested element, not spliced in, so EmitSignal gets four arguments
    // whatever the signal carries.
    return callMock(path, "EmitSignal", {interface, name, signature, arguments});
}

bool DBusMock::updateProperties(const QString &path, const QString &interface, const QVariantMap &properties)
{
    return callMock(path, "UpdateProperties", {interface, properties});
}

bool DBusMock::addProperty(const QString &path, const QString &interface, const QString &name,
                           const QVariant &value)
{
    // The wrapper sends the value as a D-Bus variant; a bare QString would go out as a plain
    // string.
    return callMock(path, "AddProperty", {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

bool DBusMock::addMethod(const QString &path, const QString &interface, const QString &name,
                         const QString &inSignature, const QString &outSignature, const QString &code)
{
    return callMock(path, "AddMethod", {interface, name, inSignature, outSignature, code});
}

std::unique_ptr<DBusMock> startSystemdManager(PrivateBus &bus, const QString &unit, const QString &enableCode)
{
    const QString manager = QStringLiteral("/org/freedesktop/systemd1");
    const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
    auto systemd = DBusMock::startTemplate(bus, QStringLiteral("systemd"), QStringLiteral("org.freedesktop.systemd1"));
    if (!systemd)
        return nullptr;
    struct Method {
        const char *name, *in, *out;
        QString code;
    };
    // The scripts share `self.unit_state`, as they are added to the same object. With the default
    // enableCode, GetUnitFileState first raises FileNotFound, then answers 'enabled' after
    // EnableUnitFiles and 'disabled' after DisableUnitFiles. Each `ret` must fit the out
    // signature: "ba(sss)" is a boolean and an array, hence (True, []).
    const Method methods[] = {
        {"Reload", "", "", QString()},
        {"EnableUnitFiles", "asbb", "ba(sss)", enableCode},
        {"DisableUnitFiles", "asb", "a(sss)", QStringLiteral("self.unit_state = 'disabled'\nret = []")},
        {"GetUnitFileState", "s", "s",
         QStringLiteral("if not hasattr(self, 'unit_state'):\n"
                        "    raise dbus.exceptions.DBusException('no such unit file', "
                        "name='org.freedesktop.DBus.Error.FileNotFound')\n"
                        "ret = self.unit_state")},
    };
    for (const Method &m : methods)
        if (!systemd->addMethod(manager, managerInterface, QString::fromLatin1(m.name), QString::fromLatin1(m.in),
                                QString::fromLatin1(m.out), m.code)) {
            // Logged here because returning nothing destroys the mock along with its lastError().
            qWarning("systemd mock: %s", qPrintable(systemd->lastError()));
            return nullptr;
        }
    if (!systemd->call(manager, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMockUnit"), {unit})) {
        qWarning("systemd mock: %s", qPrintable(systemd->lastError()));
        return nullptr;
    }
    return systemd;
}

} // namespace tolm::test
