// Message preview and export: one archived message fetched byte for byte by
// its index id, decoded for the preview, or written (whole, or one of its
// attachments) to a file the user chose. Read-only on the index and the
// store, so these run beside a job that holds the writer.
//
// Any thread; each call opens its own index connection and store handle.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

// The message exactly as the server sent it (no archive header block, no
// mboxrd quoting), checked against its stored SHA-256.
std::expected<std::string, FfiError> stored_bytes(const Ctx& ctx, std::int64_t message_id);

// The preview record as JSON, "message_id" first.
std::expected<std::string, FfiError> message_view(const Ctx& ctx, std::int64_t message_id);

// Both return the number of bytes written.
std::expected<std::uint64_t, FfiError> export_message(const Ctx& ctx, std::int64_t message_id,
                                                      const std::filesystem::path& destination);
std::expected<std::uint64_t, FfiError> export_attachment(const Ctx& ctx, std::int64_t message_id, std::int32_t index,
                                                         const std::filesystem::path& destination);

// Replaces `destination` with `bytes` through a private temporary file in the
// same folder (synced, then renamed over it), so a failure never leaves the
// user's existing file truncated or half written. The new file is 0600.
// A symbolic link is written through: the file it points to is replaced and
// the link stays. Refused with code 1: a destination whose real path lies in
// the context's data directory, and an existing folder, device, pipe or
// socket.
std::expected<void, FfiError> write_file(const Ctx& ctx, const std::filesystem::path& destination,
                                         std::string_view bytes);

}  // namespace tolm::ffi::ops
