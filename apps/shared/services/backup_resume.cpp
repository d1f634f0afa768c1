// Noting and resuming backups that were cut short.
#include "services/backup_resume.h"

#include "services/log_categories.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include <algorithm>
#include <set>
#include <string>

namespace tolm {

namespace {

// The comma goes in only once text holds something, so {3, 7} gives "3,7" and an empty list gives
// an empty string.
std::string joined(const std::vector<std::int64_t> &ids)
{
    std::string text;
    for (const std::int64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text;
}

} // namespace

BackupResume::BackupResume(TolmSettings &settings, AccountsReader accounts)
    : m_settings(&settings), m_accounts(std::move(accounts))
{
}

BackupResume BackupResume::live()
{
    // Each failing step (no directory, no index, no overview) ends as nullopt, which must stay
    // distinct from an empty list: resume leaves the noted ids alone on nullopt, but takes an
    // empty list to mean that the accounts are gone and drops them.
    return BackupResume(TolmSettings::shared(), []() -> std::optional<std::vector<AccountOverview>> {
        const auto directory = TolmPaths::dataDirectory();
        if (!directory)
            return std::nullopt;
        const auto index = TolmIndex::open(TolmPaths::indexURL(directory->path).string());
        if (!index)
            return std::nullopt;
        auto overview = (*index)->overview();
        if (!overview)
            return std::nullopt;
        return std::move(*overview);
    });
}

std::vector<std::int64_t> BackupResume::running(const std::vector<EngineStatus::Job> &jobs) const
{
    // The index alone is not enough, since a run left open by a program that died also reads
    // "running" there. Only a live job in the engine's status makes those entries count.
    const bool backupRuns = std::any_of(jobs.begin(), jobs.end(), [](const EngineStatus::Job &job) {
        return job.kind == "backup" && job.state == "running";
    });
    if (!backupRuns)
        return {};
    const auto accounts = m_accounts();
    if (!accounts)
        return {};
    std::vector<std::int64_t> ids;
    for (const auto &account : *accounts) {
        if (account.lastBackup && account.lastBackup->status == "running")
            ids.push_back(account.id);
    }
    return ids;
}

void BackupResume::note(const std::vector<std::int64_t> &accountIds) const
{
    if (accountIds.empty())
        return;
    // The duplicate check runs inside the change, against the list as it is being edited. With {4}
    // noted, adding {4, 9, 9} leaves {4, 9}.
    m_settings->changeResumeBackups([&](std::vector<std::int64_t> &noted) {
        for (const std::int64_t id : accountIds) {
            if (std::find(noted.begin(), noted.end(), id) == noted.end())
                noted.push_back(id);
        }
    });
    qCInfo(jobsLog, "backups cut short: %s", joined(accountIds).c_str());
}

void BackupResume::forget(const std::vector<std::int64_t> &accountIds) const
{
    if (accountIds.empty())
        return;
    m_settings->changeResumeBackups([&](std::vector<std::int64_t> &ids) {
        // The ids that stay keep their order, which is the order in which resume tries them.
        std::erase_if(ids, [&](std::int64_t id) { return std::ranges::find(accountIds, id) != accountIds.end(); });
    });
}

std::vector<std::int64_t> BackupResume::noteRunning(const std::optional<EngineStatus> &status) const
{
    if (!status)
        return {};
    auto ids = running(status->jobs);
    // Ids that were noted before are still returned to the caller; note skips them only in the
    // stored list.
    note(ids);
    return ids;
}

std::optional<std::vector<AccountOverview>> BackupResume::accounts() const
{
    return m_accounts();
}

std::vector<std::int64_t> BackupResume::abandoned(const std::vector<AccountOverview> &before,
                                                  const std::vector<AccountOverview> &after)
{
    std::vector<std::int64_t> ids;
    for (const AccountOverview &was : before) {
        if (!was.lastBackup || was.lastBackup->status != "running")
            continue;
        const auto now = std::find_if(after.begin(), after.end(),
                                      [&](const AccountOverview &account) { return account.id == was.id; });
        // The run ids must match. If run 12 was "running" before and the account's last run is now
        // 13, a failure of 13 says nothing about 12 and the account is left out, as is one no
        // longer listed.
        if (now != after.end() && now->lastBackup && now->lastBackup->id == was.lastBackup->id
            && now->lastBackup->status == "failed")
            ids.push_back(was.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::int64_t> BackupResume::noteAbandoned(const std::optional<std::vector<AccountOverview>> &before) const
{
    // Only an account that was "running" before can count as abandoned, so without one the second
    // read of the accounts is spared.
    if (!before || std::none_of(before->begin(), before->end(), [](const AccountOverview &account) {
            return account.lastBackup && account.lastBackup->status == "running";
        }))
        return {};
    // The engine must have closed the open runs by now. Called earlier, this would still read them
    // as "running" and note nothing.
    const auto after = m_accounts();
    if (!after)
        return {};
    auto ids = abandoned(*before, *after);
    note(ids);
    return ids;
}

bool BackupResume::pending() const
{
    // Looks at the list only, not at the accounts, so it can be true when resume then finds every
    // noted account paused and starts nothing.
    return !m_settings->resumeBackups().empty();
}

bool BackupResume::resume(EngineTransport &transport) const
{
    // A copy, because the list can change while the engine calls below block.
    const std::vector<std::int64_t> noted = m_settings->resumeBackups();
    if (noted.empty())
        return false;
    const auto accounts = m_accounts();
    if (!accounts)
        return false;
    std::set<std::int64_t> enabled;
    for (const auto &account : *accounts) {
        if (account.enabled)
            enabled.insert(account.id);
    }

    // Ids that are finished with, whether started, refused for good or without an enabled account.
    // With {2, 5, 8} noted, 2 paused and 5 starting, settled is {2, 5}; 8 is never asked about and
    // waits for the next call.
    std::set<std::int64_t> settled;
    bool started = false;
    for (const std::int64_t id : noted) {
        // A paused account and a deleted one look the same here, as neither is in the set.
        if (!enabled.contains(id)) {
            settled.insert(id);
            continue;
        }
        const EngineResponse response = transport.perform(EngineRequest(EngineRequest::Command::runNow, id));
        // Both breaks come before the id is settled, which is what keeps it noted. Later ids are
        // not tried either.
        if (TolmError::codeFromRaw(response.code) == TolmError::Code::busy)
            break;
        // Refused on a full disk: it waits for room (the supervisor goes on
        // with it once there is some) and stays noted until then.
        if (response.reason && *response.reason == TolmError::diskFullReason)
            break;
        // Settled whatever the outcome, so a backup that is refused for another reason is not
        // tried again at every call. After such a refusal the loop goes on to the next id.
        settled.insert(id);
        if (response.isOK()) {
            qCInfo(jobsLog, "backup resumed: account %lld", static_cast<long long>(id));
            started = true;
            break;
        }
        qCInfo(jobsLog, "backup not resumed: account %lld: code %d", static_cast<long long>(id), response.code);
    }

    // Only the settled ids go; whatever was noted meanwhile stays.
    forget(std::vector<std::int64_t>(settled.begin(), settled.end()));
    return started;
}

} // namespace tolm
