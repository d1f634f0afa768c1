// The texts of the sign-in-again sheet by the kind of sign-in (password,
// Gmail app password, Microsoft): its title, its explanation (which says
// why the sheet shows: the server refused what Tolm holds, or the person
// chose to change it) and the title of its password field. Translated in
// the context ReauthTexts.
#pragma once

#include "accounts/reauth_model.h"

#include <QCoreApplication>
#include <QString>

namespace tolm {

class ReauthTexts {
    Q_DECLARE_TR_FUNCTIONS(ReauthTexts)

public:
    // Why the sheet shows: the server stopped accepting the sign-in, or the
    // person opened it (the edit sheet's "Change Password…").
    enum class Reason { refused, chosen };

    static QString title(ReauthModel::Kind kind, const QString &label);
    static QString detail(ReauthModel::Kind kind, Reason reason);
    // "Password" or "App password"; "" for Microsoft.
    static QString fieldTitle(ReauthModel::Kind kind);
    // Google's page where app passwords are made.
    static QString appPasswordPage();
};

} // namespace tolm
