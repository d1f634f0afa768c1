// The store's log hook (see store_log.h).
#include "core/store/store_log.h"

#include <memory>
#include <mutex>

namespace tolm::store {

namespace {

struct HandlerSlot {
  std::mutex mutex;
  std::shared_ptr<const LogHandler> handler;
};

HandlerSlot& slot() {
  static HandlerSlot instance;
  return instance;
}

}  // namespace

LogHandler set_log_handler(LogHandler handler) {
  auto next = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(slot().mutex);
  auto previous = std::exchange(slot().handler, std::move(next));
  return previous ? *previous : LogHandler{};
}

namespace detail {

void log(LogLevel level, std::string_view target, std::string_view message,
         std::vector<std::pair<std::string_view, std::string>> fields) {
  std::shared_ptr<const LogHandler> handler;
  {
    std::lock_guard lock(slot().mutex);
    handler = slot().handler;
  }
  if (!handler) return;
  // Called outside the lock, so a handler may log or swap handlers itself.
  (*handler)(LogEvent{level, target, message, std::move(fields)});
}

}  // namespace detail
}  // namespace tolm::store
