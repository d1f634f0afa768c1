// The reveal in the file manager.
#include "file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

namespace tolm {

// Asks the session bus whether a file manager owns the service name or can be activated under it,
// and if so sends it the item as a file URL. Otherwise the parent folder is opened, which shows
// where the item is without selecting it.
void revealInFileManager(const std::filesystem::path &item)
{
    const QString path = QString::fromStdString(item.string());
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // A file manager that is not running yet still counts when its name is activatable, because
    // the bus starts it for the call.
    if (bus.isConnected() && bus.interface() && (bus.interface()->isServiceRegistered(service).value() ||
                                                     bus.interface()->activatableServiceNames().value().contains(service))) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                          service, QStringLiteral("ShowItems"));
        // ShowItems takes an array of URIs followed by a startup id, so the order of these two
        // arguments is fixed.
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        bus.asyncCall(call);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string())));
}

} // namespace tolm
