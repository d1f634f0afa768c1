// The overview page's own words: the summary header (headline, detail line,
// badge symbol and colour) and the meta line of a destination row.
#pragma once

#include "index/status_pill.h"
#include "index/upload_progress.h"
#include "services/agent_state.h"
#include "services/calendar.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tolm::OverviewTexts {

struct Header {
    QString headline;
    QString detail;  // empty: no detail line
    QString symbol;
    QString color;  // a theme colour name
    bool operator==(const Header &) const = default;
};

// `background`: whether background backups run (scheduled backups); without
// them a first backup goes on only when the person asks, which the header
// says.
Header header(const OverviewSummary &summary, const std::vector<AccountRecord> &accounts,
              const std::map<std::int64_t, AccountStatus> &statuses, const std::optional<UploadActivity> &upload,
              Instant now, const Calendar &calendar, AgentState background = AgentState::on);

// The labels of the accounts needing attention, in the summary's order.
std::vector<QString> attentionNames(const OverviewSummary &summary, const std::vector<AccountRecord> &accounts);

// Folder (unless it is named as the label) or "S3-compatible storage", last
// upload, file count; " · " between.
QString destinationMeta(const SinkRecord &sink, Instant now);

} // namespace tolm::OverviewTexts
