// Forwarding of the destinations' log handler into the engine's log events.
// Numbers and booleans travel as such (public in every output); text is
// private unless its name is on the public list.
#include "ffi/log_bridges.h"

#include <mutex>
#include <string>
#include <vector>

#include "core/error/log.h"
#include "sinks/sink/sink_log.h"

namespace tolm::ffi::logging {

namespace {

template <class Pairs>
void forward(log::Level level, std::string_view target, std::string_view message, const Pairs& pairs) {
  if (!log::enabled(level, target)) return;
  std::vector<log::Field> fields;
  fields.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    std::visit([&fields, &name](const auto& v) { fields.emplace_back(std::string_view(name), v); }, value);
  }
  log::event(level, target, message, std::span<const log::Field>(fields));
}

log::Level from_sinks(sinks::LogLevel level) {
  switch (level) {
    case sinks::LogLevel::Debug: return log::Level::Debug;
    case sinks::LogLevel::Info: return log::Level::Info;
    case sinks::LogLevel::Warn: return log::Level::Warn;
    case sinks::LogLevel::Error: return log::Level::Error;
  }
  return log::Level::Info;
}

}  // namespace

void install_module_bridges() {
  static std::once_flag once;
  std::call_once(once, [] {
    sinks::set_log_handler([](const sinks::LogEvent& e) { forward(from_sinks(e.level), e.target, e.message, e.fields); });
  });
}

}  // namespace tolm::ffi::logging
