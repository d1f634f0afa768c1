// The where-to-save step's choice over the library.
#include "destination_choice_model.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "destinations/destination_choice.h"

namespace tolm {

namespace {

// Takes any range of ids, here whatever chosen() and sinkIDs() return. The cast makes each one a
// qint64, which can be a different C++ type from std::int64_t on some platforms.
QVariantList listOf(const auto &ids)
{
    QVariantList list;
    for (const std::int64_t id : ids)
        list << QVariant::fromValue(static_cast<qint64>(id));
    return list;
}

} // namespace

DestinationChoiceModel::DestinationChoiceModel(QObject *parent)
    : QObject(parent), m_choice(std::make_unique<DestinationChoice>())
{
}

DestinationChoiceModel::~DestinationChoiceModel() = default;

void DestinationChoiceModel::setAppModel(AppModel *model)
{
    // The library matters even when the choice stays the same: canContinue and sinkIds are worked
    // out against it, so its change is announced as a change of the choice.
    if (!followAppModel(this, m_appModel, model, {&AppModel::libraryChanged}, [this] { changed(); }))
        return;
    emit appModelChanged();
    changed();
}

void DestinationChoiceModel::changed()
{
    // Raised before the signal. isChosen is a plain call without a notify signal, so a binding has
    // to read `revision` to be evaluated again.
    ++m_revision;
    emit choiceChanged();
}

QVariantList DestinationChoiceModel::chosen() const
{
    return listOf(m_choice->chosen());
}

void DestinationChoiceModel::setChosen(const QVariantList &ids)
{
    // As a set, the ids lose order and duplicates: [3, 1, 3] equals a present choice of {1, 3} and
    // causes no signal.
    std::set<std::int64_t> chosen;
    for (const QVariant &id : ids)
        chosen.insert(id.toLongLong());
    if (chosen == m_choice->chosen())
        return;
    *m_choice = DestinationChoice(std::move(chosen), false);
    changed();
}

bool DestinationChoiceModel::onlyOnThisMac() const
{
    return m_choice->onlyOnThisMac();
}

bool DestinationChoiceModel::canContinue() const
{
    // Without a model the choice is judged against an empty library.
    return m_choice->canContinue(m_appModel ? m_appModel->library() : std::vector<DestinationEntry>{});
}

QVariantList DestinationChoiceModel::sinkIds() const
{
    return listOf(m_choice->sinkIDs(m_appModel ? m_appModel->library() : std::vector<DestinationEntry>{}));
}

bool DestinationChoiceModel::isChosen(qint64 id) const
{
    return m_choice->isChosen(id);
}

void DestinationChoiceModel::set(qint64 id, bool chosen)
{
    // A copy is compared afterwards, so a call that leaves the choice equal raises no revision and
    // wakes no binding.
    const DestinationChoice before = *m_choice;
    m_choice->set(id, chosen);
    if (!(before == *m_choice))
        changed();
}

void DestinationChoiceModel::keepOnlyOnThisMac(bool only)
{
    const DestinationChoice before = *m_choice;
    m_choice->keepOnlyOnThisMac(only);
    if (!(before == *m_choice))
        changed();
}

} // namespace tolm

#include "moc_destination_choice_model.cpp"
