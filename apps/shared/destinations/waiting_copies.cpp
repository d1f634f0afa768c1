// WaitingCopies: see waiting_copies.h.
#include "destinations/waiting_copies.h"

#include "destinations/destination_presence.h"

namespace tolm {

std::map<std::int64_t, bool> WaitingCopies::lookAt(const Folders &folders)
{
    std::map<std::int64_t, bool> present;
    for (const auto &[id, path] : folders)
        present.emplace(id, DestinationPresence::folderIsThere(path));
    return present;
}

bool WaitingCopies::returned(const std::map<std::int64_t, bool> &present,
                             const std::map<std::int64_t, Instant> &downSince, bool mayStart)
{
    std::erase_if(m_sent, [&](std::int64_t id) { return !downSince.contains(id); });
    bool back = false;
    for (const auto &[id, there] : present)
        if (there && mayStart && downSince.contains(id) && !m_sent.contains(id)) {
            m_sent.insert(id);
            back = true;
        }
    return back;
}

} // namespace tolm
