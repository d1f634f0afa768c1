// DestinationAccountsDraft: the editable list of accounts that back up to
// one destination, behind the accounts sheet of the destination library.
// It makes the destination update the library model sends, and gives the
// accounts preselected for a destination added without a list. Accounts
// whose backup is being deleted cannot be routed and are left out. A plain
// value.
#pragma once

#include "bridge/destination_records.h"
#include "index/dashboard.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tolm {

class DestinationAccountsDraft {
public:
    // `current`: the destination's routed account ids now; ids of accounts
    // that cannot be routed (or are not listed) are dropped.
    DestinationAccountsDraft(std::int64_t sinkID, const std::vector<AccountRecord> &accounts,
                             const std::vector<std::int64_t> &current);

    // The accounts that can be routed: every one whose deletion has not
    // started, stopped ones included, in the given order.
    static std::vector<AccountRecord> mappable(const std::vector<AccountRecord> &accounts);
    // The active and paused accounts' ids, ascending: the preselection for a
    // new destination.
    static std::vector<std::int64_t> defaultAccountIDs(const std::vector<AccountRecord> &accounts);

    std::int64_t sinkID() const { return m_sinkID; }
    const std::vector<AccountRecord> &accounts() const { return m_accounts; }
    const std::set<std::int64_t> &original() const { return m_original; }
    const std::set<std::int64_t> &chosen() const { return m_chosen; }

    bool isChosen(std::int64_t accountID) const { return m_chosen.contains(accountID); }
    // Ids of accounts not in the list are ignored.
    void set(std::int64_t accountID, bool chosen);

    bool hasChanges() const { return m_chosen != m_original; }
    // Nothing when unchanged; otherwise the destination's id and the whole
    // chosen set, ascending (empty: the destination serves no account).
    std::optional<SinkUpdate> update() const;

    bool operator==(const DestinationAccountsDraft &) const = default;

private:
    std::int64_t m_sinkID;
    std::vector<AccountRecord> m_accounts;
    std::set<std::int64_t> m_original;
    std::set<std::int64_t> m_chosen;
};

} // namespace tolm
