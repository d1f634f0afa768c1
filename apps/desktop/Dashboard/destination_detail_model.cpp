// The destination page's model.
#include "destination_detail_model.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "date_words.h"
#include "destination_texts.h"
#include "pill_style.h"
#include "status_texts.h"

#include "destinations/bucket_protection.h"
#include "services/grouped_number.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

namespace tolm {

namespace {

// Builds the map that a page binds to for the one destination whose id is set. A new model or id,
// a signal of the followed application model, a language change and the minute timer all lead to
// refresh(), which looks the id up among the dashboard's sinks and the library's entries and
// composes the texts. The result replaces m_page, and changed() goes out, only when it differs
// from the page already held.
class DestinationPage {
    Q_DECLARE_TR_FUNCTIONS(DestinationPage)
};

// The destinations' own note on earlier copies: {text, symbol, tint}.
QVariantMap protectionMap(const BucketProtection &protection)
{
    const destinationtexts::Note note = destinationtexts::protectionNote(protection);
    return {{QStringLiteral("text"), note.text},
            {QStringLiteral("symbol"), note.symbol},
            {QStringLiteral("tint"), note.tint}};
}

// Whether the backups of its accounts go to this destination, as it stands.
QString backupsGoHere(const SinkRecord &sink, const DestinationState &state)
{
    // Paused is asked first: a destination both paused and unavailable reads “No, paused”, since
    // its return alone would not send backups there.
    if (!sink.enabled)
        return DestinationPage::tr("No, paused");
    if (state.kind == DestinationState::Case::unavailable)
        return DestinationPage::tr("Yes, once it’s available again");
    return DestinationPage::tr("Yes");
}

} // namespace

DestinationDetailModel::DestinationDetailModel(QObject *parent)
    : QObject(parent)
{
    // Redrawn as the minute turns, with every other view of dates.
    DateWords::followMinutes(m_clock, this, [this] { refresh(); });
    DateWords::startAtNextMinute(m_clock);
    followLanguage(this, [this] { refresh(); });
}

void DestinationDetailModel::setAppModel(AppModel *model)
{
    // Nothing here assigns m_appModel: it is handed to followAppModel, and a false result ends the
    // call with no signal and no refresh.
    if (!followAppModel(this, m_appModel, model,
                        {&AppModel::dashboardChanged, &AppModel::libraryChanged, &AppModel::sinkDownSinceChanged},
                        [this] { refresh(); }))
        return;
    emit appModelChanged();
    refresh();
}

void DestinationDetailModel::setSinkId(qint64 id)
{
    if (m_sinkId == id)
        return;
    // Stored before the signal, so that a handler reading sinkId() gets the new id; page() still
    // holds the former destination until refresh() has run.
    m_sinkId = id;
    emit sinkIdChanged();
    refresh();
}

void DestinationDetailModel::refresh()
{
    // Stays empty without a model or a sink of this id, which clears the page of a destination
    // that has gone.
    QVariantMap page;
    // This pointer and entry below are used after their loops have ended, so dashboard() and
    // library() have to return references, and the lists must not change during this call.
    const SinkRecord *sink = nullptr;
    if (m_appModel)
        for (const SinkRecord &candidate : m_appModel->dashboard().sinks)
            if (candidate.id == m_sinkId) {
                sink = &candidate;
                break;
            }
    if (sink) {
        const DestinationEntry *entry = nullptr;
        for (const DestinationEntry &candidate : m_appModel->library())
            if (candidate.id == m_sinkId) {
                entry = &candidate;
                break;
            }
        // One instant serves the whole map, so that the advice title and the last upload agree
        // about the time passed.
        const Instant now = DateWords::shownNow(this->now());
        const DestinationState state = m_appModel->destinationState(*sink);
        const PillStyle pill = PillStyle::of(state);
        QString location;
        if (sink->path)
            location = QString::fromStdString(*sink->path);
        else if (entry && entry->location && !entry->location->empty())
            location = QString::fromStdString(*entry->location);
        else
            location = DestinationPage::tr("S3-compatible storage");
        // The file count is the sink's and the size is the library entry's, so a sink without an
        // entry shows its count beside a size of 0 bytes. Without an upload, lastUpload borrows
        // the words of the neverUploaded state, “Nothing uploaded yet”, whatever state the
        // destination is in.
        page = {{QStringLiteral("label"), QString::fromStdString(sink->label)},
                {QStringLiteral("symbol"), sink->kind == "local" ? QStringLiteral("externaldrive") : QStringLiteral("cloud")},
                {QStringLiteral("location"), location},
                {QStringLiteral("encrypted"), sink->encrypted},
                {QStringLiteral("pill"), QVariantMap{{QStringLiteral("title"), pill.title},
                                                     {QStringLiteral("symbol"), pill.symbol},
                                                     {QStringLiteral("color"), pill.color}}},
                {QStringLiteral("adviceTitle"), StatusTexts::destinationLabel(state, now)},
                {QStringLiteral("advice"), StatusTexts::destinationAdvice(state, sink->kind).value_or(QString())},
                {QStringLiteral("lastUpload"), sink->lastUpload ? DateWords::relative(*sink->lastUpload, now)
                                                                : StatusTexts::destinationLabel(
                                                                      DestinationState{DestinationState::Case::neverUploaded,
                                                                                       std::nullopt, std::nullopt},
                                                                      now)},
                {QStringLiteral("files"), grouped(sink->objects)},
                {QStringLiteral("size"), DateWords::bytes(entry ? entry->bytes : 0)},
                {QStringLiteral("backupsGoHere"), backupsGoHere(*sink, state)}};
        // A write test that passed says nothing of a destination that is
        // not there now.
        if (entry && state.kind != DestinationState::Case::unavailable)
            if (const auto protection = entry->protection())
                page.insert(QStringLiteral("protection"), protectionMap(*protection));
    }
    // A minute tick that changes no text ends here, and bindings to page are not evaluated again.
    if (page == m_page)
        return;
    m_page = std::move(page);
    emit changed();
}

} // namespace tolm

#include "moc_destination_detail_model.cpp"
