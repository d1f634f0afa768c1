// WaitingCopies: see waiting_copies.h.
#include "destinations/waiting_copies.h"

#include "destinations/destination_presence.h"
#include "index/index_sql.h"
#include "index/tolm_index.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tolm {

namespace {

double randomJitter()
{
    // One generator per thread, seeded once, so calls from several threads share no state.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

} // namespace

std::chrono::seconds WaitingCopies::pause(int tries, double jitter)
{
    std::chrono::seconds full = firstPause;
    // Stopping at the cap keeps a large count from overflowing. The last doubling may overshoot,
    // from 160 to 320, which the min below cuts to 300.
    for (int i = 0; i < tries && full < longestPause; ++i)
        full *= 2;
    full = std::min(full, longestPause);
    const std::chrono::seconds half = full / 2;
    // std::clamp lets NaN through, and rounding NaN has no defined result, so it is taken as 0
    // first.
    const double picked = std::clamp(std::isnan(jitter) ? 0.0 : jitter, 0.0, 1.0);
    return half + std::chrono::seconds(std::llround(static_cast<double>((full - half).count()) * picked));
}

std::map<std::int64_t, bool> WaitingCopies::lookAt(const Folders &folders)
{
    std::map<std::int64_t, bool> present;
    for (const auto &[id, path] : folders)
        present.emplace(id, DestinationPresence::folderIsThere(path));
    return present;
}

IndexResult<std::set<std::int64_t>> WaitingCopies::read(const TolmIndex &index)
{
    return index.read([](const indexsql::Database &db) {
        std::set<std::int64_t> waiting;
        // An index without these tables gives an empty set, not an error.
        if (!TolmIndex::hasTable(db, "account_sinks") || !TolmIndex::hasTable(db, "run_sinks"))
            return waiting;
        // An upload still open says nothing yet; a stopped one was the
        // person's choice, and a later backup sends what it left.
        auto rows = db.prepare(
            "SELECT DISTINCT m.sink_id AS sink_id FROM account_sinks m JOIN sinks s ON s.id = m.sink_id "
            "JOIN accounts a ON a.id = m.account_id WHERE s.enabled = 1 AND a.delete_started_at IS NULL AND "
            "(SELECT rs.status FROM run_sinks rs JOIN runs r ON r.id = rs.run_id WHERE rs.sink_id = m.sink_id "
            "AND r.account_id = m.account_id AND rs.status NOT IN ('pending', 'uploading') "
            "ORDER BY rs.run_id DESC LIMIT 1) IN ('failed', 'partial') ORDER BY m.sink_id");
        while (rows.step())
            waiting.insert(rows.int64("sink_id"));
        return waiting;
    });
}

WaitingCopies::WaitingCopies(Jitter jitter) : m_jitter(jitter ? std::move(jitter) : Jitter(randomJitter)) {}

bool WaitingCopies::due(const std::set<std::int64_t> &waiting, const std::map<std::int64_t, bool> &present,
                        bool mayStart, Instant now)
{
    // A destination that no longer waits loses its count, so a later failure begins again with the
    // first pause.
    std::erase_if(m_tries, [&](const auto &entry) { return !waiting.contains(entry.first); });
    std::vector<std::int64_t> ready;
    for (const std::int64_t id : waiting) {
        const auto look = present.find(id);
        if (look != present.end() && !look->second) {
            // Away: once it is there again its copies go at once, the
            // tries counted afresh.
            m_tries[id] = Tries{};
            continue;
        }
        // try_emplace inserts only an unknown destination, which then gets its first pause. One
        // that was away already has an entry with no next time, so it skips that and is ready at
        // once.
        auto [entry, first] = m_tries.try_emplace(id);
        Tries &tries = entry->second;
        if (first)
            tries.next = now + pause(0, m_jitter());
        if (tries.made >= triesBeforeWaiting)
            continue;
        if (!tries.next || *tries.next <= now)
            ready.push_back(id);
    }
    // Leaving before the loop below keeps counts and times as they are, so the ready destinations
    // are still due at the next look.
    if (ready.empty() || !mayStart)
        return false;
    // One backup serves all the ready destinations, so each counts a try. The count goes up first,
    // so the pause after the first try is up to 10 s, not 5.
    for (const std::int64_t id : ready) {
        Tries &tries = m_tries[id];
        ++tries.made;
        tries.next = now + pause(tries.made, m_jitter());
    }
    return true;
}

} // namespace tolm
