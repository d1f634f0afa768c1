// Classification and text of the bridge's failures.
#include "bridge/bridge_error.h"

namespace tolm {

// Each function tests the held alternatives in turn, engine error first, so the engine's own code
// and text pass unchanged and other failures get substitutes.
TolmError::Code BridgeError::code() const
{
    if (auto *error = engine())
        return error->code();
    return TolmError::Code::internal;
}

std::string BridgeError::description() const
{
    if (auto *error = engine())
        return error->description();
    if (auto *error = std::get_if<DecodeError>(&m_error))
        return "unreadable engine reply: " + error->what;
    return "cannot write request: " + std::get<EncodeError>(m_error).what;
}

} // namespace tolm
