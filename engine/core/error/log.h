// Structured log events of the engine's modules: a level, a target (the
// emitting module, "tolm_core::store", "tolm_ffi::engine", …), a message and
// named fields. Modules call `log::event`; the engine interface installs the
// one receiver that writes the events out (log file, standard error, system
// log). Until a receiver is installed, events are dropped.
//
// Text fields whose name is not on the public list ("why", "kind", "code",
// "phase", "level", "state", "reason", "answer", "status", "version",
// "category", "selection") are private: the log file keeps them, standard
// error shows "<private>". Never pass a secret: SecretString has no
// conversion to a field on purpose.
//
// Any thread may emit events.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tolm::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using FieldValue = std::variant<std::int64_t, std::uint64_t, double, bool, std::string_view>;

struct Field {
  std::string_view name;
  FieldValue value;

  Field(std::string_view n, bool v) : name(n), value(v) {}
  template <std::signed_integral T>
  Field(std::string_view n, T v) : name(n), value(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Field(std::string_view n, T v) : name(n), value(static_cast<std::uint64_t>(v)) {}
  Field(std::string_view n, double v) : name(n), value(v) {}
  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
};

// The writer of events; one per process.
class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual bool enabled(Level level, std::string_view target) const noexcept = 0;
  virtual void receive(Level level, std::string_view target, std::string_view message,
                       std::span<const Field> fields) noexcept = 0;
};

// Installs the process's receiver (kept until the process ends).
void set_receiver(Receiver* receiver) noexcept;

// Whether an event of this level and target would be written.
bool enabled(Level level, std::string_view target) noexcept;

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept;
void event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) noexcept;

}  // namespace tolm::log
