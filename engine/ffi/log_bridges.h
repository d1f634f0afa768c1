// Modules that log through a handler of their own (the
// destinations) are connected to the engine's log writer here, once, when
// logging is first configured.
#pragma once

namespace tolm::ffi::logging {

void install_module_bridges();

}  // namespace tolm::ffi::logging
