// Why background backups cannot run on this computer, in the words every
// place uses (the background page, the sidebar card, the setup's switch):
// the agent program is not installed, or the session has no user service
// manager to start it. Either way Tolm backs up only when asked.
#pragma once

#include <QString>

namespace tolm::BackgroundTexts {

// The sentence of the page and the setup: `agentInstalled` tells the two
// causes apart.
QString missing(bool agentInstalled);
// The sidebar card's two lines.
QString missingTitle();
QString missingDetail();

} // namespace tolm::BackgroundTexts
