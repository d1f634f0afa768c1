// The access manager that refuses every network request of the QML engine.
#include "no_network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QTimer>

namespace tolm {

namespace {

// A reply that fails at once, without ever opening a connection.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("Network access is off"));
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, QVariant());
        open(QIODevice::ReadOnly);
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(QNetworkReply::ContentAccessDenied);
            emit finished();
        });
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

class RefusingAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        const QString scheme = request.url().scheme();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc") || scheme.isEmpty())
            return QNetworkAccessManager::createRequest(operation, request, data);
        return new RefusedReply(operation, request, this);
    }
};

} // namespace

QNetworkAccessManager *NoNetworkAccessFactory::create(QObject *parent)
{
    return new RefusingAccessManager(parent);
}

void refuseNetworkAccess(QQmlEngine &engine)
{
    // The engine does not own its factory. This one keeps no state, so one
    // instance for the whole process serves every engine, from any thread.
    static NoNetworkAccessFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

} // namespace tolm
