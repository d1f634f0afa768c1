// Problem texts for QML.
#include "account_texts_qml.h"

#include "app_model_follow.h"
#include "account_page_rules.h"
#include "setup_problem_text.h"
#include "reauth_texts.h"


#include <QCoreApplication>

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

QString AccountTextsQml::reauthDetail(int kind, bool chosen) const
{
    return ReauthTexts::detail(kindOf(kind), chosen ? ReauthTexts::Reason::chosen : ReauthTexts::Reason::refused);
}

QString AccountTextsQml::reauthFieldTitle(int kind) const
{
    return ReauthTexts::fieldTitle(kindOf(kind));
}

QString AccountTextsQml::appPasswordPage() const
{
    return ReauthTexts::appPasswordPage();
}

} // namespace tolm
