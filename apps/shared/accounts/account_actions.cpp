// AccountActions: the actions an account offers.
#include "accounts/account_actions.h"

namespace tolm {

namespace {

// Decides which actions an account offers, from its record and two flags about the engine. The
// constructor reads these once and the questions combine the stored values, so a changed account
// needs a new object. A separate function picks the first step of adding an account.
bool activeOrPaused(AccountLifecycle lifecycle)
{
    return lifecycle == AccountLifecycle::active || lifecycle == AccountLifecycle::paused;
}

} // namespace

// Inside the initialisers, engineBusy and backingUp mean the parameters. With backingUp true but
// engineBusy false, or for an offline account, false is stored and canStopBackup refuses.
AccountActions::AccountActions(const AccountRecord &record, bool engineBusy, bool backingUp)
    : lifecycle(record.lifecycle()),
      engineBusy(engineBusy),
      hasSavedMail(record.messages > 0),
      offline(record.isOffline()),
      backingUp(backingUp && engineBusy && !record.isOffline())
{
}

bool AccountActions::canPause() const { return lifecycle == AccountLifecycle::active && !offline; }
bool AccountActions::canResume() const { return lifecycle == AccountLifecycle::paused && !offline; }
bool AccountActions::canStopBackup() const { return backingUp; }
bool AccountActions::canBackUpNow() const { return lifecycle == AccountLifecycle::active && !engineBusy && !offline; }
bool AccountActions::canRestore() const { return activeOrPaused(lifecycle) && hasSavedMail; }
bool AccountActions::canEdit() const { return activeOrPaused(lifecycle) && !offline; }
bool AccountActions::canStop() const { return canEdit(); }
bool AccountActions::canSignInAgain() const { return !offline && lifecycle != AccountLifecycle::deleting; }
bool AccountActions::canImportMore() const { return offline && lifecycle == AccountLifecycle::active && !engineBusy; }

bool AccountActions::canVerify() const
{
    return offline && hasSavedMail && lifecycle == AccountLifecycle::active && !engineBusy;
}

bool AccountActions::canDeleteBackup() const { return !engineBusy; }

AddAccountStep::Value AddAccountStep::next(bool backingUp, bool setupOpen)
{
    // Only a running backup with no setup open leads to the question; an open setup goes on.
    return backingUp && !setupOpen ? askToStopBackup : setup;
}

} // namespace tolm
