// The summary header's tables and the destination meta line.
#include "overview_texts.h"

#include "date_words.h"
#include "pill_style.h"
#include "status_texts.h"
#include "upload_texts.h"

#include "destinations/folder_name.h"
#include "services/bidi_text.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace tolm::OverviewTexts {

namespace {
// Turns an OverviewSummary into the words, symbol and colour of the page's header, and a sink into
// its meta line. The functions keep no state: the caller supplies the accounts, the statuses and
// the instant, and header() chooses its wording by the summary's kind, with attentionNames()
// supplying names for the attention case. Short facts are gathered in a list and joined at the
// end, so that a missing one leaves no stray separator.
class OverviewTexts {
    Q_DECLARE_TR_FUNCTIONS(OverviewTexts)
};
// Must equal the class name given to Q_DECLARE_TR_FUNCTIONS above and the context in the
// QT_TRANSLATE_N_NOOP marks: counted() looks texts up under this name, and another spelling would
// leave them untranslated.
constexpr const char *context = "OverviewTexts";
const QString dot = QStringLiteral(" · ");
} // namespace

// The outer loop runs over the summary's ids, which gives the result their order: attention 7, 3
// with accounts 3 “Work” and 7 “Home” gives Home, Work. An id without an account adds nothing, so
// the result can be shorter than summary.attention.
std::vector<QString> attentionNames(const OverviewSummary &summary, const std::vector<AccountRecord> &accounts)
{
    std::vector<QString> names;
    for (const std::int64_t id : summary.attention)
        for (const AccountRecord &account : accounts)
            if (account.id == id) {
                // Isolated, so that a list of right-to-left names keeps its order.
                names.push_back(bidi::isolated(QString::fromStdString(account.label)));
                break;
            }
    return names;
}

Header header(const OverviewSummary &summary, const std::vector<AccountRecord> &accounts,
              const std::map<std::int64_t, AccountStatus> &statuses, const std::optional<UploadActivity> &upload,
              Instant now, const Calendar &calendar, AgentState background)
{
    using K = OverviewSummary::Kind;
    Header out;
    switch (summary.kind) {
    case K::noAccounts:
        out = {OverviewTexts::tr("No accounts yet"), {}, QStringLiteral("archivebox"), QStringLiteral("secondary")};
        break;
    case K::noneBackedUp:
        out = {OverviewTexts::tr("No account is being backed up"),
               OverviewTexts::tr("Your saved mail stays: you can still search and export it."),
               QStringLiteral("archivebox"), QStringLiteral("secondary")};
        break;
    case K::needsAttention: {
        out.symbol = QStringLiteral("exclamationmark.shield");
        out.color = QStringLiteral("orange");
        // Accounts the count leaves out (imported, stopped, being deleted)
        // still have their rows: the count then names what it counts.
        const bool someLeftOut = accounts.size() > static_cast<std::size_t>(summary.total);
        // With three accounts, a total of 2 and one safe, someLeftOut is true and the headline
        // reads “1 of 2 backed-up accounts is safe and up to date”; with just two accounts the
        // word “backed-up” goes.
        if (summary.safe != 0) {
            // The verb agrees with the safe ones: "1 of 2 accounts is safe".
            const char *one = someLeftOut
                                  ? QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln of %1 backed-up accounts is safe and up to date")
                                  : QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln of %1 accounts is safe and up to date");
            const char *other = someLeftOut
                                    ? QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln of %1 backed-up accounts are safe and up to date")
                                    : QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln of %1 accounts are safe and up to date");
            // counted() fills %Ln with the safe count and leaves %1, which arg() then fills with
            // the total. Both numbers stand in the text, so both are passed to regrouping().
            out.headline = regrouping(
                StatusTexts::counted(context, one, other, summary.safe).arg(QLocale().toString(summary.total)),
                summary.safe, summary.total);
        } else {
            out.headline = StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln account needs attention"),
                                                QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln accounts need attention"),
                                                static_cast<long long>(summary.attention.size()));
        }
        const std::vector<QString> names = attentionNames(summary, accounts);
        // front() on an empty list is undefined, so emptiness is tested first, and end() then
        // stands for no status.
        const auto first = summary.attention.empty() ? statuses.end() : statuses.find(summary.attention.front());
        if (names.size() == 1 && first != statuses.end()) {
            QString reason;
            // The first issue with an action gives the reason; those without one are passed over.
            // When none has an action, the pill's title takes the place.
            for (const AccountIssue &issue : first->second.issues)
                if (issue.action() != AccountIssue::Action::none) {
                    reason = StatusTexts::issueTitle(issue);
                    break;
                }
            if (reason.isEmpty())
                reason = PillStyle::of(first->second.pill()).title;
            // Both values go in with one arg() call: chained calls would also replace a “%2” that
            // happens to stand in an account's label.
            out.detail = OverviewTexts::tr("%1 needs you. %2. Your saved mail is fine.").arg(names.front(), reason);
        } else {
            const QStringList list(names.begin(), names.end());
            out.detail = OverviewTexts::tr("%1 need you. Your saved mail is fine.").arg(QLocale().createSeparatedList(list));
        }
        break;
    }
    case K::running:
        out.symbol = QStringLiteral("arrow.triangle.2.circlepath");
        out.color = QStringLiteral("accent");
        // An upload takes the headline over from the number of running backups.
        if (upload) {
            out.headline = UploadTexts::activity(*upload);
            out.detail = OverviewTexts::tr(
                "Your mail is already saved on this computer. You can close the window: Tolm carries on.");
        } else {
            out.headline = StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("OverviewTexts", "Backing up %Ln account…"),
                                                QT_TRANSLATE_N_NOOP("OverviewTexts", "Backing up %Ln accounts…"),
                                                summary.running);
            out.detail = OverviewTexts::tr(
                "Everything saved so far is safe. You can close the window: Tolm carries on.");
        }
        break;
    case K::waitingForFirstBackup:
        // The detail depends on whether the first backup goes on by itself: with background
        // backups on it asks for patience, otherwise it points to Back Up All, with missing told
        // apart from the remaining states.
        out = {OverviewTexts::tr("Waiting for the first backup"),
               background == AgentState::on
                   ? OverviewTexts::tr("The first backup downloads all your mail and may take a while.")
               : background == AgentState::missing
                   ? OverviewTexts::tr("Background backups can’t run in this session: choose Back Up All to go on "
                                       "with the first backup.")
                   : OverviewTexts::tr("Background backups are off: choose Back Up All to go on with the first "
                                       "backup."),
               QStringLiteral("clock"), QStringLiteral("secondary")};
        break;
    case K::allSafe: {
        out.headline = OverviewTexts::tr("All mail is safe");
        out.symbol = QStringLiteral("checkmark.shield");
        out.color = QStringLiteral("green");
        // Each part is optional. With no last copy, no date but a backup due, and two paused
        // accounts, the detail is “Next backup in a moment · 2 paused”; with no parts it stays
        // empty.
        QStringList parts;
        if (summary.oldestLastCopy)
            parts << OverviewTexts::tr("Last backup %1").arg(DateWords::relative(*summary.oldestLastCopy, now));
        if (summary.nextBackup)
            parts << StatusTexts::nextText(*summary.nextBackup, now, calendar);
        else if (summary.nextBackupDue)
            parts << OverviewTexts::tr("Next backup in a moment");
        // The two texts are alike in English but are still given as a plural pair, since a
        // translation may need different forms.
        if (summary.paused > 0)
            parts << StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln paused"),
                                          QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln paused"), summary.paused);
        out.detail = parts.join(dot);
        break;
    }
    }
    return out;
}

QString destinationMeta(const SinkRecord &sink, Instant now)
{
    QStringList parts;
    // The row's title is the label, which for a folder is its name unless
    // the person chose another.
    if (sink.path) {
        // When besideLabel() answers with an empty text the folder is left out, and the S3 words
        // are not tried either: they belong to the branch without a path.
        if (const QString folder = FolderName::besideLabel(FolderName::shown(QString::fromStdString(*sink.path)),
                                                           QString::fromStdString(sink.label));
            !folder.isEmpty())
            parts << folder;
    } else if (sink.kind == "s3")
        parts << OverviewTexts::tr("S3-compatible storage");
    if (sink.lastUpload) {
        const QString when = DateWords::relative(*sink.lastUpload, now);
        // Capital or small letter depends on the place: “Last upload …” when it opens the line,
        // “last upload …” after a folder or the S3 words.
        parts << (parts.isEmpty() ? OverviewTexts::tr("Last upload %1") : OverviewTexts::tr("last upload %1")).arg(when);
    }
    if (sink.objects > 0)
        parts << regrouping(StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln file"),
                                                 QT_TRANSLATE_N_NOOP("OverviewTexts", "%Ln files"), sink.objects),
                            sink.objects);
    // An s3 sink without a path, with one file and no upload time, gives “S3-compatible storage ·
    // 1 file”; a sink with nothing to tell gives an empty text.
    return parts.join(dot);
}

} // namespace tolm::OverviewTexts
