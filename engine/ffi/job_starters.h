// The exports that start jobs: a busy check, the index opened as writer, a
// planner turning the request into a job description, then the job thread.
// The writer lock goes with the description to the job, which keeps it
// until its thread ends, so two starters racing past the busy check are
// separated by the lock.
//
// Run on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"

namespace tolm::ffi {

class Engine;

namespace starters {

// account_id: -1 the accounts due now, 0 all accounts, > 0 that account.
std::expected<void, FfiError> run_now(Engine& engine, std::int64_t account_id);

// Each replies with the job-started record (keys in ascending order).
std::expected<std::string, FfiError> restore(Engine& engine, std::string_view restore_json);
std::expected<std::string, FfiError> verify(Engine& engine, std::string_view verify_json);
std::expected<std::string, FfiError> import(Engine& engine, std::string_view import_json);
std::expected<std::string, FfiError> delete_backup(Engine& engine, std::string_view delete_json);
std::expected<std::string, FfiError> delete_from_sink(Engine& engine, std::string_view delete_json);

}  // namespace starters
}  // namespace tolm::ffi
