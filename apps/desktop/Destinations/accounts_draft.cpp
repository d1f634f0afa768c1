// The accounts checklist of one destination.
#include "accounts_draft.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "destinations/destination_accounts_draft.h"

namespace tolm {

// Wraps a DestinationAccountsDraft for views, turning its accounts and choices into variant lists.
// Setters for the sink, current ids and defaults store the input, announce it and call rebuild(),
// which replaces the draft only if the result differs; set() edits the draft in place. Both raise
// m_revision before draftChanged. An empty draft for sink 0 exists from the start, so the getters
// need no null check.
AccountsDraft::AccountsDraft(QObject *parent)
    : QObject(parent), m_draft(std::make_unique<DestinationAccountsDraft>(0, std::vector<AccountRecord>{},
                                                                           std::vector<std::int64_t>{}))
{
}

AccountsDraft::~AccountsDraft() = default;

void AccountsDraft::setAppModel(AppModel *model)
{
    // Dashboard changes reach the draft only while m_live is set, since a rebuild starts from the
    // inputs and not from choices made through set().
    if (!followAppModel(this, m_appModel, model, {&AppModel::dashboardChanged}, [this] {
            if (m_live)
                rebuild();
        }))
        return;
    emit inputsChanged();
    rebuild();
}

void AccountsDraft::setSinkId(qint64 id)
{
    if (m_sinkId == id)
        return;
    m_sinkId = id;
    emit inputsChanged();
    rebuild();
}

void AccountsDraft::setCurrent(const QVariantList &ids)
{
    if (m_current == ids)
        return;
    m_current = ids;
    emit inputsChanged();
    rebuild();
}

void AccountsDraft::setUseDefaults(bool on)
{
    if (m_useDefaults == on)
        return;
    m_useDefaults = on;
    emit inputsChanged();
    rebuild();
}

void AccountsDraft::setLive(bool on)
{
    if (m_live == on)
        return;
    // Does not rebuild: going live takes effect at the next dashboard change.
    m_live = on;
    emit inputsChanged();
}

void AccountsDraft::rebuild()
{
    std::vector<AccountRecord> records;
    if (m_appModel)
        records = m_appModel->dashboard().accounts;
    std::vector<std::int64_t> current;
    // With defaults on, m_current is ignored. Without a model, records is empty.
    if (m_useDefaults) {
        current = DestinationAccountsDraft::defaultAccountIDs(records);
    } else {
        for (const QVariant &id : m_current)
            current.push_back(id.toLongLong());
    }
    DestinationAccountsDraft next(m_sinkId, records, current);
    // An equal result keeps the old draft, so neither revision nor signal moves.
    if (next == *m_draft)
        return;
    *m_draft = std::move(next);
    ++m_revision;
    emit draftChanged();
}

QVariantList AccountsDraft::accounts() const
{
    QVariantList list;
    for (const AccountRecord &record : m_draft->accounts()) {
        const QString label = QString::fromStdString(record.label);
        const QString username = QString::fromStdString(record.username);
        // A username equal to the label is sent empty, so the view need not show the same text
        // twice.
        list << QVariantMap{{QStringLiteral("id"), QVariant::fromValue(static_cast<qint64>(record.id))},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("username"), username == label ? QString() : username}};
    }
    return list;
}

QVariantList AccountsDraft::chosen() const
{
    QVariantList list;
    for (const std::int64_t id : m_draft->chosen())
        list << QVariant::fromValue(static_cast<qint64>(id));
    return list;
}

bool AccountsDraft::hasChanges() const
{
    return m_draft->hasChanges();
}

bool AccountsDraft::isChosen(qint64 accountId) const
{
    return m_draft->isChosen(accountId);
}

void AccountsDraft::set(qint64 accountId, bool chosen)
{
    if (m_draft->isChosen(accountId) == chosen)
        return;
    m_draft->set(accountId, chosen);
    ++m_revision;
    emit draftChanged();
    // Emitted only here, whereas draftChanged also follows a rebuild, so listeners can tell an
    // edit from changed inputs.
    emit edited();
}

} // namespace tolm

#include "moc_accounts_draft.cpp"
