/*
 * Sends a session event to the engine's log if its level is enabled there, then to the
 * process-wide handler if one is set. The two paths are independent, so a level disabled in the
 * engine still reaches the handler. The handler sits in one mutex-guarded slot shared by the
 * setter and the logging call.
 */
#include "sources/imap/imap_log.h"

#include <memory>
#include <mutex>

#include "core/error/log.h"

namespace tolm::imap {
namespace {

struct HandlerSlot {
  std::mutex mutex;
  std::shared_ptr<const LogHandler> handler;
};

// Built on first use, which C++ makes thread-safe, so logging works during static initialization
// too.
HandlerSlot& slot() {
  static HandlerSlot instance;
  return instance;
}

}  // namespace

void set_log_handler(LogHandler handler) {
  // An empty function becomes a null pointer, which log tests for.
  auto shared = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(slot().mutex);
  slot().handler = std::move(shared);
}

namespace detail {
void log(LogLevel level, std::string_view message, std::vector<std::pair<std::string_view, LogValue>> fields) {
  // The engine's log receives every event; events carry at most three fields.
  const tolm::log::Level engine_level = level == LogLevel::Debug  ? tolm::log::Level::Debug
                                        : level == LogLevel::Info ? tolm::log::Level::Info
                                        : level == LogLevel::Warn ? tolm::log::Level::Warn
                                                                  : tolm::log::Level::Error;
  constexpr std::string_view kTarget = "tolm_sources::imap";
  if (tolm::log::enabled(engine_level, kTarget)) {
    const auto field = [&](std::size_t i) {
      const auto& [name, value] = fields[i];
      return value.number ? tolm::log::Field(name, *value.number) : tolm::log::Field(name, value.text);
    };
    switch (fields.size()) {
      case 0: tolm::log::event(engine_level, kTarget, message); break;
      case 1: tolm::log::event(engine_level, kTarget, message, {field(0)}); break;
      case 2: tolm::log::event(engine_level, kTarget, message, {field(0), field(1)}); break;
      default: tolm::log::event(engine_level, kTarget, message, {field(0), field(1), field(2)}); break;
    }
  }
  std::shared_ptr<const LogHandler> handler;
  {
    // The lock covers just the pointer copy. The handler runs unlocked, so it may log or replace
    // itself without deadlock, and the copy keeps it alive meanwhile.
    std::lock_guard lock(slot().mutex);
    handler = slot().handler;
  }
  if (!handler) return;
  std::vector<std::pair<std::string_view, std::string>> texts;
  texts.reserve(fields.size());
  // Moves the texts away, so it must follow the engine's part.
  for (auto& [name, value] : fields) texts.emplace_back(name, std::move(value.text));
  (*handler)(LogEvent{level, "tolm_sources::imap", message, std::move(texts)});
}
}  // namespace detail

}  // namespace tolm::imap
