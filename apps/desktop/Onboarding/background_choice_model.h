// BackgroundChoiceModel: the background-backup switch of the welcome and
// schedule steps. It reads the agent's login-item state from the
// application model (on, off, or missing when the agent program is not
// installed; waiting for approval never happens on Linux) and switches the
// login item through it.
//
// Threads: GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

namespace tolm {

class AppModel;

class BackgroundChoiceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY stateChanged)
    // "off", "on", "needsApproval" or "missing".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY stateChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
    // Why background backups cannot run here; empty unless "missing".
    Q_PROPERTY(QString missingText READ missingText NOTIFY stateChanged)
    // Missing because the session has no user service manager (the agent
    // is installed): a fact of the session, not a fault of this copy.
    Q_PROPERTY(bool missingInSession READ missingInSession NOTIFY stateChanged)

public:
    explicit BackgroundChoiceModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    QString state() const;
    bool switchOn() const;
    bool switching() const { return m_switching; }
    QString missingText() const;
    bool missingInSession() const;

    Q_INVOKABLE void setEnabled(bool enabled);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void stateChanged();
    void switchingChanged();

private:
    QPointer<AppModel> m_appModel;
    QMetaObject::Connection m_connection;
    bool m_switching = false;
};

} // namespace tolm
