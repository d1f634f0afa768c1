// TrayMenuController: the tray's menu as QActions (separators included),
// rebuilt from TrayMenu::items whenever the application model changes
// (coalesced) and before the menu opens, with each item's action wired to
// the model or to the main window's navigation. TrayIcon puts the actions
// in its menu; tests drive them directly.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAction;

namespace tolm {

class AppModel;
struct TrayMenuItem;

class TrayMenuController : public QObject {
    Q_OBJECT
public:
    TrayMenuController(AppModel *model, QObject *navigation, QObject *parent = nullptr);
    ~TrayMenuController() override;

    const QList<QAction *> &actions() const { return m_actions; }
    // The status line's colour name and text, for the tray's picture.
    QString statusColor() const { return m_statusColor; }
    QString statusText() const { return m_statusText; }

    void rebuild();
    // Brings the main window forward and, once setup is done, selects the
    // page (kind empty: no page).
    void open(const QString &kind, qint64 id);
    // navigation.select(kind, id), whether C++ (QString, qint64) or QML.
    static void select(QObject *navigation, const QString &kind, qint64 id);

signals:
    void statusChanged();
    void actionsChanged();

private:
    AppModel *m_model;
    QObject *m_navigation;
    QList<QAction *> m_actions;
    std::unique_ptr<std::vector<TrayMenuItem>> m_items;
    QString m_statusColor;
    QString m_statusText;
    bool m_pending = false;
};

} // namespace tolm
