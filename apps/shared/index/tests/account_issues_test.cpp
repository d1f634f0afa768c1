// Error rows to issues, their classification, de-duplication and order.
#include "index/account_issues.h"

#include "status_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolm {
namespace {

using namespace testing;
using Type = AccountIssue::Type;
using Action = AccountIssue::Action;

// Checks with tables of cases how error rows become AccountIssue values. The tests build on one
// another: first a single row is turned into an issue from its kind and detail plus the account's
// provider and sign-in kind, then finished issues are asked for their flags and action, then a
// whole account record is turned into an ordered list. A last test covers the text form of the
// stale reasons. The checks are EXPECTs inside loops, so a failing row doesn't hide the rows after
// it, and in the issue tests the streamed text tells which row it was.
TEST(AccountIssue, EachErrorKindAndDetailGivesItsIssue)
{
    // One detail can lead to different issues: a rejected login is a wrong password for imap, a
    // missing app password for gmail with app_password, and a new sign-in for the oauth kinds. The
    // kind matters as well, since the rejection on reconnection, under "interrupted", gives
    // wrongPassword even for gmail with app_password.
    const struct {
        const char *kind;
        const char *detail;
        const char *provider;
        const char *authKind;
        // Empty when the row gives no issue. Matching is by exact case, with different ends: an
        // unknown detail under "connect", such as "TLS", still gives cannotConnect, while an
        // unknown kind, such as "Connect", gives nothing.
        std::optional<AccountIssue> expected;
    } cases[] = {
        {"connect", "login_rejected", "imap", "password", AccountIssue::of(Type::wrongPassword)},
        {"connect", "login_rejected", "gmail", "app_password", AccountIssue::of(Type::gmailAppPasswordNeeded)},
        {"connect", "login_rejected", "gmail", "oauth_own", AccountIssue::of(Type::signInAgain)},
        {"connect", "login_rejected", "m365", "oauth_byo", AccountIssue::of(Type::signInAgain)},
        {"connect", "gmail_app_password", "imap", "password", AccountIssue::of(Type::gmailAppPasswordNeeded)},
        {"connect", "imap_disabled", "imap", "password", AccountIssue::of(Type::imapDisabled)},
        {"connect", "oauth_reauth", "m365", "oauth_own", AccountIssue::of(Type::signInAgain)},
        {"connect", "oauth_expired", "m365", "oauth_own", AccountIssue::of(Type::signInAgain)},
        {"connect", "oauth_denied", "m365", "oauth_own", AccountIssue::of(Type::signInAgain)},
        {"connect", "oauth_consent", "m365", "oauth_own", AccountIssue::of(Type::adminConsentRequired)},
        {"connect", "oauth_client", "m365", "oauth_byo", AccountIssue::of(Type::appRegistrationRejected)},
        {"connect", "unreachable", "imap", "password", AccountIssue::of(Type::offline)},
        {"connect", "timeout", "imap", "password", AccountIssue::of(Type::offline)},
        {"connect", "oauth_unavailable", "m365", "oauth_own", AccountIssue::of(Type::offline)},
        {"connect", "tls", "imap", "password", AccountIssue::of(Type::secureConnectionFailed)},
        {"connect", "clock", "imap", "password", AccountIssue::of(Type::clockWrong)},
        {"connect", "server_refused", "imap", "password", AccountIssue::of(Type::serverBusy)},
        {"connect", "throttled", "imap", "password", AccountIssue::of(Type::serverBusy)},
        {"connect", "something_new", "imap", "password", AccountIssue::of(Type::cannotConnect)},
        {"connect", "TLS", "imap", "password", AccountIssue::of(Type::cannotConnect)},
        {"interrupted", "login rejected on reconnection", "gmail", "app_password", AccountIssue::of(Type::wrongPassword)},
        {"interrupted", "login rejected on reconnection", "outlook", "oauth_own", AccountIssue::of(Type::signInAgain)},
        {"interrupted", "server throttling", "imap", "password", AccountIssue::of(Type::serverBusy)},
        {"interrupted", "connection reset by peer", "imap", "password", AccountIssue::of(Type::connectionLost)},
        {"interrupted", "server unreachable", "imap", "password", AccountIssue::of(Type::offline)},
        {"quota", "", "gmail", "app_password", AccountIssue::dailyLimitReached(true)},
        {"quota", "anything", "imap", "password", AccountIssue::dailyLimitReached(false)},
        {"no_all_mail", "", "gmail", "app_password", AccountIssue::of(Type::gmailAllMailHidden)},
        {"mass_vanish", "", "imap", "password", AccountIssue::of(Type::massDeletionHeld)},
        {"folder", "", "imap", "password", AccountIssue::foldersSkipped(1)},
        {"fetch", "", "imap", "password", std::nullopt},
        {"restore", "", "imap", "password", std::nullopt},
        {"Connect", "tls", "imap", "password", std::nullopt},
    };
    // Equality covers the values inside an issue too, so a "folder" row must give a count of
    // exactly 1 and a quota row must carry whether the provider is gmail.
    for (const auto &c : cases)
        EXPECT_EQ(AccountIssue::from(error(c.kind, c.detail), c.provider, c.authKind), c.expected)
            << c.kind << " / " << c.detail << " / " << c.provider << " / " << c.authKind;
}

// The two flags are separate: offline and clockWrong need attention without blocking backups. No
// row blocks without needing attention, and in this table Action::none goes exactly with the
// issues that need none. A new issue type needs a row here, because nothing in the test walks the
// enum by itself.
TEST(AccountIssue, EveryIssueHasItsClassificationAndAction)
{
    const struct {
        // Issues that carry numbers or names are made by their own functions instead of `of`; the
        // values given here are samples, and the expected flags are checked for those samples
        // only.
        AccountIssue issue;
        bool needsAttention;
        bool blocksBackups;
        Action action;
    } cases[] = {
        {AccountIssue::of(Type::wrongPassword), true, true, Action::checkPassword},
        {AccountIssue::of(Type::gmailAppPasswordNeeded), true, true, Action::createGmailAppPassword},
        {AccountIssue::of(Type::signInAgain), true, true, Action::signInAgain},
        {AccountIssue::of(Type::adminConsentRequired), true, true, Action::askAdministrator},
        {AccountIssue::of(Type::appRegistrationRejected), true, true, Action::checkServerSettings},
        {AccountIssue::of(Type::imapDisabled), true, true, Action::askAdministrator},
        {AccountIssue::of(Type::offline), true, false, Action::checkInternet},
        {AccountIssue::of(Type::secureConnectionFailed), true, false, Action::checkServerSettings},
        {AccountIssue::of(Type::serverBusy), false, false, Action::none},
        {AccountIssue::of(Type::connectionLost), false, false, Action::none},
        {AccountIssue::of(Type::cannotConnect), true, false, Action::checkServerSettings},
        {AccountIssue::of(Type::gmailAllMailHidden), true, true, Action::showAllMailInGmail},
        {AccountIssue::of(Type::massDeletionHeld), false, false, Action::none},
        {AccountIssue::of(Type::diskFull), true, true, Action::makeSpace},
        {AccountIssue::of(Type::clockWrong), true, false, Action::checkClock},
        {AccountIssue::dailyLimitReached(true), false, false, Action::none},
        {AccountIssue::foldersSkipped(2), false, false, Action::none},
        {AccountIssue::messagesRetrying(3), false, false, Action::none},
        {AccountIssue::messagesQuarantined(4), false, false, Action::none},
        {AccountIssue::messagesTooLarge(1, 1073742124, "INBOX"), false, false, Action::none},
        {AccountIssue::noRecentBackup(5, StaleReason::backgroundOff), true, false, Action::checkBackups},
    };
    for (const auto &c : cases) {
        // Turned into a number for the failure message, where it is the only hint to the failing
        // row.
        const int type = static_cast<int>(c.issue.type);
        EXPECT_EQ(c.issue.needsAttention(), c.needsAttention) << type;
        EXPECT_EQ(c.issue.blocksBackups(), c.blocksBackups) << type;
        EXPECT_EQ(c.issue.action(), c.action) << type;
    }
}

TEST(AccountIssue, IssuesAreDeduplicatedCountedAndAttentionFirst)
{
    // Starts from the support's server account and replaces just these four fields, so whatever
    // else that record holds is the same in each case. The defaults describe an imap account
    // without retried or quarantined messages.
    const auto account = [](std::vector<ErrorRecord> errors, std::string provider = "imap", int retrying = 0,
                            int quarantined = 0) {
        AccountRecord record = serverAccount();
        record.errors = std::move(errors);
        record.provider = std::move(provider);
        record.retrying = retrying;
        record.quarantined = quarantined;
        return record;
    };
    // In the folder case, three "folder" rows around one "mass_vanish" become a single
    // foldersSkipped(3), placed after massDeletionHeld although a folder row came first; then
    // follow 2 retrying and 1 quarantined. None of these needs attention, so the order comes from
    // the counting alone. In the attention case the interrupted row is first in and last out,
    // while the two attention issues keep their order.
    const struct {
        const char *name;
        AccountRecord record;
        // Compared as a whole list, so a wrong order, an extra issue or a wrong count fails just
        // as a missing issue does.
        std::vector<AccountIssue> expected;
    } cases[] = {
        {"nothing", account({}), {}},
        {"two offline details make one issue", account({error("connect", "timeout"), error("connect", "unreachable")}),
         {AccountIssue::of(Type::offline)}},
        {"folders counted after the others, before the message counts",
         account({error("folder", "", 1, 7), error("mass_vanish"), error("folder"), error("folder", "", 1, 9)}, "imap", 2, 1),
         {AccountIssue::of(Type::massDeletionHeld), AccountIssue::foldersSkipped(3), AccountIssue::messagesRetrying(2),
          AccountIssue::messagesQuarantined(1)}},
        {"one quota issue per account", account({error("quota"), error("quota")}, "gmail"),
         {AccountIssue::dailyLimitReached(true)}},
        {"attention issues move ahead, each group in error order",
         account({error("interrupted", "socket closed"), error("connect", "tls"), error("no_all_mail")}),
         {AccountIssue::of(Type::secureConnectionFailed), AccountIssue::of(Type::gmailAllMailHidden),
          AccountIssue::of(Type::connectionLost)}},
        {"errors of other kinds ignored", account({error("fetch"), error("restore")}), {}},
        {"zero counts add nothing", account({}, "imap", 0, 0), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccountIssue::issues(c.record), c.expected) << c.name;

    // Messages too large to back up: one issue with their count and the
    // largest one's size and folder, after the retried and quarantined ones.
    AccountRecord tooLarge = account({}, "imap", 1, 0);
    // Two entries give a count of 2, and the size and folder must come from the same entry:
    // 2147483000 is the larger, so "Archive" is named and not "INBOX". The one retrying message
    // set above is there to show which issue comes first.
    tooLarge.tooLarge = {{"Archive", 2147483000}, {"INBOX", 1073742124}};
    EXPECT_EQ(AccountIssue::issues(tooLarge),
              (std::vector<AccountIssue>{AccountIssue::messagesRetrying(1),
                                         AccountIssue::messagesTooLarge(2, 2147483000, "Archive")}));
}

// Pins each text in both directions, so changing it in only one of the two functions fails, and so
// does changing it in both.
TEST(StaleReason, RawValuesRoundTrip)
{
    const std::pair<StaleReason, const char *> cases[] = {
        {StaleReason::backgroundOff, "background_off"},
        {StaleReason::waitingForPower, "waiting_for_power"},
        {StaleReason::meteredNetwork, "metered_network"},
        {StaleReason::needsPassword, "needs_password"},
        {StaleReason::needsSignIn, "needs_sign_in"},
    };
    for (const auto &[reason, text] : cases) {
        EXPECT_EQ(rawValue(reason), text);
        EXPECT_EQ(staleReasonFromRawValue(text), reason);
    }
    // Text that differs only in case is unknown, and unknown text gives an empty result instead of
    // some default reason.
    EXPECT_EQ(staleReasonFromRawValue("Background_Off"), std::nullopt);
}

} // namespace
} // namespace tolm
