// The overview page's model.
#include "overview_model.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "date_words.h"
#include "overview_texts.h"
#include "pill_style.h"
#include "status_texts.h"

#include "accounts/account_actions_model.h"
#include "index/upload_progress.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>
#include <memory>

namespace tolm {

namespace {

// Gathers what the overview page shows into a header map and two lists, and passes the page's
// account actions on to the application model. Signals of that model start a zero-length timer
// that ends in refresh(), while the setter, the minute timer and a language change call refresh()
// directly. refresh() takes one instant and one snapshot and derives the three parts from them;
// changed() goes out when one of them differs. pause() runs through the account's actions model,
// with watchFailure() listening for the outcome.
class OverviewPage {
    Q_DECLARE_TR_FUNCTIONS(OverviewPage)
};

QVariantMap pillMap(const PillStyle &pill)
{
    return {{QStringLiteral("title"), pill.title},
            {QStringLiteral("symbol"), pill.symbol},
            {QStringLiteral("color"), pill.color}};
}

} // namespace

OverviewModel::OverviewModel(QObject *parent)
    : QObject(parent)
{
    // Redrawn as the minute turns, with every other view of dates.
    DateWords::followMinutes(m_clock, this, [this] { refresh(); });
    DateWords::startAtNextMinute(m_clock);
    // With an interval of 0 the timer fires once control is back in the event loop, and start() on
    // a running timer only restarts it: five signals in a row give one refresh, made after the
    // last of them.
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, &OverviewModel::refresh);
    followLanguage(this, [this] { refresh(); });
}

void OverviewModel::setAppModel(AppModel *model)
{
    // Bursts of changes make one refresh.
    if (!followAppModel(this, m_appModel, model,
                        {&AppModel::dashboardChanged, &AppModel::engineBusyChanged, &AppModel::engineBackingUpChanged,
                         &AppModel::engineUploadingChanged, &AppModel::agentStatusChanged,
                         &AppModel::sinkDownSinceChanged, &AppModel::pendingRestoresChanged,
                         &AppModel::pendingImportsChanged, &AppModel::diskFullChanged},
                        [this] { m_coalesce.start(); }))
        return;
    if (model)
        connect(model, &AppModel::startFinished, this, [this] { m_coalesce.start(); });
    emit appModelChanged();
    // Called directly and not through m_coalesce, so the lists already belong to the new model
    // when the setter returns.
    refresh();
}

void OverviewModel::refresh()
{
    // Built aside and compared at the end; without a model the three stay empty, which clears the
    // page and makes hasAccounts() false.
    QVariantMap header;
    QVariantList accounts;
    QVariantList sinks;
    if (m_appModel) {
        const Instant now = DateWords::shownNow(this->now());
        const Calendar calendar = Calendar::system();
        const DashboardSnapshot &dashboard = m_appModel->dashboard();
        // Worked out once per account with the same now, then shared by the summary, the upload
        // headline and the header, so that these rest on the same statuses.
        std::map<std::int64_t, AccountStatus> statuses;
        for (const AccountRecord &record : dashboard.accounts)
            statuses.emplace(record.id, m_appModel->status(record, now));
        auto statusOf = [&](const AccountRecord &record) {
            const auto found = statuses.find(record.id);
            return found != statuses.end() ? found->second : m_appModel->status(record, now);
        };
        const OverviewSummary summary = OverviewSummary::of(dashboard.accounts, statusOf);
        std::vector<UploadActivity::Busy> busy;
        // at() cannot throw, since the loop above made an entry for each id of this same list.
        // Busy holds the address of the record, so the snapshot must stay unchanged while busy is
        // in use.
        for (const AccountRecord &record : dashboard.accounts)
            busy.push_back({&record, statuses.at(record.id).uploadState()});
        const auto upload = UploadActivity::headline(busy);
        const OverviewTexts::Header words =
            OverviewTexts::header(summary, dashboard.accounts, statuses, upload, now, calendar,
                                  m_appModel->agentState());
        header = {{QStringLiteral("headline"), words.headline},
                  {QStringLiteral("detail"), words.detail},
                  {QStringLiteral("symbol"), words.symbol},
                  {QStringLiteral("color"), words.color}};

        // The rows themselves are the account rows over the accounts list.
        for (const AccountRecord &record : dashboard.accounts)
            accounts << QVariantMap{{QStringLiteral("id"), QVariant::fromValue(record.id)},
                                    {QStringLiteral("label"), QString::fromStdString(record.label)}};
        for (const SinkRecord &sink : dashboard.sinks) {
            const DestinationState state = m_appModel->destinationState(sink);
            const auto advice = StatusTexts::destinationAdvice(state, sink.kind);
            sinks << QVariantMap{{QStringLiteral("id"), QVariant::fromValue(sink.id)},
                                 {QStringLiteral("label"), QString::fromStdString(sink.label)},
                                 {QStringLiteral("symbol"), sink.kind == "local" ? QStringLiteral("externaldrive")
                                                                                 : QStringLiteral("cloud")},
                                 {QStringLiteral("meta"), OverviewTexts::destinationMeta(sink, now)},
                                 {QStringLiteral("path"), sink.path ? QString::fromStdString(*sink.path) : QString()},
                                 {QStringLiteral("advice"), advice.value_or(QString())},
                                 {QStringLiteral("pill"), pillMap(PillStyle::of(state))}};
        }
    }
    // hasAccounts, header, accounts and sinks share one signal, so a difference in one part
    // announces them all.
    if (header == m_header && accounts == m_accounts && sinks == m_sinks)
        return;
    m_header = std::move(header);
    m_accounts = std::move(accounts);
    m_sinks = std::move(sinks);
    emit changed();
}

void OverviewModel::backUpNow(qint64 accountId)
{
    if (m_appModel)
        m_appModel->backUpNow(accountId);
}

void OverviewModel::stopBackup(qint64 accountId)
{
    if (m_appModel)
        m_appModel->stopBackup(accountId);
}

void OverviewModel::watchFailure(qint64 accountId, const QString &what)
{
    if (!m_appModel)
        return;
    AccountActionsModel *actions = m_appModel->actions(accountId);
    if (!actions)
        return;
    // Watches the one action that follows: a failure goes to the banner,
    // and the watch ends with the action (or with the model).
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Tells an idle state from before the action apart from the idle that ends it. If the states
    // run failed, idle, working, idle, the first idle finds false and is ignored, working sets
    // true, and the last idle ends the watch.
    auto seenWorking = std::make_shared<bool>(actions->state() == AccountActionsModel::State::working);
    // Held weakly and tested before show(), since the slot does not keep the application model
    // alive.
    QPointer<AppModel> model(m_appModel);
    *connection = connect(actions, &AccountActionsModel::stateChanged, this,
                          [actions, connection, seenWorking, model, what] {
                              switch (actions->state()) {
                              case AccountActionsModel::State::working: *seenWorking = true; return;
                              // A failure ends the watch even when working was not seen, as for an
                              // action that fails at once.
                              case AccountActionsModel::State::failed:
                                  if (model)
                                      model->show(actions->problem(), what.toStdString());
                                  break;
                              case AccountActionsModel::State::idle:
                                  if (!*seenWorking)
                                      return;
                                  break;
                              }
                              // The slot removes its own connection, so one call of watchFailure()
                              // reports at most one failure. The handle is shared because
                              // connect() returns it only after the slot has been built.
                              QObject::disconnect(*connection);
                          });
}

void OverviewModel::pause(qint64 accountId)
{
    if (!m_appModel)
        return;
    AccountActionsModel *actions = m_appModel->actions(accountId);
    if (!actions)
        return;
    QString label;
    if (const auto record = m_appModel->account(accountId))
        label = QString::fromStdString(record->label);
    // Set up before pause() starts, so that a failure signalled during that call is reported too.
    // An account that is not found leaves the quoted name empty.
    watchFailure(accountId, OverviewPage::tr("“%1” couldn’t be paused.").arg(label));
    actions->pause();
}

} // namespace tolm

#include "moc_overview_model.cpp"
