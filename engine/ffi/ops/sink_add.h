// Adding a backup destination (a folder, or an S3-compatible bucket): the
// request is checked, the place proven usable (no other destination there,
// a backup already at the prefix encrypted exactly when this one will be,
// a test object written, read back and deleted), and only then the
// destination stored with its keychain secret, its accounts and its
// capability record.
//
// Saving is all or nothing: the row, its routing and its capability record
// commit in one index transaction, and the keychain item written for it is
// deleted again when that transaction does not commit, so a failed add
// leaves nothing that would make a retry look like a duplicate.
//
// Blocking (keychain, folder, network); runs on the calling thread. The
// index writer is held only while checking accounts and while saving,
// never while the destination is probed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "ffi/job_spec.h"
#include "jobs/sink_check/sink_check_error.h"

namespace tolm::ffi::ops {

// The request's accounts in order, repeats dropped; code 4 "no account <id>"
// for an unknown one, code 1 "account_deleting" for one being deleted.
std::expected<std::vector<std::int64_t>, FfiError> checked_account_ids(const index::Index& index,
                                                                       std::span<const std::int64_t> ids);

// The default prefix for an absent or blank one, then normalised; a prefix
// the key rules refuse is code 1 "invalid prefix <quoted>".
std::expected<std::string, FfiError> prefix_or_default(const std::optional<std::string>& prefix);

// Code 1 "destination_exists" when a stored destination has the same
// location key (same folder or bucket, same normalised prefix).
std::expected<void, FfiError> refuse_duplicate(const index::Index& index, std::string_view kind,
                                               std::string_view config_json);

FfiError sink_check_error(const sink_check::SinkCheckError& error);

// The operation behind tolm_sink_add: the SinkAdded reply as JSON text.
// With "check_only" it stops after the place is checked (the request, its
// accounts, the duplicate check, the connection and a backup already at the
// prefix against the requested encryption), needs no key set even for an
// encrypted destination, runs no write test, stores nothing and answers
// {"checked":true}: the windows ask it before the person makes the keys.
std::expected<std::string, FfiError> sink_add(const Ctx& ctx, std::string_view sink_json);

}  // namespace tolm::ffi::ops
