// The status words, table by table.
#include "status_texts.h"

#include "date_words.h"
#include "setup_problem_text.h"

#include "index/account_issues.h"
#include "index/account_status.h"
#include "index/next_backup.h"
#include "index/status_pill.h"
#include "services/bidi_text.h"
#include "services/disk_space.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

namespace tolm::StatusTexts {

namespace {

// Puts account issues, phases, next backups, destination states and the overall status into
// translated sentences. The functions keep no state and take the instant and the calendar from the
// caller; title, advice and button of an issue come from three separate functions over the same
// AccountIssue. Texts with a count go through counted(), which callers elsewhere use with their
// own context. Where there is nothing to say the answer is an empty string or nullopt, and callers
// have to be ready for it.
class StatusTexts {
    Q_DECLARE_TR_FUNCTIONS(StatusTexts)
};

// The context under which tr() of the class above looks up its texts, passed to counted() so that
// the plurals are found in the same place.
constexpr const char *context = "StatusTexts";

QString grouped(const QString &text, long long n) { return regrouping(text, static_cast<std::int64_t>(n)); }

// Google's pages of one signed-in account among several.
QString googleUrl(const QString &base, const QString &fragment, const QString &address)
{
    // “first+last” becomes authuser=first%2Blast, while “@” is exempt from the encoding. A blank
    // address adds no query, so the page opens without naming an account.
    QUrl url(base);
    // Every reserved character of the address encoded ("+" would read as a blank).
    if (!address.trimmed().isEmpty())
        url.setQuery(QStringLiteral("authuser=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(address.trimmed(), QByteArrayLiteral("@"))),
                     QUrl::StrictMode);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// Translates a text whose %Ln is replaced by the count. The English singular and plural are two
// source texts: without a translation loaded the source itself is shown, so “1 message” needs a
// text of its own. Both must be marked with QT_TRANSLATE_N_NOOP under ctx, because translate()
// gets them here as variables, which the extraction of texts cannot read.
QString counted(const char *ctx, const char *one, const char *other, long long n)
{
    // translate() takes an int, so the count is held to its range and does not wrap around:
    // 3,000,000,000 becomes 2,147,483,647 for the lookup.
    const int count = n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<int>(n));
    QString text = QCoreApplication::translate(ctx, n == 1 ? one : other, nullptr, count);
    // %Ln holds the count in the locale's form; counts past int are put in whole.
    if (count != n)
        text.replace(QLocale().toString(count), QLocale().toString(static_cast<qlonglong>(n)));
    // For 3,000,000,000 the text came back with the digits of 2,147,483,647 and now shows the full
    // number. The search finds them because %Ln and QLocale() both write numbers by the default
    // locale.
    return text;
}

// Keys are compared exactly, case included, and one not listed here, an empty one too, reads
// “Connecting”. A new phase therefore needs its own line, or the person sees that word while it
// runs.
QString phase(std::string_view key)
{
    if (key == "fetch")
        return StatusTexts::tr("Downloading messages");
    if (key == "changes")
        return StatusTexts::tr("Checking for changes");
    if (key == "waiting")
        return StatusTexts::tr("Waiting for the server (it asked Tolm to slow down)");
    if (key == "reconnecting")
        return StatusTexts::tr("Connection lost. Trying again…");
    if (key == AccountStatus::resumePhase)
        return StatusTexts::tr("Going on where the backup stopped");
    if (key == AccountStatus::queuedPhase)
        return StatusTexts::tr("Waiting for its turn in this backup");
    if (key == "restore")
        return StatusTexts::tr("Restoring messages");
    if (key == "delete")
        return StatusTexts::tr("Deleting files on the destinations");
    if (key == "import")
        return StatusTexts::tr("Importing messages");
    return StatusTexts::tr("Connecting");
}

// Titles with a count of folders or messages pass it twice: counted() needs it for the plural form
// and the digits, and grouped() takes it along with the finished text.
QString issueTitle(const AccountIssue &issue)
{
    using T = AccountIssue::Type;
    switch (issue.type) {
    case T::dailyLimitReached:
        return issue.gmail ? StatusTexts::tr("Gmail’s daily download limit was reached")
                           : StatusTexts::tr("The server’s download limit was reached");
    case T::foldersSkipped:
        return grouped(counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln folder couldn’t be backed up"),
                               QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln folders couldn’t be backed up"), issue.count),
                       issue.count);
    case T::messagesRetrying:
        return grouped(counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln message will be retried"),
                               QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln messages will be retried"), issue.count),
                       issue.count);
    case T::messagesQuarantined:
        return grouped(counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln message couldn’t be saved"),
                               QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln messages couldn’t be saved"), issue.count),
                       issue.count);
    case T::messagesTooLarge:
        // One message can be described by its own size and folder; for several the title gives
        // just their number.
        if (issue.count == 1)
            //: %1 is the message's size ("1.1 GB"), %2 the name of its folder on the server
            return StatusTexts::tr("A message of %1 in %2 is too large to back up")
                .arg(DateWords::bytes(issue.bytes), bidi::isolated(QString::fromStdString(issue.folder)));
        return grouped(counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln message is too large to back up"),
                               QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln messages are too large to back up"),
                               issue.count),
                       issue.count);
    case T::noRecentBackup:
        // The number here is days, not count, and it chooses the plural: 1 gives “in 1 day”, 12
        // gives “in 12 days”.
        return counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "No successful backup in %Ln day"),
                       QT_TRANSLATE_N_NOOP("StatusTexts", "No successful backup in %Ln days"), issue.days);
    case T::wrongPassword: return StatusTexts::tr("The server no longer accepts the password");
    case T::gmailAppPasswordNeeded: return StatusTexts::tr("Gmail rejected the app password");
    case T::signInAgain: return StatusTexts::tr("The Microsoft sign-in has expired");
    case T::adminConsentRequired: return StatusTexts::tr("Your organization must approve Tolm");
    case T::appRegistrationRejected: return StatusTexts::tr("Microsoft rejected Tolm’s sign-in request");
    case T::imapDisabled: return StatusTexts::tr("IMAP is turned off for this mailbox");
    case T::offline: return StatusTexts::tr("Can’t reach the mail server");
    case T::secureConnectionFailed: return StatusTexts::tr("Can’t set up a secure connection");
    case T::serverBusy: return StatusTexts::tr("The server asked Tolm to slow down");
    case T::connectionLost: return StatusTexts::tr("The connection kept dropping");
    case T::cannotConnect: return StatusTexts::tr("Tolm couldn’t connect to the account");
    case T::gmailAllMailHidden: return StatusTexts::tr("Gmail’s All Mail isn’t available over IMAP");
    case T::massDeletionHeld: return StatusTexts::tr("Many messages disappeared from the server at once");
    // One title for a full disk, the setup problems' own.
    case T::diskFull: return problemtext::title(SetupProblem::diskFull);
    // The clock's title and advice are the setup problem's own.
    case T::clockWrong: return problemtext::title(SetupProblem::clockWrong);
    }
    return StatusTexts::tr("Tolm couldn’t connect to the account");
}

QString issueAdvice(const AccountIssue &issue, bool scheduled)
{
    using T = AccountIssue::Type;
    // When scheduled is false, the issues listed here get words that point to Back Up Now. The
    // others leave this switch through default and take the advice below, so a new type whose
    // advice depends on the schedule needs an entry in both switches.
    if (!scheduled) {
        switch (issue.type) {
        case T::dailyLimitReached:
            return StatusTexts::tr("When the limit resets, choose Back Up Now: the copy continues where it stopped.");
        case T::offline:
            // With a server name the advice points at that server, without one at this computer's
            // connection. The scheduled advice below splits the same way.
            if (!issue.server.empty())
                return StatusTexts::tr("%1 doesn’t answer. Check the server name in the account settings, then "
                                       "choose Back Up Now.")
                    .arg(bidi::isolated(QString::fromStdString(issue.server)));
            return StatusTexts::tr("Check this computer’s internet connection, then choose Back Up Now.");
        case T::serverBusy:
        case T::connectionLost:
            return StatusTexts::tr("Choose Back Up Now in a few minutes: the backup continues where it stopped.");
        case T::cannotConnect:
            return StatusTexts::tr("Check the internet connection and the server settings, then choose Back Up Now.");
        default: break;
        }
    }
    switch (issue.type) {
    // This type and the others answered above arrive here only when scheduled is true, which is
    // why their texts can say that Tolm goes on by itself.
    case T::dailyLimitReached:
        return StatusTexts::tr("Nothing to do: the copy continues by itself when the limit resets.");
    case T::foldersSkipped: return StatusTexts::tr("Tolm tries them again in the next backup.");
    case T::messagesRetrying:
        return StatusTexts::tr("They failed to download this time; Tolm tries again in the next backup.");
    case T::messagesQuarantined:
        return StatusTexts::tr("They failed five times and Tolm stopped asking for them. Everything else is safe.");
    case T::messagesTooLarge:
        // The singular sentence leaves size and folder out, as the title already shows them for
        // one message; the plural one gives those of the largest.
        if (issue.count == 1)
            return StatusTexts::tr("It is bigger than Tolm can download, so Tolm doesn’t ask for it again. "
                                   "Everything else is backed up. To keep it, save it from your mail program.");
        //: %1 is the size of the largest message ("1.1 GB"), %2 the name of its folder on the server
        return StatusTexts::tr("They are bigger than Tolm can download (the largest is %1, in %2), so Tolm doesn’t "
                               "ask for them again. Everything else is backed up. To keep them, save them from your "
                               "mail program.")
            .arg(DateWords::bytes(issue.bytes), bidi::isolated(QString::fromStdString(issue.folder)));
    case T::noRecentBackup:
        // An absent reason has its own text and must be ruled out before the switch reads
        // *issue.reason.
        if (!issue.reason)
            return StatusTexts::tr("Tolm backs it up on schedule, but no backup has ended well. Back it up now to "
                                   "see what happens.");
        switch (*issue.reason) {
        case StaleReason::backgroundOff:
            return StatusTexts::tr("Background backups are off: Tolm only backs up when you choose Back Up Now.");
        case StaleReason::waitingForPower:
            return StatusTexts::tr("Scheduled backups wait until this computer is connected to power.");
        case StaleReason::meteredNetwork:
            return StatusTexts::tr("Scheduled backups wait for a network that isn’t metered.");
        case StaleReason::needsPassword:
            return StatusTexts::tr("Give Tolm the password again so it can back it up.");
        case StaleReason::needsSignIn: return StatusTexts::tr("Sign in again so Tolm can back it up.");
        }
        return {};
    case T::wrongPassword:
        return StatusTexts::tr("If you changed it, give Tolm the new one with Change Password. Your backup stays.");
    case T::gmailAppPasswordNeeded:
        return StatusTexts::tr("Create a new app password in your Google account and give it to Tolm with Change "
                               "Password. Your backup stays.");
    case T::signInAgain:
        return StatusTexts::tr("Choose Sign In Again and sign in with Microsoft. Your backup stays.");
    case T::adminConsentRequired:
        return StatusTexts::tr("Ask your organization’s administrator to approve Tolm for your account.");
    case T::appRegistrationRejected:
        return StatusTexts::tr("Try again later. If it keeps happening, contact Tolm support.");
    case T::imapDisabled: return StatusTexts::tr("Ask your administrator to turn on IMAP for your mailbox.");
    case T::offline:
        // This computer is online (other servers answer): the server is
        // what fails, not the connection.
        if (!issue.server.empty())
            return StatusTexts::tr("%1 doesn’t answer. Tolm tries again in a few minutes; if it keeps happening, "
                                   "check the server name in the account settings.")
                .arg(bidi::isolated(QString::fromStdString(issue.server)));
        return StatusTexts::tr("Check this computer’s internet connection. Tolm tries again in a few minutes.");
    case T::secureConnectionFailed:
        return StatusTexts::tr("Check the server name and port in the account settings, or ask your provider.");
    case T::serverBusy:
    case T::connectionLost:
        return StatusTexts::tr("Nothing to do: Tolm tries again soon and continues where it stopped.");
    case T::cannotConnect:
        return StatusTexts::tr("Check the internet connection and the server settings. Tolm tries again in a few "
                               "minutes.");
    case T::gmailAllMailHidden:
        return StatusTexts::tr("In Gmail’s settings, Labels, turn on “Show in IMAP” for All Mail.");
    case T::massDeletionHeld:
        return StatusTexts::tr("Tolm keeps everything and waits for the next backup to confirm it before marking "
                               "them as deleted on the server.");
    case T::clockWrong: return problemtext::advice(SetupProblem::clockWrong);
    case T::diskFull:
        // aside selects other words for the same type: those of DiskSpace about the next backup,
        // in place of the sentence about one that stopped.
        if (issue.aside)
            return DiskSpace::nextBackupCannotSaveText();
        return StatusTexts::tr("The backup stopped because almost no space is left on this computer. Free up space "
                               "until at least %1 is free: the backup then continues by itself from where it stopped.")
            .arg(DiskSpace::roomNeededText());
    }
    return {};
}

std::optional<IssueButton> issueButton(const AccountIssue &issue, const QString &address, const QString &dataDirectory)
{
    using A = AccountIssue::Action;
    // A button is a title and a URL for the caller to open; nothing is opened here. Action::none
    // and the actions not listed end in default, and nullopt means that this table offers no
    // button.
    switch (issue.action()) {
    case A::makeSpace:
        // Without a known folder the button would have nowhere to lead.
        if (dataDirectory.isEmpty())
            return std::nullopt;
        return IssueButton{StatusTexts::tr("Open Data Folder"), QUrl::fromLocalFile(dataDirectory).toString()};
    // The fragment leads to the Labels settings, the same place that the advice for
    // gmailAllMailHidden describes.
    case A::showAllMailInGmail:
        return IssueButton{StatusTexts::tr("Open Gmail Settings"),
                           googleUrl(QStringLiteral("https://mail.google.com/mail/"), QStringLiteral("settings/labels"),
                                     address)};
    case A::createGmailAppPassword:
        return IssueButton{StatusTexts::tr("Create App Password"),
                           googleUrl(QStringLiteral("https://myaccount.google.com/apppasswords"), {}, address)};
    default: return std::nullopt;
    }
}

// These texts stand on their own, unlike those of nextText(), which begin with “Next”: a date on
// the same day gives “Today at …” here and “Next today at …” there.
QString nextBackup(const NextBackup &next, Instant now, const Calendar &calendar)
{
    switch (next.kind) {
    case NextBackup::Case::at:
        // An at without a date is answered like now, which also keeps the lines below from reading
        // an empty optional.
        if (!next.date)
            return StatusTexts::tr("In a moment");
        if (calendar.sameDay(*next.date, now))
            return StatusTexts::tr("Today at %1").arg(DateWords::time(*next.date));
        return DateWords::dateTime(*next.date);
    case NextBackup::Case::disabled: return StatusTexts::tr("Paused");
    case NextBackup::Case::manualOnly: return StatusTexts::tr("Only when you choose Back Up Now");
    case NextBackup::Case::manual: return StatusTexts::tr("Manual");
    case NextBackup::Case::now: return StatusTexts::tr("In a moment");
    case NextBackup::Case::newPassword: return StatusTexts::tr("Waiting for the new password");
    }
    return {};
}

QString nextText(Instant date, Instant now, const Calendar &calendar)
{
    // The calendar day decides, not the distance: at 23:55 a backup due at 00:05 is on another
    // day, so it gets the full date and time although it is ten minutes away.
    if (calendar.sameDay(date, now))
        return StatusTexts::tr("Next today at %1").arg(DateWords::time(date));
    return StatusTexts::tr("Next %1").arg(DateWords::dateTime(date));
}

QString destinationLabel(const DestinationState &state, Instant now)
{
    switch (state.kind) {
    case DestinationState::Case::ok:
        // Here and in the unavailable case a missing date falls back to now, so that no empty
        // optional is read and the line is still a whole sentence.
        return StatusTexts::tr("Last upload %1").arg(DateWords::relative(state.lastUpload.value_or(now), now));
    case DestinationState::Case::unavailable:
        return StatusTexts::tr("Unavailable since %1").arg(DateWords::dateTime(state.since.value_or(now)));
    case DestinationState::Case::disabled: return StatusTexts::tr("Paused");
    case DestinationState::Case::neverUploaded: return StatusTexts::tr("Nothing uploaded yet");
    case DestinationState::Case::uploading:
        // With a total of zero or less there is no count to show, and the plain word avoids “0 of
        // 0 files”.
        if (state.filesTotal <= 0)
            return StatusTexts::tr("Uploading…");
        // With 3 done of 40 this gives “Uploading 3 of 40 files”. The locale writes both numbers
        // first, and both are then passed on to regrouping().
        return regrouping(StatusTexts::tr("Uploading %1 of %2 files")
                              .arg(QLocale().toString(qlonglong(state.filesDone)),
                                   QLocale().toString(qlonglong(state.filesTotal))),
                          state.filesDone, state.filesTotal);
    case DestinationState::Case::behind:
        return StatusTexts::tr("Connected again: the copies go up with the next backup");
    case DestinationState::Case::copiesMissing:
        // A reason that is present but empty counts as none; otherwise the line would end in a
        // bare colon.
        if (state.reason && !state.reason->empty())
            //: %1 is the destination's own words for what went wrong ("I/O error: Read-only file system")
            return StatusTexts::tr("Some copies did not go up: %1").arg(QString::fromStdString(*state.reason));
        return StatusTexts::tr("Some copies did not go up");
    }
    return {};
}

// Gives advice for behind, copiesMissing and unavailable; ok, disabled, neverUploaded and
// uploading get nullopt, which the page models turn into an empty text.
std::optional<QString> destinationAdvice(const DestinationState &state, std::string_view kind)
{
    if (state.kind == DestinationState::Case::behind)
        return StatusTexts::tr("To send them now, choose Back Up All.");
    // The destination's words say why; the copies are kept here meanwhile.
    if (state.kind == DestinationState::Case::copiesMissing) {
        if (state.reason && !state.reason->empty())
            //: %1 is the destination's own words for what went wrong ("I/O error: Read-only file system")
            return StatusTexts::tr("The last upload failed (%1). The copies wait on this computer and go up with the "
                                   "next backup.")
                .arg(QString::fromStdString(*state.reason));
        return StatusTexts::tr("The last upload left copies out. They wait on this computer and go up with the next "
                               "backup.");
    }
    // What follows speaks of an unavailable destination. behind and copiesMissing have to be
    // answered before this line, which would otherwise turn them away with no advice.
    if (state.kind != DestinationState::Case::unavailable)
        return std::nullopt;
    // kind matters from here on only: “local” gets the words about a disk or network share, and
    // any other kind those about the internet connection and the keys.
    if (kind == "local")
        return StatusTexts::tr("Connect the disk or mount the network share. The copies wait on this computer and "
                               "go up when it is back.");
    return StatusTexts::tr("Check the internet connection. If it works, the keys may have changed: remove the "
                           "destination and add it again.");
}

// Some of these sentences also stand in the overview's header, but there under the context
// “OverviewTexts”, so each has its own translation and a change of wording has to be made in both
// places.
QString overall(const OverallStatus &status, Instant now)
{
    using C = OverallStatus::Case;
    switch (status.kind) {
    case C::running:
        return counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "Backing up %Ln account…"),
                       QT_TRANSLATE_N_NOOP("StatusTexts", "Backing up %Ln accounts…"), status.accounts);
    case C::needsAttention:
        return counted(context, QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln account needs attention"),
                       QT_TRANSLATE_N_NOOP("StatusTexts", "%Ln accounts need attention"), status.accounts);
    case C::ok:
        // Without a time of the last copy the sentence stops after “Up to date”, and lastCopy is
        // not read.
        if (!status.lastCopy)
            return StatusTexts::tr("Up to date");
        return StatusTexts::tr("Up to date · last backup %1").arg(DateWords::relative(*status.lastCopy, now));
    case C::noAccounts: return StatusTexts::tr("No accounts yet");
    case C::neverBackedUp: return StatusTexts::tr("Not backed up yet");
    case C::offlineOnly: return StatusTexts::tr("No account is being backed up");
    }
    return {};
}

} // namespace tolm::StatusTexts
