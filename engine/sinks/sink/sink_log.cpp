// The process-wide handler of destination log events.
#include "sinks/sink/sink_log.h"

#include <memory>
#include <mutex>

namespace tolm::sinks {
namespace {
// Keeps one process-wide handler behind a mutex and passes log events to it, or drops them when
// none is set.
struct Handler {
  std::mutex mutex;
  std::shared_ptr<const LogHandler> current;
};
Handler& handler() {
  static Handler h;
  return h;
}
}  // namespace

LogHandler set_log_handler(LogHandler next) {
  auto& h = handler();
  std::lock_guard lock(h.mutex);
  auto previous = h.current ? *h.current : LogHandler{};
  h.current = next ? std::make_shared<const LogHandler>(std::move(next)) : nullptr;
  return previous;
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::vector<std::pair<std::string, LogValue>> fields) {
  // Copied under the lock and called after its release, so a handler may itself log without
  // deadlock and stays alive if it is replaced meanwhile.
  std::shared_ptr<const LogHandler> current;
  {
    auto& h = handler();
    std::lock_guard lock(h.mutex);
    current = h.current;
  }
  if (!current) return;
  (*current)(LogEvent{level, std::string(target), std::string(message), std::move(fields)});
}

}  // namespace tolm::sinks
