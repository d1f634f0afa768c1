// The run history of an account (runs with their uploads and restore
// records, one consistent read inside the caller's transaction) and what
// the statistics views derive from one run.
#include "index/account_statistics.h"
#include "index/tolm_index.h"

#include "bridge/json_io.h"

#include <algorithm>
#include <map>

namespace tolm {

namespace {

using Run = AccountStatistics::Run;
using RunResult = Run::Result;

// Ranks results so that outcome() can keep the worse of two. Running ranks above completed and
// stopped but below problems, so an upload still going hides a finished run but not a bad one. The
// return after the switch treats a value outside the enum as failed.
int severity(const RunResult &result)
{
    switch (result.kind) {
    case RunResult::Kind::completed: return 0;
    case RunResult::Kind::stopped: return 1;
    case RunResult::Kind::running: return 2;
    case RunResult::Kind::problems: return 3;
    case RunResult::Kind::failed: return 4;
    }
    return 4;
}

// Gives "7,5,3" for the IN lists in runs(). An empty input gives an empty string, but runs()
// returns before that case arises.
std::string idList(const std::vector<Run> &runs)
{
    std::string list;
    for (const Run &run : runs) {
        if (!list.empty())
            list += ',';
        list += std::to_string(run.id);
    }
    return list;
}

// Adapter for decodeRecord, which needs a type with a static `read`. The three fields are
// optional, so a scope may carry just some of them.
struct ScopeRecord {
    AccountStatistics::RestoreRecord::Scope scope;
    static ScopeRecord read(const JsonIn &in)
    {
        return ScopeRecord{{in.opt<std::int64_t>("folders"), in.opt<std::string>("month"),
                            in.opt<std::int64_t>("messages")}};
    }
};

} // namespace

// Text that cannot be decoded gives an empty scope instead of an error, so one bad record does not
// make the whole history unreadable.
AccountStatistics::RestoreRecord::Scope AccountStatistics::RestoreRecord::Scope::decode(const std::string &json)
{
    auto record = decodeRecord<ScopeRecord>(json);
    return record ? record->scope : Scope{};
}

// A status outside the four listed here counts as failed, so an unknown word is never shown as a
// success. Only "partial" carries the error count.
RunResult Run::result() const
{
    if (status == "running")
        return RunResult::running();
    if (status == "ok")
        return RunResult::completed();
    if (status == "stopped")
        return RunResult::stopped();
    if (status == "partial")
        return RunResult::problems(errors);
    return RunResult::failed();
}

// Combines the run's own result with the state of its destinations. Uploads can only make the
// result worse, never better.
Run::Outcome Run::outcome() const
{
    const RunResult read = result();
    // Both leading fields start as the run's own result. Only `result` may be replaced at the end,
    // so the other still tells how the run itself went.
    Outcome outcome{read, read, {}, {}, false};
    const bool uploads = kind == "backup" || kind == "import" || kind == "upload";
    if (!uploads || destinations.empty())
        return outcome;

    // Sorts a copy because the method is const. The order decides how the labels are listed in
    // `failedOn` and `partlyOn`.
    std::vector<RunSinkRecord> rows = destinations;
    std::ranges::stable_sort(rows, {}, &RunSinkRecord::sinkID);
    std::size_t attempted = 0;
    bool stopped = false;
    for (const RunSinkRecord &row : rows) {
        if (row.status == "failed")
            outcome.failedOn.push_back(row.label);
        if (row.status == "partial")
            outcome.partlyOn.push_back(row.label);
        if (row.isLive())
            outcome.uploading = true;
        if (row.status == "stopped")
            stopped = true;
        // Skipped destinations are left out of the count that decides between failed and problems.
        // With three destinations, one skipped and two failed, 2 of 2 attempted failed and the
        // upload counts as failed; had one of the two succeeded, it would count as problems.
        if (row.status != "skipped")
            ++attempted;
    }
    // While the run itself is going its result stays `running`, even if a destination has already
    // failed. The lists filled above are still returned.
    if (read.kind == RunResult::Kind::running)
        return outcome;

    // The tests go from worst to mildest, so a failure outweighs an upload still going, and that
    // outweighs a stopped one. If all destinations were skipped, none applies and the upload stays
    // completed.
    RunResult upload = RunResult::completed();
    if (!outcome.failedOn.empty())
        upload = outcome.failedOn.size() == attempted ? RunResult::failed() : RunResult::problems(0);
    else if (!outcome.partlyOn.empty())
        upload = RunResult::problems(0);
    else if (outcome.uploading)
        upload = RunResult::running();
    else if (stopped)
        upload = RunResult::stopped();
    // A completed run (0) whose upload is still going (2) becomes running. A failed run (4) with
    // upload problems (3) stays failed. On a tie the run's own result is kept, and with it its
    // error count.
    if (severity(upload) > severity(read))
        outcome.result = upload;
    return outcome;
}

// The kind of run decides which byte counter is its main figure: backup and import use the bytes
// that came in, restore and upload those that went out. Other kinds have no figure.
std::optional<Run::Transfer> Run::transfer() const
{
    if (kind == "backup")
        return Transfer{Transfer::Kind::downloaded, bytesDown};
    if (kind == "import")
        return Transfer{Transfer::Kind::read, bytesDown};
    if (kind == "restore")
        return Transfer{Transfer::Kind::uploaded, bytesUp};
    if (kind == "upload")
        return Transfer{Transfer::Kind::sent, bytesUp};
    return std::nullopt;
}

// The second figure of a backup or import, whose main one in transfer() is `bytesDown`. Restores
// and uploads get nothing here because transfer() already reports their `bytesUp`.
std::optional<std::int64_t> Run::sentToDestinations() const
{
    if ((kind == "backup" || kind == "import") && bytesUp > 0)
        return bytesUp;
    return std::nullopt;
}

std::optional<double> Run::duration() const
{
    if (!started || !finished)
        return std::nullopt;
    const auto seconds = std::chrono::duration<double>(*finished - *started).count();
    // A clock set back during the run can put the end before the start; such a run lasts 0
    // seconds.
    return std::max(seconds, 0.0);
}

// True for a run that belongs to another account but restored into this one. runs() lists such
// runs too, so a view needs this to tell them from the account's own. A run without an account of
// its own gives false.
bool Run::restoredIntoThisAccount(std::int64_t account) const
{
    return restore && accountID && *accountID != account && restore->destAccountID &&
           *restore->destAccountID == account;
}

std::vector<Run> TolmIndex::runs(const indexsql::Database &db, std::int64_t accountID)
{
    // Destinations and restore records came with the same schema version;
    // an older index has neither.
    const bool details = hasTable(db, "run_restores") && hasTable(db, "run_sinks");
    // With restore records, the list also includes runs of other accounts that restored into this
    // one. Both uses of ?1 share one bound argument, so the same two arguments fit either filter.
    const std::string filter = details ? "r.account_id = ?1 OR r.id IN (SELECT run_id FROM run_restores WHERE "
                                         "dest_account_id = ?1)"
                                       : "r.account_id = ?1";
    // The subquery in the join picks the run's earliest error that has neither message nor folder
    // and is not of kind 'restore'. Its LIMIT 1 keeps one row per run, whereas `errors` counts
    // every error of the run. The id breaks ties between equal start times, so the order is
    // stable.
    auto rows = db.prepare("SELECT r.id, r.account_id, r.kind, r.status, r.started_at, r.finished_at, "
                           "r.new_messages, r.bytes_down, r.bytes_up, "
                           "(SELECT count(*) FROM errors e WHERE e.run_id = r.id) AS errors, "
                           "f.kind AS failure_kind, f.detail AS failure_detail "
                           "FROM runs r LEFT JOIN errors f ON f.id = (SELECT e.id FROM errors e WHERE "
                           "e.run_id = r.id AND e.uid IS NULL AND e.folder_id IS NULL AND e.kind <> 'restore' "
                           "ORDER BY e.id LIMIT 1) WHERE " +
                           filter + " ORDER BY r.started_at DESC, r.id DESC LIMIT ?2");
    rows.bindAll(accountID, AccountStatistics::runLimit);
    std::vector<Run> runs;
    while (rows.step()) {
        runs.push_back(Run{.id = rows.int64("id"),
                           .kind = rows.text("kind"),
                           .status = rows.text("status"),
                           .started = rfc3339(rows.optText("started_at")),
                           .finished = rfc3339(rows.optText("finished_at")),
                           .newMessages = rows.int64("new_messages"),
                           .bytesDown = rows.int64("bytes_down"),
                           .bytesUp = rows.int64("bytes_up"),
                           .errors = rows.int64("errors"),
                           .accountID = rows.optInt64("account_id"),
                           .destinations = {},
                           .restore = std::nullopt,
                           .failure = std::nullopt});
        // The left join gives NULL when the run has no such error, and `failure` then stays
        // absent.
        if (const auto kind = rows.optText("failure_kind"))
            runs.back().failure = ErrorRecord{.kind = *kind, .detail = rows.optText("failure_detail").value_or("")};
    }
    // An index without the two tables stops here, since the statements below would fail on it. Its
    // runs keep empty destinations and no restore record.
    if (runs.empty() || !details)
        return runs;

    // The ids are integers this read produced, so they are written into
    // the two statements as they stand: one statement for all listed runs.
    const std::string ids = idList(runs);
    // Upload rows are grouped by run id and attached at the end. The query orders them by
    // destination, so each run's list has that order too.
    std::map<std::int64_t, std::vector<RunSinkRecord>> uploads;
    auto sinkRows = db.prepare("SELECT " + std::string(RunSinkRecord::columns) +
                               " FROM run_sinks rs JOIN runs r ON r.id = rs.run_id WHERE rs.run_id IN (" + ids +
                               ") ORDER BY rs.sink_id");
    while (sinkRows.step()) {
        RunSinkRecord record = RunSinkRecord::read(sinkRows);
        uploads[record.runID].push_back(std::move(record));
    }

    std::map<std::int64_t, AccountStatistics::RestoreRecord> restores;
    // The left join keeps a restore whose source account is no longer in the index; only its label
    // is then absent.
    auto restoreRows = db.prepare(
        "SELECT x.run_id, x.source_kind, x.source_sink_id, x.source_sink_label, x.source_account_id, "
        "a.label AS source_account_label, x.dest_account_id, x.dest_account_label, x.to_folder, x.layout, "
        "x.selection, x.scope FROM run_restores x LEFT JOIN accounts a ON a.id = x.source_account_id "
        "WHERE x.run_id IN (" + ids + ")");
    while (restoreRows.step()) {
        // A scope without a folder count is stored as 0 folders, while a missing month or message
        // count stays absent.
        const auto scope = AccountStatistics::RestoreRecord::Scope::decode(restoreRows.text("scope"));
        restores[restoreRows.int64("run_id")] = AccountStatistics::RestoreRecord{
            .sourceKind = restoreRows.text("source_kind"),
            .sourceSinkID = restoreRows.optInt64("source_sink_id"),
            .sourceSinkLabel = restoreRows.optText("source_sink_label"),
            .sourceAccountID = restoreRows.int64("source_account_id"),
            .sourceAccountLabel = restoreRows.optText("source_account_label"),
            .destAccountID = restoreRows.optInt64("dest_account_id"),
            .destAccountLabel = restoreRows.optText("dest_account_label"),
            .toFolder = restoreRows.text("to_folder"),
            .layout = restoreRows.text("layout"),
            .selection = restoreRows.text("selection"),
            .folders = scope.folders.value_or(0),
            .month = scope.month,
            .messages = scope.messages,
        };
    }

    // Attaching by lookup keeps the newest-first order of the first query. Each run id occurs once
    // in the list, so moving the found values out of the maps takes nothing from another run.
    for (Run &run : runs) {
        if (auto found = uploads.find(run.id); found != uploads.end())
            run.destinations = std::move(found->second);
        if (auto found = restores.find(run.id); found != restores.end())
            run.restore = std::move(found->second);
    }
    return runs;
}

} // namespace tolm
