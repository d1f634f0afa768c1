// Planning an import: the request checked, the offline account that
// receives the mail found or created (with its destinations, in one
// transaction), and the job that the job runner starts. Also the mapping of
// the importer's failures onto the engine's error record.
//
// The caller's thread, holding the index writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "jobs/importer/import_error.h"
#include "jobs/importer/import_report.h"
#include "sources/mbox/discover.h"

namespace tolm::ffi::import {

// What the import job needs. `stop` is set by a cancellation and read by the
// job body.
struct ImportJob {
  std::int64_t account_id = 0;
  std::vector<mbox::discover::MboxFile> files;
  importer::Format format = importer::Format::Auto;
  bool upload = true;
  bool created = false;  // this request created the offline account
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// import_json: {"account_id"? | "account_name"?, "paths", "format"?,
// "upload"?, "sink_ids"?}. Writes only a new offline account and its
// routing, and only when every check passed.
std::expected<ImportJob, FfiError> plan_import(index::Index& writer, std::string_view import_json, index::Time now);

// The account name trimmed of Unicode white space, or nothing when that
// leaves it empty or it holds a control character.
std::optional<std::string> usable_account_name(std::string_view name);

FfiError import_error(const importer::ImportError& error);

}  // namespace tolm::ffi::import
