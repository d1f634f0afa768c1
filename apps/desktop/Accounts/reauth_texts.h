// The texts of the sign-in-again sheet by the kind of sign-in (password,
// Gmail app password, Microsoft): its title, its explanation and the title
// of its password field. Translated in the context ReauthTexts.
#pragma once

#include "accounts/reauth_model.h"

#include <QCoreApplication>
#include <QString>

namespace tolm {

class ReauthTexts {
    Q_DECLARE_TR_FUNCTIONS(ReauthTexts)

public:
    static QString title(ReauthModel::Kind kind, const QString &label);
    static QString detail(ReauthModel::Kind kind);
    // "Password" or "App password"; "" for Microsoft.
    static QString fieldTitle(ReauthModel::Kind kind);
    // Google's page where app passwords are made.
    static QString appPasswordPage();
};

} // namespace tolm
