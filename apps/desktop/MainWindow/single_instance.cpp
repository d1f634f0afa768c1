// One desktop program per session: the bus name, or a lock and a socket.
#include "single_instance.h"

#include "notifications/application_open_client.h"
#include "notifications/application_open_service.h"
#include "services/log_categories.h"
#include "services/tolm_paths.h"

#include <QDBusConnection>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolm {

namespace {

// Settles whether this process becomes the primary program or hands its links to the one already
// running. With a session bus, owning the bus name decides, and the links go to the owner by a bus
// call. Without one, a file lock in the runtime folder decides, and a local socket beside it
// carries the links. The primary gets the links of later starts through opened(), whichever way
// they came. Role::alone is the answer when this process can neither take the primary role nor
// reach its holder. Name, lock and server belong to this object, so it has to live as long as the
// role is needed.
constexpr int exchangeTimeoutMs = 3000;

QString socketName(const std::filesystem::path &folder)
{
    return QString::fromStdString((folder / "app.sock").string());
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    // The server goes before the lock. Closing it removes its socket, and once the lock is free
    // another start may already have made a new one under the same name.
    m_server.reset();
    if (m_lock >= 0)
        ::close(m_lock);
}

SingleInstance::Role SingleInstance::claim(const QStringList &links, const QString &activationToken)
{
    return claim(QDBusConnection::sessionBus(), TolmPaths::socketDirectory(), links, activationToken);
}

SingleInstance::Role SingleInstance::claim(const QDBusConnection &bus, const std::filesystem::path &folder,
                                           const QStringList &links, const QString &activationToken)
{
    // The two ways are not mixed: a claim that fails on a connected bus does not fall back to the
    // socket. The activation token travels only over the bus.
    if (bus.isConnected())
        return claimBus(bus, links, activationToken);
    qCInfo(appLog) << "no session bus: one instance through the runtime folder";
    return claimSocket(folder, links);
}

// If the owner quits after our first registration fails, the call to it fails as well, and the
// second round can take the name and return primary.
SingleInstance::Role SingleInstance::claimBus(const QDBusConnection &bus, const QStringList &links,
                                              const QString &activationToken)
{
    // Two tries: the owner may end between our failed claim and the call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The service's callback may outlive this object, and the guarded pointer then makes it do
        // nothing.
        QPointer<SingleInstance> self(this);
        auto service = std::make_unique<ApplicationOpenService>(
            [self](const QStringList &uris, const QString &token) {
                if (self)
                    emit self->opened(uris, token);
            });
        if (service->registerOn(bus)) {
            m_service = std::move(service);
            return Role::primary;
        }
        service.reset();
        if (ApplicationOpenClient(bus).open(links, activationToken)) {
            qCInfo(appLog) << "handed" << links.size() << "links to the running program";
            return Role::forwarded;
        }
    }
    qCWarning(appLog) << "could neither own the program's bus name nor reach its owner";
    return Role::alone;
}

SingleInstance::Role SingleInstance::claimSocket(const std::filesystem::path &folder, const QStringList &links)
{
    const PathResult<std::filesystem::path> ready = TolmPaths::ensurePrivateDirectory(folder);
    if (!ready) {
        qCWarning(appLog) << "runtime folder refused:" << QString::fromStdString(ready.error().message());
        return Role::alone;
    }
    const std::string lockPath = (folder / "app.lock").string();
    // The file stays in place after use, since the lock on it counts and not its existence.
    // O_CLOEXEC matters because a program started from here would otherwise inherit the descriptor
    // and could keep the lock after this process has ended.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Role::alone;
    // Does not wait: a held lock means another instance runs. The system drops the lock when its
    // holder ends, even by a crash, so no stale lock has to be cleared.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lock = fd;
        const QString name = socketName(folder);
        // A socket left by an instance that ended: only the lock holder removes it.
        QLocalServer::removeServer(name);
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(name)) {
            qCWarning(appLog) << "could not listen for other starts:" << m_server->errorString();
            m_server.reset();
            // Still primary, because the lock is held; later starts then fail to connect and run
            // alone.
            return Role::primary;
        }
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
        return Role::primary;
    }
    ::close(fd);
    QLocalSocket socket;
    socket.connectToServer(socketName(folder));
    if (!socket.waitForConnected(exchangeTimeoutMs))
        return Role::alone;
    QByteArray message;
    // A newline separates links, so one inside a link becomes a space. The links a and b are sent
    // as "a\nb\n\n", and no links at all as a single "\n".
    for (const QString &link : links.mid(0, maxLinks))
        message += link.toUtf8().replace('\n', ' ') + '\n';
    message += '\n';  // the end of the message
    socket.write(message.left(maxMessageBytes));
    // The blocking waits carry the exchange through without an event loop.
    if (!socket.waitForBytesWritten(exchangeTimeoutMs))
        return Role::alone;
    socket.disconnectFromServer();
    // The socket may already be closed by now, and waiting is only meaningful while it is not.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(exchangeTimeoutMs);
    return Role::forwarded;
}

void SingleInstance::acceptConnection()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Shared by the lambdas below, as a message may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        // Empty parts come from the closing newlines and are skipped. The socket is deleted later
        // because this runs inside its own signal. A start without links still emits opened(),
        // with an empty list.
        auto finish = [this, socket, buffer] {
            QStringList links;
            for (const QByteArray &line : buffer->split('\n')) {
                if (!line.isEmpty() && links.size() < maxLinks)
                    links << QString::fromUtf8(line);
            }
            socket->deleteLater();
            emit opened(links, QString());
        };
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer, finish] {
            *buffer += socket->readAll();
            // An oversized message is dropped whole, and opened() is not emitted for it.
            if (buffer->size() > maxMessageBytes) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            // If "a\nb\n" arrives first, it does not end the message; the last "\n" then completes
            // the pair. The single newline is tested separately, as a message without links has no
            // pair.
            if (*buffer == "\n" || buffer->endsWith("\n\n")) {
                // Disconnected first, so that bytes arriving later cannot finish the same message
                // twice.
                socket->disconnect();
                finish();
            }
        });
    }
}

} // namespace tolm
