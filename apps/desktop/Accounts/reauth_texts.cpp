// The sign-in-again sheet's texts.
#include "reauth_texts.h"

namespace tolm {

// Chooses the wording of the sign-in-again sheet from the kind of sign-in and, for the
// explanation, the reason the sheet shows. Nothing is kept between calls, so a text in a new
// language has to be asked for again. The switches have no default; a kind they do not name gets
// an empty string.
QString ReauthTexts::title(ReauthModel::Kind kind, const QString &label)
{
    return kind == ReauthModel::Kind::microsoft ? tr("Sign In Again to %1").arg(label)
                                                : tr("Change Password of %1").arg(label);
}

QString ReauthTexts::detail(ReauthModel::Kind kind, Reason reason)
{
    if (reason == Reason::chosen) {
        switch (kind) {
        case ReauthModel::Kind::password:
            return tr("Type the new password. Tolm tests it before keeping it in the keyring; your backup stays.");
        case ReauthModel::Kind::gmailAppPassword:
            return tr("Create a new app password in your Google account and paste it here. Tolm tests it before "
                      "keeping it in the keyring; your backup stays.");
        case ReauthModel::Kind::microsoft:
            return tr("Sign in with Microsoft again. Use the same address; Tolm keeps the new sign-in in the keyring.");
        }
        // Keeps a kind not named above from running on into the texts for a refused sign-in.
        return {};
    }
    // The chosen branch has returned in every case, so these texts speak of a refused sign-in
    // only.
    switch (kind) {
    case ReauthModel::Kind::password:
        return tr("The server stopped accepting the password. Type the current one; Tolm tests it before keeping it "
                  "in the keyring.");
    case ReauthModel::Kind::gmailAppPassword:
        return tr("Gmail stopped accepting the app password (it may have been revoked, or the Google password "
                  "changed). Create a new one and paste it here.");
    case ReauthModel::Kind::microsoft:
        return tr("Microsoft asks you to sign in again. Use the same address; Tolm keeps the new sign-in in the "
                  "keyring.");
    }
    return {};
}

QString ReauthTexts::fieldTitle(ReauthModel::Kind kind)
{
    switch (kind) {
    case ReauthModel::Kind::password: return tr("Password");
    case ReauthModel::Kind::gmailAppPassword: return tr("App password");
    case ReauthModel::Kind::microsoft: return {};
    }
    return {};
}

QString ReauthTexts::appPasswordPage()
{
    // Not passed through tr(), since an address must stay the same in every language.
    return QStringLiteral("https://myaccount.google.com/apppasswords");
}

} // namespace tolm
