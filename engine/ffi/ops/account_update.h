// Changing an account (label, schedule, folder inclusion, on/off, its
// destinations) and taking it out of backup. Both hold the index writer from
// the moment they open it to their end and never wait for it (code 3 while
// the other process has it).
//
// An update writes everything it was asked for in one transaction, so a
// failure part way changes nothing. Removal stops an account that has saved
// mail (it keeps its mail and can be signed in again) and deletes one without
// any; either way its keychain secret goes, inside the index transaction:
// when the keychain refuses, the index change is rolled back and a later
// removal can try again, so the secret is never orphaned.
//
// Blocking (index and keychain); the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/error/ffi_error.h"
#include "core/secrets/secret_store.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

// update_json: {"account_id", "label"?, "schedule_minutes"?, "schedule"?,
// "folders"?, "enabled"?, "sink_ids"?}.
std::expected<void, FfiError> account_update(const Ctx& ctx, std::string_view update_json);

std::expected<void, FfiError> account_remove(const Ctx& ctx, std::int64_t account_id,
                                             tolm::secrets::SecretStore& keychain);

}  // namespace tolm::ffi::ops
