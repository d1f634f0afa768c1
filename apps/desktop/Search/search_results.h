// The search page's result list: the hits loaded so far as list rows, with
// the place line (account label when several accounts are known, and the
// folder), the sender's name, the short date and whether the row is
// selected. Rows are replaced by a fresh search and appended by a further
// page; selection and label changes are row changes.
//
// GUI thread.
#pragma once

#include "index/search_query.h"

#include <QAbstractListModel>
#include <QtQml/qqml.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tolm {

class SearchResults : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SearchModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        HitIdRole = Qt::UserRole + 1,
        AccountIdRole,
        SenderRole,
        SubjectRole,
        DateTextRole,
        WhereTextRole,
        HasAttachmentsRole,
        DeletedRole,
        SelectedRole,
        HasSenderAddressRole,
        LastRole,
    };

    explicit SearchResults(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_hits.size()); }

    const std::vector<SearchHit> &hits() const { return m_hits; }
    void replace(std::vector<SearchHit> hits);
    void append(std::vector<SearchHit> hits);
    // The label of an account for the place line; nothing hides it.
    void setAccountLabel(std::function<std::optional<QString>(std::int64_t)> label);
    void labelsChanged();
    // The language changed: every row's texts are made again.
    void retranslate();
    void setSelection(const std::set<std::int64_t> *selection) { m_selection = selection; }
    void selectionChanged(const std::set<std::int64_t> &changed);

signals:
    void countChanged();

private:
    std::vector<SearchHit> m_hits;
    std::function<std::optional<QString>(std::int64_t)> m_label;
    const std::set<std::int64_t> *m_selection = nullptr;
};

} // namespace tolm
