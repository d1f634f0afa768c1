// RunSinkRecord: one run_sinks row of the index, the upload of one run to
// one destination, with the account of its run. The row outlives the
// destination, so label and kind are those recorded with the run.
#pragma once

#include "index/index_date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolm {

namespace indexsql { class Statement; }

struct RunSinkRecord {
    std::int64_t runID = 0;
    std::int64_t accountID = 0;
    std::int64_t sinkID = 0;
    std::string label{};
    std::string kind{};    // "local", "s3"
    std::string status{};  // "pending", "uploading", "ok", "partial", "failed", "stopped", "skipped"
    std::int64_t filesTotal = 0;
    std::int64_t filesDone = 0;
    std::int64_t filesUnchanged = 0;
    std::int64_t filesFailed = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t bytesDone = 0;
    std::optional<std::string> error{};  // the engine's text; never keys, paths or message data
    std::optional<IndexDate> started{};
    std::optional<IndexDate> finished{};
    std::optional<IndexDate> updated{};

    // The statuses of an upload still in progress.
    static constexpr std::array<std::string_view, 2> liveStatuses{"pending", "uploading"};
    static bool isLiveStatus(std::string_view status);
    bool isLive() const { return isLiveStatus(status); }
    std::int64_t id() const { return sinkID; }

    // The columns every query building records selects, from run_sinks rs
    // joined with runs r on r.id = rs.run_id.
    static constexpr std::string_view columns =
        "rs.run_id, r.account_id, rs.sink_id, rs.sink_label, rs.sink_kind, rs.status, rs.files_total, "
        "rs.files_done, rs.files_unchanged, rs.files_failed, rs.bytes_total, rs.bytes_done, rs.error, "
        "rs.started_at, rs.finished_at, rs.updated_at";
    // Decoded by column name; a timestamp that does not parse is absent.
    static RunSinkRecord read(const indexsql::Statement &row);

    bool operator==(const RunSinkRecord &) const = default;
};

} // namespace tolm
