// What the account views show of one account, as QML values: the rules of
// AccountPageRules applied to the account's record and status, with what it
// offers now. One map per account, recomputed with the accounts list.
#pragma once

#include <QString>
#include <QVariantMap>

#include "services/calendar.h"

namespace tolm {

struct AccountRecord;
struct AccountStatus;
struct AccountActions;

struct AccountViewFacts {
    bool scheduled = false;       // scheduled backups run in the background
    bool pendingRestore = false;
    bool pendingImport = false;
    bool started = false;         // the app model has started
    QString dataDirectory;        // where Tolm keeps its data (opened when the disk is full)
    bool backgroundMissing = false;  // background backups cannot run here at all
};

// The predicates of AccountActions by name, with its facts.
QVariantMap availableMap(const AccountActions &available);
QVariantMap viewMap(const AccountRecord &record, const AccountStatus &status, const AccountActions &available,
                    const AccountViewFacts &facts, Instant now, const Calendar &calendar);

} // namespace tolm
