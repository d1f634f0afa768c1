#include "ffi/ops/context.h"

#include "ffi/errors.h"

namespace tolm::ffi::ops {

std::expected<store::LocalStore, FfiError> open_store(const Ctx& ctx) {
  auto opened = store::LocalStore::open(ctx.store_dir());
  if (!opened) return std::unexpected(FfiError(ErrorCode::Storage, "store: " + opened.error().message()));
  return std::move(*opened);
}

std::expected<std::unique_ptr<index::Index>, FfiError> open_reader(const Ctx& ctx) {
  auto opened = index::Index::open_read_only(ctx.index_path());
  if (!opened) return std::unexpected(from_index_error(opened.error()));
  return std::make_unique<index::Index>(std::move(*opened));
}

std::expected<std::unique_ptr<index::Index>, FfiError> open_writer(const Ctx& ctx) {
  auto opened = index::Index::open(ctx.index_path());
  if (!opened) return std::unexpected(from_index_error(opened.error()));
  return std::make_unique<index::Index>(std::move(*opened));
}

}  // namespace tolm::ffi::ops
