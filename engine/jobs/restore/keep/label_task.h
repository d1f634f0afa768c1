// Gmail labels of a restore in the keep-folders layout: how stored labels
// become destination folder names (map_labels), and the LabelTask that the
// label re-application works through once a message's first copy exists.
// Plain values and pure functions, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/restore/restore_request.h"

namespace tolm::restore::keep {

// What one planned message still needs once its first copy exists.
struct LabelTask {
  std::string first;                      // its first label folder: where it is appended
  std::vector<std::string> others;        // the other label folders, byte order, no duplicates
  std::optional<std::string> message_id;  // as the index holds it
  std::optional<std::string> important;   // the destination's Important folder, as listed
  std::int64_t id = 0;
  std::uint64_t size = 0;
  std::chrono::sys_seconds internal_date{};

  // first, then others, then important when present.
  std::vector<std::string> all() const;
  friend bool operator==(const LabelTask&, const LabelTask&) = default;
};

struct MappedLabels {
  std::vector<std::string> labels;  // in stored order, without duplicates
  bool starred = false;
  bool important = false;
  friend bool operator==(const MappedLabels&, const MappedLabels&) = default;
};

// Stored X-GM-LABELS values → folder names: \Inbox, \Sent, \Draft(s) take
// the request's names, \Starred and \Important become flags, other system
// labels are dropped, as are names left empty or holding control characters.
MappedLabels map_labels(const std::vector<std::string>& stored, const SystemLabelNames& names);

}  // namespace tolm::restore::keep
