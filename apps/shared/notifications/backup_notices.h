// BackupNotices: what the user is told about finished backup jobs. The job
// supervisor hands over the backups it saw finish; their results go through
// the notification policy with the shared notification state (stored back
// whether or not anything is posted), and the notices it chooses are posted
// with the accounts' and destinations' labels from the index.
#pragma once

#include "bridge/engine_status.h"
#include "notifications/tolm_notice.h"

#include <QFuture>

#include <functional>
#include <map>
#include <vector>

namespace tolm {

class TolmSettings;

namespace BackupNotices {

using Labels = std::map<std::int64_t, std::string>;
using PostFunction =
    std::function<QFuture<void>(const std::vector<TolmNotice> &, const Labels &accounts, const Labels &sinks)>;
using LabelReader = std::function<std::pair<Labels, Labels>()>;

// Blocks until posted. The defaults: the notifier, and the labels of the
// index of the data directory.
void deliver(const std::vector<EngineStatus::Job> &finished, bool diskFull, TolmSettings &settings,
             PostFunction post = {}, LabelReader labels = {});

} // namespace BackupNotices
} // namespace tolm
