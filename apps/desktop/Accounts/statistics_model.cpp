// The statistics section's model.
#include "statistics_model.h"

#include "app_model_follow.h"
#include "date_words.h"
#include "statistics_rules.h"

#include "app_model.h"
#include "index/account_statistics_key.h"
#include "index/account_statistics_loader.h"
#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/upload_progress.h"
#include "services/bidi_text.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QVariantList>

#include <chrono>
#include <optional>

namespace tolm {

using Rules = StatisticsRules;

// Keeps one map of an account's totals, years, folders, destinations and runs for the view.
// update() decides whether the loader has to load again, and rebuild() makes the map from what the
// loader has at that moment. A changed dashboard goes through update(); the loader's signals, the
// timer and a change of language go straight to rebuild() and so start no load. Refresh remembers
// what the last load in update() was asked for, and an equal one is not asked for again.
struct StatisticsModel::Refresh {
    AccountStatisticsKey key;
    // True while the account runs or uploads. Being part of the comparison, it makes the start and
    // the end of such work load again even when the key stays the same.
    bool live = false;
    bool operator==(const Refresh &) const = default;
};

StatisticsModel::StatisticsModel(QObject *parent) : QObject(parent)
{
    // Set before anything is loaded, so that a reader of the first map finds false and not a
    // missing key.
    m_view.insert(QStringLiteral("loaded"), false);
    // The texts follow a change of language, and the clock.
    followLanguage(this, [this] { rebuild(); }, true);
    m_tick.setInterval(std::chrono::seconds(30));
    connect(&m_tick, &QTimer::timeout, this, &StatisticsModel::rebuild);
    m_tick.start();
}

// Defined here and not in the header because destroying m_last needs the complete Refresh, which
// only this file has.
StatisticsModel::~StatisticsModel() = default;

AppModel *StatisticsModel::appModel() const
{
    return m_appModel;
}

void StatisticsModel::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    // These two connections start at the app model, which may live on, so they are cut by hand.
    // The loader's connections end with the loader.
    disconnect(m_dashboard);
    disconnect(m_edited);
    m_appModel = model;
    m_loader.reset();
    // A new loader has loaded nothing yet. With the old value kept, update() could find an equal
    // Refresh and never ask it.
    m_last.reset();
    if (model) {
        m_loader.reset(model->makeStatisticsLoader());
        connect(m_loader.get(), &AccountStatisticsLoader::statisticsChanged, this, &StatisticsModel::rebuild);
        connect(m_loader.get(), &AccountStatisticsLoader::accountIDChanged, this, &StatisticsModel::rebuild);
        m_dashboard = connect(model, &AppModel::dashboardChanged, this, &StatisticsModel::update);
        m_edited = connect(model, &AppModel::accountEdited, this, &StatisticsModel::accountEdited);
    }
    emit appModelChanged();
    // Comes after the loader is made and connected, because update() does nothing without one.
    update();
}

void StatisticsModel::setAccountId(qint64 id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    emit accountIdChanged();
    update();
}

// Asks the loader directly, since update() would find an equal Refresh and skip the load. Edits of
// other accounts are ignored, and m_last stays as it is.
void StatisticsModel::accountEdited(qint64 accountId)
{
    // What the edit changed (the folders backed up) is not in the key.
    if (accountId == m_accountId && m_loader)
        m_loader->refresh(m_accountId, false);
}

// Runs on each change of the dashboard, so it has to be cheap when nothing of this account
// changed: the key and the live flag are compared first, and only a difference leads to a load. A
// negative id counts as no account.
void StatisticsModel::update()
{
    if (!m_appModel || !m_loader || m_accountId < 0)
        return;
    const auto record = m_appModel->account(m_accountId);
    if (!record) {
        // Not listed yet: nothing of the account shown before stays.
        rebuild();
        return;
    }
    const AccountStatus status = m_appModel->status(*record, std::chrono::time_point_cast<std::chrono::seconds>(now()));
    Refresh refresh{AccountStatisticsKey(*record, m_appModel->dashboard().sinks),
                    status.isRunning() || status.isUploading()};
    if (!m_last || !(*m_last == refresh)) {
        // refresh is moved from here, which is why the next line reads the flag from m_last.
        m_last = std::make_unique<Refresh>(std::move(refresh));
        m_loader->refresh(m_accountId, m_last->live);
    }
    // Needed without a new load too: the status is worked out afresh and can change the texts
    // while the statistics stay the same.
    rebuild();
}

// Makes the map only when the model, the account's record and its statistics are all there. If one
// is missing the map stays empty and becomes a lone "loaded" = false, so figures shown before do
// not remain.
void StatisticsModel::rebuild()
{
    QVariantMap view;
    if (m_appModel && m_loader && m_accountId >= 0)
        if (const auto record = m_appModel->account(m_accountId))
            if (const auto stats = m_loader->statistics(m_accountId)) {
                // One instant serves both the status and the texts, so that the parts of a map
                // cannot disagree about the time.
                const Instant instant = DateWords::shownNow(now());
                view = viewOf(*stats, *record, m_appModel->status(*record, instant),
                              instant.time_since_epoch().count());
            }
    if (view.isEmpty())
        view.insert(QStringLiteral("loaded"), false);
    // The timer comes by every 30 seconds, often with the same result; comparing by content spares
    // the view a needless update.
    if (view != m_view) {
        m_view = view;
        emit viewChanged();
    }
}

namespace {

// Makes one row for each run, in the order given. A value that is missing becomes a dash, an empty
// string or an empty map, so each row has the same keys.
QVariantList runRows(const std::vector<AccountStatistics::Run> &runs, const AccountRecord &record, Instant now,
                     const Calendar &calendar)
{
    const QString label = QString::fromStdString(record.label);
    QVariantList rows;
    for (const AccountStatistics::Run &run : runs) {
        QVariantMap row;
        row.insert(QStringLiteral("id"), static_cast<qlonglong>(run.id));
        row.insert(QStringLiteral("date"), run.started ? Rules::shortDateTime(*run.started, now, calendar)
                                                       : QStringLiteral("—"));
        row.insert(QStringLiteral("kind"), Rules::kindText(run.kind));
        // Needs both ends, so a run that has not finished shows a dash. A start of 100 and a
        // finish of 165 hand 65 to durationText.
        const auto duration = run.started && run.finished
                                  ? std::optional(Rules::durationText(double((*run.finished - *run.started).count())))
                                  : std::nullopt;
        row.insert(QStringLiteral("duration"), duration.value_or(QStringLiteral("—")));
        row.insert(QStringLiteral("newMessages"), grouped(run.newMessages));
        const auto transfer = Rules::transfer(run);
        // An empty map stands for a run without a transfer. Inside it, sentAccessible stays empty
        // when nothing was sent, so that no sentence lacking its amount is read out.
        row.insert(QStringLiteral("transfer"),
                   transfer ? QVariantMap{{QStringLiteral("size"), transfer->size},
                                          {QStringLiteral("tooltip"), transfer->tooltip},
                                          {QStringLiteral("accessible"), transfer->accessible},
                                          {QStringLiteral("sent"), transfer->sent},
                                          {QStringLiteral("sentAccessible"),
                                           transfer->sent.isEmpty()
                                               ? QString()
                                               : StatisticsRules::tr("%1 sent to the destinations").arg(transfer->sent)}}
                            : QVariantMap());
        QVariantList chips;
        for (const DestinationProgress &progress : DestinationProgress::list(run.destinations)) {
            // The detail needs the stored record as well as the progress, so the record is looked
            // up again by sinkID. The dereference below relies on list() giving only ids that
            // occur in run.destinations.
            const auto found = std::find_if(run.destinations.begin(), run.destinations.end(),
                                            [&](const RunSinkRecord &r) { return r.sinkID == progress.sinkID; });
            const QString detail = Rules::detail(*found, progress);
            const Rules::Chip look = Rules::chip(run, progress);
            // In the tooltip the label is isolated for text direction, so a right-to-left name
            // cannot change the order of the colon and the detail after it.
            chips << QVariantMap{{QStringLiteral("kindSymbol"), Rules::kindSymbol(progress.kind)},
                                 {QStringLiteral("phaseSymbol"), look.symbol},
                                 {QStringLiteral("tint"), look.tint},
                                 {QStringLiteral("label"), QString::fromStdString(progress.label)},
                                 {QStringLiteral("detail"), detail},
                                 {QStringLiteral("tooltip"),
                                  QStringLiteral("%1: %2").arg(bidi::isolated(QString::fromStdString(progress.label)), detail)}};
        }
        row.insert(QStringLiteral("destinations"), chips);
        // Without destinations the text is empty and accessibilityText is not asked.
        row.insert(QStringLiteral("destinationsAccessible"),
                   run.destinations.empty() ? QString() : Rules::accessibilityText(run.destinations));
        row.insert(QStringLiteral("resultText"), Rules::resultText(run, record.provider, record.authKind));
        row.insert(QStringLiteral("resultSymbol"), Rules::resultSymbol(run));
        row.insert(QStringLiteral("resultTint"), Rules::resultTint(run));
        row.insert(QStringLiteral("provenance"), Rules::provenance(run, record.id, label).value_or(QString()));
        rows << row;
    }
    return rows;
}

} // namespace

// Fills the whole map from one set of statistics. The time arrives as a count of seconds and is
// turned back into an Instant, and this one value and one calendar serve the totals, the
// destinations and the runs.
QVariantMap StatisticsModel::viewOf(const AccountStatistics &stats, const AccountRecord &record,
                                    const AccountStatus &status, std::int64_t nowSeconds)
{
    const Instant now{std::chrono::seconds(nowSeconds)};
    const Calendar calendar = Calendar::system();
    QVariantMap view;
    view.insert(QStringLiteral("loaded"), true);

    QVariantList totals;
    for (const Rules::Fact &fact : Rules::totals(stats, status, now, calendar))
        totals << QVariantMap{{QStringLiteral("id"), fact.id},
                              {QStringLiteral("title"), fact.title},
                              {QStringLiteral("value"), fact.value},
                              {QStringLiteral("note"), fact.note}};
    view.insert(QStringLiteral("totals"), totals);

    // An index into stats.years and not a year, and it may be absent; hence the check before each
    // use and the loop by index below.
    const auto top = Rules::topYear(stats.years);
    // Starts at 1 so that years without messages give 0 and not 0 divided by 0. With 50, 200 and
    // 100 messages the largest is 200 and the fractions are 0.25, 1 and 0.5.
    std::int64_t most = 1;
    for (const auto &year : stats.years)
        most = std::max(most, year.messages);
    QVariantList bars;
    for (std::size_t i = 0; i < stats.years.size(); ++i) {
        const auto &year = stats.years[i];
        bars << QVariantMap{{QStringLiteral("year"), QString::number(year.year)},
                            {QStringLiteral("label"), Rules::yearLabel(year.year, stats.years.size())},
                            {QStringLiteral("fraction"), double(year.messages) / double(most)},
                            {QStringLiteral("top"), top && *top == i},
                            {QStringLiteral("value"), Rules::yearValue(year)}};
    }
    view.insert(QStringLiteral("years"), bars);
    view.insert(QStringLiteral("topLine"), top ? Rules::topLine(stats.years[*top]) : QString());

    QVariantList folders;
    // All folders go into the map, those not included as well. folderLimit is only passed along as
    // a number; nothing is cut off here, and the text for showing all counts the full list.
    for (const auto &folder : stats.folders)
        folders << QVariantMap{{QStringLiteral("name"), Rules::folderName(folder)},
                               {QStringLiteral("fullName"), QString::fromStdString(folder.name)},
                               {QStringLiteral("symbol"), Rules::folderSymbol(folder)},
                               {QStringLiteral("included"), folder.included},
                               {QStringLiteral("count"), grouped(folder.messages)},
                               {QStringLiteral("size"), Rules::byteCount(folder.bytes)}};
    view.insert(QStringLiteral("folders"), folders);
    view.insert(QStringLiteral("folderLimit"), static_cast<int>(Rules::folderLimit));
    view.insert(QStringLiteral("showAllFolders"),
                StatisticsRules::tr("Show All %1 Folders").arg(grouped(static_cast<std::int64_t>(stats.folders.size()))));

    // One scale for all destinations makes their bars comparable: with a scale of 120, a
    // destination of 30 bytes gets 0.25.
    const std::int64_t scale = Rules::destinationScale(stats);
    QVariantList destinations;
    for (const DestinationUsage &usage : stats.destinations)
        destinations << QVariantMap{
            {QStringLiteral("label"), QString::fromStdString(usage.label)},
            {QStringLiteral("fraction"), double(usage.bytes) / double(scale)},
            {QStringLiteral("size"), Rules::byteCount(usage.bytes)},
            {QStringLiteral("files"), regrouping(StatisticsRules::tr("%Ln files", nullptr, usage.files), usage.files)},
            {QStringLiteral("help"), Rules::destinationHelp(usage, now)}};
    view.insert(QStringLiteral("destinations"), destinations);

    bool recent = false;
    // listed() also sets recent through the pointer, so it has to run before the caption below is
    // chosen.
    const auto listed = Rules::listed(stats.runs, now, &recent);
    const bool offline = record.isOffline();
    view.insert(QStringLiteral("historyTitle"), offline ? StatisticsRules::tr("History") : StatisticsRules::tr("Backup history"));
    view.insert(QStringLiteral("historyEmpty"),
                offline ? StatisticsRules::tr("Nothing imported yet.") : StatisticsRules::tr("No backups yet."));
    // Looks at all runs of the account and not at the listed ones, unlike the rows and the count
    // for showing all.
    view.insert(QStringLiteral("hasRuns"), !stats.runs.empty());
    view.insert(QStringLiteral("historyCaption"), recent ? StatisticsRules::tr("Last 30 days") : StatisticsRules::tr("Latest runs"));
    view.insert(QStringLiteral("runs"), runRows(listed, record, now, calendar));
    // Here runRows is the number held by the rules, not the function of that name above. As with
    // the folders, the rows themselves are not cut to it.
    view.insert(QStringLiteral("runLimit"), static_cast<int>(Rules::runRows));
    // Counts the runs that are in the map, so the text does not promise more rows than the view
    // can show.
    view.insert(QStringLiteral("showAllRuns"), StatisticsRules::tr("Show All %1 Runs").arg(grouped(static_cast<std::int64_t>(listed.size()))));
    return view;
}

} // namespace tolm

#include "moc_statistics_model.cpp"
