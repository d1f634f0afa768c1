// Run-sink rows read by column name.
#include "index/run_sink_record.h"

#include "index/index_sql.h"

#include <algorithm>

namespace tolm {

// Turns one joined run_sinks row into a value and tells from a status word whether that upload is
// still going. The test is an exact, case-sensitive look-up in liveStatuses, so "ok", an empty
// string or an unknown word counts as not live.
bool RunSinkRecord::isLiveStatus(std::string_view status)
{
    return std::ranges::find(liveStatuses, status) != liveStatuses.end();
}

RunSinkRecord RunSinkRecord::read(const indexsql::Statement &row)
{
    // Values are matched to members by position, so these calls must follow the struct's
    // declaration order; swapping two int64 columns would still compile.
    return RunSinkRecord{row.int64("run_id"),
                         row.int64("account_id"),
                         row.int64("sink_id"),
                         row.text("sink_label"),
                         row.text("sink_kind"),
                         row.text("status"),
                         row.int64("files_total"),
                         row.int64("files_done"),
                         row.int64("files_unchanged"),
                         row.int64("files_failed"),
                         row.int64("bytes_total"),
                         row.int64("bytes_done"),
                         row.optText("error"),
                         rfc3339(row.optText("started_at")),
                         rfc3339(row.optText("finished_at")),
                         rfc3339(row.optText("updated_at"))};
}

} // namespace tolm
