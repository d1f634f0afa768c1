// FirstBackup: schedule, destinations and the first run of a new account.
#include "accounts/first_backup.h"

#include "bridge/engine_client.h"
#include "services/log_categories.h"

namespace tolm::FirstBackup {

Done start(const EngineClient &client, std::int64_t accountId, const BackupSchedule &schedule,
           const std::vector<std::int64_t> &sinkIds)
{
    // The schedule and sinks must be accepted before a run is asked for. A refusal here is
    // returned at once, with nothing to undo because no run was requested.
    if (Done chosen = client.updateAccount(AccountUpdate{.accountId = accountId, .schedule = schedule, .sinkIds = sinkIds});
        !chosen)
        return chosen;
    Done run = client.runNow(accountId);
    if (run)
        return run;
    // This second update names only the schedule, not the sinks. If it fails too, the account
    // still has the chosen schedule although the caller is told that the start failed.
    if (Done undone = client.updateAccount(AccountUpdate{.accountId = accountId, .schedule = BackupSchedule::manual()});
        !undone)
        qCWarning(jobsLog) << "account" << accountId << "keeps its schedule after a refused first backup:"
                               << QString::fromStdString(undone.error().description());
    return run;
}

Note note(const std::optional<std::string> &provider, bool background)
{
    // The match is exact, and an absent provider counts as not Gmail: nullopt with background
    // false gives keepOpen.
    const bool gmail = provider && *provider == "gmail";
    if (background)
        return gmail ? Note::gmailCarriesOn : Note::carriesOn;
    return gmail ? Note::gmailKeepOpen : Note::keepOpen;
}

} // namespace tolm::FirstBackup
