// The destination library as rows for the views, and the library model's
// actions by destination id.
#include "destination_list_model.h"

#include "bridge/continuation.h"
#include "app_model_follow.h"
#include "accounts_draft.h"
#include "app_model.h"
#include "destination_adder.h"
#include "date_words.h"
#include "destination_texts.h"
#include "pill_style.h"
#include "destinations/destination_accounts_draft.h"
#include "destinations/destination_library_model.h"
#include "index/status_pill.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QJSEngine>

#include <algorithm>

namespace tolm {

namespace {

// The pill of a destination: title, symbol and tint name, as every page
// shows it.
QVariantMap pillOf(const DestinationState &state)
{
    const PillStyle pill = PillStyle::of(state);
    return {{QStringLiteral("title"), pill.title},
            {QStringLiteral("symbol"), pill.symbol},
            {QStringLiteral("tint"), pill.color}};
}

QString kindName(const DestinationKind &kind)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // kind is added.
    switch (kind.value()) {
    case DestinationKind::Case::local: return QStringLiteral("local");
    case DestinationKind::Case::s3: return QStringLiteral("s3");
    case DestinationKind::Case::other: break;
    }
    return QStringLiteral("other");
}

} // namespace

DestinationListModel::DestinationListModel(QObject *parent) : KeyedListModel(parent)
{
    // Installing a translator sends the application a LanguageChange.
    followLanguage(this, [this] { refresh(); });
    // Upload times are worded against the shown minute: redrawn when it
    // turns, with every other view.
    DateWords::followMinutes(m_clock, this, [this] { refresh(); });
    DateWords::startAtNextMinute(m_clock);
}

DestinationListModel::~DestinationListModel() = default;

void DestinationListModel::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    // Drops every connection from the old model, also the one to destroyed. Otherwise the later
    // end of the old model would set m_appModel to null while a new one is in use.
    if (m_appModel)
        disconnect(m_appModel, nullptr, this, nullptr);
    if (m_library) {
        // The library model belongs to one application model, so it is replaced along with it; the
        // pointer is cleared at once, although the object lives on until the event loop runs.
        m_library->deleteLater();
        m_library = nullptr;
    }
    m_appModel = model;
    if (model) {
        m_library = model->makeLibraryModel();
        m_library->setParent(this);
        // A change of state touches the rows (`working`, `hasProblem`, `problem`) as well as busy,
        // which has its own signal.
        connect(m_library, &DestinationLibraryModel::stateChanged, this, [this] {
            refresh();
            emit busyChanged();
        });
        connect(m_library, &DestinationLibraryModel::testedChanged, this, &DestinationListModel::refresh);
        connect(model, &AppModel::libraryChanged, this, &DestinationListModel::refresh);
        connect(model, &AppModel::dashboardChanged, this, &DestinationListModel::refresh);
        connect(model, &AppModel::sinkDownSinceChanged, this, &DestinationListModel::refresh);
        connect(model, &QObject::destroyed, this, [this] {
            // destroyed is sent when the AppModel part of the object is already gone. The pointer
            // must be null before refresh, which then empties the list and does not read the
            // library.
            m_appModel = nullptr;
            refresh();
        });
    }
    emit appModelChanged();
    emit busyChanged();
    refresh();
}

bool DestinationListModel::busy() const
{
    return m_library && m_library->busy();
}

int DestinationListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant DestinationListModel::data(const QModelIndex &index, int role) const
{
    // An index that a view kept from a longer list can lie past the end now; it gets an empty
    // value.
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case SinkIdRole: return QVariant::fromValue(row.sinkId);
    case RowRole: return row.values;
    case Qt::DisplayRole: return row.values.value(QStringLiteral("label"));
    default: return {};
    }
}

QHash<int, QByteArray> DestinationListModel::roleNames() const
{
    return {{SinkIdRole, "sinkId"}, {RowRole, "row"}};
}

QVariantMap DestinationListModel::row(qint64 sinkId) const
{
    // An unknown id gives an empty map, so the caller has to allow for missing keys.
    for (const Row &row : m_rows)
        if (row.sinkId == sinkId)
            return row.values;
    return {};
}

QVariantList DestinationListModel::rows() const
{
    QVariantList list;
    for (const Row &row : m_rows)
        list << row.values;
    return list;
}

qint64 DestinationListModel::firstId() const
{
    // 0 stands for "no row" when the list is empty.
    return m_rows.empty() ? 0 : m_rows.front().sinkId;
}

const DestinationEntry *DestinationListModel::entry(qint64 sinkId) const
{
    if (!m_appModel)
        return nullptr;
    // The result points into the model's library, so it holds only until that library changes. The
    // callers use it at once, and their reply handlers keep only the callback.
    const auto &library = m_appModel->library();
    const auto found =
        std::find_if(library.begin(), library.end(), [sinkId](const DestinationEntry &e) { return e.id == sinkId; });
    return found == library.end() ? nullptr : &*found;
}

DestinationListModel::Row DestinationListModel::rowOf(const DestinationEntry &entry) const
{
    namespace texts = destinationtexts;
    // The result of a test in this library model, if there is one for this destination; inEffect
    // weighs it together with the entry. It stays unset without a library model or a test.
    std::optional<BucketProtection> tested;
    if (m_library) {
        const auto found = m_library->tested().find(entry.id);
        if (found != m_library->tested().end())
            tested = found->second;
    }
    const std::optional<BucketProtection> protection = texts::inEffect(entry, tested);

    DestinationState state;
    // The state comes from the dashboard's record with the same id; with no such record the
    // default state stays.
    for (const SinkRecord &sink : m_appModel->dashboard().sinks)
        if (sink.id == entry.id)
            state = m_appModel->destinationState(sink);
    // Put after the dashboard lookup on purpose: a destination that is not in use shows as
    // disabled whatever the dashboard says of it.
    if (!entry.inUse)
        state = DestinationState{DestinationState::Case::disabled, std::nullopt, std::nullopt};

    QVariantList accountIds;
    for (const std::int64_t id : entry.accountIDs)
        accountIds << QVariant::fromValue(static_cast<qint64>(id));

    const bool working = m_library && m_library->isWorking(entry.id);
    // The library model has one state and one id that it concerns, so a failure is shown on that
    // row alone; every other row has hasProblem false and problem -1.
    const bool failed = m_library && m_library->state() == DestinationLibraryModel::State::failed &&
                        m_library->stateSinkId() == entry.id;

    // The values are a snapshot, not a live view: `meta` is worded against the time of this call,
    // so the same entry can give another row a minute later.
    QVariantMap values{
        {QStringLiteral("sinkId"), QVariant::fromValue(static_cast<qint64>(entry.id))},
        {QStringLiteral("label"), QString::fromStdString(entry.label)},
        {QStringLiteral("kind"), kindName(entry.kind)},
        {QStringLiteral("symbol"), QString::fromLatin1(entry.kind.symbol().data(), entry.kind.symbol().size())},
        {QStringLiteral("inUse"), entry.inUse},
        {QStringLiteral("encrypted"), entry.encrypted},
        {QStringLiteral("accountIds"), accountIds},
        {QStringLiteral("location"), entry.location ? QString::fromStdString(*entry.location) : QString()},
        {QStringLiteral("meta"),
         texts::meta(entry, tested, static_cast<int>(entry.accountIDs.size()), std::chrono::system_clock::now())},
        {QStringLiteral("pill"), pillOf(state)},
        {QStringLiteral("working"), working},
        {QStringLiteral("hasProblem"), failed},
        {QStringLiteral("problem"), failed ? static_cast<int>(m_library->problem()) : -1},
        {QStringLiteral("hasProtection"), protection.has_value()},
        {QStringLiteral("warns"), protection && protection->warns()},
        {QStringLiteral("where"), texts::where(entry, protection.has_value())},
    };
    // The `note` key exists only when a protection is known; views can test hasProtection first.
    if (protection) {
        const texts::Note note = texts::protectionNote(*protection);
        values.insert(QStringLiteral("note"), QVariantMap{{QStringLiteral("text"), note.text},
                                                          {QStringLiteral("symbol"), note.symbol},
                                                          {QStringLiteral("tint"), note.tint}});
    }
    return Row{entry.id, std::move(values)};
}

void DestinationListModel::refresh()
{
    // All rows are built afresh on every signal, and apply works out what really changed. Without
    // a model the new list is empty, which removes the old rows. rowOf reads m_appModel without a
    // test and so depends on the check here.
    std::vector<Row> rows;
    if (m_appModel)
        for (const DestinationEntry &entry : m_appModel->library())
            rows.push_back(rowOf(entry));
    apply(std::move(rows));
}

void DestinationListModel::apply(std::vector<Row> rows)
{
    // Read first, because applyRows changes m_rows.
    const int before = count();
    // Rows are matched by sinkId; when applyRows reports no change, neither the count nor the
    // revision is announced.
    if (!applyRows(m_rows, std::move(rows), &Row::sinkId))
        return;
    if (count() != before)
        emit countChanged();
    // Rises also when only the contents of a row changed and the count did not, so bindings that
    // call row() or rows() can follow it.
    ++m_revision;
    emit revisionChanged();
}

void DestinationListModel::call(const QJSValue &done, bool ok)
{
    // The callback is optional: a value that is not a function is passed over.
    if (done.isCallable())
        QJSValue(done).call({QJSValue(ok)});
}

void DestinationListModel::setInUse(qint64 sinkId, bool on, const QJSValue &done)
{
    const DestinationEntry *found = entry(sinkId);
    // An unknown id or a missing library model still answers with false, so a view that waits for
    // its callback is not left hanging. The other actions keep the same rule.
    if (!found || !m_library)
        return call(done, false);
    continueOn(m_library->setInUse(*found, on), this, [this, done](bool ok) { call(done, ok); });
}

void DestinationListModel::test(qint64 sinkId, const QJSValue &done)
{
    const DestinationEntry *found = entry(sinkId);
    if (!found || !m_library)
        return call(done, false);
    // The callback carries only success or failure; what the test found reaches the row through
    // testedChanged and refresh.
    continueOn(m_library->test(*found), this, [this, done](bool ok) { call(done, ok); });
}

void DestinationListModel::rename(qint64 sinkId, const QString &name, const QJSValue &done)
{
    const DestinationEntry *found = entry(sinkId);
    if (!found || !m_library)
        return call(done, false);
    continueOn(m_library->rename(*found, name), this, [this, done](bool ok) { call(done, ok); });
}

void DestinationListModel::remove(qint64 sinkId, const QJSValue &done)
{
    const DestinationEntry *found = entry(sinkId);
    if (!found || !m_library)
        return call(done, false);
    // No row is taken out here: the list follows when the model reports a changed library.
    continueOn(m_library->remove(*found), this, [this, done](bool ok) { call(done, ok); });
}

void DestinationListModel::saveAccounts(AccountsDraft *draft, const QJSValue &done)
{
    // No entry is looked up as in the other actions, because the draft itself is what setAccounts
    // takes.
    if (!draft || !m_library)
        return call(done, false);
    continueOn(m_library->setAccounts(draft->draft()), this, [this, done](bool ok) { call(done, ok); });
}

void DestinationListModel::noteAdded(DestinationAdder *adder)
{
    // result() is filled only when a destination was really added, so an adder that ended with
    // "existing" or a problem changes nothing here.
    if (adder && m_library && adder->result())
        m_library->noteAdded(*adder->result());
}

bool DestinationListModel::isSavableName(const QString &name)
{
    return destinationtexts::isSavableName(name);
}

} // namespace tolm

#include "moc_destination_list_model.cpp"
