// The reply and the stored capability record of a tested destination.
#include "ffi/ops/sink_caps.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/index/timestamp.h"
#include "ffi/errors.h"

namespace tolm::ffi::ops {
namespace {

using Json = nlohmann::ordered_json;

// The three keys in the order the reply and the record both use.
Json object_lock_json(const std::optional<sinks::ObjectLock>& lock) {
  // No lock becomes JSON null under its key, not a missing key, so readers find "object_lock" in
  // both the reply and the record.
  if (!lock) return Json(nullptr);
  Json out = Json::object();
  // Each part is written even when unset: a lock with only days = 30 gives
  // {"mode":null,"days":30,"years":null}.
  out["mode"] = lock->mode ? Json(*lock->mode) : Json(nullptr);
  out["days"] = lock->days ? Json(*lock->days) : Json(nullptr);
  out["years"] = lock->years ? Json(*lock->years) : Json(nullptr);
  return out;
}

Json warnings_json(const std::vector<sinks::WriteWarning>& warnings) {
  Json out = Json::array();
  for (auto warning : warnings) out.push_back(std::string(sinks::warning_word(warning)));
  return out;
}

}  // namespace

SinkAdded sink_added(std::int64_t sink_id, std::string_view kind, std::string prefix,
                     const sinks::WriteTestReport& report) {
  SinkAdded added;
  added.sink_id = sink_id;
  added.kind = std::string(kind);
  added.prefix = std::move(prefix);
  added.versioning = report.capabilities.versioning;
  // A lock the test reported as not enabled is dropped here, leaving the optional empty, so it
  // reads as null in the JSON just like no lock at all.
  if (report.capabilities.object_lock.enabled()) added.object_lock = report.capabilities.object_lock;
  added.warnings = report.warnings;
  return added;
}

std::string sink_added_json(const SinkAdded& added) {
  Json out = nlohmann::ordered_json::object();
  out["sink_id"] = added.sink_id;
  out["kind"] = added.kind;
  out["prefix"] = added.prefix;
  out["versioning"] = std::string(sinks::versioning_word(added.versioning));
  out["object_lock"] = object_lock_json(added.object_lock);
  out["warnings"] = warnings_json(added.warnings);
  return out.dump();
}

std::string caps_record_json(const SinkAdded& added, index::Time now) {
  // Keys written in sorted order; the lock keeps the reply's key order.
  Json out = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the order of these four statements is what sorts the
  // record; a new key has to be inserted at its alphabetical place.
  out["object_lock"] = object_lock_json(added.object_lock);
  out["tested_at"] = index::format_time(now);
  out["versioning"] = std::string(sinks::versioning_word(added.versioning));
  out["warnings"] = warnings_json(added.warnings);
  return out.dump();
}

std::expected<void, FfiError> remember_caps(index::Index& index, const SinkAdded& added) {
  // Opens no transaction of its own: sink_update calls it between begin_changes and commit, so the
  // record is stored together with the row's other changes.
  auto stored = index.set_meta(index::sink_caps_key(added.sink_id),
                               caps_record_json(added, std::chrono::system_clock::now()));
  if (!stored) return std::unexpected(from_index_error(stored.error()));
  return {};
}

}  // namespace tolm::ffi::ops
