// The background page's model.
#include "background_model.h"

#include "app_model.h"
#include "app_model_follow.h"
#include "background_texts.h"
#include "status_texts.h"

#include "services/agent_state.h"
#include "services/stale_after_days.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>

namespace tolm {

namespace {
// Turns the application model's agent state and stale-warning setting into the strings, maps and
// indices that QML binds to. The getters cache nothing: they compute their answer when read, and
// the one signal changed() makes bindings read them again after a signal of the app model, a
// change of language or an action taken here. Without an app model the agent reads as missing, the
// stale index is the default's, and both actions do nothing. Switching the agent is asynchronous,
// with m_switching true until its future finishes.
class BackgroundPage {
    Q_DECLARE_TR_FUNCTIONS(BackgroundPage)
};
// Has to equal the class name above and the literal in QT_TRANSLATE_N_NOOP, because Qt looks a
// translation up by its context.
constexpr const char *context = "BackgroundPage";
} // namespace

BackgroundModel::BackgroundModel(QObject *parent)
    : QObject(parent)
{
    // status() and staleChoices() translate when they are read, so a new language needs the same
    // signal as a new state.
    followLanguage(this, [this] { emit changed(); });
}

void BackgroundModel::setAppModel(AppModel *model)
{
    // The four signals listed are those whose values the getters read; a getter that reads another
    // app model value needs its signal added here, or QML keeps showing the old one. A false
    // result ends the call with neither signal sent below.
    if (!followAppModel(this, m_appModel, model,
                        {&AppModel::agentStatusChanged, &AppModel::agentRunningChanged,
                         &AppModel::staleAfterDaysChanged, &AppModel::sharedWithAgentChanged},
                        [this] { emit changed(); }))
        return;
    emit appModelChanged();
    emit changed();
}

QString BackgroundModel::agentState() const
{
    if (!m_appModel)
        return QStringLiteral("missing");
    switch (m_appModel->agentState().value()) {
    case AgentState::off: return QStringLiteral("off");
    case AgentState::on: return QStringLiteral("on");
    case AgentState::needsApproval: return QStringLiteral("needsApproval");
    case AgentState::missing: return QStringLiteral("missing");
    }
    // Reached only by a value outside the four enumerators. With no default label above, a
    // compiler can warn when a new enumerator is not handled.
    return QStringLiteral("missing");
}

bool BackgroundModel::switchOn() const { return m_appModel && m_appModel->agentState().switchIsOn(); }

QVariantMap BackgroundModel::status() const
{
    auto line = [](const QString &text, const char *symbol, bool callout = false) {
        return QVariantMap{{QStringLiteral("text"), text},
                           {QStringLiteral("symbol"), QLatin1String(symbol)},
                           {QStringLiteral("callout"), callout}};
    };
    if (!m_appModel)
        return line(BackgroundTexts::missing(false), "xmark.octagon");
    switch (m_appModel->agentState().value()) {
    case AgentState::off:
        return line(BackgroundPage::tr("Without it, Tolm backs up only when you choose Back Up Now."), "info.circle");
    case AgentState::on:
        return m_appModel->agentRunning()
            ? line(BackgroundPage::tr("Background agent running."), "checkmark.circle")
            : line(BackgroundPage::tr("Background agent enabled; starting…"), "checkmark.circle");
    case AgentState::needsApproval:
        return line(BackgroundPage::tr("Allow the Tolm agent in your system’s startup applications."),
                    "exclamationmark.triangle", true);
    case AgentState::missing:
        // A session without a service manager is how this computer is set
        // up, not a fault: said as information.
        return line(BackgroundTexts::missing(m_appModel->agentInstalled()),
                    m_appModel->agentInstalled() ? "info.circle" : "xmark.octagon");
    }
    return {};
}

QVariantList BackgroundModel::staleChoices() const
{
    QVariantList out;
    // The entries keep the order of staleAfterChoices, which staleIndex() and chooseStale() rely
    // on: an index means the same entry in all three. Zero days stands for no warning and is
    // worded "Never".
    for (const int days : AccountHealth::staleAfterChoices)
        out << QVariantMap{{QStringLiteral("days"), days},
                           {QStringLiteral("text"),
                            days == 0 ? BackgroundPage::tr("Never")
                                      : StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("BackgroundPage", "%Ln day"),
                                                             QT_TRANSLATE_N_NOOP("BackgroundPage", "%Ln days"), days)}};
    return out;
}

int BackgroundModel::staleIndex() const
{
    const int days = m_appModel ? m_appModel->staleAfterDays() : AccountHealth::defaultStaleAfterDays;
    // Used when the stored number of days is not among the choices. With choices 0, 3, 7 and a
    // default of 3, say, a stored 5 matches nothing and index 1 is returned.
    int fallback = 0;
    for (std::size_t i = 0; i < AccountHealth::staleAfterChoices.size(); ++i) {
        if (AccountHealth::staleAfterChoices[i] == days)
            return static_cast<int>(i);
        if (AccountHealth::staleAfterChoices[i] == AccountHealth::defaultStaleAfterDays)
            fallback = static_cast<int>(i);
    }
    return fallback;
}

void BackgroundModel::chooseStale(int index)
{
    // An index outside the list is dropped before the cast to size_t, which would turn -1 into a
    // huge position.
    if (!m_appModel || index < 0 || index >= static_cast<int>(AccountHealth::staleAfterChoices.size()))
        return;
    m_appModel->setStaleAfterDays(AccountHealth::staleAfterChoices[static_cast<std::size_t>(index)]);
    emit changed();
}

void BackgroundModel::setBackground(bool on)
{
    // One change at a time: a request made while another is running is dropped, not queued.
    if (!m_appModel || m_switching)
        return;
    m_switching = true;
    emit switchingChanged();
    // A child of the model, so it goes with the model if that is destroyed before the future
    // finishes.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        // Deleted later because this runs inside the watcher's own signal.
        watcher->deleteLater();
        m_switching = false;
        emit switchingChanged();
        // The switch shows the state read afterwards: a refused change snaps back.
        emit changed();
    });
    // Set after connecting, so that a future that has already finished is still reported.
    watcher->setFuture(m_appModel->setAgentEnabled(on));
}

} // namespace tolm

#include "moc_background_model.cpp"
