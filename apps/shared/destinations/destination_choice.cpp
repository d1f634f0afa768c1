// DestinationChoice: the only-here rule and the ids handed on.
#include "destinations/destination_choice.h"

namespace tolm {

// Establishes the rule the setters keep: while the flag is on, the set is empty.
DestinationChoice::DestinationChoice(std::set<std::int64_t> chosen, bool onlyOnThisMac)
    : m_chosen(onlyOnThisMac ? std::set<std::int64_t>{} : std::move(chosen)), m_onlyOnThisMac(onlyOnThisMac)
{
}

void DestinationChoice::set(std::int64_t id, bool chosen)
{
    if (chosen) {
        m_chosen.insert(id);
        // Must go together with the insert, or a chosen destination would stand beside "only here"
        // and sinkIDs would hand on nothing.
        m_onlyOnThisMac = false;
    } else {
        m_chosen.erase(id);
    }
}

void DestinationChoice::keepOnlyOnThisMac(bool only)
{
    m_onlyOnThisMac = only;
    if (only)
        m_chosen.clear();
}

std::vector<std::int64_t> DestinationChoice::effective(const std::vector<DestinationEntry> &entries) const
{
    std::vector<std::int64_t> ids;
    // Walks the entries rather than the set, so the result has list order and a chosen id that is
    // no longer listed drops out.
    for (const auto &entry : entries)
        if (entry.inUse && isChosen(entry.id))
            ids.push_back(entry.id);
    return ids;
}

bool DestinationChoice::canContinue(const std::vector<DestinationEntry> &entries) const
{
    // An empty choice is enough only when the user decided on it. If every chosen destination is
    // switched off, the step cannot go on.
    return m_onlyOnThisMac || !effective(entries).empty();
}

std::vector<std::int64_t> DestinationChoice::sinkIDs(const std::vector<DestinationEntry> &entries) const
{
    std::vector<std::int64_t> ids;
    if (m_onlyOnThisMac)
        return ids;
    // Does not look at inUse, unlike effective. With entries 4 (in use) and 2 (off), both chosen,
    // effective gives 4 and this gives 4, 2.
    for (const auto &entry : entries)
        if (isChosen(entry.id))
            ids.push_back(entry.id);
    return ids;
}

} // namespace tolm
