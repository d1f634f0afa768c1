// The sign-in-again sheet's texts for QML.
#include "account_texts_qml.h"

#include "app_model_follow.h"
#include "reauth_texts.h"

namespace tolm {

// Answers QML's calls for the sheet's texts by turning the kind number into a ReauthModel::Kind
// and passing it on to ReauthTexts. No text is kept here. The one piece of state is the revision,
// raised before the signal goes out so that a binding woken by it reads the new number.
AccountTextsQml::AccountTextsQml(QObject *parent) : QObject(parent)
{
    followLanguage(this, [this] {
        ++m_revision;
        emit revisionChanged();
    }, true);
}

namespace {

// QML hands over a plain int, so a number outside the range becomes password: -1 does, for
// example. The check takes microsoft as the highest kind; one added after it would become password
// too.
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
