// AccountActions: which of the actions on one account (pause, resume, back
// up now, stop the running backup, stop backing up, restore, edit, sign in
// again, import more, verify, delete the backup) are offered at a given
// moment, from the account's index record and two facts the caller knows.
// AddAccountStep: what comes first when the user asks to add an account.
//
// Plain values; any thread.
#pragma once

#include "index/dashboard.h"

namespace tolm {

struct AccountActions {
    AccountLifecycle lifecycle = AccountLifecycle::active;
    bool engineBusy = false;
    bool hasSavedMail = false;
    bool offline = false;    // an account made by importing files: it has no server
    bool backingUp = false;  // its backup runs now (never for an offline account)

    AccountActions() = default;
    // `backingUp`: the caller's own word that this account's backup runs;
    // it counts only while the engine is busy.
    AccountActions(const AccountRecord &record, bool engineBusy, bool backingUp);

    bool canPause() const;
    bool canResume() const;
    bool canStopBackup() const;
    bool canBackUpNow() const;
    bool canRestore() const;
    bool canEdit() const;
    bool canStop() const;  // stop backing the account up
    bool canSignInAgain() const;
    bool canImportMore() const;
    bool canVerify() const;
    bool canDeleteBackup() const;

    bool operator==(const AccountActions &) const = default;
};

struct AddAccountStep {
    enum Value { askToStopBackup, setup };

    // askToStopBackup while a backup runs and the setup is not open yet.
    static Value next(bool backingUp, bool setupOpen);
};

} // namespace tolm
