// Error rows to account issues, and the fixed classification of each issue.
#include "index/account_issues.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tolm {

namespace {

using Type = AccountIssue::Type;
using Action = AccountIssue::Action;

// The fixed answers for one issue type, kept in one row so that the three accessors cannot
// disagree about a type. None of them depends on the counts or other fields of the issue.
struct Classification {
    bool needsAttention;
    bool blocksBackups;
    Action action;
};

// The switch has no default, so a compiler that warns about unhandled enumerators points out a
// type added without a row. The two flags are independent: offline needs attention without being
// marked as blocking backups, while serverBusy does neither.
Classification classify(Type type)
{
    switch (type) {
    case Type::wrongPassword: return {true, true, Action::checkPassword};
    case Type::gmailAppPasswordNeeded: return {true, true, Action::createGmailAppPassword};
    case Type::signInAgain: return {true, true, Action::signInAgain};
    case Type::adminConsentRequired: return {true, true, Action::askAdministrator};
    case Type::appRegistrationRejected: return {true, true, Action::checkServerSettings};
    case Type::imapDisabled: return {true, true, Action::askAdministrator};
    case Type::offline: return {true, false, Action::checkInternet};
    case Type::secureConnectionFailed: return {true, false, Action::checkServerSettings};
    case Type::clockWrong: return {true, false, Action::checkClock};
    case Type::serverBusy: return {false, false, Action::none};
    case Type::connectionLost: return {false, false, Action::none};
    case Type::cannotConnect: return {true, false, Action::checkServerSettings};
    case Type::gmailAllMailHidden: return {true, true, Action::showAllMailInGmail};
    case Type::massDeletionHeld: return {false, false, Action::none};
    case Type::diskFull: return {true, true, Action::makeSpace};
    case Type::dailyLimitReached: return {false, false, Action::none};
    case Type::foldersSkipped: return {false, false, Action::none};
    case Type::messagesRetrying: return {false, false, Action::none};
    case Type::messagesQuarantined: return {false, false, Action::none};
    case Type::messagesTooLarge: return {false, false, Action::none};
    case Type::noRecentBackup: return {true, false, Action::checkBackups};
    }
    return {false, false, Action::none};
}

// One table serves both directions, so a name that is written can be read back. A new reason needs
// a row here and a larger array size; without a row it has an empty name and cannot be parsed.
constexpr std::array<std::pair<StaleReason, std::string_view>, 5> kStaleReasonNames{{
    {StaleReason::backgroundOff, "background_off"},
    {StaleReason::waitingForPower, "waiting_for_power"},
    {StaleReason::meteredNetwork, "metered_network"},
    {StaleReason::needsPassword, "needs_password"},
    {StaleReason::needsSignIn, "needs_sign_in"},
}};

// Maps the detail of a failed connection to an issue type by exact comparison. A word not listed
// ends as cannotConnect, so a connect error always yields an issue.
Type fromConnectDetail(std::string_view detail, bool oauth, bool gmail)
{
    // The sign-in method is tested before the provider: a Gmail account using OAuth is asked to
    // sign in again, and only one using a password is told about app passwords.
    if (detail == "login_rejected")
        return oauth ? Type::signInAgain : gmail ? Type::gmailAppPasswordNeeded : Type::wrongPassword;
    if (detail == "gmail_app_password")
        return Type::gmailAppPasswordNeeded;
    if (detail == "imap_disabled")
        return Type::imapDisabled;
    if (detail == "oauth_reauth" || detail == "oauth_expired" || detail == "oauth_denied")
        return Type::signInAgain;
    if (detail == "oauth_consent")
        return Type::adminConsentRequired;
    if (detail == "oauth_client")
        return Type::appRegistrationRejected;
    if (detail == "unreachable" || detail == "timeout" || detail == "oauth_unavailable")
        return Type::offline;
    if (detail == "tls")
        return Type::secureConnectionFailed;
    if (detail == "clock")
        return Type::clockWrong;
    if (detail == "server_refused" || detail == "throttled")
        return Type::serverBusy;
    return Type::cannotConnect;
}

// The details of an interrupted run are whole phrases with spaces, not the underscored words of a
// failed connection, so the two mappings cannot share their comparisons. Any other phrase counts
// as a lost connection.
Type fromInterruptedDetail(std::string_view detail, bool oauth)
{
    if (detail == "login rejected on reconnection")
        return oauth ? Type::signInAgain : Type::wrongPassword;
    if (detail == "server throttling")
        return Type::serverBusy;
    // No new connection could be opened after a loss: the server cannot be
    // reached, which is not a connection that kept dropping.
    if (detail == "server unreachable")
        return Type::offline;
    return Type::connectionLost;
}

} // namespace

std::string_view rawValue(StaleReason reason)
{
    for (const auto &[value, name] : kStaleReasonNames)
        if (value == reason)
            return name;
    // Reached only for a value without a row in the table; callers get an empty view, not an
    // error.
    return {};
}

std::optional<StaleReason> staleReasonFromRawValue(std::string_view text)
{
    for (const auto &[value, name] : kStaleReasonNames)
        if (name == text)
            return value;
    return std::nullopt;
}

AccountIssue::Action AccountIssue::action() const
{
    return classify(type).action;
}

bool AccountIssue::needsAttention() const
{
    return classify(type).needsAttention;
}

bool AccountIssue::blocksBackups() const
{
    return classify(type).blocksBackups;
}

// This is a separate question from blocksBackups(): diskFull blocks backups but is false here,
// while offline is true here and does not block.
bool AccountIssue::hasCauseBeyondThisComputer() const
{
    switch (type) {
    case Type::wrongPassword:
    case Type::gmailAppPasswordNeeded:
    case Type::signInAgain:
    case Type::adminConsentRequired:
    case Type::appRegistrationRejected:
    case Type::imapDisabled:
    case Type::offline:
    case Type::secureConnectionFailed:
    case Type::clockWrong:
    case Type::serverBusy:
    case Type::connectionLost:
    case Type::cannotConnect:
    case Type::gmailAllMailHidden:
    case Type::dailyLimitReached:
        return true;
    case Type::massDeletionHeld:
    case Type::diskFull:
    case Type::foldersSkipped:
    case Type::messagesRetrying:
    case Type::messagesQuarantined:
    case Type::messagesTooLarge:
    case Type::noRecentBackup:
        return false;
    }
    return false;
}

std::optional<AccountIssue> AccountIssue::from(const ErrorRecord &error, std::string_view provider,
                                               std::string_view authKind)
{
    // A prefix test, so every authentication kind that starts with "oauth" is treated alike.
    const bool oauth = authKind.starts_with("oauth");
    const bool gmail = provider == "gmail";
    if (error.kind == Kind::connect)
        return of(fromConnectDetail(error.detail, oauth, gmail));
    if (error.kind == Kind::interrupted)
        return of(fromInterruptedDetail(error.detail, oauth));
    if (error.kind == Kind::quota)
        return dailyLimitReached(gmail);
    if (error.kind == Kind::noAllMail)
        return of(Type::gmailAllMailHidden);
    if (error.kind == Kind::massVanish)
        return of(Type::massDeletionHeld);
    // Each folder row stands for one skipped folder; issues() adds the rows up.
    if (error.kind == Kind::folder)
        return foldersSkipped(1);
    // Unrecognised kinds give no issue, and neither does Kind::diskFull, which has no branch
    // above.
    return std::nullopt;
}

bool AccountIssue::serverIsTheProblem(std::optional<bool> computerOnline, bool anotherServerAnswers)
{
    // The second argument matters only when the first is empty: (false, true) gives false, and
    // (std::nullopt, true) gives true.
    return computerOnline.value_or(anotherServerAnswers);
}

bool AccountIssue::reachesItsServer(const AccountRecord &record)
{
    // The check for a last run must come before its status is read. A run still in progress or
    // stopped does not count as reaching the server.
    if (record.isOffline() || !record.lastRun || (record.lastRun->status != "ok" && record.lastRun->status != "partial"))
        return false;
    // Even a run that ended "ok" is not enough if an error row such as "timeout" maps to offline.
    return std::ranges::none_of(issues(record), [](const AccountIssue &issue) { return issue.type == Type::offline; });
}

std::vector<AccountIssue> AccountIssue::issues(const AccountRecord &record)
{
    std::vector<AccountIssue> list;
    int foldersSkippedCount = 0;
    for (const ErrorRecord &error : record.errors) {
        const auto issue = from(error, record.provider, record.authKind);
        if (!issue)
            continue;
        // Folder rows are counted before the duplicate check, because each one yields the same
        // foldersSkipped(1) and three of them would otherwise collapse into a count of one.
        if (issue->type == Type::foldersSkipped) {
            ++foldersSkippedCount;
            continue;
        }
        // Issues are compared after mapping, field by field, so "timeout" and "unreachable" rows
        // together give a single offline issue.
        if (std::ranges::find(list, *issue) == list.end())
            list.push_back(*issue);
    }
    if (foldersSkippedCount >= 1)
        list.push_back(foldersSkipped(foldersSkippedCount));
    if (record.retrying > 0)
        list.push_back(messagesRetrying(record.retrying));
    if (record.quarantined > 0)
        list.push_back(messagesQuarantined(record.quarantined));
    // The first entry supplies the bytes and folder, so the record must list the largest message
    // first for them to describe it.
    if (!record.tooLarge.empty())
        list.push_back(messagesTooLarge(static_cast<int>(record.tooLarge.size()), record.tooLarge.front().bytes,
                                        record.tooLarge.front().folder));
    // The partition has to be stable to keep the order built above within each group: serverBusy,
    // wrongPassword, foldersSkipped becomes wrongPassword, serverBusy, foldersSkipped.
    std::ranges::stable_partition(list, [](const AccountIssue &issue) { return issue.needsAttention(); });
    return list;
}

} // namespace tolm
