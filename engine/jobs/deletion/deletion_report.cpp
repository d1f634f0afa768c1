// JSON of the deletion results.
#include "jobs/deletion/deletion_report.h"

#include <nlohmann/json.hpp>

namespace tolm::deletion {

namespace {

// Turns deletion results into one line of JSON text, either for a single destination or for a
// whole deletion. Both to_json overloads fill an ordered_json, so members appear in the order they
// are assigned here, and the report nests the same object per destination that a single result
// gives. A missing optional text is written as null rather than left out.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json value_of(const SinkDeletion& d) {
  nlohmann::ordered_json out;
  out["sink_id"] = d.sink_id;
  out["status"] = word(d.status);
  out["deleted"] = d.deleted;
  out["left"] = d.left;
  out["versioning"] = optional_text(d.versioning);
  out["object_lock"] = d.object_lock;
  out["versions_remain"] = d.versions_remain;
  out["manifest_rewritten"] = d.manifest_rewritten;
  out["error"] = optional_text(d.error);
  return out;
}

// An indent of -1 puts everything on one line. With the replace handler, invalid UTF-8 in a text,
// such as a destination's error, becomes U+FFFD; the default handler would throw instead.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view word(SinkDeleteStatus status) {
  switch (status) {
    case SinkDeleteStatus::Ok: return "ok";
    case SinkDeleteStatus::Refused: return "refused";
    case SinkDeleteStatus::Partial: return "partial";
    case SinkDeleteStatus::Failed: return "failed";
  }
  // Reached only by a value outside the enumerators, which then reads as a failure and not as a
  // success.
  return "failed";
}

std::string_view name(SinkDeleteStatus status) {
  switch (status) {
    case SinkDeleteStatus::Ok: return "Ok";
    case SinkDeleteStatus::Refused: return "Refused";
    case SinkDeleteStatus::Partial: return "Partial";
    case SinkDeleteStatus::Failed: return "Failed";
  }
  return "Failed";
}

std::string to_json(const SinkDeletion& deletion) { return dump(value_of(deletion)); }

std::string to_json(const DeleteReport& report) {
  nlohmann::ordered_json out;
  out["account_id"] = report.account_id;
  out["complete"] = report.complete;
  out["from_destinations"] = report.from_destinations;
  out["messages"] = report.messages;
  out["bytes"] = report.bytes;
  out["local_files"] = report.local_files;
  out["local_bytes"] = report.local_bytes;
  auto sinks = nlohmann::ordered_json::array();
  for (const auto& d : report.sinks) sinks.push_back(value_of(d));
  out["sinks"] = std::move(sinks);
  return dump(out);
}

}  // namespace tolm::deletion
