// SingleInstance: one desktop program per user session. The first program
// owns the application's name on the session bus (org.freedesktop.
// Application: Open with links); a later start hands its links to it and
// ends. Without a session bus the same happens through a lock and a local
// socket in the user's private runtime folder ($XDG_RUNTIME_DIR/tolm).
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>

class QDBusConnection;
class QLocalServer;

namespace tolm {

class ApplicationOpenService;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,    // this process is the one instance; links arrive through `opened`
        forwarded,  // another instance took the links; this one ends
        alone,      // neither worked: this process runs on its own
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the one instance on `bus` (when connected) or else through the
    // runtime folder `folder`, or hands `links` to the one that is.
    Role claim(const QDBusConnection &bus, const std::filesystem::path &folder, const QStringList &links,
               const QString &activationToken);
    // The session bus and TolmPaths::socketDirectory().
    Role claim(const QStringList &links, const QString &activationToken);

    // The most links one message through the local socket may carry, and
    // its largest size.
    static constexpr int maxLinks = 64;
    static constexpr qint64 maxMessageBytes = 64 * 1024;

signals:
    // Links from another start (possibly none: just come to the front).
    void opened(const QStringList &links, const QString &activationToken);

private:
    Role claimBus(const QDBusConnection &bus, const QStringList &links, const QString &activationToken);
    Role claimSocket(const std::filesystem::path &folder, const QStringList &links);
    void acceptConnection();

    std::unique_ptr<ApplicationOpenService> m_service;
    std::unique_ptr<QLocalServer> m_server;
    int m_lock = -1;
};

} // namespace tolm
