// The three handles every operation opens from the engine's context: the
// archive store, a read-only index and the index writer. Each call opens a
// fresh handle; nothing is cached, and dropping the writer releases the
// writer lock.
//
// Any thread; the handles belong to the caller.
#pragma once

#include <expected>
#include <memory>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

// Code 7 "store: …" when the store cannot be opened.
std::expected<store::LocalStore, FfiError> open_store(const Ctx& ctx);
// No writer lock, no migrations; index errors converted.
std::expected<std::unique_ptr<index::Index>, FfiError> open_reader(const Ctx& ctx);
// Takes the writer lock (code 3 when the other process holds it) and migrates.
std::expected<std::unique_ptr<index::Index>, FfiError> open_writer(const Ctx& ctx);
// Marks the context's index as damaged (Index::mark_damaged), so no later
// job writes into it; a failure to mark it is logged.
void note_damaged_index(const Ctx& ctx);

}  // namespace tolm::ffi::ops
