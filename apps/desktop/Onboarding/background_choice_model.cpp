// BackgroundChoiceModel: the login item of the agent, as a switch.
#include "background_choice_model.h"

#include "bridge/continuation.h"
#include "app_model.h"
#include "background_texts.h"

#include <QCoreApplication>
#include <QEvent>

namespace tolm {

// Presents the agent's login item to QML as a switch, reading its state from the application model
// on demand and keeping no copy. A new model, a changed agent status, a language change and the
// end of a switch request each emit stateChanged, on which bindings read the properties again.
// setEnabled passes a request to the model and holds the switching flag until the answer arrives
// on this object.
BackgroundChoiceModel::BackgroundChoiceModel(QObject *parent) : QObject(parent)
{
    // The note's text is read again in the new language.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool BackgroundChoiceModel::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object is also handed events meant for other objects, so without
    // the check on watched one language change could emit the signal many times.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
        emit stateChanged();
    return QObject::eventFilter(watched, event);
}

void BackgroundChoiceModel::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    // Dropping the old connection keeps a replaced model from still driving stateChanged.
    disconnect(m_connection);
    m_appModel = model;
    if (model)
        m_connection = connect(model, &AppModel::agentStatusChanged, this, &BackgroundChoiceModel::stateChanged);
    emit stateChanged();
}

QString BackgroundChoiceModel::state() const
{
    if (!m_appModel)
        return QStringLiteral("off");
    switch (m_appModel->agentState().value()) {
    case AgentState::on: return QStringLiteral("on");
    case AgentState::needsApproval: return QStringLiteral("needsApproval");
    case AgentState::missing: return QStringLiteral("missing");
    case AgentState::off: break;
    }
    return QStringLiteral("off");
}

QString BackgroundChoiceModel::missingText() const
{
    if (!m_appModel || m_appModel->agentState() != AgentState::missing)
        return {};
    return BackgroundTexts::missing(m_appModel->agentInstalled());
}

bool BackgroundChoiceModel::missingInSession() const
{
    return m_appModel && m_appModel->agentState() == AgentState::missing && m_appModel->agentInstalled();
}

bool BackgroundChoiceModel::switchOn() const
{
    return m_appModel && m_appModel->agentState().switchIsOn();
}

void BackgroundChoiceModel::setEnabled(bool enabled)
{
    // A request made while another is running is dropped, not queued.
    if (!m_appModel || m_switching)
        return;
    m_switching = true;
    emit switchingChanged();
    QPointer<BackgroundChoiceModel> self(this);
    continueOn(m_appModel->setAgentEnabled(enabled), this, [self] {
        if (!self)
            return;
        // Cleared before the signals, so a handler that reads switching already sees false.
        self->m_switching = false;
        emit self->switchingChanged();
        // The switch shows what the model reads now, whatever was asked.
        emit self->stateChanged();
    });
}

} // namespace tolm

#include "moc_background_choice_model.cpp"
