// Changing and forgetting a destination. An update renames it, takes it in
// or out of use, replaces the accounts routed to it and can run the write
// test again (refreshing its capability record); a removal forgets its index
// rows, its capability record and its keychain secret. Neither touches the
// copies already on the destination.
//
// Blocking; runs on the calling thread. An update holds the index writer
// for its checks and for its writes, never during the write test; a removal
// holds it throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

// The SinkAdded reply when the request tested the destination, else {"sink_id": id}.
std::expected<std::string, FfiError> sink_update(const Ctx& ctx, std::string_view sink_json);

std::expected<void, FfiError> sink_remove(const Ctx& ctx, std::int64_t sink_id);

}  // namespace tolm::ffi::ops
