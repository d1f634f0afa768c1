// Checks that many operations apply to the accounts and fields of a request,
// so that every operation refuses the same situation with the same code,
// text and reason word.
//
// Any thread; the index is the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/ffi_error.h"
#include "core/index/index.h"
#include "core/schedule/schedule.h"
#include "ffi/request_records.h"

namespace tolm::ffi::ops {

// The account with this id; code 4 "no account <id>" when there is none.
std::expected<index::Account, FfiError> account(const index::Index& index, std::int64_t account_id);

// The refusals for a stopped account and for an offline (imported mbox) account.
FfiError stopped_error();
FfiError offline_error();
// Refuses an account whose backup is being deleted.
std::expected<void, FfiError> not_deleting(const index::Account& account);

// The schedule a request gives: its schedule or its interval minutes (not
// both), validated; nothing when it gives neither.
std::expected<std::optional<schedule::Schedule>, FfiError> schedule_of(
    const std::optional<schedule::Schedule>& schedule, std::optional<std::uint32_t> minutes);

// schedule_of for a request's schedule record and interval minutes.
std::expected<std::optional<schedule::Schedule>, FfiError> request_schedule(const std::optional<ScheduleIn>& schedule,
                                                                           std::optional<std::uint32_t> minutes);

// The label without surrounding white space, or the default when blank or absent.
std::string label_or(const std::optional<std::string>& label, std::string_view fallback);

// The requested destination ids in first-seen order without repeats; code 4
// "no destination <id>" for an id no destination has.
std::expected<std::vector<std::int64_t>, FfiError> checked_sink_ids(const index::Index& index,
                                                                   std::span<const std::int64_t> ids);

}  // namespace tolm::ffi::ops
