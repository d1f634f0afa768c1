// Hand-off of the message modules' warning events to the engine's logging.
#include "core/meta/warning_log.h"

#include <atomic>

namespace tolm::meta {
namespace {
std::atomic<WarningSink> warning_sink{nullptr};
}

void set_warning_sink(WarningSink sink) noexcept { warning_sink.store(sink); }

void log_warning(std::string_view message) noexcept {
  if (WarningSink sink = warning_sink.load()) sink("tolm_core::meta", message);
}

}  // namespace tolm::meta
