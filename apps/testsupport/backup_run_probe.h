// Whether an index shows an account's newest backup run as still running:
// tests that hold a backup still (behind a gate proxy) wait for its run to
// be open before they shut the gate or stop the program.
#pragma once

#include "index/tolm_index.h"

#include <cstdint>
#include <filesystem>

namespace tolm::test {

inline bool backupRunIsRunning(const std::filesystem::path &indexPath, std::int64_t account)
{
    const auto index = TolmIndex::open(indexPath.string());
    if (!index)
        return false;
    const auto accounts = (*index)->overview();
    if (!accounts)
        return false;
    for (const AccountOverview &overview : *accounts)
        if (overview.id == account && overview.lastBackup && overview.lastBackup->status == "running")
            return true;
    return false;
}

} // namespace tolm::test
