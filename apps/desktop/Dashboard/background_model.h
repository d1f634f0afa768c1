// BackgroundModel: what the background page and its rows show of the
// background agent (its state, the status line, the stale-warning choices)
// and the one action they take, switching the agent's systemd user unit
// on or off through the application model.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace tolm {

class AppModel;

class BackgroundModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    // "off", "on", "needsApproval" or "missing".
    Q_PROPERTY(QString agentState READ agentState NOTIFY changed)
    // The switch shows on (on, or waiting for approval).
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
    // {text, symbol, callout}: the line under the switch.
    Q_PROPERTY(QVariantMap status READ status NOTIFY changed)
    // [{days, text}] of the stale-warning choices, and the one shown.
    Q_PROPERTY(QVariantList staleChoices READ staleChoices NOTIFY changed)
    Q_PROPERTY(int staleIndex READ staleIndex NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)

public:
    explicit BackgroundModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    QString agentState() const;
    bool switchOn() const;
    QVariantMap status() const;
    QVariantList staleChoices() const;
    int staleIndex() const;
    bool switching() const { return m_switching; }

    // Registers or unregisters the agent's unit; the switch follows the
    // state read afterwards, and a failure reaches the error banner.
    Q_INVOKABLE void setBackground(bool on);
    Q_INVOKABLE void chooseStale(int index);

signals:
    void appModelChanged();
    void changed();
    void switchingChanged();

private:
    AppModel *m_appModel = nullptr;
    bool m_switching = false;
};

} // namespace tolm
