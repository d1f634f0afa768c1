// The in-process transport.
#include "bridge/engine_transport.h"

#include "bridge/tolm_core.h"

namespace tolm {

EngineResponse LocalEngine::perform(const EngineRequest &request)
{
    return TolmCore::performNow(request);
}

} // namespace tolm
