#include "ffi/ops/view_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

FfiError write_error(const std::error_code& ec) {
  return FfiError(ErrorCode::Storage, "cannot write the file: " + io_kind_text(ec));
}

std::string temporary_name(const std::filesystem::path& destination) {
  std::random_device random;
  return fmt::format(".{}.{:08x}{:08x}.tmp", destination.filename().string(), random(), random());
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The file a write to `destination` lands on: the real path of its folder
// joined with its last name, the last name followed through symbolic links
// so that the write goes to the file a link points to and the link stays. The
// last name need not exist. A name that is itself a folder reference (".",
// ".." or a trailing slash) comes back as that folder's real path.
std::expected<std::filesystem::path, std::error_code> landing_path(const std::filesystem::path& destination) {
  std::filesystem::path path = destination;
  for (int links = 0;; ++links) {
    std::error_code ec;
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
      auto folder = std::filesystem::canonical(path, ec);
      if (ec) return std::unexpected(ec);
      return folder;
    }
    const auto folder = std::filesystem::canonical(path.parent_path().empty() ? "." : path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    const std::filesystem::path landing = folder / name;
    struct stat st {};
    if (::lstat(landing.c_str(), &st) != 0) {
      if (errno == ENOENT) return landing;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return landing;
    if (links == kMaxLinks) return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    const auto pointed = std::filesystem::read_symlink(landing, ec);
    if (ec) return std::unexpected(ec);
    path = pointed.is_absolute() ? pointed : folder / pointed;
  }
}

// Both paths are real (canonical) paths.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// What an existing file that is not a regular one is, for the refusal.
const char* special_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Where the bytes for `destination` may go, or the refusal: never into the
// engine's own data directory (an export over the index would destroy it),
// never over anything but a regular file (the rename would replace a device,
// pipe or socket with a plain file).
std::expected<std::filesystem::path, FfiError> checked_landing(const Ctx& ctx,
                                                               const std::filesystem::path& destination) {
  auto landing = landing_path(destination);
  if (!landing) {
    // A path ending in a slash that names no folder cannot name a file either.
    if (destination.filename().empty())
      return std::unexpected(write_error(std::make_error_code(std::errc::is_a_directory)));
    return std::unexpected(write_error(landing.error()));
  }
  std::error_code ec;
  const auto data_dir = std::filesystem::canonical(ctx.data_dir, ec);
  if (ec) return std::unexpected(write_error(ec));
  if (is_within(*landing, data_dir))
    return std::unexpected(FfiError::invalid("cannot export into the data directory: " + destination.string()));
  struct stat st {};
  if (::lstat(landing->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return std::unexpected(
          FfiError::invalid(fmt::format("cannot export onto {}: {}", special_kind(st.st_mode), destination.string())));
  } else if (errno != ENOENT) {
    return std::unexpected(write_error(last_error()));
  }
  return std::move(*landing);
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
  if (auto written = write_file(ctx, destination, *bytes); !written) return std::unexpected(written.error());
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
  if (auto written = write_file(ctx, destination, *content); !written) return std::unexpected(written.error());
  log::event(log::Level::Info, kTarget, "attachment exported",
             {{"message_id", message_id},
              {"index", index},
              {"bytes", content->size()}});
  return content->size();
}

std::expected<void, FfiError> write_file(const Ctx& ctx, const std::filesystem::path& destination,
                                         std::string_view bytes) {
  auto landing = checked_landing(ctx, destination);
  if (!landing) return std::unexpected(landing.error());
  const std::filesystem::path folder = landing->parent_path();
  const std::filesystem::path temporary = folder / temporary_name(*landing);
  std::error_code ec;
  {
    auto file = fs::open_private(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    if (!file) return std::unexpected(write_error(file.error()));
    ec = fs::write_all(file->get(), bytes);
    if (!ec) ec = fs::full_sync(file->get());
    if (::close(file->release()) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
  }
  if (!ec && ::rename(temporary.c_str(), landing->c_str()) != 0) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    ::unlink(temporary.c_str());
    return std::unexpected(write_error(ec));
  }
  fs::sync_directory(folder);
  return {};
}

}  // namespace tolm::ffi::ops
