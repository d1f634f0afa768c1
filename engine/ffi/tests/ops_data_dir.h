// The data directory the operation tests run in: the engine context pointed
// at a "data" folder inside the test's temporary folder, its store folder
// made and the index created there.
#pragma once

#include <filesystem>

#include "core/index/index.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::testing_support {

// Returns the index open for the rows the test prepares; the operation under
// test opens its own connection.
inline auto make_data_dir(Ctx& ctx, const std::filesystem::path& dir) {
  ctx.data_dir = dir / "data";
  std::filesystem::create_directories(ctx.store_dir());
  return index::Index::open(ctx.index_path());
}

}  // namespace tolm::ffi::testing_support
