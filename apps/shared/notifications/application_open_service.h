// ApplicationOpenService: the desktop application's side of opening links
// on request. It owns the application's name on the session bus and
// answers org.freedesktop.Application (Open with links, Activate without)
// by handing the links to the application. Owning the name also makes the
// application the one instance: a second launch finds the name taken and
// passes its links on with ApplicationOpenClient instead.
//
// Made and used on the main thread. The links come from any program of the
// user's session: the application parses them as its own links and ignores
// anything else.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace tolm {

class ApplicationOpenService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // Links to open (none for a plain activation) and the desktop's token
    // for bringing the window forward (may be empty).
    using OpenHandler = std::function<void(const QStringList &uris, const QString &activationToken)>;

    explicit ApplicationOpenService(OpenHandler handler, QObject *parent = nullptr);
    ~ApplicationOpenService() override;

    // Exports the object and takes the name on `bus`; false when another
    // process owns the name already, or the bus refused.
    bool registerOn(const QDBusConnection &bus);

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &actionName, const QVariantList &parameter,
                                     const QVariantMap &platformData);

private:
    OpenHandler m_handler;
    QDBusConnection m_bus{QString()};
    bool m_registered = false;
};

} // namespace tolm
