// FirstBackup: the step that ends account setup. It hands the new account's
// chosen schedule and destinations to the engine and starts its first
// backup at once; when the backup cannot start, the schedule goes back to
// manual and the setup may try again. Note picks which of four short
// notes the schedule step shows about how the first backup will proceed.
//
// Threads: start() blocks on the engine calls; run it on the bridge's pool.
#pragma once

#include "bridge/backup_schedule.h"
#include "bridge/bridge_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

class EngineClient;

namespace FirstBackup {

// Sends the schedule and destinations (an empty list too), then asks for a
// backup. A refused backup sets the schedule to manual and fails with the
// refusal (not with the undo's own error).
Done start(const EngineClient &client, std::int64_t accountId, const BackupSchedule &schedule,
           const std::vector<std::int64_t> &sinkIds);

enum class Note { carriesOn, gmailCarriesOn, keepOpen, gmailKeepOpen };

// `provider` as stored for the account ("gmail" exactly for Gmail);
// `background`: backups run in the background.
Note note(const std::optional<std::string> &provider, bool background);

} // namespace FirstBackup

} // namespace tolm
