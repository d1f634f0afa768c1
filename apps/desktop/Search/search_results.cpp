// The search page's result list.
#include "search_results.h"

#include "search_texts.h"

#include "services/bidi_text.h"

#include <QDateTime>
#include <QTimeZone>

namespace tolm {

namespace {

// Turns the loaded search hits into list rows, with data() making the shown texts afresh on each
// read, so no text is stored that could go stale. The hits change only through replace() and
// append(), which wrap the change in the model's begin and end calls. The account label function
// and the selection set are supplied by the owner and consulted at read time. After either
// changes, labelsChanged() or selectionChanged() has to follow, or views keep showing what they
// read before.
std::optional<QString> text(const std::optional<std::string> &value)
{
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

} // namespace

SearchResults::SearchResults(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SearchResults::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SearchResults::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const SearchHit &hit = m_hits[static_cast<std::size_t>(index.row())];
    switch (role) {
    case HitIdRole: return QVariant::fromValue<qint64>(hit.id);
    case AccountIdRole: return QVariant::fromValue<qint64>(hit.accountID);
    case SenderRole: {
        if (!hit.from)
            return tr("(No sender)");
        const QString from = QString::fromStdString(*hit.from);
        // A name of nothing but format characters shows as no name: the
        // address stands for it.
        QString shown = bidi::isolated(searchtext::displayName(from));
        if (shown.isEmpty())
            shown = bidi::isolated(searchtext::senderAddress(from).value_or(QString()));
        return shown.isEmpty() ? tr("(No sender)") : shown;
    }
    case SubjectRole:
        return hit.subject ? bidi::isolated(QString::fromStdString(*hit.subject))
                           : tr("(No subject)");
    case DateTextRole: {
        const auto date = hit.date();
        if (!date)
            return QString();
        return searchtext::dateText(QDateTime::fromSecsSinceEpoch(date->time_since_epoch().count(), QTimeZone::utc()),
                                    QDateTime::currentDateTime());
    }
    case WhereTextRole:
        // Calling an empty std::function throws, so the label is asked for only once one is set;
        // until then the place line has no account part.
        return searchtext::whereText(m_label ? m_label(hit.accountID) : std::nullopt, text(hit.folder),
                                     text(hit.folderSpecialUse));
    case HasAttachmentsRole: return hit.hasAttachments;
    case DeletedRole: return hit.deletedOnServer();
    // The set is borrowed, not owned: it must outlive this model or be unset with a null pointer,
    // which reads as nothing selected.
    case SelectedRole: return m_selection != nullptr && m_selection->contains(hit.id);
    case HasSenderAddressRole:
        return hit.from && searchtext::senderAddress(QString::fromStdString(*hit.from)).has_value();
    default: return {};
    }
}

QHash<int, QByteArray> SearchResults::roleNames() const
{
    return {{HitIdRole, "hitId"},
            {AccountIdRole, "accountId"},
            {SenderRole, "sender"},
            {SubjectRole, "subject"},
            {DateTextRole, "dateText"},
            {WhereTextRole, "whereText"},
            {HasAttachmentsRole, "hasAttachments"},
            {DeletedRole, "deleted"},
            {SelectedRole, "selected"},
            {HasSenderAddressRole, "hasSenderAddress"}};
}

void SearchResults::replace(std::vector<SearchHit> hits)
{
    // Compared before the move below empties `hits`. Replacing 50 rows by 50 others resets the
    // model without countChanged.
    const bool countChanges = hits.size() != m_hits.size();
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void SearchResults::append(std::vector<SearchHit> hits)
{
    if (hits.empty())
        return;
    const int first = count();
    // The last row is inclusive: 20 hits after 50 take rows 50 to 69. An empty page would give a
    // last row before the first, hence the early return.
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    m_hits.insert(m_hits.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
    endInsertRows();
    emit countChanged();
}

void SearchResults::setAccountLabel(std::function<std::optional<QString>(std::int64_t)> label)
{
    m_label = std::move(label);
}

void SearchResults::labelsChanged()
{
    // With no rows, count() - 1 would be -1 and the index invalid.
    if (!m_hits.empty())
        emit dataChanged(index(0), index(count() - 1), {WhereTextRole});
}

void SearchResults::retranslate()
{
    if (!m_hits.empty())
        emit dataChanged(index(0), index(count() - 1), {SenderRole, SubjectRole, DateTextRole, WhereTextRole});
}

void SearchResults::selectionChanged(const std::set<std::int64_t> &changed)
{
    if (changed.empty())
        return;
    // Walks the rows rather than the ids, since a changed id may have no loaded row. The set
    // behind m_selection must already hold the new state, as views read SelectedRole back on this
    // signal.
    for (int row = 0; row < count(); ++row)
        if (changed.contains(m_hits[static_cast<std::size_t>(row)].id))
            emit dataChanged(index(row), index(row), {SelectedRole});
}

} // namespace tolm
