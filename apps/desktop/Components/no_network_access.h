// The QML engine of the program loads nothing from the network: every view
// shows local data only, and a text that is rendered as rich text by
// mistake must not be able to fetch an image from a remote server (a read
// receipt for whoever named a folder or an account). The factory hands the
// engine an access manager that refuses every request that is not a local
// file or a resource.
#pragma once

#include <QtQml/QQmlNetworkAccessManagerFactory>

class QQmlEngine;

namespace tolm {

class NoNetworkAccessFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override;
};

// Installs the refusing factory on the engine.
void refuseNetworkAccess(QQmlEngine &engine);

} // namespace tolm
