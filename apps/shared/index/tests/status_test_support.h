// Building blocks for the status rule tables: instants in UTC and accounts
// with the runs, errors and uploads a case needs.
#pragma once

#include "index/dashboard.h"
#include "services/calendar.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace tolm::testing {

// Supplies ready-made values so that a rule test states just the facts its case turns on. A point
// in time is put together from UTC calendar fields, while runs, errors, uploads and accounts come
// back as fresh objects with fixed defaults that the caller then adjusts field by field. The
// helpers share no state, so the order of calls does not matter. The online account takes its
// history from the run helper, so its default run starts at 2025-06-01T10:00:00Z and has no finish
// time.
inline Instant utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    using namespace std::chrono;
    return Instant{sys_days{std::chrono::year{year} / month / day}} + hours{hour} + minutes{minute}
        + seconds{second};
}

inline RunSummary run(std::string status, std::string startedAt = "2025-06-01T10:00:00Z",
                      std::optional<std::string> finishedAt = std::nullopt)
{
    RunSummary summary;
    summary.id = 1;
    summary.kind = "backup";
    summary.status = std::move(status);
    summary.startedAt = std::move(startedAt);
    summary.finishedAt = std::move(finishedAt);
    return summary;
}

inline ErrorRecord error(std::string kind, std::string detail = "", int attempts = 1,
                         std::optional<std::int64_t> folderID = std::nullopt,
                         std::optional<Instant> lastAt = std::nullopt)
{
    return {std::move(kind), std::move(detail), attempts, folderID, lastAt};
}

inline RunSinkRecord upload(std::string status, std::int64_t done, std::int64_t total, std::int64_t sinkID = 1)
{
    RunSinkRecord record;
    record.sinkID = sinkID;
    record.status = std::move(status);
    record.bytesDone = done;
    record.bytesTotal = total;
    return record;
}

// An active IMAP account with an ok last backup.
inline AccountRecord serverAccount(std::int64_t id = 1)
{
    AccountRecord record;
    record.id = id;
    record.label = "Work";
    record.provider = "imap";
    record.authKind = "password";
    record.enabled = true;
    record.schedule = BackupSchedule::defaultSchedule();
    record.lastRun = run("ok");
    // The one "ok" run fills all three history fields, so a case about a failed or unfinished run
    // must set each field it means to change.
    record.lastCopy = record.lastRun;
    record.lastSettled = record.lastRun;
    record.hasCompleteCopy = true;
    return record;
}

// An account with no history: no run, copy or label is set, so those fields keep the defaults of
// AccountRecord.
inline AccountRecord offlineAccount(std::int64_t id = 1)
{
    AccountRecord record;
    record.id = id;
    record.provider = "mbox";
    record.authKind = "none";
    record.enabled = true;
    record.schedule = BackupSchedule::defaultSchedule();
    return record;
}

} // namespace tolm::testing
