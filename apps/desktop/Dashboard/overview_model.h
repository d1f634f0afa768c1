// OverviewModel: what the overview page shows, from the application model
// at one instant: the summary header, the accounts (id and label; their rows
// are the account rows over the accounts list) and one entry per
// destination (state, meta line, advice). Recomputed when the model changes, when the language
// does and every 30 seconds; the page binds to the maps and calls the
// account actions here, which never wait.
#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <chrono>
#include <functional>

namespace tolm {

class AppModel;

class OverviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
    Q_PROPERTY(QVariantList sinks READ sinks NOTIFY changed)

public:
    explicit OverviewModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    bool hasAccounts() const { return !m_accounts.isEmpty(); }
    QVariantMap header() const { return m_header; }
    QVariantList accounts() const { return m_accounts; }
    QVariantList sinks() const { return m_sinks; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void backUpNow(qint64 accountId);
    Q_INVOKABLE void stopBackup(qint64 accountId);
    // Pauses through the account's shared actions model; a failure reaches
    // the error banner.
    Q_INVOKABLE void pause(qint64 accountId);
    // Reports the next failure of the account's actions model (a resume
    // started elsewhere, e.g. by the sheets) in the error banner.
    Q_INVOKABLE void watchFailure(qint64 accountId, const QString &what);

    // The clock of the statuses (tests set it).
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

signals:
    void appModelChanged();
    void changed();

private:
    AppModel *m_appModel = nullptr;
    QVariantMap m_header;
    QVariantList m_accounts;
    QVariantList m_sinks;
    QTimer m_clock;
    QTimer m_coalesce;
};

} // namespace tolm
