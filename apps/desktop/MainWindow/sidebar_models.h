// What the sidebar of the main window shows besides the fixed pages and the
// accounts: the destinations as rows (SidebarDestinationsModel) and the
// background-backups card (BackgroundCardModel). The
// rules are pure functions, tested as tables; the QML types only bind them
// to the application model.
#pragma once

#include "index/status_pill.h"
#include "services/agent_state.h"
#include "services/calendar.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <optional>
#include <vector>

namespace tolm {

class AppModel;
enum class RunBlocker;

namespace Sidebar {

// The short text of a destination's state.
QString destinationStateTitle(DestinationState::Case state);

// The accessible name of a destination row: "<label>[, Encrypted (age)], <state>".
QString destinationAccessibleName(const QString &label, bool encrypted, DestinationState::Case state);

struct Card {
    enum class Dot { green, orange, secondary };
    bool on = false;
    Dot dot = Dot::secondary;
    QString title;
    QString detail;
    bool operator==(const Card &) const = default;
};

// The background card. `next` and `due` come from the overview summary of
// the accounts (only read when backups run in the background and nothing
// blocks them); `now` is the local time the day of `next` is compared with.
// Dates and times are the interface locale's (DateWords).
// `waitingForPassword`: some account waits for a new password (the server
// refused its own), which no schedule retries.
Card backgroundCard(AgentState state, std::optional<RunBlocker> waiting, std::optional<Instant> next, bool due,
                    const QDateTime &now, bool waitingForPassword = false);

} // namespace Sidebar

// The dashboard's destinations, one row each in dashboard order.
class SidebarDestinationsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { SinkIdRole = Qt::UserRole + 1, RecordRole, LabelRole, SymbolRole, EncryptedRole, UnavailableRole,
                StateRole, AccessibleNameRole };

    struct Row {
        qint64 sinkId = 0;
        QVariantMap record;
        QString label;
        QString symbol;
        bool encrypted = false;
        bool unavailable = false;
        QString state;
        QString accessibleName;
        bool operator==(const Row &) const = default;
    };

    explicit SidebarDestinationsModel(QObject *parent = nullptr);

    AppModel *appModel() const;
    void setAppModel(AppModel *model);
    int count() const { return static_cast<int>(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refresh();

signals:
    void appModelChanged();
    void countChanged();

private:
    AppModel *m_app = nullptr;  // cleared when it is destroyed
    std::vector<Row> m_rows;
};

// The background-backups card's texts for the application model now.
class BackgroundCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    // "green", "orange" or "secondary".
    Q_PROPERTY(QString dot READ dot NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)

public:
    explicit BackgroundCardModel(QObject *parent = nullptr);

    AppModel *appModel() const;
    void setAppModel(AppModel *model);
    bool on() const { return m_card.on; }
    QString dot() const;
    QString title() const { return m_card.title; }
    QString detail() const { return m_card.detail; }

    Q_INVOKABLE void refresh();

signals:
    void appModelChanged();
    void changed();

private:
    AppModel *m_app = nullptr;  // cleared when it is destroyed
    Sidebar::Card m_card;
};

} // namespace tolm
