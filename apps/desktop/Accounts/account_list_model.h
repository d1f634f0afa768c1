// AccountListModel: the accounts of the dashboard as a list for QML, one row
// per account in dashboard order with its record, its status now, its pill,
// its issues, its shared actions model, what it offers now (`available`) and
// what the account views show of it (`view`, see account_view_values.h). Recomputed when the app model's
// dashboard changes and every 30 seconds (statuses depend on the time), and
// applied as row inserts, removals and changes, never as a reset. Views that
// show one account read it by id: `{ accounts.revision; return
// accounts.row(id) }` re-runs whenever anything changed.
#pragma once

#include "keyed_list_model.h"

#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolm {

class AppModel;

class AccountListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { AccountIdRole = Qt::UserRole + 1, RecordRole, StatusRole, PillRole, IssuesRole, ActionsRole, AvailableRole, ViewRole };

    struct Row {
        qint64 accountId = 0;
        QVariantMap record;
        QVariantMap status;
        QVariantMap pill;
        QVariantList issues;
        QObject *actions = nullptr;
        QVariantMap available;
        QVariantMap view;

        bool operator==(const Row &) const = default;
    };

    explicit AccountListModel(QObject *parent = nullptr);

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    int revision() const { return m_revision; }
    int count() const { return static_cast<int>(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of one account as a map of the role names; empty when the
    // account is not (or no longer) on the dashboard.
    Q_INVOKABLE QVariantMap row(qint64 accountId) const;
    Q_INVOKABLE int indexOf(qint64 accountId) const;

    // Recomputes every row from the app model at the current time.
    Q_INVOKABLE void refresh();
    // Replaces the rows with `rows`, as inserts, removals and changes.
    void apply(std::vector<Row> rows);

    // The clock statuses are computed for (tests set it).
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // The shared actions model of an account (by default the one the app
    // model keeps for it).
    std::function<QObject *(qint64)> actionsFor;

signals:
    void appModelChanged();
    void revisionChanged();
    void countChanged();

private:
    QVariantMap mapOf(const Row &row) const;

    AppModel *m_appModel = nullptr;  // cleared when it is destroyed
    std::vector<Row> m_rows;
    int m_revision = 0;
    QTimer m_clock;
};

} // namespace tolm
