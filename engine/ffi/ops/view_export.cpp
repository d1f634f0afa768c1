#include "ffi/ops/view_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/fs/durable_file.h"
#include "core/meta/message_view.h"
#include "ffi/errors.h"
#include "ffi/ops/context.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";

// The short description of what kind of failure an errno value is.
std::string kind_text(const std::error_code& ec) {
  switch (ec.value()) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EEXIST: return "entity already exists";
    case ENOSPC:
    case EDQUOT: return "no storage space";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "not a directory";
    case EROFS: return "read-only filesystem or storage medium";
    case EFBIG: return "file too large";
    case ENAMETOOLONG: return "invalid filename";
    case EXDEV: return "cross-device link or rename";
    case EBUSY: return "resource busy";
    case EINTR: return "operation interrupted";
    case EINVAL: return "invalid input parameter";
    default: return "other error";
  }
}

FfiError write_error(const std::error_code& ec) {
  return FfiError(ErrorCode::Storage, "cannot write the file: " + kind_text(ec));
}

std::string temporary_name(const std::filesystem::path& destination) {
  std::random_device random;
  return fmt::format(".{}.{:08x}{:08x}.tmp", destination.filename().string(), random(), random());
}

}  // namespace

std::expected<std::string, FfiError> stored_bytes(const Ctx& ctx, std::int64_t message_id) {
  auto reader = open_reader(ctx);
  if (!reader) return std::unexpected(reader.error());
  auto found = (*reader)->stored_message(message_id);
  if (!found) return std::unexpected(from_index_error(found.error()));
  if (!*found) return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no message {}", message_id)));
  auto store = open_store(ctx);
  if (!store) return std::unexpected(store.error());
  const index::StoredMessage& message = **found;
  auto bytes = store->read(
      store::StoredLocation{message.mbox_path, message.mbox_offset, message.mbox_length, message.sha256});
  if (!bytes)
    return std::unexpected(
        FfiError(ErrorCode::Storage, "cannot read the message from the store: " + bytes.error().message()));
  return std::move(*bytes);
}

std::expected<std::string, FfiError> message_view(const Ctx& ctx, std::int64_t message_id) {
  auto bytes = stored_bytes(ctx, message_id);
  if (!bytes) return std::unexpected(bytes.error());
  view::MessageView decoded = view::view(*bytes);
  log::event(log::Level::Info, kTarget, "message decoded for preview",
             {{"message_id", message_id}, {"attachments", decoded.attachments.size()}});
  return view::to_json(decoded, message_id);
}

std::expected<std::uint64_t, FfiError> export_message(const Ctx& ctx, std::int64_t message_id,
                                                      const std::filesystem::path& destination) {
  auto bytes = stored_bytes(ctx, message_id);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write_file(destination, *bytes); !written) return std::unexpected(written.error());
  log::event(log::Level::Info, kTarget, "message exported",
             {{"message_id", message_id}, {"bytes", bytes->size()}});
  return bytes->size();
}

std::expected<std::uint64_t, FfiError> export_attachment(const Ctx& ctx, std::int64_t message_id, std::int32_t index,
                                                         const std::filesystem::path& destination) {
  if (index < 0) return std::unexpected(FfiError::invalid("index must be >= 0"));
  auto bytes = stored_bytes(ctx, message_id);
  if (!bytes) return std::unexpected(bytes.error());
  auto content = view::attachment(*bytes, static_cast<std::uint32_t>(index));
  if (!content)
    return std::unexpected(
        FfiError(ErrorCode::NotFound, fmt::format("message {} has no attachment {}", message_id, index)));
  if (auto written = write_file(destination, *content); !written) return std::unexpected(written.error());
  log::event(log::Level::Info, kTarget, "attachment exported",
             {{"message_id", message_id},
              {"index", index},
              {"bytes", content->size()}});
  return content->size();
}

std::expected<void, FfiError> write_file(const std::filesystem::path& destination, std::string_view bytes) {
  if (destination.filename().empty()) return std::unexpected(write_error(std::make_error_code(std::errc::is_a_directory)));
  const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
  const std::filesystem::path temporary = folder / temporary_name(destination);
  std::error_code ec;
  {
    auto file = fs::open_private(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    if (!file) return std::unexpected(write_error(file.error()));
    ec = fs::write_all(file->get(), bytes);
    if (!ec) ec = fs::full_sync(file->get());
    if (::close(file->release()) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
  }
  if (!ec && ::rename(temporary.c_str(), destination.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    ::unlink(temporary.c_str());
    return std::unexpected(write_error(ec));
  }
  fs::sync_directory(folder);
  return {};
}

}  // namespace tolm::ffi::ops
