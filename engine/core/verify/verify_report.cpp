// JSON form of the verification report. nlohmann::json objects keep their
// keys sorted, which gives the alphabetical order the readers expect.
#include "core/verify/verify_report.h"

#include <nlohmann/json.hpp>

namespace tolm::verify {

namespace {

// Builds the report's JSON from the top down: the VerifyReport overload converts its folders
// through list and its store through the StoreVerify overload, which does the same for its own
// lists. Absent optionals become null rather than being left out, so the set of keys does not
// depend on the findings.
template <class T>
nlohmann::json optional_value(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Starts from an explicit array because a default json value is null, and an empty vector must
// give []. Numbers and strings are stored directly; other types go to their to_json overload. The
// choice needs if constexpr, since no such overload takes a plain number or string.
template <class T>
nlohmann::json list(const std::vector<T>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) {
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
      out.push_back(item);
    } else {
      out.push_back(to_json(item));
    }
  }
  return out;
}

}  // namespace

nlohmann::json to_json(const RecordProblem& problem) {
  return {{"message_id", problem.message_id},
          {"mbox_path", problem.mbox_path},
          {"offset", problem.offset},
          {"problem", problem.problem}};
}

nlohmann::json to_json(const Tail& tail) { return {{"mbox_path", tail.mbox_path}, {"bytes", tail.bytes}}; }

// The order written here is not the order in the output: sorted keys put "bad_records" and
// "bytes_read" ahead of "deep".
nlohmann::json to_json(const StoreVerify& store) {
  return {{"deep", store.deep},
          {"files", store.files},
          {"records", store.records},
          {"bytes_read", store.bytes_read},
          {"missing_files", list(store.missing_files)},
          {"bad_records", list(store.bad_records)},
          {"unindexed_tails", list(store.unindexed_tails)},
          {"unindexed_files", list(store.unindexed_files)}};
}

// For folders from offline_folders, "server" and "error" are null and the three server comparison
// lists are [], as that function leaves them unset.
nlohmann::json to_json(const FolderVerify& folder) {
  return {{"folder_id", folder.folder_id},
          {"name", folder.name},
          {"special_use", optional_value(folder.special_use)},
          {"server", optional_value(folder.server)},
          {"index", folder.index},
          {"stored", folder.stored},
          {"missing_from_index", list(folder.missing_from_index)},
          {"new_on_server", list(folder.new_on_server)},
          {"gone_from_server", list(folder.gone_from_server)},
          {"bad_records", list(folder.bad_records)},
          {"uidvalidity_changed", folder.uidvalidity_changed},
          {"error", optional_value(folder.error)}};
}

nlohmann::json to_json(const VerifyReport& report) {
  return {{"run_id", report.run_id},
          {"account_id", report.account_id},
          {"folders", list(report.folders)},
          {"store", to_json(report.store)},
          {"discrepancies", report.discrepancies},
          {"consistent", report.consistent},
          {"aborted", report.aborted}};
}

}  // namespace tolm::verify
