// AccountForm: the checks behind the add-account form (address, password,
// host, port), the Gmail app-password normalisation, the lookup of an
// account already set up, and the folder tree that account setup and
// account editing show (kind of each folder, order, depth and title).
//
// Pure functions of their arguments; any thread. Text the user typed is
// trimmed of white space and line breaks at both ends before it is checked,
// except passwords (never trimmed) and ports (only blanks and tabs).
#pragma once

#include "bridge/account_records.h"
#include "index/dashboard.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolm {

// The last three: a value longer than the field may hold (FieldLimits).
enum class FieldProblem {
    emailInvalid,
    passwordEmpty,
    appPasswordShape,
    hostEmpty,
    hostInvalid,
    portInvalid,
    emailTooLong,
    hostTooLong,
    usernameTooLong,
};

enum class FolderKind { inbox, allMail, sent, drafts, trash, junk, archive, flagged, important, other };

// One row of the folder tree: the folder, its depth (0 at the top) and the
// title shown for it (the full name at the top, the rest of the path below
// the parent otherwise).
struct FolderOutlineRow {
    AccountAdded::Folder folder;
    int depth = 0;
    QString title;
    bool operator==(const FolderOutlineRow &) const = default;
};

namespace accountform {

// Nothing when the address is usable; emailTooLong past the address's
// limits, emailInvalid otherwise.
std::optional<FieldProblem> emailProblem(const QString &address);
// Sixteen ASCII letters once every white-space character is removed.
bool looksLikeAppPassword(const QString &text);
// The text without white space when it looks like an app password; else unchanged.
QString normalizedAppPassword(const QString &text);
// At most one problem: passwordEmpty, or appPasswordShape for Gmail.
std::vector<FieldProblem> passwordProblems(const QString &password, bool gmail);
// hostEmpty, hostTooLong (past the DNS's limits) or hostInvalid.
std::optional<FieldProblem> hostProblem(const QString &host);
// usernameTooLong past the user name's limit (checked trimmed of blanks and
// tabs, as it is sent); an empty one is fine (the address stands in).
std::optional<FieldProblem> usernameProblem(const QString &username);
// A port of 1-65535 from decimal text, blanks and tabs around it allowed.
std::optional<std::uint16_t> port(const QString &text);
bool isLoopback(const QString &host);
// The first account whose label or user name equals (ignoring case) the
// typed address or user name; only typed text holding "@" counts.
std::optional<AccountRecord> existingAccount(const QString &address, const QString &username,
                                             const std::vector<AccountRecord> &accounts);
// The problems that stop the user: every one but appPasswordShape (a warning).
std::vector<FieldProblem> blocking(const std::vector<FieldProblem> &problems);

} // namespace accountform

namespace folders {

FolderKind kind(const QString &name, const std::optional<QString> &specialUse);
FolderKind kind(const AccountAdded::Folder &folder);
// The last piece of the folder's path, or the whole name when it has none.
QString displayName(const AccountAdded::Folder &folder);
// The folders as a tree in display order; one row per folder.
std::vector<FolderOutlineRow> outline(const std::vector<AccountAdded::Folder> &list);
// The folders in the order of their outline rows.
std::vector<AccountAdded::Folder> sortedForDisplay(const std::vector<AccountAdded::Folder> &list);

} // namespace folders

} // namespace tolm
