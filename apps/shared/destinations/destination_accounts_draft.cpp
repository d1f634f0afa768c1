// DestinationAccountsDraft: routing edits and the update they make.
#include "destinations/destination_accounts_draft.h"

#include <algorithm>

namespace tolm {

// `current` is matched against the filtered accounts, not the full list. With accounts 3 and 7,
// where 7 is being deleted, and current ids 7, 3 and 9, only 3 is kept.
DestinationAccountsDraft::DestinationAccountsDraft(std::int64_t sinkID, const std::vector<AccountRecord> &accounts,
                                                   const std::vector<std::int64_t> &current)
    : m_sinkID(sinkID), m_accounts(mappable(accounts))
{
    for (const auto &account : m_accounts)
        if (std::ranges::find(current, account.id) != current.end())
            m_original.insert(account.id);
    // Both sets start equal, so a new draft has no changes and update() gives nothing.
    m_chosen = m_original;
}

std::vector<AccountRecord> DestinationAccountsDraft::mappable(const std::vector<AccountRecord> &accounts)
{
    std::vector<AccountRecord> out;
    for (const auto &account : accounts)
        if (account.lifecycle() != AccountLifecycle::deleting)
            out.push_back(account);
    return out;
}

std::vector<std::int64_t> DestinationAccountsDraft::defaultAccountIDs(const std::vector<AccountRecord> &accounts)
{
    std::vector<std::int64_t> ids;
    for (const auto &account : accounts) {
        const AccountLifecycle lifecycle = account.lifecycle();
        // Narrower than mappable, which drops only accounts being deleted: an account in another
        // state can be routed by hand but is not preselected.
        if (lifecycle == AccountLifecycle::active || lifecycle == AccountLifecycle::paused)
            ids.push_back(account.id);
    }
    std::ranges::sort(ids);
    return ids;
}

void DestinationAccountsDraft::set(std::int64_t accountID, bool chosen)
{
    // Keeps m_chosen a subset of the listed accounts, so update() cannot name an account the draft
    // does not show.
    if (std::ranges::none_of(m_accounts, [&](const AccountRecord &a) { return a.id == accountID; }))
        return;
    if (chosen)
        m_chosen.insert(accountID);
    else
        m_chosen.erase(accountID);
}

std::optional<SinkUpdate> DestinationAccountsDraft::update() const
{
    if (!hasChanges())
        return std::nullopt;
    // std::set iterates in ascending order, which gives the sorted list. Unchoosing the only
    // account of {3} gives an empty list, not nullopt. Choosing 5 and then unchoosing it leaves
    // the sets equal and never gets this far.
    return SinkUpdate{.sinkId = m_sinkID, .accountIds = std::vector<std::int64_t>(m_chosen.begin(), m_chosen.end())};
}

} // namespace tolm
