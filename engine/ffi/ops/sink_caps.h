// What a successful write test tells about a destination: the reply of
// tolm_sink_add (and of a testing tolm_sink_update), and the capability
// record kept in the index under "sink_caps:<id>" for the destination views.
//
// Any thread; the index is the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "sinks/sink/any_sink.h"

namespace tolm::ffi::ops {

struct SinkAdded {
  std::int64_t sink_id = 0;
  std::string kind;    // "local" or "s3"
  std::string prefix;  // normalised; "" when the destination has none
  sinks::Versioning versioning = sinks::Versioning::Unknown;
  std::optional<sinks::ObjectLock> object_lock;  // only an enabled lock
  std::vector<sinks::WriteWarning> warnings;     // in the order the test raised them
};

SinkAdded sink_added(std::int64_t sink_id, std::string_view kind, std::string prefix,
                     const sinks::WriteTestReport& report);

// {"sink_id","kind","prefix","versioning","object_lock","warnings"}, in this
// order, compact.
std::string sink_added_json(const SinkAdded& added);

// The capability record: keys sorted, compact, stamped with `now`.
std::string caps_record_json(const SinkAdded& added, index::Time now);

// Stores the capability record of `added.sink_id`, replacing the previous one.
std::expected<void, FfiError> remember_caps(index::Index& index, const SinkAdded& added);

}  // namespace tolm::ffi::ops
