// DestinationListModel: the destination library of the application model
// as a list for the destination views, one row per destination in library
// order, each a map of what its row and its line in the where-to-save step
// show (label, kind symbol, meta line, pill, protection note, working and
// failure state of the library model). It owns the views' library model
// (AppModel::makeLibraryModel) and passes the views' actions to it by
// destination id; results come back through JavaScript callbacks.
//
// Threads: GUI thread only.
#pragma once

#include "keyed_list_model.h"

#include <QJSValue>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolm {

class AppModel;
class DestinationLibraryModel;
class AccountsDraft;
class DestinationAdder;
struct DestinationEntry;

class DestinationListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(tolm::DestinationLibraryModel *library READ library NOTIFY appModelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum Role { SinkIdRole = Qt::UserRole + 1, RowRole };

    explicit DestinationListModel(QObject *parent = nullptr);
    ~DestinationListModel() override;

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    DestinationLibraryModel *library() const { return m_library; }
    int count() const { return static_cast<int>(m_rows.size()); }
    int revision() const { return m_revision; }
    bool busy() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of one destination; empty when the library does not list it.
    Q_INVOKABLE QVariantMap row(qint64 sinkId) const;
    // Every row, in library order.
    Q_INVOKABLE QVariantList rows() const;
    // The id of the first destination, 0 when there is none.
    Q_INVOKABLE qint64 firstId() const;
    Q_INVOKABLE bool contains(qint64 sinkId) const { return entry(sinkId) != nullptr; }

    // The library model's actions. `done`, when a function, is called with
    // whether the action was carried out.
    Q_INVOKABLE void setInUse(qint64 sinkId, bool on, const QJSValue &done = {});
    Q_INVOKABLE void test(qint64 sinkId, const QJSValue &done = {});
    Q_INVOKABLE void rename(qint64 sinkId, const QString &name, const QJSValue &done = {});
    Q_INVOKABLE void remove(qint64 sinkId, const QJSValue &done = {});
    Q_INVOKABLE void saveAccounts(tolm::AccountsDraft *draft, const QJSValue &done = {});
    // Records the write-test verdict of a destination the adder added.
    Q_INVOKABLE void noteAdded(tolm::DestinationAdder *adder);
    // The rename sheet's check (the library model's trimming).
    Q_INVOKABLE static bool isSavableName(const QString &name);

    Q_INVOKABLE void refresh();

signals:
    void appModelChanged();
    void countChanged();
    void revisionChanged();
    void busyChanged();

private:
    struct Row {
        qint64 sinkId = 0;
        QVariantMap values;
        bool operator==(const Row &) const = default;
    };
    const DestinationEntry *entry(qint64 sinkId) const;
    Row rowOf(const DestinationEntry &entry) const;
    void apply(std::vector<Row> rows);
    void call(const QJSValue &done, bool ok);

    AppModel *m_appModel = nullptr;
    DestinationLibraryModel *m_library = nullptr;
    std::vector<Row> m_rows;
    int m_revision = 0;
    QTimer m_clock;
};

} // namespace tolm
