// KeyedListModel: a list model whose rows each carry an id of their own,
// moved to a new list of rows as removals, inserts and changes of single
// rows, so that views keep their place and their delegates. A new order of
// the rows that stay is the one case applied as a reset.
//
// Threads: GUI thread only.
#pragma once

#include <QAbstractListModel>

#include <functional>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace tolm {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Makes `rows` (the model's rows) equal to `next`, telling the views:
    // rows whose id `next` lacks are removed, rows new in `next` inserted
    // where they stand, rows that differ (`==`) changed in place. Ids are
    // unique within each list. True when anything changed.
    template <class Row, class IdOf>
    bool applyRows(std::vector<Row> &rows, std::vector<Row> next, IdOf idOf)
    {
        using Id = std::decay_t<std::invoke_result_t<IdOf &, const Row &>>;
        const auto id = [&idOf](const Row &row) -> Id { return std::invoke(idOf, row); };
        bool changed = false;

        // Rows that are gone, from the bottom so the indexes stay right.
        std::unordered_set<Id> wanted;
        for (const Row &row : next)
            wanted.insert(id(row));
        for (int at = static_cast<int>(rows.size()) - 1; at >= 0; --at) {
            if (!wanted.contains(id(rows[static_cast<std::size_t>(at)]))) {
                beginRemoveRows({}, at, at);
                rows.erase(rows.begin() + at);
                endRemoveRows();
                changed = true;
            }
        }

        // The rows that stay must keep their order; another order is one reset.
        std::unordered_set<Id> staying;
        for (const Row &row : rows)
            staying.insert(id(row));
        std::size_t kept = 0;
        bool sameOrder = true;
        for (const Row &row : next) {
            if (!staying.contains(id(row)))
                continue;
            sameOrder = sameOrder && kept < rows.size() && id(rows[kept]) == id(row);
            ++kept;
        }
        if (!sameOrder) {
            beginResetModel();
            rows = std::move(next);
            endResetModel();
            return true;
        }

        for (std::size_t i = 0; i < next.size(); ++i) {
            const int at = static_cast<int>(i);
            if (i < rows.size() && id(rows[i]) == id(next[i])) {
                if (!(rows[i] == next[i])) {
                    rows[i] = std::move(next[i]);
                    emit dataChanged(index(at), index(at));
                    changed = true;
                }
            } else {
                beginInsertRows({}, at, at);
                rows.insert(rows.begin() + at, std::move(next[i]));
                endInsertRows();
                changed = true;
            }
        }
        return changed;
    }
};

} // namespace tolm
