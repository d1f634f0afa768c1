// The due computation of scheduled backups: last starts and failure streaks
// read from the index, then each account's next time from its schedule and
// the retry rule.
#include "core/schedule/due.h"

#include "core/schedule/slot.h"

#include <date/tz.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace tolm::schedule {

namespace {

using std::chrono::seconds;
using Instant = std::chrono::sys_time<Wait>;

constexpr std::int64_t kRetryBaseSeconds = 300;
// At the cap the delay is 300 × 3^10 = 17,714,700 s, about 205 days. The cap also bounds the
// multiplying loop, since a stored count can be large enough to overflow the 64-bit delay.
constexpr std::uint32_t kRetryExponentCap = 10;
constexpr std::int64_t kQuotaRetrySeconds = 3600;

constexpr Instant kNever = Instant::max();

// Saturates instead of wrapping: a plain cast would turn 4,294,967,296 attempts into 0 and hide
// the failures.
std::uint32_t clamp_attempts(std::int64_t attempts) {
  if (attempts <= 0) return 0;
  if (attempts > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(attempts);
}

// base + amount, or "never" when the sum does not fit.
Instant add(Instant base, Wait amount) {
  // Compares by subtraction because the sum itself could overflow. `amount` must not be negative,
  // or the subtraction would overflow instead.
  if (base > kNever - amount) return kNever;
  return base + amount;
}

// 300 s × 3^min(failures − 1, 10); with an open quota error at least an hour.
Wait retry_delay(std::uint32_t failures, bool quota) {
  // Needs `failures` of at least 1: at 0 the unsigned `failures - 1` wraps and the result is the
  // longest delay. Three failures give 300 × 3 × 3 = 2,700 s, which an open quota error lifts to
  // 3,600; from four failures (8,100 s) quota changes nothing.
  std::int64_t delay = kRetryBaseSeconds;
  for (std::uint32_t i = 0; i < std::min(failures - 1, kRetryExponentCap); ++i) delay *= 3;
  if (quota) delay = std::max(delay, kQuotaRetrySeconds);
  return std::chrono::duration_cast<Wait>(seconds{delay});
}

// When the account's schedule (and retry rule) next makes it due.
Instant next_due(const Schedule& schedule, const ScheduleHistory& history, Instant base,
                 const date::time_zone* zone) {
  // Stays at this value when a slot schedule has no zone or no next slot, so that only the retry
  // rule can then make the account due.
  Instant next = kNever;
  if (const auto* interval = std::get_if<Interval>(&schedule.value)) {
    next = add(base, std::chrono::duration_cast<Wait>(std::chrono::minutes{interval->minutes}));
  } else if (zone != nullptr) {
    if (auto slot = next_slot_after(schedule, *zone, std::chrono::floor<seconds>(base))) {
      next = std::chrono::time_point_cast<Wait>(*slot);
    }
  }
  // The minimum lets a retry only bring the time forward. With a 60-minute interval, two failures
  // give 900 s and the retry wins; four give 8,100 s and the interval wins.
  if (history.failures > 0) next = std::min(next, add(base, retry_delay(history.failures, history.quota)));
  return next;
}

// Sorts each account into due now, waiting or ignored. A null `zone` is allowed and leaves
// interval schedules and retries working.
DueSet schedule_in(const std::vector<index::Account>& accounts, const std::vector<ScheduleHistory>& history,
                   index::Time now, const date::time_zone* zone) {
  const Instant current = std::chrono::floor<Wait>(now);
  DueSet due;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const index::Account& account = accounts[i];
    if (std::holds_alternative<Manual>(account.schedule.value)) continue;
    // History is matched by position, not by `account_id`; an account beyond its end is treated as
    // never backed up and is due at once.
    const ScheduleHistory* past = i < history.size() ? &history[i] : nullptr;
    if (past == nullptr || !past->last_started) {
      due.account_ids.push_back(account.id);
      continue;
    }
    // A start in the future (the clock was set back) counts from now.
    const Instant base = std::min(std::chrono::time_point_cast<Wait>(*past->last_started), current);
    const Instant next = next_due(account.schedule, *past, base, zone);
    if (next <= current) {
      due.account_ids.push_back(account.id);
      continue;
    }
    // Positive here, because an account whose time equals `current` was already taken as due. A
    // `next` of kNever still yields a wait, just a huge one.
    const Wait wait = next - current;
    if (!due.next_in || wait < *due.next_in) due.next_in = wait;
  }
  return due;
}

index::Result<DueAccounts> due_in(const index::Index& index, index::Time now, const date::time_zone* zone) {
  auto all = index.accounts();
  if (!all) return std::unexpected(all.error());
  std::vector<index::Account> enabled;
  for (auto& account : *all) {
    if (!account.enabled) continue;
    // Filtering comes before the history is read, so refused accounts affect neither the due list
    // nor `next_in`. One failed lookup ends the whole call with its error.
    auto refused = login_refused(index, account.id);
    if (!refused) return std::unexpected(refused.error());
    if (!*refused) enabled.push_back(std::move(account));
  }
  // Must be built from `enabled`, not `all`, so that both vectors line up by position in
  // schedule_in.
  auto past = history(index, enabled);
  if (!past) return std::unexpected(past.error());
  const DueSet due = schedule_in(enabled, *past, now, zone);

  DueAccounts out;
  out.next_in = due.next_in;
  // Walks `enabled` rather than the ids, which keeps index order and lets each account be moved
  // out after its id is compared.
  for (auto& account : enabled) {
    if (std::find(due.account_ids.begin(), due.account_ids.end(), account.id) != due.account_ids.end()) {
      out.accounts.push_back(std::move(account));
    }
  }
  return out;
}

}  // namespace

index::Result<bool> login_refused(const index::Index& index, std::int64_t account_id) {
  const index::ErrorTarget account_wide{account_id, std::nullopt, std::nullopt, std::nullopt};
  auto connect = index.error_detail(account_wide, "connect");
  if (!connect) return std::unexpected(connect.error());
  // An absent or different connect detail does not settle the answer; the "interrupted" error is
  // still looked at.
  if (*connect && std::ranges::find(kRefusedLoginConnectDetails, std::string_view(**connect)) !=
                      std::end(kRefusedLoginConnectDetails))
    return true;
  auto interrupted = index.error_detail(account_wide, "interrupted");
  if (!interrupted) return std::unexpected(interrupted.error());
  return *interrupted && **interrupted == kRefusedLoginInterruptedDetail;
}

index::Result<std::vector<ScheduleHistory>> history(const index::Index& index,
                                                    const std::vector<index::Account>& accounts) {
  std::vector<ScheduleHistory> out;
  out.reserve(accounts.size());
  for (const auto& account : accounts) {
    ScheduleHistory entry;
    entry.account_id = account.id;

    auto last = index.last_run(account.id, index::RunKind::Backup);
    if (!last) return std::unexpected(last.error());
    // A start time that does not parse counts as never backed up.
    if (*last) entry.last_started = index::parse_time((*last)->started_at);

    const index::ErrorTarget account_wide{account.id, std::nullopt, std::nullopt, std::nullopt};
    for (std::string_view kind : kFailureKinds) {
      auto state = index.error_state(account_wide, kind);
      if (!state) return std::unexpected(state.error());
      if (!*state) continue;
      // The kinds are combined by maximum, not added: connect 2, quota 4 and uploads 1 give 4
      // failures.
      entry.failures = std::max(entry.failures, clamp_attempts((*state)->attempts));
      // Set whatever the attempt count, but next_due reads it only when `failures` is above 0.
      if (kind == "quota") entry.quota = true;
    }
    auto uploads = index.upload_failures(account.id);
    if (!uploads) return std::unexpected(uploads.error());
    entry.failures = std::max(entry.failures, *uploads);
    out.push_back(entry);
  }
  return out;
}

DueSet schedule(const std::vector<index::Account>& accounts, const std::vector<ScheduleHistory>& history,
                index::Time now, const date::time_zone& zone) {
  return schedule_in(accounts, history, now, &zone);
}

DueSet schedule(const std::vector<index::Account>& accounts, const std::vector<ScheduleHistory>& history,
                index::Time now) {
  // Passes the pointer on unchecked, since local_zone may return null and schedule_in accepts
  // that.
  return schedule_in(accounts, history, now, local_zone());
}

index::Result<DueAccounts> due_now(const index::Index& index, index::Time now, const date::time_zone& zone) {
  return due_in(index, now, &zone);
}

index::Result<DueAccounts> due_now(const index::Index& index, index::Time now) {
  return due_in(index, now, local_zone());
}

const date::time_zone* local_zone() noexcept {
  // Looking up a zone throws when the time zone data cannot be read. Each lookup has its own try
  // block, so a failure of the first still reaches UTC and no such exception leaves this noexcept
  // function.
  try {
    return date::current_zone();
  } catch (const std::exception&) {
  }
  try {
    return date::locate_zone("UTC");
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace tolm::schedule
