// Small behaviours of the upload records: the missing-files notice, the row
// counters of a tally, the names of destination statuses.
#include "jobs/upload/upload_records.h"

#include <fmt/format.h>

namespace tolm::upload {

// Small helpers that compute text, counters and pointers from the upload records, touching neither
// index nor destinations.
UploadOptions UploadOptions::with_runs(UploadOptions options, std::map<std::int64_t, std::int64_t> runs) {
  options.runs = std::move(runs);
  return options;
}

std::string Missing::notice(std::uint64_t files) const {
  std::string_view reason = destination_empty ? "the destination had none of them; all are sent again"
                                              : "gone or with another size; they are sent again";
  return fmt::format("files missing on the destination: {} ({})", files, reason);
}

// The braces fill RunSinkCounts by position, so this order must follow its members: two swapped
// counters have the same type and would still compile.
index::RunSinkCounts AccountTally::counts() const {
  return index::RunSinkCounts{files_total, files_done, files_unchanged, files_failed, bytes_total, bytes_done, error};
}

std::string_view name(SinkStatus status) {
  switch (status) {
    case SinkStatus::Ok: return "Ok";
    case SinkStatus::Partial: return "Partial";
    case SinkStatus::Failed: return "Failed";
  }
  // Reached only by a value outside the three enumerators, which then reads as a failure.
  return "Failed";
}

const keys::SinkEncryption* SinkPlan::encryption_settings() const {
  return std::get_if<keys::SinkEncryption>(&encryption);
}

// The pointer leads into this plan's variant, so it dangles once the plan is destroyed or its
// encryption is reassigned.
const std::string* SinkPlan::unusable_encryption() const {
  const auto* unusable = std::get_if<UnusableEncryption>(&encryption);
  return unusable ? &unusable->text : nullptr;
}

}  // namespace tolm::upload
