/*
 * Checks and conversions shared by the account operations: finding a row, refusing accounts in the
 * wrong state, and turning request values into ones fit to store. Nothing is written here; the
 * functions return a value or an FfiError that callers pass on unchanged. Schedules run through a
 * chain: request_schedule converts the request's form, and schedule_of settles which form counts
 * and validates it.
 */
#include "ffi/ops/checks.h"

#include <algorithm>
#include <set>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "ffi/errors.h"

namespace tolm::ffi::ops {

// Searches the full account list and moves the match out of it. The result is a snapshot: a caller
// that lets go of the index has to look the account up again before relying on it.
std::expected<index::Account, FfiError> account(const index::Index& index, std::int64_t account_id) {
  auto accounts = index.accounts();
  if (!accounts) return std::unexpected(from_index_error(accounts.error()));
  auto found = std::find_if(accounts->begin(), accounts->end(),
                            [&](const index::Account& a) { return a.id == account_id; });
  if (found == accounts->end())
    return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no account {}", account_id)));
  return std::move(*found);
}

// This error, offline_error and the one in not_deleting share the code InvalidArgument; the last
// argument, the reason, is what tells them apart.
FfiError stopped_error() {
  return FfiError(ErrorCode::InvalidArgument, "this account was removed from backup: sign in again to use it",
                  "account_stopped");
}

FfiError offline_error() {
  return FfiError(ErrorCode::InvalidArgument,
                  "this is an offline account (imported mbox): it has no server; import more files into it or "
                  "restore it into another account",
                  "offline_account");
}

// Only the presence of delete_started_at counts, not its time: once a deletion has begun, the
// account is refused for as long as the field is set.
std::expected<void, FfiError> not_deleting(const index::Account& account) {
  if (!account.delete_started_at) return {};
  return std::unexpected(FfiError(ErrorCode::InvalidArgument,
                                  "the saved backup of this account is being deleted: finish the deletion first",
                                  "account_deleting"));
}

// Accepts one form or none. Minutes of 30 become Interval{30}; with neither form the call succeeds
// with an empty optional, which account_update takes as no change.
std::expected<std::optional<schedule::Schedule>, FfiError> schedule_of(
    const std::optional<schedule::Schedule>& schedule, std::optional<std::uint32_t> minutes) {
  if (schedule && minutes) return std::unexpected(FfiError::invalid("give schedule or schedule_minutes, not both"));
  std::optional<schedule::Schedule> chosen = schedule;
  if (minutes) chosen = schedule::Schedule{schedule::Interval{*minutes}};
  if (!chosen) return std::optional<schedule::Schedule>{};
  // Runs after the two forms have been merged, so an interval given as plain minutes meets the
  // same rules as a full schedule.
  if (auto valid = chosen->validate(); !valid) return std::unexpected(FfiError::invalid(valid.error().message()));
  return chosen;
}

namespace {

schedule::Schedule schedule_from(const ScheduleIn& in) {
  // The branches are resolved at compile time for each alternative of the variant. The last one
  // has no test of its own, so a new alternative would land in Monthly, and would even compile if
  // it had `day` and `time`.
  return std::visit(
      [](const auto& v) -> schedule::Schedule {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ScheduleIn::Manual>) {
          return {schedule::Manual{}};
        } else if constexpr (std::is_same_v<V, ScheduleIn::Interval>) {
          return {schedule::Interval{v.minutes}};
        } else if constexpr (std::is_same_v<V, ScheduleIn::Daily>) {
          return {schedule::Daily{v.time}};
        } else if constexpr (std::is_same_v<V, ScheduleIn::Weekly>) {
          return {schedule::Weekly{v.weekday, v.time}};
        } else {
          return {schedule::Monthly{v.day, v.time}};
        }
      },
      in.value);
}

}  // namespace

// The conversion does not check anything itself; ranges and the clash with `minutes` are left to
// schedule_of.
std::expected<std::optional<schedule::Schedule>, FfiError> request_schedule(const std::optional<ScheduleIn>& schedule,
                                                                           std::optional<std::uint32_t> minutes) {
  std::optional<schedule::Schedule> converted;
  if (schedule) converted = schedule_from(*schedule);
  return schedule_of(converted, minutes);
}

// Trims the label, or gives the fallback when it is absent or all blank. For "  Work \n" the first
// kept index is 2 and the last is 5, so substr takes 5 - 2 + 1 = 4 characters: "Work". Blanks
// inside the label stay.
std::string label_or(const std::optional<std::string>& label, std::string_view fallback) {
  if (label) {
    constexpr std::string_view kBlank = " \t\r\n\v\f";
    const auto first = label->find_first_not_of(kBlank);
    if (first != std::string::npos) return label->substr(first, label->find_last_not_of(kBlank) - first + 1);
  }
  return std::string(fallback);
}

// Confirms that each id names an existing destination and drops repeats: with 1 and 3 known, {3,
// 1, 3} gives {3, 1}. One unknown id refuses the whole list, and an empty list gives an empty
// result.
std::expected<std::vector<std::int64_t>, FfiError> checked_sink_ids(const index::Index& index,
                                                                   std::span<const std::int64_t> ids) {
  auto sinks = index.sinks();
  if (!sinks) return std::unexpected(from_index_error(sinks.error()));
  std::set<std::int64_t> known;
  for (const auto& sink : *sinks) known.insert(sink.id);
  std::vector<std::int64_t> checked;
  for (const std::int64_t id : ids) {
    if (!known.contains(id)) return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no destination {}", id)));
    // Searching the output list keeps the order of first appearance, which collecting into a set
    // would lose.
    if (std::find(checked.begin(), checked.end(), id) == checked.end()) checked.push_back(id);
  }
  return checked;
}

}  // namespace tolm::ffi::ops
