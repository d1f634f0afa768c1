// The account views' rules and texts.
#include "account_page_rules.h"

#include "services/grouped_number.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <variant>

// Blocks and items are written with designated initializers; the members left
// out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolm {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

QString joined(const QStringList &parts) { return parts.join(kSeparator); }

QString text(const std::string &value) { return QString::fromStdString(value); }

bool isSignInIssue(AccountIssue::Type type)
{
    using T = AccountIssue::Type;
    return type == T::wrongPassword || type == T::gmailAppPasswordNeeded || type == T::signInAgain;
}

QString issueSymbol(AccountIssue::Action action)
{
    using A = AccountIssue::Action;
    switch (action) {
    case A::checkPassword:
    case A::createGmailAppPassword:
    case A::signInAgain: return QStringLiteral("key");
    case A::askAdministrator: return QStringLiteral("person.badge.key");
    case A::checkInternet: return QStringLiteral("wifi.exclamationmark");
    case A::checkServerSettings: return QStringLiteral("server.rack");
    case A::showAllMailInGmail: return QStringLiteral("tray.full");
    case A::makeSpace: return QStringLiteral("internaldrive");
    case A::checkBackups: return QStringLiteral("clock.badge.exclamationmark");
    case A::none: break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

QString timeText(Instant instant, QLocale::FormatType format, bool withDate)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count()).toLocalTime();
    const QLocale locale;
    if (!withDate)
        return locale.toString(when.time(), format);
    return locale.toString(when.date(), format) + QStringLiteral(", ") + locale.toString(when.time(), format);
}

} // namespace

// --- Pills and providers -------------------------------------------------------

QString AccountPageRules::pillTint(const AccountPill &pill)
{
    using C = AccountPill::Case;
    switch (pill.kind) {
    case C::needsAttention: return pill.blocking ? QStringLiteral("red") : QStringLiteral("orange");
    case C::upToDate: return QStringLiteral("green");
    case C::firstBackup:
    case C::running: return QStringLiteral("accent");
    case C::withProblems:
    case C::deleting: return QStringLiteral("orange");
    case C::failed: return QStringLiteral("red");
    case C::paused:
    case C::stopped:
    case C::neverBackedUp:
    case C::offline: break;
    }
    return QStringLiteral("secondary");
}

QString AccountPageRules::pillTitle(const AccountPill &pill)
{
    using C = AccountPill::Case;
    switch (pill.kind) {
    case C::needsAttention: return tr("Needs attention");
    case C::upToDate: return tr("Up to date");
    case C::firstBackup: return tr("First backup");
    case C::running: return tr("Backing up…");
    case C::withProblems: return tr("Some problems");
    case C::failed: return tr("Last backup failed");
    case C::paused: return tr("Paused");
    case C::stopped: return tr("Stopped");
    case C::deleting: return tr("Deleting…");
    case C::neverBackedUp: return tr("Not backed up yet");
    //: Status of an account imported from mbox files: it has no server
    case C::offline: return tr("Offline");
    }
    return {};
}

QString AccountPageRules::pillSymbol(const AccountPill &pill)
{
    using C = AccountPill::Case;
    switch (pill.kind) {
    case C::needsAttention: return QStringLiteral("exclamationmark.triangle");
    case C::upToDate: return QStringLiteral("checkmark");
    case C::firstBackup: return QStringLiteral("rays");
    case C::running: return QStringLiteral("arrow.triangle.2.circlepath");
    case C::withProblems: return QStringLiteral("exclamationmark.circle");
    case C::failed: return QStringLiteral("xmark.octagon");
    case C::paused: return QStringLiteral("pause");
    case C::stopped: return QStringLiteral("stop.circle");
    case C::deleting: return QStringLiteral("trash");
    case C::neverBackedUp: return QStringLiteral("circle.dashed");
    case C::offline: return QStringLiteral("archivebox");
    }
    return {};
}

QString AccountPageRules::providerName(const std::string &provider)
{
    if (provider == "gmail")
        return QStringLiteral("Gmail");
    if (provider == "outlook")
        return QStringLiteral("Outlook.com");
    if (provider == "m365")
        return QStringLiteral("Microsoft 365");
    if (provider == AccountRecord::offlineProvider)
        //: Kind of an account imported from mbox files (where Gmail or IMAP goes for others)
        return tr("Imported .mbox");
    return QStringLiteral("IMAP");
}

QString AccountPageRules::providerSymbol(const std::string &provider)
{
    if (provider == "gmail" || provider == "outlook")
        return QStringLiteral("envelope");
    if (provider == "m365")
        return QStringLiteral("person.2");
    if (provider == AccountRecord::offlineProvider)
        return QStringLiteral("tray.full");
    return QStringLiteral("briefcase");
}

QString AccountPageRules::addressLine(const AccountRecord &record)
{
    QStringList parts;
    if (!record.username.empty() && record.username != record.label)
        parts << text(record.username);
    parts << providerName(record.provider);
    return joined(parts);
}

QString AccountPageRules::subtitle(const AccountRecord &record)
{
    QStringList parts;
    if (!record.username.empty() && record.username != record.label)
        parts << text(record.username);
    parts << providerName(record.provider);
    if (record.lifecycle() == AccountLifecycle::active && !record.isOffline())
        parts << scheduleText(record.schedule);
    return joined(parts);
}

QString AccountPageRules::scheduleText(const BackupSchedule &schedule)
{
    const QLocale locale;
    const auto clock = [&locale](int minutes) {
        return locale.toString(QTime(minutes / 60 % 24, minutes % 60), QLocale::ShortFormat);
    };
    return std::visit(
        [&](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, BackupSchedule::Interval>) {
                if (value.minutes % 60 == 0)
                    return tr("Every %n hours", nullptr, value.minutes / 60);
                return tr("Every %n minutes", nullptr, value.minutes);
            } else if constexpr (std::is_same_v<T, BackupSchedule::Daily>) {
                return tr("Daily at %1").arg(clock(value.time));
            } else if constexpr (std::is_same_v<T, BackupSchedule::Weekly>) {
                // ISO weekday 1 (Monday) to 7 (Sunday), as QLocale counts them.
                return tr("Weekly on %1 at %2")
                    .arg(locale.standaloneDayName(std::clamp(value.weekday, 1, 7)), clock(value.time));
            } else if constexpr (std::is_same_v<T, BackupSchedule::Monthly>) {
                return tr("Monthly on day %1 at %2").arg(QString::number(value.day), clock(value.time));
            } else {
                return tr("Only when you choose Back Up Now");
            }
        },
        schedule.value());
}

std::optional<int> AccountPageRules::badgeCount(const AccountPill &pill, const std::vector<AccountIssue> &issues)
{
    if (pill.kind != AccountPill::Case::needsAttention && pill.kind != AccountPill::Case::failed)
        return std::nullopt;
    const auto actionable = std::ranges::count_if(
        issues, [](const AccountIssue &issue) { return issue.action() != AccountIssue::Action::none; });
    return std::max<int>(1, static_cast<int>(actionable));
}

// --- Texts of the status records ---------------------------------------------------

QString AccountPageRules::phaseText(const std::string &phase)
{
    if (phase == "fetch")
        return tr("Downloading messages");
    if (phase == "changes")
        return tr("Checking for changes");
    if (phase == "waiting")
        return tr("Waiting for the server (it asked Tolm to slow down)");
    if (phase == "restore")
        return tr("Restoring messages");
    if (phase == "delete")
        return tr("Deleting files on the destinations");
    if (phase == "import")
        return tr("Importing messages");
    return tr("Connecting");
}

QString AccountPageRules::issueTitle(const AccountIssue &issue)
{
    using T = AccountIssue::Type;
    switch (issue.type) {
    case T::dailyLimitReached:
        return issue.gmail ? tr("Gmail’s daily download limit was reached") : tr("The server’s download limit was reached");
    case T::foldersSkipped: return regrouping(tr("%Ln folders couldn’t be backed up", nullptr, issue.count), issue.count);
    case T::messagesRetrying: return regrouping(tr("%Ln messages will be retried", nullptr, issue.count), issue.count);
    case T::messagesQuarantined: return regrouping(tr("%Ln messages couldn’t be saved", nullptr, issue.count), issue.count);
    case T::noRecentBackup: return tr("No successful backup in %n days", nullptr, issue.days);
    case T::wrongPassword: return tr("The server no longer accepts the password");
    case T::gmailAppPasswordNeeded: return tr("Gmail rejected the app password");
    case T::signInAgain: return tr("The Microsoft sign-in has expired");
    case T::adminConsentRequired: return tr("Your organization must approve Tolm");
    case T::appRegistrationRejected: return tr("Microsoft rejected Tolm’s sign-in request");
    case T::imapDisabled: return tr("IMAP is turned off for this mailbox");
    case T::offline: return tr("Can’t reach the mail server");
    case T::secureConnectionFailed: return tr("Can’t set up a secure connection");
    case T::serverBusy: return tr("The server asked Tolm to slow down");
    case T::connectionLost: return tr("The connection kept dropping");
    case T::cannotConnect: return tr("Tolm couldn’t connect to the account");
    case T::gmailAllMailHidden: return tr("Gmail’s All Mail isn’t available over IMAP");
    case T::massDeletionHeld: return tr("Many messages disappeared from the server at once");
    case T::diskFull: return tr("The disk with Tolm’s data is full");
    }
    return {};
}

QString AccountPageRules::issueAdvice(const AccountIssue &issue)
{
    using T = AccountIssue::Type;
    switch (issue.type) {
    case T::dailyLimitReached: return tr("Nothing to do: the copy continues by itself when the limit resets.");
    case T::foldersSkipped: return tr("Tolm tries them again in the next backup.");
    case T::messagesRetrying: return tr("They failed to download this time; Tolm tries again in the next backup.");
    case T::messagesQuarantined:
        return tr("They failed five times and Tolm stopped asking for them. Everything else is safe.");
    case T::noRecentBackup:
        if (!issue.reason)
            return tr("Tolm backs it up on schedule, but no backup has ended well. Back it up now to see what happens.");
        switch (*issue.reason) {
        case StaleReason::backgroundOff:
            return tr("Background backups are off: Tolm only backs up when you choose Back Up Now.");
        case StaleReason::waitingForPower:
            return tr("Scheduled backups wait until this computer is connected to power.");
        case StaleReason::meteredNetwork: return tr("Scheduled backups wait for a network that isn’t metered.");
        case StaleReason::needsPassword: return tr("Give Tolm the password again so it can back it up.");
        case StaleReason::needsSignIn: return tr("Sign in again so Tolm can back it up.");
        }
        return {};
    case T::wrongPassword:
        return tr("If you changed it, give Tolm the new one with Change Password. Your backup stays.");
    case T::gmailAppPasswordNeeded:
        return tr("Create a new app password in your Google account and give it to Tolm with Change Password. "
                  "Your backup stays.");
    case T::signInAgain: return tr("Choose Sign In Again and sign in with Microsoft. Your backup stays.");
    case T::adminConsentRequired: return tr("Ask your organization’s administrator to approve Tolm for your account.");
    case T::appRegistrationRejected: return tr("Try again later. If it keeps happening, contact Tolm support.");
    case T::imapDisabled: return tr("Ask your administrator to turn on IMAP for your mailbox.");
    case T::offline: return tr("Check this computer’s internet connection. Tolm tries again in a few minutes.");
    case T::secureConnectionFailed:
        return tr("Check the server name and port in the account settings, or ask your provider.");
    case T::serverBusy:
    case T::connectionLost: return tr("Nothing to do: Tolm tries again soon and continues where it stopped.");
    case T::cannotConnect:
        return tr("Check the internet connection and the server settings. Tolm tries again in a few minutes.");
    case T::gmailAllMailHidden: return tr("In Gmail’s settings, Labels, turn on “Show in IMAP” for All Mail.");
    case T::massDeletionHeld:
        return tr("Tolm keeps everything and waits for the next backup to confirm it before marking them as deleted "
                  "on the server.");
    case T::diskFull:
        return tr("The backup stopped because almost no space is left on this computer. Free up space: the backup "
                  "continues from where it stopped.");
    }
    return {};
}

std::optional<AccountPageRules::LinkButton> AccountPageRules::issueButton(const AccountIssue &issue)
{
    // Linux has no standard storage page to open: the disk-full callout has
    // no button of its own.
    switch (issue.action()) {
    case AccountIssue::Action::showAllMailInGmail:
        return LinkButton{tr("Open Gmail Settings"), QStringLiteral("https://mail.google.com/mail/u/0/#settings/labels")};
    case AccountIssue::Action::createGmailAppPassword:
        return LinkButton{tr("Create App Password"), QStringLiteral("https://myaccount.google.com/apppasswords")};
    default: return std::nullopt;
    }
}

QString AccountPageRules::issueNote(const AccountIssue &issue)
{
    if (issue.type == AccountIssue::Type::messagesQuarantined)
        return regrouping(tr("%Ln messages couldn’t be saved after repeated tries and are no longer asked for",
                             nullptr, issue.count),
                          issue.count);
    return issueTitle(issue);
}

QString AccountPageRules::problemTitle(SetupProblem::Case problem)
{
    switch (problem) {
    case SetupProblem::wrongPassword: return tr("The server didn’t accept the email or password");
    case SetupProblem::timeout: return tr("The server took too long to answer");
    case SetupProblem::unreachable: return tr("Can’t reach the server");
    case SetupProblem::serverRefused: return tr("The server refused the connection");
    case SetupProblem::throttled: return tr("The server is limiting connections right now");
    case SetupProblem::destinationUnavailable: return tr("The destination isn’t available");
    case SetupProblem::accountStopped: return tr("This account is no longer backed up");
    case SetupProblem::accountDeleting: return tr("The saved backup of this account is being deleted");
    case SetupProblem::accountOnDestination: return tr("This account still backs up to that destination");
    case SetupProblem::offlineAccount: return tr("This account was imported from files and has no server");
    case SetupProblem::busy: return tr("A backup is using the data right now");
    case SetupProblem::keychain: return tr("Can’t save the password in the keyring");
    case SetupProblem::invalidInput: return tr("Some details aren’t valid");
    default: return tr("Something went wrong");
    }
}

QString AccountPageRules::problemAdvice(SetupProblem::Case problem)
{
    switch (problem) {
    case SetupProblem::wrongPassword:
        return tr("Check the address and password. If they’re right, make sure IMAP access is turned on in your "
                  "provider’s webmail settings.");
    case SetupProblem::timeout:
    case SetupProblem::unreachable: return tr("Check your internet connection and the server name, then try again.");
    case SetupProblem::serverRefused:
    case SetupProblem::throttled: return tr("Wait a few minutes and try again.");
    case SetupProblem::destinationUnavailable: return tr("Connect the disk or mount the network share, then try again.");
    case SetupProblem::accountStopped:
        return tr("Sign in again to back it up or restore into it. Its saved mail is still here.");
    case SetupProblem::accountDeleting: return tr("Finish deleting it from the account’s page first.");
    case SetupProblem::accountOnDestination:
        return tr("Uncheck the destination in Edit and save, then delete the account’s files there.");
    case SetupProblem::offlineAccount:
        return tr("Search it, export it or restore it into another account. To add more mail to it, import more "
                  "files.");
    case SetupProblem::busy: return tr("Try again when the current backup ends.");
    case SetupProblem::keychain: return tr("Unlock this computer’s keyring and try again.");
    case SetupProblem::invalidInput: return tr("Review the details and try again.");
    default: return tr("Try again. If it keeps happening, contact Tolm support.");
    }
}

QString AccountPageRules::dayLine(const FirstCopy &firstCopy)
{
    if (!firstCopy.limitedBy)
        return tr("First copy in progress: day %1").arg(firstCopy.day);
    const bool gmail = *firstCopy.limitedBy == FirstCopy::Limit::gmail;
    if (firstCopy.estimatedDays) {
        return (gmail ? tr("Day %1 of about %2 — Gmail limits how much can be downloaded per day")
                      : tr("Day %1 of about %2 — the server limits how much can be downloaded per day"))
            .arg(QString::number(firstCopy.day), QString::number(*firstCopy.estimatedDays));
    }
    return (gmail ? tr("Day %1 — Gmail limits how much can be downloaded per day")
                  : tr("Day %1 — the server limits how much can be downloaded per day"))
        .arg(firstCopy.day);
}

std::optional<QString> AccountPageRules::metaText(const NextBackup &next, Instant now, const Calendar &calendar)
{
    using C = NextBackup::Case;
    switch (next.kind) {
    case C::at: return next.date ? std::optional(nextText(*next.date, now, calendar)) : std::nullopt;
    case C::now: return tr("Next backup in a moment");
    case C::manualOnly: return tr("Only when you choose Back Up Now");
    case C::manual: return tr("Manual backups");
    case C::disabled: return std::nullopt;
    }
    return std::nullopt;
}

QString AccountPageRules::nextText(Instant date, Instant now, const Calendar &calendar)
{
    if (calendar.sameDay(date, now))
        return tr("Next today at %1").arg(timeText(date, QLocale::ShortFormat, false));
    return tr("Next %1").arg(timeText(date, QLocale::ShortFormat, true));
}

QString AccountPageRules::relativeDate(Instant date, Instant now)
{
    const auto seconds = (now - date).count();
    if (seconds < 60)
        return tr("just now");
    if (seconds < 3600)
        return tr("%n minutes ago", nullptr, static_cast<int>(seconds / 60));
    if (seconds < 86400)
        return tr("%n hours ago", nullptr, static_cast<int>(seconds / 3600));
    const auto days = seconds / 86400;
    if (days == 1)
        return tr("yesterday");
    return tr("%n days ago", nullptr, static_cast<int>(std::min<std::int64_t>(days, 1'000'000)));
}

QString AccountPageRules::byteCount(std::int64_t bytes)
{
    if (bytes <= 0)
        return tr("Zero KB");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString AccountPageRules::metaLine(const AccountRecord &record, const AccountStatus &status, Instant now,
                                   const Calendar &calendar)
{
    QStringList parts;
    const QString messages = regrouping(tr("%Ln messages", nullptr, record.messages), record.messages);
    if (record.isOffline()) {
        if (status.lastCopy)
            parts << tr("Imported %1").arg(relativeDate(*status.lastCopy, now));
        parts << messages << byteCount(record.bytes);
        return joined(parts);
    }
    if (status.firstCopy && status.firstCopy->remaining && *status.firstCopy->remaining >= 1) {
        const std::int64_t total = std::int64_t(record.messages) + *status.firstCopy->remaining;
        parts << tr("%1 of about %2 messages saved").arg(grouped(record.messages), grouped(total))
              << byteCount(record.bytes);
    } else {
        if (status.lastCopy)
            parts << tr("Last backup %1").arg(relativeDate(*status.lastCopy, now));
        else if (!status.firstCopy)
            parts << tr("No backup yet");
        parts << messages << byteCount(record.bytes);
    }
    if (record.deletedOnServer > 0)
        parts << regrouping(tr("%Ln deleted on the server, kept here", nullptr, record.deletedOnServer),
                            record.deletedOnServer);
    if (record.lifecycle() == AccountLifecycle::active)
        if (const auto next = metaText(status.next, now, calendar))
            parts << *next;
    return joined(parts);
}

// --- Status blocks -------------------------------------------------------------------

std::vector<AccountPageRules::Block> AccountPageRules::statusBlocks(const AccountRecord &record,
                                                                     const AccountStatus &status,
                                                                     const BlockFacts &facts)
{
    std::vector<Block> blocks;
    const AccountLifecycle lifecycle = record.lifecycle();
    const AccountActions &available = facts.available;

    // 1. Lifecycle (page only).
    if (facts.page) {
        Block block{.id = QStringLiteral("lifecycle"), .tint = QStringLiteral("secondary")};
        bool shown = true;
        switch (lifecycle) {
        case AccountLifecycle::active:
            shown = record.isOffline();
            block.symbol = QStringLiteral("archivebox");
            block.title = tr("Imported mail, kept here");
            block.detail = tr("This account was imported from .mbox files and has no server: Tolm doesn’t back it "
                              "up. Search it, export it or restore it into another account; to add more, import "
                              "more files.");
            block.button = tr("Import More…");
            block.action = QStringLiteral("importMore");
            block.enabled = available.canImportMore();
            break;
        case AccountLifecycle::paused:
            block.symbol = QStringLiteral("pause.circle");
            block.title = tr("Backups of this account are paused");
            block.detail = tr("Nothing is deleted: its saved mail, folders and schedule stay as they are.");
            block.button = tr("Resume");
            block.action = QStringLiteral("resume");
            break;
        case AccountLifecycle::stopped:
            block.symbol = QStringLiteral("archivebox");
            block.title = tr("This account is no longer backed up");
            block.detail = tr("Its saved mail stays on this computer and on your destinations: search it and export "
                              "it as usual. To restore into the mailbox or back it up again, sign in again.");
            block.button = tr("Sign In Again…");
            block.action = QStringLiteral("reauth");
            break;
        case AccountLifecycle::deleting: shown = false; break;
        }
        if (shown)
            blocks.push_back(block);
    }

    // 2. Progress.
    const AccountState &state = status.state;
    if (state.is(AccountState::Case::uploading)) {
        blocks.push_back(Block{.kind = Block::Kind::uploads, .id = QStringLiteral("progress")});
    } else if (state.is(AccountState::Case::running)) {
        Block block{.kind = Block::Kind::progress, .id = QStringLiteral("progress"), .title = phaseText(state.phase)};
        if (state.total && *state.total > 0)
            block.fraction = double(std::min(state.done, *state.total)) / double(*state.total);
        if (state.phase == "import") {
            block.caption = state.total ? tr("%1 of %2 read").arg(byteCount(state.done), byteCount(*state.total))
                                        : tr("%1 read").arg(byteCount(state.done));
        } else if (state.total) {
            block.caption = tr("%1 of about %2 messages").arg(grouped(state.done), grouped(*state.total));
        } else {
            block.caption = regrouping(tr("%Ln messages saved", nullptr, int(std::min<std::int64_t>(state.done, INT32_MAX))),
                                       state.done);
        }
        blocks.push_back(block);
    } else if (status.firstCopy && lifecycle == AccountLifecycle::active) {
        const FirstCopy &first = *status.firstCopy;
        Block block{.kind = Block::Kind::progress, .id = QStringLiteral("progress"), .title = dayLine(first)};
        if (first.remaining) {
            const double n = double(record.messages) + *first.remaining;
            if (n > 0)
                block.fraction = double(record.messages) / n;
        }
        if (!first.limitedBy)
            block.caption = tr("It continues by itself in the next backup.");
        else if (facts.scheduled)
            block.caption = tr("Nothing to do: Tolm continues tomorrow, even with the app closed.");
        else
            block.caption = tr("Nothing to do: Tolm continues tomorrow while it’s open.");
        blocks.push_back(block);
    }

    // 3. Notes.
    int notes = 0;
    for (const AccountIssue &issue : status.issues) {
        if (issue.action() != AccountIssue::Action::none)
            continue;
        if (issue.type == AccountIssue::Type::dailyLimitReached && status.firstCopy)
            continue;
        Block block{.kind = Block::Kind::note, .id = QStringLiteral("note%1").arg(notes), .symbol = QStringLiteral("info.circle"),
                    .title = issueNote(issue), .tint = QStringLiteral("secondary")};
        if (notes == 0 && !facts.page) {
            block.button = tr("Details");
            block.action = QStringLiteral("showDetails");
        }
        blocks.push_back(block);
        ++notes;
    }

    // 4. Issue callouts.
    if (lifecycle != AccountLifecycle::stopped) {
        int callouts = 0;
        for (const AccountIssue &issue : status.issues) {
            if (issue.action() == AccountIssue::Action::none)
                continue;
            Block block{.id = QStringLiteral("issue%1").arg(callouts++), .symbol = issueSymbol(issue.action()),
                        .title = issueTitle(issue), .detail = issueAdvice(issue),
                        .tint = issue.blocksBackups() ? QStringLiteral("red") : QStringLiteral("orange")};
            const auto link = issueButton(issue);
            if (isSignInIssue(issue.type) && available.canSignInAgain()) {
                block.button = issue.type == AccountIssue::Type::signInAgain ? tr("Sign In Again…") : tr("Change Password…");
                block.action = QStringLiteral("reauth");
            } else if (link) {
                block.button = link->label;
                block.action = QStringLiteral("openUrl");
                block.url = link->url;
            } else if (issue.action() == AccountIssue::Action::checkBackups && available.canBackUpNow()) {
                block.button = tr("Back Up Now");
                block.action = QStringLiteral("backUpNow");
            }
            blocks.push_back(block);
        }
    }

    // 5–7. What stopped before the end.
    if (facts.pendingImport && !state.is(AccountState::Case::running))
        blocks.push_back(Block{.id = QStringLiteral("pendingImport"), .symbol = QStringLiteral("pause.circle"),
                               .title = tr("An import into this account stopped before the end."),
                               .detail = tr("Continue it: what was imported stays and nothing is added twice."),
                               .tint = QStringLiteral("orange"), .button = tr("Continue Import…"),
                               .action = QStringLiteral("continueImport"), .enabled = available.canImportMore()});
    if (facts.pendingRestore)
        blocks.push_back(Block{.id = QStringLiteral("pendingRestore"), .symbol = QStringLiteral("pause.circle"),
                               .title = tr("A restore of this account stopped before the end."),
                               .tint = QStringLiteral("orange"), .button = tr("Continue Restore…"),
                               .action = QStringLiteral("restore")});
    if (lifecycle == AccountLifecycle::deleting)
        blocks.push_back(Block{.id = QStringLiteral("pendingDeletion"), .symbol = QStringLiteral("trash"),
                               .title = tr("Deleting the saved backup didn’t finish"),
                               .detail = tr("Nothing more is backed up. Continue to finish deleting it."),
                               .tint = QStringLiteral("orange"), .button = tr("Continue Deleting…"),
                               .action = QStringLiteral("deleteBackup"), .enabled = !available.engineBusy});
    return blocks;
}

// --- Danger zone -----------------------------------------------------------------------

AccountPageRules::DangerZone AccountPageRules::dangerZone(const AccountRecord &record, const AccountActions &available)
{
    DangerZone zone;
    const bool deleting = record.lifecycle() == AccountLifecycle::deleting;
    zone.showsStop = available.canStop();
    zone.deleteEnabled = !available.engineBusy;
    if (record.isOffline()) {
        zone.title = tr("Delete");
        zone.deleteTitle = tr("Delete saved mail");
        zone.deleteDetail = tr("Removes the imported mail of this account from this computer and, if you choose, from "
                               "your destinations. This can’t be undone. The .mbox files you imported aren’t touched.");
        zone.deleteButton = deleting ? tr("Continue Deleting…") : tr("Delete Saved Mail…");
    } else {
        zone.title = tr("Stop or delete");
        zone.deleteTitle = tr("Delete saved backup");
        zone.deleteDetail = tr("Removes the saved mail of this account from this computer and, if you choose, from "
                               "your destinations. This can’t be undone. The mailbox on the server isn’t touched.");
        zone.deleteButton = deleting ? tr("Continue Deleting…") : tr("Delete Saved Backup…");
    }
    return zone;
}

// --- Toolbar and menus -------------------------------------------------------------------

std::vector<AccountPageRules::Item> AccountPageRules::toolbarItems(const AccountRecord &record,
                                                                    const AccountActions &a, bool started,
                                                                    bool working)
{
    if (record.isOffline())
        return {
            {QStringLiteral("verify"), tr("Check"), QStringLiteral("checkmark.seal"),
             tr("Check that the saved mail is complete and readable"), a.canVerify()},
            {QStringLiteral("restore"), tr("Restore…"), QStringLiteral("clock.arrow.circlepath"),
             tr("Put the imported messages into a new folder of another account"), a.canRestore()},
            {QStringLiteral("importMore"), tr("Import More…"), QStringLiteral("tray.and.arrow.down"),
             tr("Import more .mbox files into this account"), a.canImportMore(), true},
        };
    std::vector<Item> items{{QStringLiteral("edit"), tr("Edit…"), QStringLiteral("pencil"),
                             tr("Change the name, folders and schedule of this account"), a.canEdit()}};
    if (a.canResume())
        items.push_back({QStringLiteral("resume"), tr("Resume"), QStringLiteral("play"), tr("Back this account up again"),
                         true});
    else
        items.push_back({QStringLiteral("pause"), tr("Pause"), QStringLiteral("pause"),
                         tr("Stop backing this account up for now. Nothing is deleted."), a.canPause() && !working});
    items.push_back({QStringLiteral("restore"), tr("Restore…"), QStringLiteral("clock.arrow.circlepath"),
                     tr("Put messages of the backup back in a new folder of this account"), a.canRestore()});
    if (a.canStopBackup())
        items.push_back({QStringLiteral("stopBackup"), tr("Stop Backup"), QStringLiteral("stop.circle"),
                         tr("Stop this backup. What it saved stays, and the next backup continues from there."),
                         !working, true});
    else
        items.push_back({QStringLiteral("backUpNow"), tr("Back Up Now"), QStringLiteral("arrow.triangle.2.circlepath"),
                         tr("Back up this account now"), a.canBackUpNow() && started && !a.engineBusy, true});
    return items;
}

std::vector<AccountPageRules::Item> AccountPageRules::contextMenuItems(const AccountRecord &record,
                                                                        const AccountActions &a, bool started)
{
    const Item separator{.separator = true};
    if (record.isOffline())
        return {{QStringLiteral("importMore"), tr("Import More…"), {}, {}, a.canImportMore()},
                {QStringLiteral("verify"), tr("Check Saved Mail"), {}, {}, a.canVerify()},
                separator,
                {QStringLiteral("restore"), tr("Restore into Another Account…"), {}, {}, a.canRestore()}};
    std::vector<Item> items;
    if (a.canResume())
        items.push_back({QStringLiteral("resume"), tr("Resume"), {}, {}, true});
    else
        items.push_back({QStringLiteral("pause"), tr("Pause"), {}, {}, a.canPause()});
    items.push_back({QStringLiteral("edit"), tr("Edit…"), {}, {}, a.canEdit()});
    items.push_back(separator);
    if (a.canStopBackup())
        items.push_back({QStringLiteral("stopBackup"), tr("Stop Backup"), {}, {}, true});
    else
        items.push_back({QStringLiteral("backUpNow"), tr("Back Up Now"), {}, {}, a.canBackUpNow() && started && !a.engineBusy});
    items.push_back({QStringLiteral("restore"), tr("Restore…"), {}, {}, a.canRestore()});
    return items;
}

std::vector<AccountPageRules::Item> AccountPageRules::rowMenuItems(const AccountRecord &record,
                                                                    const AccountActions &a, bool canBackUp)
{
    const Item separator{.separator = true};
    const bool deleting = record.lifecycle() == AccountLifecycle::deleting;
    if (record.isOffline())
        return {{QStringLiteral("importMore"), tr("Import More…"), {}, {}, a.canImportMore()},
                {QStringLiteral("verify"), tr("Check Saved Mail"), {}, {}, a.canVerify()},
                {QStringLiteral("restore"), tr("Restore into Another Account…"), {}, {}, a.canRestore()},
                separator,
                {QStringLiteral("deleteBackup"), deleting ? tr("Continue Deleting…") : tr("Delete Saved Mail…"), {}, {},
                 a.canDeleteBackup(), false, true}};
    std::vector<Item> items;
    if (a.backingUp)
        items.push_back({QStringLiteral("stopBackup"), tr("Stop Backup"), {}, {}, true});
    else
        items.push_back({QStringLiteral("backUpNow"), tr("Back Up Now"), {}, {}, a.canBackUpNow() && canBackUp});
    items.push_back({QStringLiteral("edit"), tr("Edit…"), {}, {}, a.canEdit()});
    if (a.canResume())
        items.push_back({QStringLiteral("resume"), tr("Resume"), {}, {}, true});
    else
        items.push_back({QStringLiteral("pause"), tr("Pause"), {}, {}, a.canPause()});
    items.push_back({QStringLiteral("restore"), tr("Restore…"), {}, {}, a.canRestore()});
    items.push_back(separator);
    items.push_back({QStringLiteral("stop"), tr("Stop Backing Up…"), {}, {}, a.canStop()});
    items.push_back({QStringLiteral("deleteBackup"), deleting ? tr("Continue Deleting…") : tr("Delete Saved Backup…"),
                     {}, {}, a.canDeleteBackup(), false, true});
    return items;
}

// --- Stop confirmation -----------------------------------------------------------------------

QString AccountPageRules::stopTitle(const QString &label)
{
    return tr("Stop backing up “%1”?").arg(label);
}

QString AccountPageRules::stopMessage(int messages)
{
    if (messages <= 0)
        return tr("Tolm deletes the account’s password from this computer’s keyring and removes the account. Nothing "
                  "was saved from it yet.");
    return tr("Tolm deletes the account’s password from this computer’s keyring and stops backing it up. Your saved "
              "mail stays: you can still search and export it, and restore it after signing in again.");
}

// --- Edit sheet ----------------------------------------------------------------------------------

QString AccountPageRules::signInText(const AccountRecord &record)
{
    if (record.authKind.starts_with("oauth"))
        return tr("Signs in with Microsoft");
    if (record.provider == "gmail")
        return tr("Gmail app password");
    return tr("Password");
}

QString AccountPageRules::signInButton(const AccountRecord &record)
{
    return record.authKind.starts_with("oauth") ? tr("Sign In Again…") : tr("Change Password…");
}

QString AccountPageRules::folderFooter(const std::string &provider)
{
    if (provider == "gmail")
        return tr("Gmail keeps all your mail, with its labels, in All Mail: back that one up. The Trash is worth "
                  "keeping because Gmail empties it after 30 days; Spam usually isn’t. Leaving a folder out keeps "
                  "what is already saved.");
    return tr("The Trash is worth keeping: deleted messages land there first. Spam usually isn’t. Leaving a folder "
              "out keeps what is already saved.");
}

AccountPageRules::DestinationRow AccountPageRules::destinationRow(const DestinationFacts &facts)
{
    DestinationRow row;
    row.pausedNote = !facts.inUse;
    // A deletion that removed everything: the destination is clean.
    if (facts.deletion && facts.deletion->complete)
        return row;
    if (!facts.files)
        return row;
    row.usage = regrouping(tr("%Ln mail files · %1", nullptr, int(std::min<std::int64_t>(*facts.files, INT32_MAX))),
                           *facts.files)
                    .arg(byteCount(facts.bytes));
    if (facts.deletion) {
        const std::int64_t left = facts.deletion->left;
        QString note = left > 0
                           ? regrouping(tr("%Ln files are still there.", nullptr, int(std::min<std::int64_t>(left, INT32_MAX))), left)
                           : tr("Not everything could be deleted there.");
        if (!facts.deletion->reason.isEmpty())
            note += QLatin1Char(' ') + facts.deletion->reason;
        row.leftNote = note;
    }
    if (facts.canDeleteFiles)
        row.offersDeletion = true;
    else if (!facts.on && facts.original)
        row.staysNote = true;
    return row;
}

} // namespace tolm
