// Warning events of the message modules (target "tolm_core::meta"). The
// engine's logging installs the sink at start; until then events go nowhere.
//
// Any thread may write; set_warning_sink is called once at engine start.
#pragma once

#include <string_view>

namespace tolm::meta {

using WarningSink = void (*)(std::string_view target, std::string_view message);

void set_warning_sink(WarningSink sink) noexcept;
void log_warning(std::string_view message) noexcept;

}  // namespace tolm::meta
