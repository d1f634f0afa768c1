#include "sources/imap/imap_log.h"

#include <memory>
#include <mutex>

namespace tolm::imap {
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

void set_log_handler(LogHandler handler) {
  auto shared = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(slot().mutex);
  slot().handler = std::move(shared);
}

namespace detail {
void log(LogLevel level, std::string_view message, std::vector<std::pair<std::string_view, std::string>> fields) {
  std::shared_ptr<const LogHandler> handler;
  {
    std::lock_guard lock(slot().mutex);
    handler = slot().handler;
  }
  if (!handler) return;
  (*handler)(LogEvent{level, "tolm_sources::imap", message, std::move(fields)});
}
}  // namespace detail

}  // namespace tolm::imap
