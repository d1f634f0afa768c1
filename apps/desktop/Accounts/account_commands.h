// AccountCommands: the account operations the views start and do not wait
// for (back up now, stop the running backup, pause, resume, stop backing
// up), each through the application model or the one actions model it
// keeps per account.
//
// A failed action of an account's actions model is shown on the account's
// page while one is open (the page registers with pageShown), and
// otherwise in the error alert: watch() follows every actions model once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace tolm {

class AppModel;
class AccountActionsModel;

class AccountCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)

public:
    explicit AccountCommands(QObject *parent = nullptr);

    AppModel *appModel() const;
    void setAppModel(AppModel *model);

    Q_INVOKABLE void backUpNow(qint64 accountId);
    Q_INVOKABLE void stopBackup(qint64 accountId);
    Q_INVOKABLE void pause(qint64 accountId);
    Q_INVOKABLE void resume(qint64 accountId);
    Q_INVOKABLE void requestStop(qint64 accountId);

    // An account's page appears (true) or goes (false).
    Q_INVOKABLE static void pageShown(qint64 accountId, bool shown);
    static bool pageShows(qint64 accountId);
    // Reports the failures of this actions model that no page shows in the
    // application model's error alert; once per model.
    static void watch(AppModel *appModel, AccountActionsModel *actions);

signals:
    void appModelChanged();

private:
    AccountActionsModel *actionsOf(qint64 accountId) const;

    QPointer<AppModel> m_appModel;
};

} // namespace tolm
