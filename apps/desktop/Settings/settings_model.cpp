// The Settings window's texts and remembered tab.
#include "settings_model.h"

#include "app_model_follow.h"
#include "when_finished.h"
#include "file_manager.h"
#include "relaunch_request.h"

#include "app_model.h"
#include "notifications/notifier.h"
#include "services/language_choice.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QVariantMap>

namespace tolm {

namespace {

// Supplies the Settings window with texts worked out when they are read, from the app model, the
// notification status and the settings store. Static functions turn plain values into texts and
// symbols, and members of the same name pass them the current state. Since little is cached,
// signals of the app model are forwarded as this object's own so that views read again. The
// remembered tab goes through tabOrDefault on each way in, and the relaunch hint compares the
// language at launch with the one the next start would use.
const QString tabKey = QStringLiteral("settingsTab");

// Opens the store anew for each read, so a value written since the last read is seen. The result
// is empty when no tab was ever stored.
QString storedTab()
{
    const std::unique_ptr<QSettings> defaults = TolmSettings::openStandard();
    return defaults->value(tabKey).toString();
}

// The shipped translation the default locale speaks (the program sets it
// from the interface language at start), else the development language.
QString runningLanguage()
{
    // Only the language part counts: a de_AT locale gives "de", which is then looked up among the
    // shipped translations.
    const QString code = QLocale::languageToCode(QLocale().language());
    return LanguageChoice::shippedLocalizations.contains(code) ? code : LanguageChoice::developmentLocalization;
}

} // namespace

// These names are written to the settings store, so renaming one makes a stored choice fall back
// to the default. The first entry is that default.
const QStringList SettingsModel::tabs = {QStringLiteral("general"), QStringLiteral("language"),
                                         QStringLiteral("destinations"), QStringLiteral("advanced")};

// Unknown and empty names become "general", which keeps m_tab to one of the listed tabs.
QString SettingsModel::tabOrDefault(const QString &stored)
{
    return tabs.contains(stored) ? stored : tabs.first();
}

QString SettingsModel::notificationText(std::optional<Authorization> status)
{
    // Comparing an optional without a value to a status gives false, so an unknown status falls
    // through to the last text.
    if (status == Authorization::denied)
        return QCoreApplication::translate("SettingsModel", "Notifications are off");
    if (status == Authorization::authorized || status == Authorization::provisional)
        return QCoreApplication::translate("SettingsModel", "Notifications are on");
    return QCoreApplication::translate("SettingsModel", "Tolm hasn’t asked yet");
}

QString SettingsModel::agentText(AgentState state, bool running)
{
    switch (state.value()) {
    case AgentState::off:
        return QCoreApplication::translate("SettingsModel", "Off");
    case AgentState::on:
        // Being enabled and running are separate facts; `running` matters in this state only.
        return running ? QCoreApplication::translate("SettingsModel", "Running")
                       : QCoreApplication::translate("SettingsModel", "Enabled; starting…");
    case AgentState::needsApproval:
        return QCoreApplication::translate("SettingsModel", "Waiting for approval");
    case AgentState::missing:
        return QCoreApplication::translate("SettingsModel", "Missing from this copy of Tolm");
    }
    return {};
}

QString SettingsModel::agentSymbol(AgentState state)
{
    switch (state.value()) {
    case AgentState::off:
        return QStringLiteral("pause.circle");
    case AgentState::on:
        return QStringLiteral("checkmark.circle");
    case AgentState::needsApproval:
        return QStringLiteral("exclamationmark.triangle");
    case AgentState::missing:
        return QStringLiteral("xmark.octagon");
    }
    return {};
}

// An empty id counts as the system choice, like the system's own id. The choice is resolved with
// the same inputs at each call, so the result depends only on the arguments and the shipped
// translations.
QString SettingsModel::nextLanguage(const QString &choiceId, const QStringList &preferred)
{
    const LanguageChoice choice = choiceId == LanguageChoice::system().id() || choiceId.isEmpty()
                                      ? LanguageChoice::system()
                                      : LanguageChoice::localization(choiceId);
    return choice.resolved(preferred, LanguageChoice::available(LanguageChoice::shippedLocalizations),
                           LanguageChoice::developmentLocalization);
}

// Gives nothing when the data directory cannot be determined; storePath then shows "Unknown" and
// revealStore returns false.
std::optional<std::filesystem::path> SettingsModel::storeFolder()
{
    const PathResult<TolmPaths::DataDirectory> data = TolmPaths::dataDirectory();
    if (!data)
        return std::nullopt;
    return data->path / "store";
}

// The running language and the preferred languages are captured once here. The first must stay as
// it was at launch, since relaunchNeeded compares against it.
SettingsModel::SettingsModel(QObject *parent)
    : QObject(parent), m_tab(tabOrDefault(storedTab())), m_launchLanguage(runningLanguage()),
      m_preferred(QLocale::system().uiLanguages())
{
    // The texts are translated at each read, so emitting the signals is enough and no stored text
    // has to be rebuilt.
    followLanguage(this, [this] {
        emit notificationsChanged();
        emit agentChanged();
        emit locationsChanged();
    });
}

SettingsModel::~SettingsModel() = default;

void SettingsModel::setAppModel(AppModel *model)
{
    if (model == m_appModel)
        return;
    // Drops every connection from the old model to this object; otherwise its changes would still
    // trigger signals here after the switch.
    if (m_appModel)
        disconnect(m_appModel, nullptr, this, nullptr);
    m_appModel = model;
    if (model) {
        connect(model, &AppModel::languageChanged, this, &SettingsModel::languageStateChanged);
        // Text, symbol and sharing state are announced by one signal, so three sources lead to
        // agentChanged.
        connect(model, &AppModel::agentStatusChanged, this, &SettingsModel::agentChanged);
        connect(model, &AppModel::agentRunningChanged, this, &SettingsModel::agentChanged);
        connect(model, &AppModel::sharedWithAgentChanged, this, &SettingsModel::agentChanged);
        connect(model, &AppModel::startFinished, this, &SettingsModel::locationsChanged);
    }
    // Emitted for a null model too, because the getters then switch to their fallback values.
    emit appModelChanged();
    emit languageStateChanged();
    emit agentChanged();
    emit locationsChanged();
}

void SettingsModel::setTab(const QString &tab)
{
    const QString chosen = tabOrDefault(tab);
    const std::unique_ptr<QSettings> defaults = TolmSettings::openStandard();
    // Stored even when the tab on screen stays the same: if the store held an unknown name, m_tab
    // is already "general", and choosing "general" must still replace that name.
    defaults->setValue(tabKey, chosen);
    defaults->sync();
    if (chosen == m_tab)
        return;
    m_tab = chosen;
    emit tabChanged();
}

// Takes over the stored tab without writing to the store, unlike setTab.
void SettingsModel::showRememberedTab()
{
    const QString remembered = tabOrDefault(storedTab());
    if (remembered == m_tab)
        return;
    m_tab = remembered;
    emit tabChanged();
}

bool SettingsModel::notificationsAsked() const
{
    return m_notifications != Authorization::notDetermined;
}

QVariantList SettingsModel::languageOptions() const
{
    QVariantList options;
    const QStringList codes =
        LanguageChoice::sortedByName(LanguageChoice::available(LanguageChoice::shippedLocalizations));
    for (const QString &code : codes)
        options.append(QVariantMap{{QStringLiteral("id"), code}, {QStringLiteral("name"), LanguageChoice::autonym(code)}});
    return options;
}

// Replaces the language captured at construction, which can change the answer of relaunchNeeded.
void SettingsModel::setLaunchLanguage(const QString &language)
{
    if (language == m_launchLanguage)
        return;
    m_launchLanguage = language;
    emit languageStateChanged();
}

QString SettingsModel::nextLanguage() const
{
    return nextLanguage(m_appModel ? m_appModel->languageId() : LanguageChoice::system().id(), m_preferred);
}

// If the program started in "en" and the next start would give "de", this is true; once the choice
// leads back to "en", it is false again.
bool SettingsModel::relaunchNeeded() const
{
    return nextLanguage() != m_launchLanguage;
}

QString SettingsModel::storePath() const
{
    const auto folder = storeFolder();
    return folder ? QString::fromStdString(folder->string()) : tr("Unknown");
}

QString SettingsModel::logsDirectory() const
{
    return m_appModel ? m_appModel->logsDirectoryText() : QString();
}

QString SettingsModel::agentText() const
{
    if (!m_appModel)
        return {};
    return agentText(m_appModel->agentState(), m_appModel->agentRunning());
}

QString SettingsModel::agentSymbol() const
{
    if (!m_appModel)
        return {};
    return agentSymbol(m_appModel->agentState());
}

// Without an app model the answer is true, while the agent's text and symbol are empty.
bool SettingsModel::sharedWithAgent() const
{
    return !m_appModel || m_appModel->sharedWithAgent();
}

void SettingsModel::refreshNotifications()
{
    // A counter and not a flag, since reads may overlap: two calls make it 2, the first answer
    // leaves 1, and only the second brings it to 0.
    ++m_pendingReads;
    emit notificationsChanged();
    whenFinished(Notifier::authorizationStatus(), this, [this](Authorization status) {
        --m_pendingReads;
        setNotificationStatus(status);
        // Needed even if the status is the same, because setNotificationStatus is then silent
        // while the pending count has changed.
        emit notificationsChanged();
    });
}

void SettingsModel::allowNotifications()
{
    QPointer<SettingsModel> self(this);
    // The yes or no of the request is not used; the full status is read again instead, as it tells
    // more states apart.
    whenFinished(Notifier::requestAuthorization(), this, [self](bool) {
        if (self)
            self->refreshNotifications();
    });
}

void SettingsModel::setNotificationStatus(std::optional<Authorization> status)
{
    if (status == m_notifications)
        return;
    m_notifications = status;
    emit notificationsChanged();
}

// Matches the exact spelling: "denied" sets that status, while "Denied" or any unknown name clears
// it to no status.
void SettingsModel::setNotificationStatusName(const QString &name)
{
    static const std::pair<const char *, Authorization> names[] = {{"notDetermined", Authorization::notDetermined},
                                                                   {"denied", Authorization::denied},
                                                                   {"authorized", Authorization::authorized},
                                                                   {"provisional", Authorization::provisional},
                                                                   {"ephemeral", Authorization::ephemeral}};
    for (const auto &[text, status] : names)
        if (name == QLatin1String(text)) {
            setNotificationStatus(status);
            return;
        }
    setNotificationStatus(std::nullopt);
}

// False means that the folder is unknown. True says only that the reveal was requested, as its
// outcome is not reported back.
bool SettingsModel::revealStore() const
{
    const auto folder = storeFolder();
    if (!folder)
        return false;
    revealInFileManager(*folder);
    return true;
}

void SettingsModel::relaunch()
{
    // A request made while the engine is busy is dropped, not queued, so the user has to ask
    // again.
    if (m_appModel && m_appModel->engineBusy())
        return;
    // Comes before the process-wide request, which leads to the end of this instance.
    emit relaunchRequested();
    RelaunchRequest::instance().request();
}

} // namespace tolm

#include "moc_settings_model.cpp"
