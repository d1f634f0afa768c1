// One runs row and one progress row of the index, as every read model takes
// them. Timestamps stay the engine's text; `date()` and `started()` turn
// them into dates by the index date rule.
#pragma once

#include "index/index_date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

namespace indexsql { class Statement; }

struct RunSummary {
    std::int64_t id = 0;
    std::string kind{};    // "backup", "import", "upload", "restore", ...
    std::string status{};  // "running", "ok", "partial", "failed", "stopped"
    std::string startedAt{};
    std::optional<std::string> finishedAt{};
    std::int64_t newMessages = 0;
    std::int64_t bytesDown = 0;
    std::int64_t bytesUp = 0;

    // The end of the run when it has one, otherwise its start.
    std::optional<IndexDate> date() const;
    std::optional<IndexDate> started() const;

    // Decoded by the column names id, kind, status, started_at, finished_at,
    // new_messages, bytes_down, bytes_up.
    static RunSummary read(const indexsql::Statement &row);

    bool operator==(const RunSummary &) const = default;
};

struct ProgressSummary {
    std::string phase{};  // the engine's phase word, such as "delete", "import", "restore"
    std::int64_t done = 0;
    std::optional<std::int64_t> total{};
    std::string updatedAt{};  // as stored, not parsed

    // Decoded by the column names phase, done, total, updated_at.
    static ProgressSummary read(const indexsql::Statement &row);

    bool operator==(const ProgressSummary &) const = default;
};

} // namespace tolm
