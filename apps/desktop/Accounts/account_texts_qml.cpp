// Problem texts for QML.
#include "account_texts_qml.h"

#include "app_model_follow.h"
#include "account_page_rules.h"
#include "setup_problem_text.h"
#include "reauth_texts.h"

#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

namespace tolm {

namespace {

SetupProblem::Case caseOf(int problem)
{
    return problem >= 0 && problem <= SetupProblem::unknown ? static_cast<SetupProblem::Case>(problem)
                                                            : SetupProblem::unknown;
}

} // namespace

AccountTextsQml::AccountTextsQml(QObject *parent) : QObject(parent)
{
    followLanguage(this, [this] {
        ++m_revision;
        emit revisionChanged();
    }, true);
}

QString AccountTextsQml::problemTitle(int problem) const
{
    return problemtext::title(caseOf(problem));
}

QString AccountTextsQml::problemAdvice(int problem) const
{
    return problemtext::advice(caseOf(problem));
}

namespace {

ReauthModel::Kind kindOf(int kind)
{
    return kind >= 0 && kind <= static_cast<int>(ReauthModel::Kind::microsoft) ? static_cast<ReauthModel::Kind>(kind)
                                                                               : ReauthModel::Kind::password;
}

} // namespace

QString AccountTextsQml::reauthTitle(int kind, const QString &label) const
{
    return ReauthTexts::title(kindOf(kind), label);
}

QString AccountTextsQml::reauthDetail(int kind) const
{
    return ReauthTexts::detail(kindOf(kind));
}

QString AccountTextsQml::reauthFieldTitle(int kind) const
{
    return ReauthTexts::fieldTitle(kindOf(kind));
}

QString AccountTextsQml::appPasswordPage() const
{
    return ReauthTexts::appPasswordPage();
}

bool AccountTextsQml::hasView(const QString &path) const
{
    return !path.contains(QLatin1String("..")) && QFile::exists(QStringLiteral(":/qt/qml/Tolm/") + path);
}

void AccountTextsQml::chooseSettingsTab(const QString &tab) const
{
    const auto settings = TolmSettings::openStandard();
    settings->setValue(QStringLiteral("settingsTab"), tab);
    settings->sync();
}

} // namespace tolm
