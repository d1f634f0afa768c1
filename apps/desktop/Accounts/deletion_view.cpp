// The deletion sheets' values.
#include "deletion_view.h"

#include "app_model_follow.h"
#include "deletion_rules.h"

#include "accounts/delete_backup_model.h"
#include "accounts/delete_from_destination_model.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QVariantList>

namespace tolm {

namespace {

using Rules = DeletionRules;

// Turns the state of a deletion model into one map of ready-made texts, flags and rows. A signal
// of the model leads to rebuild(), which picks backupView or destinationView by the model's class,
// adds the fixed texts and stores the map, announcing it only when it differs from the last one.
// The map is made anew each time, so a key that is not inserted this time is gone from the view
// too. The model is watched through a QPointer and not owned; without one the map holds the fixed
// texts alone.
template <class E>
QString enumName(E value)
{
    // The result is the enumerator's own spelling, so renaming an enumerator changes the string in
    // the map. valueToKey needs the enum registered with the meta-object system and returns null
    // for a value it does not know, which becomes an empty string here.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

// Most keys are set in every phase; finishedDetail and untouched are there only once the model has
// a report.
QVariantMap backupView(const DeleteBackupModel &m, const QString &provider)
{
    const auto &holding = m.destinationsHolding();
    QVariantMap v;
    v.insert(QStringLiteral("phase"), enumName(m.phase()));
    v.insert(QStringLiteral("label"), m.label());
    v.insert(QStringLiteral("title"), Rules::backupTitle(m.label(), m.resuming()));
    v.insert(QStringLiteral("detail"), Rules::backupDetail(m.offline(), provider));
    v.insert(QStringLiteral("savedHere"), Rules::savedHere(m.messages(), m.bytes()));
    v.insert(QStringLiteral("holds"), !holding.empty());
    v.insert(QStringLiteral("alsoOnTitle"), Rules::alsoOnTitle(holding));
    v.insert(QStringLiteral("alsoOnDetail"), Rules::alsoOnDetail(holding));
    QVariantList rows;
    // A list is made from two destinations on. With a single one the rows stay empty, while
    // "holds" is true and the alsoOn texts speak for it.
    if (holding.size() >= 2)
        for (const DestinationUsage &usage : holding)
            rows << QVariantMap{{QStringLiteral("label"), QString::fromStdString(usage.label)},
                                {QStringLiteral("symbol"), Rules::kindSymbol(usage.kind)},
                                {QStringLiteral("detail"), Rules::filesAndSize(usage.files, usage.bytes)}};
    v.insert(QStringLiteral("destinations"), rows);
    // sharedNote and staysNote exclude each other: both need a holding destination, and the choice
    // to delete there decides between them. With no holding destination neither is shown, whatever
    // the choice is.
    const bool from = m.fromDestinations() && !holding.empty();
    v.insert(QStringLiteral("sharedNote"), from);
    v.insert(QStringLiteral("versionsNote"),
             m.fromDestinations() && m.destinationsKeepVersions() ? Rules::versionsNote(holding) : QString());
    v.insert(QStringLiteral("staysNote"), !holding.empty() && !m.fromDestinations());
    v.insert(QStringLiteral("confirmLabel"), DeletionRules::tr("Type %1 to confirm").arg(m.label()));
    v.insert(QStringLiteral("deleteButton"), m.resuming() ? DeletionRules::tr("Continue Deleting…")
                                                          : DeletionRules::tr("Delete Saved Backup…"));
    v.insert(QStringLiteral("alertTitle"), Rules::alertTitle(m.label()));
    v.insert(QStringLiteral("alertMessage"), Rules::alertMessage(m.messages(), m.fromDestinations()));
    v.insert(QStringLiteral("runningTitle"), DeletionRules::tr("Deleting the saved backup of %1…").arg(m.label()));
    // A total that is unknown or 0 counts as indeterminate, which also keeps the division below
    // from dividing by zero.
    const bool determinate = m.total() && *m.total() >= 1;
    v.insert(QStringLiteral("determinate"), determinate);
    // 30 of 120 files gives 0.25. The smaller of the two numbers is taken so that the bar ends at
    // 1.0: 130 of 120 would otherwise give about 1.08.
    v.insert(QStringLiteral("progress"),
             determinate ? double(std::min(m.done(), *m.total())) / double(*m.total()) : 0.0);
    v.insert(QStringLiteral("progressText"),
             determinate ? DeletionRules::tr("%1 of %2 mail files").arg(grouped(m.done()), grouped(*m.total()))
                         : QString());
    QVariantList left;
    QVariantList lines;
    // Both lists are inserted after this block even when there is no report, so a reader of the
    // map finds an empty list and not a missing key.
    if (const auto &report = m.report()) {
        for (const auto &row : Rules::heldBackRows(*report, holding))
            left << QVariantMap{{QStringLiteral("name"), row.name}, {QStringLiteral("counts"), row.counts}};
        // The report can name a destination that is no longer among the holding ones;
        // destinationName then falls back to its id, so the line still has a name.
        for (const auto &sink : report->sinks)
            lines << QVariantMap{
                {QStringLiteral("line"), Rules::sinkLine(sink, Rules::destinationName(sink.sinkId, holding))},
                {QStringLiteral("note"), Rules::sinkNote(sink)}};
        v.insert(QStringLiteral("finishedDetail"), Rules::finishedDetail(*report));
        // Taken from the report and not from the model's present choice, so it tells what the
        // finished deletion did.
        v.insert(QStringLiteral("untouched"), !report->fromDestinations);
    }
    v.insert(QStringLiteral("leftRows"), left);
    v.insert(QStringLiteral("sinkLines"), lines);
    // The problem goes out as its number, while the phase goes out as a name; a reader has to
    // compare them accordingly.
    v.insert(QStringLiteral("problem"), static_cast<int>(m.problem()));
    return v;
}

// The counterpart of backupView for a single destination. The outcome keys are set only once the
// model has an outcome; failedDetail and the other texts are set in every phase.
QVariantMap destinationView(const DeleteFromDestinationModel &m)
{
    const DestinationUsage &d = m.destination();
    const QString destination = QString::fromStdString(d.label);
    QVariantMap v;
    v.insert(QStringLiteral("phase"), enumName(m.phase()));
    v.insert(QStringLiteral("label"), m.label());
    v.insert(QStringLiteral("destination"), destination);
    v.insert(QStringLiteral("symbol"), Rules::kindSymbol(d.kind));
    v.insert(QStringLiteral("filesAndSize"), Rules::filesAndSize(d.files, d.bytes));
    v.insert(QStringLiteral("title"), Rules::destinationTitle(m.label(), destination));
    v.insert(QStringLiteral("detail"), Rules::destinationDetail(m.label()));
    v.insert(QStringLiteral("versionsNote"), m.keepsVersions() ? Rules::destinationVersionsNote(destination) : QString());
    v.insert(QStringLiteral("confirmLabel"), DeletionRules::tr("Type %1 to confirm").arg(m.label()));
    v.insert(QStringLiteral("runningTitle"), Rules::runningTitle(m.label(), destination));
    if (const auto &sink = m.outcome()) {
        // A status other than ok, whichever it is, gets the warning triangle and outcomeOk false.
        const bool ok = sink->status == DeletionReport::Sink::Status::ok;
        v.insert(QStringLiteral("outcomeTitle"), Rules::outcomeTitle(*sink));
        v.insert(QStringLiteral("outcomeSymbol"), ok ? QStringLiteral("checkmark") : QStringLiteral("exclamationmark.triangle"));
        v.insert(QStringLiteral("outcomeOk"), ok);
        v.insert(QStringLiteral("outcomeLine"), Rules::sinkLine(*sink, destination));
        v.insert(QStringLiteral("outcomeNote"), Rules::sinkNote(*sink));
    }
    v.insert(QStringLiteral("failedDetail"), DeletionRules::tr("%1 on %2").arg(m.label(), destination));
    v.insert(QStringLiteral("problem"), static_cast<int>(m.problem()));
    return v;
}

} // namespace

DeletionView::DeletionView(QObject *parent) : QObject(parent)
{
    // Texts are translated while the map is built and kept in it as plain strings, so a new
    // language shows only after a rebuild.
    followLanguage(this, [this] { rebuild(); }, true);
}

void DeletionView::setModel(QObject *model)
{
    if (m_model == model)
        return;
    // Must come before m_model is replaced, or the former model would go on causing rebuilds. A
    // model already destroyed reads as null here, and Qt has dropped its connections itself.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    // qobject_cast gives null for a null model and for an object of another class. Such an object
    // is kept without connections, and rebuild() then makes a map of the fixed texts alone.
    if (auto *backup = qobject_cast<DeleteBackupModel *>(model)) {
        connect(backup, &DeleteBackupModel::phaseChanged, this, &DeletionView::rebuild);
        connect(backup, &DeleteBackupModel::fromDestinationsChanged, this, &DeletionView::rebuild);
        connect(backup, &DeleteBackupModel::destinationsHoldingChanged, this, &DeletionView::rebuild);
    } else if (auto *one = qobject_cast<DeleteFromDestinationModel *>(model)) {
        connect(one, &DeleteFromDestinationModel::phaseChanged, this, &DeletionView::rebuild);
    }
    emit modelChanged();
    rebuild();
}

void DeletionView::setProviderName(const QString &name)
{
    if (m_provider == name)
        return;
    m_provider = name;
    emit modelChanged();
    rebuild();
}

void DeletionView::rebuild()
{
    QVariantMap view;
    if (auto *backup = qobject_cast<DeleteBackupModel *>(m_model.data()))
        view = backupView(*backup, m_provider);
    else if (auto *one = qobject_cast<DeleteFromDestinationModel *>(m_model.data()))
        view = destinationView(*one);
    // Added after the model's part and without regard to it, so these four texts are there with no
    // model as well.
    view.insert(QStringLiteral("texts"), QVariantMap{{QStringLiteral("unseenTitle"), DeletionRules::unseenTitle()},
                                                     {QStringLiteral("unseenDetail"), DeletionRules::unseenDetail()},
                                                     {QStringLiteral("interruptedTitle"), DeletionRules::interruptedTitle()},
                                                     {QStringLiteral("interruptedDetail"), DeletionRules::interruptedDetail()}});
    // The maps are compared by content, so a signal that changed nothing shown does not make
    // bindings on the view run again.
    if (view != m_view) {
        m_view = view;
        emit viewChanged();
    }
}

} // namespace tolm

#include "moc_deletion_view.cpp"
