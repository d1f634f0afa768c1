// Destination update and removal.
#include "ffi/ops/sink_update.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "core/index/index.h"
#include "ffi/errors.h"
#include "ffi/keychain/keychain.h"
#include "ffi/ops/context.h"
#include "ffi/ops/open_sink.h"
#include "ffi/ops/sink_add.h"
#include "ffi/ops/sink_caps.h"
#include "ffi/request_records.h"
#include "sinks/sink/any_sink.h"
#include "sinks/sink/object_key.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";

// Reads all rows and searches them by id. The row is returned as a copy, so it stays usable after
// the caller has closed the index.
std::expected<index::SinkRow, FfiError> stored_sink(const index::Index& index, std::int64_t sink_id) {
  auto rows = index.sinks();
  if (!rows) return std::unexpected(from_index_error(rows.error()));
  auto found = std::find_if(rows->begin(), rows->end(), [&](const index::SinkRow& row) { return row.id == sink_id; });
  if (found == rows->end())
    return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no destination {}", sink_id)));
  return *found;
}

// Opens the destination from its stored row and runs the write test, changing nothing in the index
// itself. The result has the same shape as that of an add, so the reply and the capability record
// come from the shared functions.
std::expected<SinkAdded, FfiError> test_again(const Ctx& ctx, const index::SinkRow& row) {
  auto opened = open_sink_with(ctx, row, true);
  if (!opened) return std::unexpected(opened.error());
  auto report = sinks::write_test(opened->sink, opened->prefix);
  if (!report) return std::unexpected(from_sink_error(report.error()));
  // The prefix the uploads use: normalised as the write test did.
  auto prefix = sinks::normalize_prefix(opened->prefix);
  // Any stored kind other than "local" is reported as "s3". Should normalising fail, the prefix is
  // reported as the opened destination gave it.
  return sink_added(row.id, row.kind == "local" ? "local" : "s3", prefix ? *prefix : opened->prefix, *report);
}

}  // namespace

// Runs in three stages: check the request against the index, test the destination if asked, then
// write everything in one transaction. The fields the request leaves out stay unset in their
// optionals, and their writes are skipped.
std::expected<std::string, FfiError> sink_update(const Ctx& ctx, std::string_view sink_json) {
  auto request = parse_sink_update(sink_json);
  if (!request) return std::unexpected(request.error());
  std::optional<std::string> label;
  if (request->label) {
    // Trims the label at both ends: for "  Home " first is 2 and last is 5, so substr(2, 4) keeps
    // "Home". A label of nothing but whitespace is refused, while an absent one keeps the stored
    // name.
    const auto first = request->label->find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return std::unexpected(FfiError::invalid("label is empty"));
    const auto last = request->label->find_last_not_of(" \t\n\r\f\v");
    label = request->label->substr(first, last - first + 1);
  }

  index::SinkRow row;
  std::optional<std::vector<std::int64_t>> account_ids;
  {
    // This writer lives only until the end of the block; row and account_ids are declared outside
    // so that they survive it. Checking here also lets an unknown destination or account fail
    // before a slow test is started.
    auto writer = open_writer(ctx);
    if (!writer) return std::unexpected(writer.error());
    auto found = stored_sink(**writer, request->sink_id);
    if (!found) return std::unexpected(found.error());
    row = std::move(*found);
    if (request->account_ids) {
      auto checked = checked_account_ids(**writer, *request->account_ids);
      if (!checked) return std::unexpected(checked.error());
      account_ids = std::move(*checked);
    }
  }

  // Tested with no index handle open, so a slow destination never holds
  // the writer; nothing is changed until the test has passed.
  std::optional<SinkAdded> tested;
  if (request->test) {
    auto added = test_again(ctx, row);
    if (!added) return std::unexpected(added.error());
    tested = std::move(*added);
  }

  // A second, fresh writer for the saving. From here on only the id of the row read earlier is
  // used, so old field values are never written back.
  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  index::Index& index = **writer;
  if (account_ids) {
    // An account may have started being deleted meanwhile.
    auto checked = checked_account_ids(index, *account_ids);
    if (!checked) return std::unexpected(checked.error());
  }
  // The fields and the capability record change together or not at all: a
  // failed update reports an error and leaves the destination as it was.
  auto changes = index.begin_changes();
  // Every return before the commit below leaves this transaction uncommitted, including one taken
  // after some of the setters have succeeded.
  if (!changes) return std::unexpected(from_index_error(changes.error()));
  if (label) {
    if (auto renamed = index.set_sink_label(row.id, *label); !renamed)
      return std::unexpected(from_index_error(renamed.error()));
  }
  if (request->enabled) {
    if (auto switched = index.set_sink_enabled(row.id, *request->enabled); !switched)
      return std::unexpected(from_index_error(switched.error()));
  }
  if (account_ids) {
    if (auto routed = index.set_sink_accounts(row.id, *account_ids, std::chrono::system_clock::now()); !routed)
      return std::unexpected(from_index_error(routed.error()));
  }
  if (tested) {
    if (auto remembered = remember_caps(index, *tested); !remembered) return std::unexpected(remembered.error());
  }

  std::string reply;
  try {
    // Serialised before the commit, since dump throws on text that is not valid UTF-8: the error
    // then returns with nothing saved, instead of reporting a failure for an update that took
    // effect.
    reply = tested ? sink_added_json(*tested) : nlohmann::json{{"sink_id", row.id}}.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(FfiError(ErrorCode::Internal, "json"));
  }
  if (auto committed = changes->commit(); !committed) return std::unexpected(from_index_error(committed.error()));

  std::vector<log::Field> fields{{"sink_id", row.id}, {"tested", tested.has_value()}};
  if (request->enabled) fields.emplace_back("enabled", *request->enabled);
  if (account_ids) fields.emplace_back("accounts", account_ids->size());
  log::event(log::Level::Info, kTarget, "destination updated", fields);
  return reply;
}

std::expected<void, FfiError> sink_remove(const Ctx& ctx, std::int64_t sink_id) {
  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  index::Index& index = **writer;
  // Read before the rows are deleted, because the keychain reference is needed after the commit,
  // when the index no longer has it.
  auto row = stored_sink(index, sink_id);
  if (!row) return std::unexpected(row.error());

  // The rows and the capability record go together.
  auto changes = index.begin_changes();
  if (!changes) return std::unexpected(from_index_error(changes.error()));
  if (auto removed = index.remove_sink(sink_id); !removed) return std::unexpected(from_index_error(removed.error()));
  if (auto forgotten = index.remove_meta(index::sink_caps_key(sink_id)); !forgotten)
    return std::unexpected(from_index_error(forgotten.error()));
  if (auto committed = changes->commit(); !committed) return std::unexpected(from_index_error(committed.error()));

  // After the commit: a secret without its destination is harmless and is
  // reported; a destination without its secret could no longer be opened.
  if (row->keyring_ref && !row->keyring_ref->empty()) {
    // An error from here means the destination itself is already forgotten: calling again would
    // end at "no destination <id>" and not reach the keychain.
    if (auto deleted = secrets::os::remove(ctx.keychain_access_group, *row->keyring_ref); !deleted)
      return std::unexpected(deleted.error());
  }
  log::event(log::Level::Info, kTarget, "destination removed", {{"sink_id", sink_id}});
  return {};
}

}  // namespace tolm::ffi::ops
