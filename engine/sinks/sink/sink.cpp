// Defaults of the Sink interface and the words of its enumerations.
#include "sinks/sink/sink.h"

namespace tolm::sinks {

// Supplies what a destination inherits when it does not override the optional operations: a sweep
// removes nothing and reports 0, and uploads run one at a time without produced bodies.
std::expected<std::uint64_t, SinkError> Sink::sweep(std::string_view) const { return 0; }

PutProfile Sink::put_profile() const { return {}; }

std::string_view versioning_word(Versioning v) noexcept {
  switch (v) {
    case Versioning::Enabled: return "enabled";
    case Versioning::Suspended: return "suspended";
    case Versioning::Disabled: return "disabled";
    case Versioning::Unsupported: return "unsupported";
    case Versioning::Unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "unknown";
}

std::string_view versioning_name(Versioning v) noexcept {
  switch (v) {
    case Versioning::Enabled: return "Enabled";
    case Versioning::Suspended: return "Suspended";
    case Versioning::Disabled: return "Disabled";
    case Versioning::Unsupported: return "Unsupported";
    case Versioning::Unknown: return "Unknown";
  }
  return "Unknown";
}

}  // namespace tolm::sinks
