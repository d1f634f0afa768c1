// The words of the status records: the phase of the engine's work on an
// account, the title, advice and button of an account problem, the next
// backup, the state line and advice of a destination, and the one-line
// summary of all accounts. Pure functions of the record, the time given and
// the current language (the translations installed and QLocale()).
//
// Counted texts have their own singular and plural keys (a singular key
// for a count of one, the plural key with its numerus forms otherwise), so
// that English reads "1 account" without a catalogue of its own. Counts
// marked "grouped" carry the digit grouping from four digits on.
#pragma once

#include "services/calendar.h"

#include <QString>

#include <optional>
#include <string_view>

namespace tolm {

struct AccountIssue;
struct NextBackup;
struct DestinationState;
struct OverallStatus;

namespace StatusTexts {

// A count in a sentence: the singular key for one, the plural key (with
// its numerus forms) otherwise; %Ln stands for the count.
QString counted(const char *context, const char *one, const char *other, long long n);

QString phase(std::string_view key);

QString issueTitle(const AccountIssue &issue);
// `scheduled`: scheduled backups run on this computer (background backups
// on). Without them, advice that would promise a retry says what to do
// instead: nothing tries again by itself.
QString issueAdvice(const AccountIssue &issue, bool scheduled = true);

struct IssueButton {
    QString label;
    QString url;
    bool operator==(const IssueButton &) const = default;
};
// Present for the issues whose action has a page to open: a full disk (the
// data folder, where the user frees space), Gmail's hidden All Mail (the
// Labels settings of that very account: `address` picks it among the
// accounts signed in to the browser) and a Gmail app password (the app
// password page of that account).
std::optional<IssueButton> issueButton(const AccountIssue &issue, const QString &address,
                                       const QString &dataDirectory);

// "Today at 6:30 PM", else the date and time; the words of the other cases.
QString nextBackup(const NextBackup &next, Instant now, const Calendar &calendar);
// "Next today at 6:30 PM" or "Next Dec 18, 2026, 6:30 PM".
QString nextText(Instant date, Instant now, const Calendar &calendar);

QString destinationLabel(const DestinationState &state, Instant now);
// Only for an unavailable destination: what to do, by kind ("local" or a
// bucket); and for one whose copies wait, how to send them now.
std::optional<QString> destinationAdvice(const DestinationState &state, std::string_view kind);

QString overall(const OverallStatus &status, Instant now);

} // namespace StatusTexts
} // namespace tolm
