// The three handles every operation opens from the engine's context: the
// archive store, a read-only index and the index writer. Each call opens a
// fresh handle; nothing is cached, and dropping the writer releases the
// writer lock.
//
// Any thread; the handles belong to the caller.
#pragma once

#include <chrono>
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
// How long a command waits for the writer lock held elsewhere (the other
// process, or another thread of this one). Short writes (an engine's start,
// the agent's scheduler tick choosing the due accounts, the bookkeeping
// after a run) end well within it; a running job holds the lock for its
// whole run, and the command is then refused as busy.
inline constexpr std::chrono::milliseconds kWriterPatience{5000};
// Takes the writer lock and migrates. While it is held elsewhere this tries
// again every few milliseconds, up to kWriterPatience, then fails with code 3.
std::expected<std::unique_ptr<index::Index>, FfiError> open_writer(const Ctx& ctx);
// Marks the context's index as damaged (Index::mark_damaged), so no later
// job writes into it; a failure to mark it is logged.
void note_damaged_index(const Ctx& ctx);

}  // namespace tolm::ffi::ops
