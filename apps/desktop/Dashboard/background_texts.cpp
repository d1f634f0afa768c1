// Why background backups are missing.
#include "background_texts.h"

#include <QCoreApplication>

namespace tolm::BackgroundTexts {

namespace {
// Looks the shared sentences up at each call, so text fetched after a change of language comes in
// the new one, with this class's name as translation context.
class BackgroundTexts {
    Q_DECLARE_TR_FUNCTIONS(BackgroundTexts)
};
} // namespace

QString missing(bool agentInstalled)
{
    // An absent program is named first; the service manager is blamed only when the agent is
    // installed.
    if (!agentInstalled)
        return BackgroundTexts::tr("The background agent is missing from this copy of Tolm.");
    return BackgroundTexts::tr("This session has no service manager to start Tolm’s background agent, so Tolm backs "
                               "up when you choose Back Up Now.");
}

QString missingTitle() { return BackgroundTexts::tr("Background backups unavailable"); }

QString missingDetail() { return BackgroundTexts::tr("Tolm backs up only when you choose Back Up Now"); }

} // namespace tolm::BackgroundTexts
