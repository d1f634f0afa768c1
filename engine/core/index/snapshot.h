// The per-destination copy of the index: which account a schema_meta key
// belongs to, and the reduction of a full copy to the accounts routed to a
// destination. (The content digest is Index::content_digest.)
//
// filter_snapshot works on its own connection to the copy; any thread.
#pragma once

#include "core/index/index_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

namespace tolm::index::snapshot {

// The account of an account-scoped key ("metadata_backfill_after:<id>",
// "attachment_backfill_after:<id>", "pending_download:<id>", "interrupted_saved:<id>",
// "import:<id>:<…>"); none for any other key.
std::optional<std::int64_t> meta_key_account(std::string_view key);

// Deletes from the copy at `path` every row of the accounts outside `keep`
// (their mail, full-text entries, folders, runs, routing, upload records,
// cached hashes and account-scoped keys), then VACUUMs it. A copy whose
// accounts are all kept is left exactly as it is.
std::expected<void, IndexError> filter_snapshot(const std::filesystem::path& path, const std::set<std::int64_t>& keep);

}  // namespace tolm::index::snapshot
