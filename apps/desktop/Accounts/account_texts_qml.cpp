// Problem texts for QML.
#include "account_texts_qml.h"

#include "account_page_rules.h"

#include "services/tolm_settings.h"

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

QString AccountTextsQml::problemTitle(int problem) const
{
    return AccountPageRules::problemTitle(caseOf(problem));
}

QString AccountTextsQml::problemAdvice(int problem) const
{
    return AccountPageRules::problemAdvice(caseOf(problem));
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
