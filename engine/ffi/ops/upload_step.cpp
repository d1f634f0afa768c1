/*
 * Opens the destinations in use one by one, uploads to those that opened in a single run, and
 * returns one JSON entry for each. A destination that cannot be opened is recorded through the
 * same uploader and gets its entry at once; the others get theirs from the reports of the run. One
 * destination's trouble thus stays inside its entry, while an index error, a local failure or a
 * cancel ends the whole step without a result.
 */
#include "ffi/ops/upload_step.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/error/log.h"
#include "ffi/errors.h"
#include "ffi/ops/open_sink.h"
#include "jobs/upload/manifest.h"
#include "jobs/upload/uploader.h"

namespace tolm::ffi::ops {
namespace {

using Json = nlohmann::ordered_json;

std::string lower(std::string_view word) {
  std::string out(word);
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Json optional_id(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

// The error is passed apart from the report because its source differs: the opening error for an
// unavailable destination, the report's own error after a run.
Json sink_result(const upload::SinkReport& report, const std::optional<std::string>& error) {
  Json accounts = Json::array();
  for (const auto& account : report.accounts) {
    Json entry = Json::object();
    entry["account_id"] = account.account_id;
    entry["run_id"] = optional_id(account.run_id);
    entry["status"] = std::string(index::word(account.status));
    entry["files_total"] = account.files_total;
    entry["uploaded"] = account.files_done;
    entry["unchanged"] = account.files_unchanged;
    entry["failed"] = account.files_failed;
    entry["bytes_up"] = account.bytes_up;
    accounts.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["sink_id"] = report.sink_id;
  out["status"] = lower(upload::name(report.status));
  out["uploaded"] = report.uploaded;
  out["unchanged"] = report.unchanged;
  out["failed"] = report.failed;
  out["bytes_up"] = report.bytes_up;
  out["error"] = error ? Json(*error) : Json(nullptr);
  out["accounts"] = std::move(accounts);
  return out;
}

// What the step ends with once the job is cancelled; the job runner shows
// the job as cancelled and never reads this.
FfiError cancelled() { return FfiError(ErrorCode::Internal, "cancelled"); }

FfiError local_failure(const upload::UploadError& error) {
  return FfiError(ErrorCode::Storage, "local failure preparing the upload: " + error.message());
}

}  // namespace

std::expected<Json, FfiError> upload(const Ctx& ctx, index::Index& writer, const store::LocalStore& store,
                                     const std::map<std::int64_t, std::int64_t>& runs, std::stop_token stop) {
  auto in_use = writer.sinks_in_use();
  if (!in_use) return std::unexpected(from_index_error(in_use.error()));
  auto rows = writer.sinks();
  if (!rows) return std::unexpected(from_index_error(rows.error()));
  const std::set<std::int64_t> used(in_use->begin(), in_use->end());

  upload::UploadOptions base;
  base.created_by = upload::created_by();
  // Taken once, so all destinations of this step share the same run time.
  base.run_at = std::chrono::system_clock::now();
  const upload::UploadOptions options = upload::UploadOptions::with_runs(base, runs);

  upload::Uploader uploader(writer, store);
  std::vector<std::pair<std::int64_t, Json>> results;
  std::vector<OpenedSink> opened;
  std::vector<std::int64_t> opened_ids;
  opened.reserve(rows->size());
  for (const auto& row : *rows) {
    if (!used.contains(row.id)) continue;
    if (stop.stop_requested()) return std::unexpected(cancelled());
    auto sink = open_sink(ctx, row, stop);
    // An opening cut short by the cancel says nothing about the destination.
    if (stop.stop_requested()) return std::unexpected(cancelled());
    if (!sink) {
      log::event(log::Level::Warn, "tolm_ffi::ops", "destination not available this run", {{"sink_id", row.id}});
      auto report = uploader.record_unavailable(row.id, "the destination is not available", options);
      if (!report) return std::unexpected(local_failure(report.error()));
      // The entry carries the actual opening error, whereas the uploader was given only a general
      // phrase to record.
      results.emplace_back(row.id, sink_result(*report, sink.error().message));
      continue;
    }
    opened.push_back(std::move(*sink));
    opened_ids.push_back(row.id);
  }

  std::vector<upload::SinkTarget> targets;
  // The targets point into opened, so they are built only once it has stopped growing, and it must
  // stay unchanged until run returns. Both vectors are filled in step: with rows 1, 2, 3 and 2
  // unavailable, opened_ids is {1, 3} and index 1 belongs to destination 3.
  for (std::size_t i = 0; i < opened.size(); ++i)
    targets.push_back(upload::SinkTarget{opened[i].prefix, &opened[i].sink, opened_ids[i]});
  auto uploaded = uploader.run(targets, options, stop);
  if (!uploaded) return std::unexpected(local_failure(uploaded.error()));
  for (const auto& report : uploaded->sinks) results.emplace_back(report.sink_id, sink_result(report, report.error));

  // Unavailable destinations were added first: in that example results holds 2, 1, 3 and becomes
  // 1, 2, 3. Only the ids are compared, never the JSON.
  std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (auto& [id, result] : results) out.push_back(std::move(result));
  return out;
}

}  // namespace tolm::ffi::ops
