// BackupResume: remembers the backups a program cut short when it went away
// (the agent on SIGTERM, a quit or a restart for a newer build; the desktop
// program quitting while its own engine works; either program killed, whose
// open run the next engine start closes; a backup stopped on a full disk
// that waited for room when its program went) and starts them again later,
// one at a time. The account ids live in the shared settings'
// "resumeBackups", so either program can pick them up.
//
// Every change of the list is one read-modify-write under the settings
// lock, so ids that the other program notes at the same moment are kept.
//
// Threads: no state of its own; any thread. resume blocks for the engine
// call, so keep it off the GUI thread.
#pragma once

#include "bridge/engine_status.h"
#include "bridge/engine_transport.h"
#include "index/tolm_index.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolm {

class TolmSettings;

class BackupResume {
public:
    // The accounts with their last backup run; nothing when they cannot be
    // read. Called from whichever thread uses the record.
    using AccountsReader = std::function<std::optional<std::vector<AccountOverview>>()>;

    BackupResume(TolmSettings &settings, AccountsReader accounts);

    // The shared settings, and the accounts read through a fresh read-only
    // connection to the data directory's index at every call.
    static BackupResume live();

    // The accounts whose backup runs now: when some backup job is running,
    // the accounts (ascending id) whose last backup run is "running".
    std::vector<std::int64_t> running(const std::vector<EngineStatus::Job> &jobs) const;
    // Adds the ids that are not noted yet, in order, and logs them all.
    void note(const std::vector<std::int64_t> &accountIds) const;
    // Takes the ids off the list (the others noted meanwhile stay).
    void forget(const std::vector<std::int64_t> &accountIds) const;
    // Notes the running backups of a status (nothing without one) and gives
    // their ids.
    std::vector<std::int64_t> noteRunning(const std::optional<EngineStatus> &status) const;
    // The accounts with their last backup run, as the reader gives them.
    std::optional<std::vector<AccountOverview>> accounts() const;
    // The accounts whose backup a program that died left open: their last
    // backup run was "running" in `before` (read before this process's
    // engine started) and the same run is "failed" in `after` (the engine
    // closes at its start the runs that no live process holds). Ascending
    // account id.
    static std::vector<std::int64_t> abandoned(const std::vector<AccountOverview> &before,
                                               const std::vector<AccountOverview> &after);
    // Notes the abandoned backups, `after` being read now; gives their ids.
    std::vector<std::int64_t> noteAbandoned(const std::optional<std::vector<AccountOverview>> &before) const;
    // Some backup is noted.
    bool pending() const;
    // Starts at most one noted backup of an enabled account through
    // `transport`; true when one started. An id whose account is gone or
    // paused, or whose start failed with anything but "busy" (3) or a full
    // disk, is dropped; on those two the walk stops and the ids stay.
    bool resume(EngineTransport &transport) const;

private:
    TolmSettings *m_settings;
    AccountsReader m_accounts;
};

} // namespace tolm
