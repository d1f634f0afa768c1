// DestinationChoice: the destinations picked in the where-to-save step of
// account setup and in the import sheet, or the decision to keep the mail
// only on this computer (then nothing is chosen). It answers whether the
// step may go on and which destination ids are handed on. A plain value.
#pragma once

#include "destinations/destination_entry.h"

#include <cstdint>
#include <set>
#include <vector>

namespace tolm {

class DestinationChoice {
public:
    DestinationChoice() = default;
    // Keeping the mail only here discards the given ids.
    DestinationChoice(std::set<std::int64_t> chosen, bool onlyOnThisMac);

    const std::set<std::int64_t> &chosen() const { return m_chosen; }
    bool onlyOnThisMac() const { return m_onlyOnThisMac; }

    bool isChosen(std::int64_t id) const { return m_chosen.contains(id); }
    // Choosing a destination ends "only on this computer"; unchoosing one
    // leaves that flag alone.
    void set(std::int64_t id, bool chosen);
    // On: nothing stays chosen. Off: the choice is empty until a
    // destination is chosen.
    void keepOnlyOnThisMac(bool only);

    // The chosen entries that are in use, in list order (the flag is not read).
    std::vector<std::int64_t> effective(const std::vector<DestinationEntry> &entries) const;
    bool canContinue(const std::vector<DestinationEntry> &entries) const;
    // The chosen entries in list order, in use or not; nothing when the
    // mail stays only here. The new account's destinations.
    std::vector<std::int64_t> sinkIDs(const std::vector<DestinationEntry> &entries) const;

    bool operator==(const DestinationChoice &) const = default;

private:
    std::set<std::int64_t> m_chosen;
    bool m_onlyOnThisMac = false;
};

} // namespace tolm
