// The tray menu's rules.
#include "tray_menu.h"

#include "pill_style.h"
#include "status_texts.h"
#include "upload_texts.h"

#include "index/upload_progress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace tolm::TrayMenu {

namespace {
// Exists only to give tr() the context "TrayMenu". Translations are looked up under that string,
// so changing it would leave the menu's texts untranslated.
class TrayMenu {
    Q_DECLARE_TR_FUNCTIONS(TrayMenu)
};

// Has no default label, so a compiler that checks enum switches can point out an action added
// without a text. Such an action would give an empty string.
QString actionText(AccountIssue::Action action)
{
    using A = AccountIssue::Action;
    switch (action) {
    case A::checkPassword: return TrayMenu::tr("Check the password");
    case A::createGmailAppPassword: return TrayMenu::tr("New app password needed");
    case A::signInAgain: return TrayMenu::tr("Sign in again");
    case A::askAdministrator: return TrayMenu::tr("Ask your administrator");
    case A::checkInternet: return TrayMenu::tr("Can’t connect");
    case A::checkServerSettings: return TrayMenu::tr("Check the server settings");
    case A::showAllMailInGmail: return TrayMenu::tr("Show All Mail in Gmail");
    case A::makeSpace: return TrayMenu::tr("Free up disk space");
    case A::checkBackups: return TrayMenu::tr("No recent backup");
    case A::checkClock: return TrayMenu::tr("Check this computer’s clock");
    case A::none: break;
    }
    return {};
}

const QString dot = QStringLiteral(" · ");
} // namespace

// Works down by urgency, and the first match wins. Account may be null, which skips the upload
// text.
QString shortText(const AccountStatus &status, const AccountRecord *account)
{
    // Issues without an action are passed over, so a later issue that has one still supplies the
    // text.
    for (const AccountIssue &issue : status.issues)
        if (issue.action() != AccountIssue::Action::none)
            return actionText(issue.action());
    const AccountPill pill = status.pill();
    // Upload activity replaces the text only when the pill says running or first backup; any other
    // pill keeps its own wording even during an upload. If no activity can be derived from the
    // live uploads, the steps below decide.
    if (account && status.isUploading()
        && (pill.kind == AccountPill::Case::running || pill.kind == AccountPill::Case::firstBackup))
        if (const auto activity = UploadActivity::of(account->liveUploads))
            return UploadTexts::activity(*activity);
    if (!status.firstCopy)
        return PillStyle::of(pill).title;
    // Without an estimate, day 3 reads "First backup · day 3"; with an estimate of 12 it reads
    // "First backup · day 3 of 12". QLocale writes the numbers in the user's format.
    if (!status.firstCopy->estimatedDays)
        return TrayMenu::tr("First backup · day %1").arg(QLocale().toString(status.firstCopy->day));
    return TrayMenu::tr("First backup · day %1 of %2")
        .arg(QLocale().toString(status.firstCopy->day), QLocale().toString(*status.firstCopy->estimatedDays));
}

// Names each account that counts as attention and sums up the rest. With Work needing its
// password, Home up to date and a third account offline, the result is "Work: Check the password ·
// others up to date".
std::optional<QString> detail(const OverallStatus &overall,
                              const std::vector<std::pair<AccountRecord, AccountStatus>> &listed)
{
    if (overall.kind != OverallStatus::Case::needsAttention)
        return std::nullopt;
    QStringList parts;
    // Two flags are needed: without this one, a single account in trouble would be followed by
    // "others up to date" although there are no others.
    bool others = false;
    bool othersUpToDate = true;
    for (const auto &[account, status] : listed) {
        if (status.countsAsAttention()) {
            // Null is passed so that the attention line never shows upload progress.
            parts << QString::fromStdString(account.label) + QStringLiteral(": ") + shortText(status, nullptr);
            continue;
        }
        // Disabled and offline accounts neither count as others nor prevent the closing phrase.
        if (status.state.is(AccountState::Case::disabled) || status.state.is(AccountState::Case::offline))
            continue;
        others = true;
        if (status.pill().kind != AccountPill::Case::upToDate)
            othersUpToDate = false;
    }
    if (others && othersUpToDate)
        parts << TrayMenu::tr("others up to date");
    return parts.join(dot);
}

// The names must match the branches of themeIconName in tray_icon.cpp, where an unknown one gets
// the plain shield picture.
QString overallSymbol(const OverallStatus &overall)
{
    using C = OverallStatus::Case;
    switch (overall.kind) {
    case C::running: return QStringLiteral("arrow.triangle.2.circlepath");
    case C::needsAttention: return QStringLiteral("exclamationmark.shield.fill");
    case C::ok: return QStringLiteral("checkmark.shield.fill");
    case C::noAccounts:
    case C::neverBackedUp: return QStringLiteral("shield");
    case C::offlineOnly: return QStringLiteral("archivebox");
    }
    return QStringLiteral("shield");
}

QString overallColor(const OverallStatus &overall)
{
    using C = OverallStatus::Case;
    switch (overall.kind) {
    case C::running: return QStringLiteral("accent");
    case C::needsAttention: return QStringLiteral("orange");
    case C::ok: return QStringLiteral("green");
    // TrayImage::color has no branch for "secondary"; it gets the grey that function returns for
    // names it doesn't list.
    default: return QStringLiteral("secondary");
    }
}

// Builds the whole menu from the input alone, top to bottom in display order. The controller
// compares the result with its previous list, so equal input state should give equal items.
std::vector<TrayMenuItem> items(const TrayMenuInput &input)
{
    using K = TrayMenuItem::Kind;
    std::vector<std::pair<AccountRecord, AccountStatus>> listed;
    std::vector<UploadActivity::Busy> busy;
    for (const auto &pair : input.accounts) {
        // Takes the address of the record inside input.accounts, so the loop variable must stay a
        // reference; a copy would leave the pointer dangling after each turn. Stopped accounts are
        // included here, though they get no line in the menu.
        busy.push_back({&pair.first, pair.second.uploadState()});
        if (pair.first.lifecycle() != AccountLifecycle::stopped)
            listed.push_back(pair);
    }
    const UploadMenuBar upload =
        UploadActivity::menuBar(input.overall.kind == OverallStatus::Case::running, busy, input.engineUploading);

    std::vector<TrayMenuItem> out;
    TrayMenuItem status{K::status};
    // An upload header replaces only the words; symbol and colour still come from the overall
    // status.
    status.text = upload.header ? UploadTexts::activity(*upload.header) : StatusTexts::overall(input.overall, input.now);
    status.symbol = overallSymbol(input.overall);
    status.color = overallColor(input.overall);
    status.accessibleName = status.text;
    out.push_back(status);

    // At most one detail line is shown. The attention text comes first, then the upload detail,
    // then the reason a scheduled run is waiting, each tried only if the one before gave nothing.
    std::optional<QString> second = detail(input.overall, listed);
    if (!second && upload.detail)
        second = UploadTexts::activity(*upload.detail);
    if (!second && input.scheduledWaiting)
        second = RunConditions::text(*input.scheduledWaiting);
    if (second) {
        TrayMenuItem line{K::detail};
        line.text = *second;
        line.enabled = false;
        line.accessibleName = *second;
        out.push_back(line);
    }

    // The separator is added only together with account lines; otherwise it would sit directly
    // against the one that follows this block.
    if (!listed.empty()) {
        out.push_back(TrayMenuItem{K::separator});
        for (const auto &[account, accountStatus] : listed) {
            TrayMenuItem line{K::account};
            const QString label = QString::fromStdString(account.label);
            const QString text = shortText(accountStatus, &account);
            line.text = label + QStringLiteral(" — ") + text;
            line.color = PillStyle::of(accountStatus.pill()).color;
            line.accountId = account.id;
            // Uses a comma where the visible text has a dash. The label is kept as it is; escaping
            // for the menu happens later, in the controller.
            line.accessibleName = label + QStringLiteral(", ") + text;
            out.push_back(line);
        }
    }
    out.push_back(TrayMenuItem{K::separator});
    // Stop and back up take the same place, so exactly one of them is present. If the engine is
    // busy with something other than a backup, the back up entry stays but is disabled.
    if (input.engineBackingUp) {
        TrayMenuItem stop{K::stopBackup};
        stop.text = TrayMenu::tr("Stop Backup");
        out.push_back(stop);
    } else {
        TrayMenuItem backUp{K::backUpAll};
        backUp.text = TrayMenu::tr("Back Up All Now");
        backUp.enabled = input.started && !input.engineBusy && input.hasBackedUpAccounts;
        out.push_back(backUp);
    }
    TrayMenuItem open{K::open};
    open.text = TrayMenu::tr("Open Tolm Doze Zidivi");
    out.push_back(open);
    TrayMenuItem settings{K::settings};
    settings.text = TrayMenu::tr("Settings…");
    out.push_back(settings);
    out.push_back(TrayMenuItem{K::separator});
    TrayMenuItem quit{K::quit};
    quit.text = TrayMenu::tr("Quit Tolm Doze Zidivi");
    out.push_back(quit);
    // Fills in the names not set above. Separators have no text, so theirs stay empty.
    for (TrayMenuItem &item : out)
        if (item.accessibleName.isEmpty())
            item.accessibleName = item.text;
    return out;
}

// Works on a copy, so "A&B" becomes "A&&B" while the item keeps the plain text that the tooltip
// uses. Call it once per text, since a second pass would double the signs again.
QString actionText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

} // namespace tolm::TrayMenu
