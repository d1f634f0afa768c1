// The logging categories.
#include "services/log_categories.h"

namespace tolm {

// Defines the category objects that the header declares; every name starts with "tolm.", so one
// filter rule such as "tolm.*=false" reaches them all.
Q_LOGGING_CATEGORY(appLog, "tolm.app")
Q_LOGGING_CATEGORY(agentLog, "tolm.agent")
Q_LOGGING_CATEGORY(agentSocketLog, "tolm.agent-socket")
Q_LOGGING_CATEGORY(jobsLog, "tolm.jobs")
Q_LOGGING_CATEGORY(foldersLog, "tolm.folders")
Q_LOGGING_CATEGORY(importLog, "tolm.import")
Q_LOGGING_CATEGORY(settingsLog, "tolm.settings")
Q_LOGGING_CATEGORY(notificationsLog, "tolm.notifications")

} // namespace tolm
