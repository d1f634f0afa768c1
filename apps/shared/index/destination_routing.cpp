// Reading the routing of accounts to destinations and the uploads in
// progress from account_sinks and run_sinks.
#include "index/destination_routing.h"

#include "index/index_sql.h"
#include "index/tolm_index.h"

#include <algorithm>
#include <string>

namespace tolm {

namespace {

// Turns the rows of account_sinks and run_sinks into lookup maps, and counts how long uploads have
// been failing. DestinationRouting::read fills both directions of the routing from the same rows,
// then walks the runs from old to new for each destination. The two list helpers keep at most one
// record per destination in the live and current lists. uploadFailures uses none of these maps and
// queries the tables itself for one account.
bool hasRecordFor(const std::vector<RunSinkRecord> &list, std::int64_t sink, bool liveOnly)
{
    return std::ranges::any_of(list, [&](const RunSinkRecord &r) { return r.sinkID == sink && (!liveOnly || r.isLive()); });
}

// Removing before appending is what keeps one record per destination; the newer record takes the
// place of the older.
void replaceFor(std::vector<RunSinkRecord> &list, const RunSinkRecord &record)
{
    std::erase_if(list, [&](const RunSinkRecord &r) { return r.sinkID == record.sinkID; });
    list.push_back(record);
}

} // namespace

DestinationRouting DestinationRouting::read(const indexsql::Database &db)
{
    DestinationRouting routing;
    // Without the table both routing maps stay empty, which reads as no routing.
    if (TolmIndex::hasTable(db, "account_sinks")) {
        auto rows = db.prepare("SELECT account_id, sink_id FROM account_sinks ORDER BY account_id, sink_id");
        while (rows.step()) {
            const std::int64_t account = rows.int64("account_id");
            const std::int64_t sink = rows.int64("sink_id");
            routing.destinationsByAccount[account].push_back(sink);
            routing.accountsBySink[sink].push_back(account);
        }
        for (auto &[sink, accounts] : routing.accountsBySink)
            std::ranges::sort(accounts);
    }
    if (TolmIndex::hasTable(db, "run_sinks")) {
        // The inner query picks runs with at least one unfinished destination, and the outer one
        // returns all destinations of those runs. If run 9 is uploading to 2 and done with 3, both
        // rows are read.
        auto rows = db.prepare("SELECT " + std::string(RunSinkRecord::columns) +
                               " FROM run_sinks rs JOIN runs r ON r.id = rs.run_id WHERE rs.run_id IN "
                               "(SELECT run_id FROM run_sinks WHERE status IN ('pending', 'uploading')) "
                               "ORDER BY rs.sink_id, rs.run_id");
        while (rows.step()) {
            const RunSinkRecord record = RunSinkRecord::read(rows);
            auto &current = routing.currentByAccount[record.accountID];
            // Runs arrive in ascending order per destination, so a later record normally replaces
            // an earlier one. If run 10 is live and run 11 has finished, 11 is skipped and 10
            // stays.
            if (!record.isLive() && hasRecordFor(current, record.sinkID, true))
                continue;
            replaceFor(current, record);
            if (record.isLive())
                replaceFor(routing.liveByAccount[record.accountID], record);
        }
        // Row number 1 is the highest run id for each pair of destination and account, so each
        // pair adds at most one record. Unfinished uploads are filtered out before the numbering
        // and cannot displace a finished one.
        auto finished = db.prepare(
            "SELECT * FROM (SELECT " + std::string(RunSinkRecord::columns) +
            ", ROW_NUMBER() OVER (PARTITION BY rs.sink_id, r.account_id ORDER BY rs.run_id DESC) AS newest "
            "FROM run_sinks rs JOIN runs r ON r.id = rs.run_id "
            "WHERE rs.status IN ('ok', 'partial', 'failed') AND r.kind IN ('backup', 'upload')) "
            "WHERE newest = 1 ORDER BY sink_id, run_id");
        while (finished.step()) {
            const RunSinkRecord record = RunSinkRecord::read(finished);
            routing.lastByAccount[record.accountID].push_back(record);
        }
    }
    return routing;
}

int uploadFailures(const indexsql::Database &db, std::int64_t account)
{
    if (!TolmIndex::hasTable(db, "account_sinks") || !TolmIndex::hasTable(db, "run_sinks"))
        return 0;
    auto sinks = db.prepare("SELECT m.sink_id AS sink_id FROM account_sinks m JOIN sinks s ON s.id = m.sink_id "
                            "WHERE m.account_id = ? AND s.enabled = 1");
    sinks.bindAll(account);
    std::vector<std::int64_t> sinkIds;
    while (sinks.step())
        sinkIds.push_back(sinks.int64("sink_id"));
    // Prepared once and bound again for each destination in the loop below.
    auto statuses = db.prepare("SELECT rs.status AS status FROM run_sinks rs JOIN runs r ON r.id = rs.run_id "
                               "WHERE rs.sink_id = ? AND r.account_id = ? AND r.kind IN ('backup', 'upload') "
                               "ORDER BY rs.run_id DESC LIMIT ?");
    int worst = 0;
    for (const std::int64_t sink : sinkIds) {
        statuses.bindAll(sink, account, kUploadFailureWindow);
        int streak = 0;
        while (statuses.step()) {
            const std::string status = statuses.text("status");
            // Any other status ends the streak, including an upload still in progress. Newest
            // first, "failed", "partial", "ok", "failed" counts 2.
            if (status != "failed" && status != "partial")
                break;
            ++streak;
        }
        // Destinations are compared, not added: streaks of 2 and 1 give 2.
        worst = std::max(worst, streak);
    }
    return worst;
}

} // namespace tolm
