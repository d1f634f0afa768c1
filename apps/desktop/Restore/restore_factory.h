// RestoreFactory: the restore models the windows open the restore sheet
// with, made from QML: an account's whole archive (the default plan), or
// messages chosen in Search. Each model belongs to the caller (JavaScript).
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

namespace tolm {

class AppModel;

class RestoreFactory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RestoreFactory(QObject *parent = nullptr);

    // All folders of the account into "Restored Tolm YYYY-MM-DD", folders
    // kept, only what the server no longer has; null for an account the
    // app model does not list.
    Q_INVOKABLE QObject *makeDefault(tolm::AppModel *appModel, qint64 accountId) const;
    // The same for the given message ids.
    Q_INVOKABLE QObject *makeForMessages(tolm::AppModel *appModel, qint64 accountId, const QVariantList &ids) const;
};

} // namespace tolm
