// Runs and progress rows read by column name.
#include "index/run_summary.h"

#include "index/index_sql.h"

namespace tolm {

// Copies runs and progress rows into plain values, leaving timestamps as text that date() and
// started() parse on each call. A finishedAt that is present but does not parse gives no date;
// startedAt is not tried then.
std::optional<IndexDate> RunSummary::date() const
{
    return rfc3339(finishedAt ? *finishedAt : startedAt);
}

std::optional<IndexDate> RunSummary::started() const
{
    return rfc3339(startedAt);
}

RunSummary RunSummary::read(const indexsql::Statement &row)
{
    return RunSummary{row.int64("id"),           row.text("kind"),         row.text("status"),
                      row.text("started_at"),    row.optText("finished_at"), row.int64("new_messages"),
                      row.int64("bytes_down"),   row.int64("bytes_up")};
}

ProgressSummary ProgressSummary::read(const indexsql::Statement &row)
{
    // An optional total keeps "not known" distinct from zero.
    return ProgressSummary{row.text("phase"), row.int64("done"), row.optInt64("total"), row.text("updated_at")};
}

} // namespace tolm
