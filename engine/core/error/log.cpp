// The process-wide receiver slot of the log events.
#include "core/error/log.h"

#include <atomic>

namespace tolm::log {

namespace {
// Forwards log events to the receiver held in one atomic pointer. The release store pairs with the
// acquire loads, so a thread that sees the pointer also sees what was written to the receiver
// before it was installed.
std::atomic<Receiver*> g_receiver{nullptr};
}

void set_receiver(Receiver* receiver) noexcept { g_receiver.store(receiver, std::memory_order_release); }

bool enabled(Level level, std::string_view target) noexcept {
  Receiver* r = g_receiver.load(std::memory_order_acquire);
  return r != nullptr && r->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) noexcept {
  event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) noexcept {
  // Loaded once, so the null check, the filter and the write use the same receiver even if
  // set_receiver runs in between.
  Receiver* r = g_receiver.load(std::memory_order_acquire);
  if (r == nullptr || !r->enabled(level, target)) return;
  r->receive(level, target, message, fields);
}

}  // namespace tolm::log
