// The account views' rules and texts.
#include "account_page_rules.h"

#include "date_words.h"
#include "schedule_texts.h"
#include "status_texts.h"

#include "services/disk_space.h"
#include "services/grouped_number.h"

#include <QLocale>

#include <algorithm>

// Blocks and items are written with designated initializers; the members left
// out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolm {

namespace {

// Turns an account's record, its status and the actions open to it into what the account views
// display: one-line texts, status blocks, danger zone, toolbar and menu items, and the texts of
// the edit sheet. Results are computed afresh from the arguments, and no account state is kept
// between calls. Nothing is carried out here: blocks and items name their action by a string that
// the caller has to act on. The record's lifecycle and whether it is offline choose the wording
// and the set of entries, while AccountActions mostly decides what is enabled. The status line and
// the status blocks share helpers such as runningCount(), so both word a running count alike.
const QString kSeparator = QStringLiteral(" \u00B7 ");

QString joined(const QStringList &parts) { return parts.join(kSeparator); }

QString text(const std::string &value) { return QString::fromStdString(value); }

// A schedule that nothing runs: an active server account with a schedule
// while background backups are off or missing.
bool scheduleWaits(const AccountRecord &record, bool scheduled)
{
    // An account set to Manual has no time to miss, and a paused or stopped one is explained by
    // its lifecycle block, so neither counts as waiting.
    return !scheduled && record.lifecycle() == AccountLifecycle::active && !record.isOffline() &&
           !std::holds_alternative<BackupSchedule::Manual>(record.schedule.value());
}

// For these types statusBlocks() offers signing in again ahead of any link the issue may have.
bool isSignInIssue(AccountIssue::Type type)
{
    using T = AccountIssue::Type;
    return type == T::wrongPassword || type == T::gmailAppPasswordNeeded || type == T::signInAgain;
}

QString issueSymbol(AccountIssue::Action action)
{
    using A = AccountIssue::Action;
    // There is no default label, so the compiler can warn when an action is added without a
    // symbol. A value not listed still gets the triangle below.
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
    case A::checkClock: return QStringLiteral("clock");
    case A::none: break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

} // namespace

// --- Providers -------------------------------------------------------

QString AccountPageRules::serviceName(const std::string &provider)
{
    // The comparison is exact and case matters. Any other value gives an empty string, which
    // providerName() takes as the sign to look further.
    if (provider == "gmail")
        return QStringLiteral("Gmail");
    if (provider == "outlook")
        return QStringLiteral("Outlook.com");
    if (provider == "m365")
        return QStringLiteral("Microsoft 365");
    return {};
}

QString AccountPageRules::providerName(const std::string &provider)
{
    if (const QString service = serviceName(provider); !service.isEmpty())
        return service;
    if (provider == AccountRecord::offlineProvider)
        //: Kind of an account imported from mbox files (where Gmail or IMAP goes for others)
        return tr("Imported .mbox");
    // The fallback for every other value, an empty one included: such an account is shown as plain
    // IMAP rather than with a blank name.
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
    // The username is left out when it is empty or would repeat the label. A Gmail account
    // labelled with its own username gives just "Gmail"; with another label the username comes
    // first, then the separator and "Gmail".
    if (!record.username.empty() && record.username != record.label)
        parts << text(record.username);
    parts << providerName(record.provider);
    return joined(parts);
}

QString AccountPageRules::subtitle(const AccountRecord &record, Instant now, const Calendar &calendar, bool scheduled)
{
    QStringList parts;
    if (!record.username.empty() && record.username != record.label)
        parts << text(record.username);
    parts << providerName(record.provider);
    // Paused, stopped and deleting accounts, and imported ones, show no schedule here, since none
    // is being followed for them.
    if (record.lifecycle() == AccountLifecycle::active && !record.isOffline()) {
        const QString schedule = scheduletext::scheduleText(record.schedule, now, calendar);
        //: %1 is the account's schedule, e.g. "Every day at 03:00", while background backups are off
        parts << (scheduleWaits(record, scheduled) ? tr("%1, only with background backups on").arg(schedule)
                                                   : schedule);
    }
    return joined(parts);
}

std::optional<int> AccountPageRules::badgeCount(const AccountPill &pill, const std::vector<AccountIssue> &issues)
{
    // Only these two kinds of pill carry a number. For the others the result is empty rather than
    // 0, so the caller can tell "no badge" from a count.
    if (pill.kind != AccountPill::Case::needsAttention && pill.kind != AccountPill::Case::failed)
        return std::nullopt;
    const auto actionable = std::ranges::count_if(
        issues, [](const AccountIssue &issue) { return issue.action() != AccountIssue::Action::none; });
    // At least 1, because the pill itself already says that something is wrong. Three issues of
    // which two have an action give 2; a failed account whose issues have none still gives 1.
    return std::max<int>(1, static_cast<int>(actionable));
}

// --- Texts of the status records ---------------------------------------------------

QString AccountPageRules::issueNote(const AccountIssue &issue)
{
    // Only this type has its own wording here, because it has to state how many messages are
    // concerned; the others use the shared issue title.
    if (issue.type == AccountIssue::Type::messagesQuarantined)
        return regrouping(tr("%Ln messages couldn’t be saved after 5 tries. Everything else is safe.", nullptr,
                             issue.count),
                          issue.count);
    return StatusTexts::issueTitle(issue);
}

QString AccountPageRules::dayLine(const FirstCopy &firstCopy)
{
    // Without a limit there is no cause to name, so the line gives only the day, whether or not an
    // estimate exists.
    if (!firstCopy.limitedBy)
        return tr("First copy in progress: day %1").arg(firstCopy.day);
    const bool gmail = *firstCopy.limitedBy == FirstCopy::Limit::gmail;
    if (firstCopy.estimatedDays) {
        // Both numbers go into one arg() call, which takes strings and fills %1 and %2 in a single
        // pass. Day 3 with an estimate of 10 gives "Day 3 of about 10" and then the reason.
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
    // An empty result means that metaLine() adds nothing about the next backup. That is so for a
    // disabled account, and also for a planned time whose date is not set.
    switch (next.kind) {
    case C::at: return next.date ? std::optional(StatusTexts::nextText(*next.date, now, calendar)) : std::nullopt;
    case C::now: return tr("Next backup in a moment");
    case C::manualOnly: return tr("Only when you choose Back Up Now");
    case C::manual: return tr("Manual backups");
    case C::disabled: return std::nullopt;
    case C::newPassword: return StatusTexts::nextBackup(next, now, calendar);
    }
    return std::nullopt;
}

QString AccountPageRules::runningCount(std::int64_t done, std::int64_t total)
{
    // "About" the whole, never less than what is done already.
    const std::int64_t about = std::max(done, total);
    // With 120 done of an estimated 100 the text reads "120 of about 120 messages", not a count
    // beyond its own total.
    return tr("%1 of about %2 messages").arg(grouped(done), grouped(about));
}

QString AccountPageRules::metaLine(const AccountRecord &record, const AccountStatus &status, Instant now,
                                   const Calendar &calendar)
{
    QStringList parts;
    const QString messages = regrouping(tr("%Ln messages", nullptr, record.messages), record.messages);
    // Imported accounts have no server, so the line leaves before anything about backups, server
    // deletions or the next run is considered.
    if (record.isOffline()) {
        if (status.lastCopy)
            parts << tr("Imported %1").arg(DateWords::relative(*status.lastCopy, now));
        parts << messages << DateWords::bytes(record.bytes);
        return joined(parts);
    }
    const AccountState &state = status.state;
    // The import phase is left out because its done and total are bytes, as statusBlocks() shows,
    // and would read as a message count here.
    const bool counting = state.is(AccountState::Case::running) && state.phase != "import" && state.total;
    if (status.firstCopy && counting) {
        // The archive's count moves with each saved batch, the run's
        // progress only now and then: their sum would overshoot the total
        // the card shows. The row says what the card says.
        parts << runningCount(state.done, *state.total) << DateWords::bytes(record.bytes);
    } else if (status.firstCopy && status.firstCopy->remaining && *status.firstCopy->remaining >= 1) {
        // The remaining count does not include what is saved, so the whole is the sum: 300 saved
        // and 700 remaining give "300 of about 1000", apart from digit grouping. The cast comes
        // before the addition so that the sum is made in 64 bits.
        const std::int64_t total = std::int64_t(record.messages) + *status.firstCopy->remaining;
        parts << tr("%1 of about %2 messages saved").arg(grouped(record.messages), grouped(total))
              << DateWords::bytes(record.bytes);
    } else {
        // During a first copy with no finished backup yet neither text is added: "No backup yet"
        // would sit oddly beside a count of messages already saved.
        if (status.lastCopy)
            parts << tr("Last backup %1").arg(DateWords::relative(*status.lastCopy, now));
        else if (!status.firstCopy)
            parts << tr("No backup yet");
        parts << messages << DateWords::bytes(record.bytes);
    }
    if (record.deletedOnServer > 0)
        parts << regrouping(tr("%Ln deleted on the server, kept here", nullptr, record.deletedOnServer),
                            record.deletedOnServer);
    // Only an active account has a next backup to speak of; for the other lifecycles the line ends
    // with the counts.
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
    // Blocks are appended in the order of the numbered sections below, and that is the order of
    // the result. The sections are mostly independent, so one account can get several blocks, or
    // none at all.
    std::vector<Block> blocks;
    const AccountLifecycle lifecycle = record.lifecycle();
    const AccountActions &available = facts.available;

    // 1. Lifecycle (page only).
    if (facts.page) {
        Block block{.id = QStringLiteral("lifecycle"), .tint = QStringLiteral("secondary")};
        // Each case fills in the block and can clear this flag when there is nothing to say, so
        // the block is added in one place after the switch.
        bool shown = true;
        switch (lifecycle) {
        case AccountLifecycle::active:
            // A server account that is simply active needs no lifecycle block. The imported-mail
            // texts below are still filled in for it, but then dropped with the block.
            shown = record.isOffline();
            block.symbol = QStringLiteral("archivebox");
            block.title = tr("Imported mail, kept here");
            // No server to download from, but its destinations get copies.
            block.detail = record.destinationIDs.empty()
                               ? tr("This account was imported from .mbox files and has no server: its mail stays on "
                                    "this computer only. Search it, export it or restore it into another account; to "
                                    "add more, import more files.")
                               : tr("This account was imported from .mbox files and has no server: its mail is kept "
                                    "here and copied to its destinations. Search it, export it or restore it into "
                                    "another account; to add more, import more files.");
            block.button = tr("Import More…");
            block.action = QStringLiteral("importMore");
            // The button stays in the block while an import is not possible, but disabled.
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
        // The unfinished deletion has its own block further down, which is shown outside the page
        // as well.
        case AccountLifecycle::deleting: shown = false; break;
        }
        if (shown)
            blocks.push_back(block);
    }

    // 2. Progress.
    const AccountState &state = status.state;
    // Uploading, running and a first copy between two runs exclude each other in this chain, so at
    // most one block has the id "progress". For uploads only the kind is set here, with no title
    // or fraction.
    if (state.is(AccountState::Case::uploading)) {
        blocks.push_back(Block{.kind = Block::Kind::uploads, .id = QStringLiteral("progress")});
    } else if (state.is(AccountState::Case::running)) {
        Block block{.kind = Block::Kind::progress, .id = QStringLiteral("progress"), .title = StatusTexts::phase(state.phase)};
        // The check for a total above 0 prevents a division by zero, and the minimum keeps the
        // fraction from passing 1: 120 done of 100 gives 1.0. Without a usable total the fraction
        // keeps its default.
        if (state.total && *state.total > 0)
            block.fraction = double(std::min(state.done, *state.total)) / double(*state.total);
        // An import measures its progress in bytes read, so it must be handled before the branch
        // that words done and total as messages.
        if (state.phase == "import") {
            block.caption = state.total ? tr("%1 of %2 read").arg(DateWords::bytes(state.done), DateWords::bytes(*state.total))
                                        : tr("%1 read").arg(DateWords::bytes(state.done));
        } else if (state.total) {
            block.caption = runningCount(state.done, *state.total);
        } else {
            // What the archive holds: a backup that goes on after one cut
            // short, or that is still connecting, has counted nothing of
            // its own yet, and the batches it commits are in this count.
            const std::int64_t saved = record.messages;
            // The translation picks its plural form from an int, so the count is capped at
            // INT32_MAX for it, while regrouping() gets the full value.
            block.caption = regrouping(tr("%Ln messages saved", nullptr, int(std::min<std::int64_t>(saved, INT32_MAX))),
                                       saved);
        }
        blocks.push_back(block);
    } else if (status.firstCopy && lifecycle == AccountLifecycle::active) {
        // Reached only when nothing is running: the first copy is under way over several runs and
        // waits for the next one.
        const FirstCopy &first = *status.firstCopy;
        Block block{.kind = Block::Kind::progress, .id = QStringLiteral("progress"), .title = dayLine(first)};
        if (first.remaining) {
            // Computed as double so that the sum cannot overflow an int: 300 saved and 700
            // remaining give 300 / 1000 = 0.3. With nothing saved and nothing remaining n is 0,
            // and the fraction is left unset instead of dividing by it.
            const double n = double(record.messages) + *first.remaining;
            if (n > 0)
                block.fraction = double(record.messages) / n;
        }
        // Only a full disk that is not set aside counts as what stopped the copy. It comes first
        // in the captions below, so it wins over the daily limit and over the state of background
        // backups.
        const bool stoppedOnFullDisk = std::ranges::any_of(
            status.issues, [](const AccountIssue &issue) { return issue.type == AccountIssue::Type::diskFull && !issue.aside; });
        // A copy the full disk stopped goes on by itself once there is room,
        // as the callout says; otherwise without background backups nothing
        // goes on by itself.
        if (stoppedOnFullDisk)
            block.caption = tr("It continues by itself once at least %1 is free.").arg(DiskSpace::roomNeededText());
        else if (!first.limitedBy)
            block.caption = facts.scheduled ? tr("It continues by itself in the next backup.")
                                            : tr("It continues when you choose Back Up Now.");
        else if (facts.scheduled)
            block.caption = tr("Nothing to do: Tolm continues tomorrow, even with the app closed.");
        else
            block.caption = tr("Choose Back Up Now tomorrow: the copy continues where it stopped.");
        blocks.push_back(block);
    }

    // 3. Notes.
    int notes = 0;
    // Issues are split by whether they have an action: those without one become quiet notes here,
    // and the rest become callouts in the next section. No issue appears in both.
    for (const AccountIssue &issue : status.issues) {
        if (issue.action() != AccountIssue::Action::none)
            continue;
        // dayLine() already words the daily limit of a first copy, so a separate note would say it
        // twice.
        if (issue.type == AccountIssue::Type::dailyLimitReached && status.firstCopy)
            continue;
        Block block{.kind = Block::Kind::note, .id = QStringLiteral("note%1").arg(notes), .symbol = QStringLiteral("info.circle"),
                    .title = issueNote(issue), .tint = QStringLiteral("secondary")};
        // Outside the page only the first note gets the button, because one way to the details is
        // enough. On the page the details are already in view.
        if (notes == 0 && !facts.page) {
            block.button = tr("Details");
            block.action = QStringLiteral("showDetails");
        }
        blocks.push_back(block);
        // Counted only for notes that were added, so the ids run note0, note1 and so on without
        // gaps for skipped issues.
        ++notes;
    }

    // 4. Issue callouts.
    if (lifecycle != AccountLifecycle::stopped) {
        // Numbered apart from the notes, so the first callout is issue0 however many notes or
        // skipped issues come before it in the status.
        int callouts = 0;
        for (const AccountIssue &issue : status.issues) {
            if (issue.action() == AccountIssue::Action::none)
                continue;
            // The tint tells the weight of the issue: red when it keeps backups from running,
            // orange when they go on in spite of it.
            Block block{.id = QStringLiteral("issue%1").arg(callouts++), .symbol = issueSymbol(issue.action()),
                        .title = StatusTexts::issueTitle(issue), .detail = StatusTexts::issueAdvice(issue, facts.scheduled),
                        .tint = issue.blocksBackups() ? QStringLiteral("red") : QStringLiteral("orange")};
            // A callout has room for one button, so the order of the tests below is a ranking:
            // signing in again, then the issue's link, then a new backup. If none applies, the
            // callout stays without a button and only gives its advice.
            const auto link = StatusTexts::issueButton(issue, text(record.username), facts.dataDirectory);
            if (isSignInIssue(issue.type) && available.canSignInAgain()) {
                // Signing in again and changing a password lead to the same "reauth" action; only
                // the label follows the type of issue.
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
    // Unlike the pending import above, this block is not held back while the account is running.
    if (facts.pendingRestore)
        blocks.push_back(Block{.id = QStringLiteral("pendingRestore"), .symbol = QStringLiteral("pause.circle"),
                               .title = tr("A restore of this account stopped before the end."),
                               .tint = QStringLiteral("orange"), .button = tr("Continue Restore…"),
                               .action = QStringLiteral("restore")});
    // Stands in for the lifecycle block of a deleting account. Its button waits until the engine
    // is idle, so that the deletion is not continued in the middle of other work.
    if (lifecycle == AccountLifecycle::deleting)
        blocks.push_back(Block{.id = QStringLiteral("pendingDeletion"), .symbol = QStringLiteral("trash"),
                               .title = tr("Deleting the saved backup didn’t finish"),
                               .detail = tr("Nothing more is backed up. Continue to finish deleting it."),
                               .tint = QStringLiteral("orange"), .button = tr("Continue Deleting…"),
                               .action = QStringLiteral("deleteBackup"), .enabled = !available.engineBusy});

    // 8. A schedule that nothing runs (page only): background backups are off or missing.
    if (facts.page && scheduleWaits(record, facts.scheduled)) {
        // The schedule is quoted in the detail so that the user sees which plan is meant; both
        // wordings below take it as their %1.
        const QString schedule = scheduletext::scheduleText(record.schedule, facts.now, facts.calendar);
        Block block{.id = QStringLiteral("scheduleOff"),
                    .symbol = QStringLiteral("clock.badge.exclamationmark"),
                    .title = tr("The schedule runs only with background backups on"),
                    .tint = QStringLiteral("orange")};
        block.detail = facts.backgroundMissing
                           ? tr("“%1” can’t run: background backups can’t run in this session. Tolm backs up "
                                "when you choose Back Up Now.")
                                 .arg(schedule)
                           : tr("“%1” waits until you turn on background backups in Settings › General. Until "
                                "then, Tolm backs up when you choose Back Up Now.")
                                 .arg(schedule);
        // Nothing to turn on where background backups cannot run.
        if (!facts.backgroundMissing) {
            block.button = tr("Open Settings…");
            block.action = QStringLiteral("openBackgroundSettings");
        }
        blocks.push_back(block);
    }
    return blocks;
}

// --- Danger zone -----------------------------------------------------------------------

AccountPageRules::DangerZone AccountPageRules::dangerZone(const AccountRecord &record, const AccountActions &available)
{
    DangerZone zone;
    // Changes only the button's label: a deletion that stopped halfway is continued, not begun
    // anew.
    const bool deleting = record.lifecycle() == AccountLifecycle::deleting;
    zone.showsStop = available.canStop();
    // Depends on the engine alone and not on the lifecycle, so the button also works for paused
    // and stopped accounts, and for finishing a deletion.
    zone.deleteEnabled = !available.engineBusy;
    // The two wordings differ in what they promise to leave alone: the .mbox files for an imported
    // account, the mailbox on the server for the others.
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
    // Imported accounts get a fixed set and return early, since editing, pausing and backing up
    // have no place without a server. The values go into each Item by position, so changing the
    // order of its members would silently change their meaning here.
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
    // Resume and Pause share one place in the toolbar. Resume can be enabled outright because the
    // branch is taken only when it is possible; Pause also waits while work on the account is in
    // progress.
    if (a.canResume())
        items.push_back({QStringLiteral("resume"), tr("Resume"), QStringLiteral("play"), tr("Back this account up again"),
                         true});
    else
        items.push_back({QStringLiteral("pause"), tr("Pause"), QStringLiteral("pause"),
                         tr("Stop backing this account up for now. Nothing is deleted."), a.canPause() && !working});
    items.push_back({QStringLiteral("restore"), tr("Restore…"), QStringLiteral("clock.arrow.circlepath"),
                     tr("Put messages of the backup back in a new folder of this account"), a.canRestore()});
    // Stop and Back Up Now share the last place in the same way. Starting a backup needs more than
    // the account's permission: the app must have started and the engine must be idle, since a
    // busy engine may be working on another account.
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
    // Made with a designated initializer, so its id and texts stay empty: code that looks items up
    // by id will not find one for it.
    const Item separator{.separator = true};
    if (record.isOffline())
        return {{QStringLiteral("importMore"), tr("Import More…"), {}, {}, a.canImportMore()},
                {QStringLiteral("verify"), tr("Check Saved Mail"), {}, {}, a.canVerify()},
                separator,
                {QStringLiteral("restore"), tr("Restore into Another Account…"), {}, {}, a.canRestore()}};
    // The entries follow the toolbar's rules, but there is no `working` flag here: Pause depends
    // on the account's actions alone, and Stop Backup is enabled whenever it is listed. The empty
    // braces leave out symbol and help text.
    std::vector<Item> items;
    if (a.canResume())
        items.push_back({QStringLiteral("resume"), tr("Resume"), {}, {}, true});
    else
        items.push_back({QStringLiteral("pause"), tr("Pause"), {}, {}, a.canPause()});
    items.push_back({QStringLiteral("edit"), tr("Edit…"), {}, {}, a.canEdit()});
    items.push_back(separator);
    // Exactly one of the two entries is listed, so the menu keeps its length when a backup starts
    // or ends.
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
    // Only the label of the last entry depends on this; whether it can be chosen is decided by
    // canDeleteBackup().
    const bool deleting = record.lifecycle() == AccountLifecycle::deleting;
    if (record.isOffline())
        return {{QStringLiteral("importMore"), tr("Import More…"), {}, {}, a.canImportMore()},
                {QStringLiteral("verify"), tr("Check Saved Mail"), {}, {}, a.canVerify()},
                {QStringLiteral("restore"), tr("Restore into Another Account…"), {}, {}, a.canRestore()},
                separator,
                {QStringLiteral("deleteBackup"), deleting ? tr("Continue Deleting…") : tr("Delete Saved Mail…"), {}, {},
                 a.canDeleteBackup(), false, true}};
    std::vector<Item> items;
    // Tests the backingUp member directly, where the context menu asks canStopBackup(). What else
    // a new backup needs is decided by the caller and comes in as canBackUp.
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
    // An entry that does not apply stays in the menu disabled, whereas dangerZone() reports
    // through showsStop whether to show the action at all.
    items.push_back({QStringLiteral("stop"), tr("Stop Backing Up…"), {}, {}, a.canStop()});
    // Placed last, after the separator. The final flag is set only for the deletion entries, which
    // marks them off from the harmless ones.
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
    // With nothing saved there is no archive to keep, so the text says that the account itself is
    // removed. From the first message on it promises instead that the saved mail stays. A negative
    // count is treated like 0.
    if (messages <= 0)
        return tr("Tolm deletes the account’s password from this computer’s keyring and removes the account. Nothing "
                  "was saved from it yet.");
    return tr("Tolm deletes the account’s password from this computer’s keyring and stops backing it up. Your saved "
              "mail stays: you can still search and export it, and restore it after signing in again.");
}

// --- Edit sheet ----------------------------------------------------------------------------------

QString AccountPageRules::signInText(const AccountRecord &record)
{
    // Only the start of authKind is compared, so every kind that begins with "oauth" counts. This
    // test comes before the provider's, so the app password is named only for Gmail accounts that
    // do not sign in that way.
    if (record.authKind.starts_with("oauth"))
        return tr("Signs in with Microsoft");
    if (record.provider == "gmail")
        return tr("Gmail app password");
    return tr("Password");
}

QString AccountPageRules::signInButton(const AccountRecord &record)
{
    // Uses the same prefix test as signInText(), so that the button always fits the text shown
    // with it: no password change is offered where there is no password.
    return record.authKind.starts_with("oauth") ? tr("Sign In Again…") : tr("Change Password…");
}

QString AccountPageRules::folderFooter(const std::string &provider)
{
    // Gmail needs its own advice because its folders are labels over the same mail, and All Mail
    // covers them. Both texts end by saying that unticking a folder deletes nothing already saved.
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
    // Set before the early returns, so the note about an unused destination appears even when
    // nothing is known of its files.
    row.pausedNote = !facts.inUse;
    // A deletion that removed everything: the destination is clean.
    if (facts.deletion && facts.deletion->complete)
        return row;
    // No value means that the number of files is not known, which differs from 0: a count of 0
    // still gets a usage text. Without a count the row also gets no leftover note and no offer to
    // delete.
    if (!facts.files)
        return row;
    // The plural count is capped at INT32_MAX for the translation, while regrouping() gets the
    // exact number. The size is filled in last, as the %1 that is still in the text.
    row.usage = regrouping(tr("%Ln mail files · %1", nullptr, int(std::min<std::int64_t>(*facts.files, INT32_MAX))),
                           *facts.files)
                    .arg(DateWords::bytes(facts.bytes));
    // A complete deletion has returned above, so one found here did not remove everything. The row
    // then shows the usage together with what was left.
    if (facts.deletion) {
        const std::int64_t left = facts.deletion->left;
        // The number is given only when it is known to be above 0. With 3 files left and a reason,
        // the note reads "3 files are still there." followed by a space and the reason; with 0
        // left it uses the general sentence instead.
        QString note = left > 0
                           ? regrouping(tr("%Ln files are still there.", nullptr, int(std::min<std::int64_t>(left, INT32_MAX))), left)
                           : tr("Not everything could be deleted there.");
        if (!facts.deletion->reason.isEmpty())
            note += QLatin1Char(' ') + facts.deletion->reason;
        row.leftNote = note;
    }
    // Deletion is offered whenever it is possible. The note that files stay is for an original
    // destination that is switched off and cannot be deleted from; in the remaining cases the row
    // shows neither.
    if (facts.canDeleteFiles)
        row.offersDeletion = true;
    else if (!facts.on && facts.original)
        row.staysNote = true;
    return row;
}

} // namespace tolm
