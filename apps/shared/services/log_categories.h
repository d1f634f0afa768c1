// The logging categories of the shared library and the two programs. Both
// programs log through Qt's categories; the engine writes its own files and
// the journal. Messages are short lower-case phrases without a final period,
// with ids, counts and codes, never message content or secrets.
#pragma once

#include <QLoggingCategory>

namespace tolm {

Q_DECLARE_LOGGING_CATEGORY(appLog)          // "tolm.app": the desktop program
Q_DECLARE_LOGGING_CATEGORY(agentLog)        // "tolm.agent": the background agent
Q_DECLARE_LOGGING_CATEGORY(agentSocketLog)  // "tolm.agent-socket": the command channel
Q_DECLARE_LOGGING_CATEGORY(jobsLog)         // "tolm.jobs": job supervisor, backup resumption
Q_DECLARE_LOGGING_CATEGORY(foldersLog)      // "tolm.folders": folder grants
Q_DECLARE_LOGGING_CATEGORY(importLog)       // "tolm.import": import grants
Q_DECLARE_LOGGING_CATEGORY(settingsLog)     // "tolm.settings": the settings files
Q_DECLARE_LOGGING_CATEGORY(notificationsLog)  // "tolm.notifications": notices posted and clicked

} // namespace tolm
