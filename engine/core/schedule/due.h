// Which accounts are due for a scheduled backup now, and how long until the
// next one is. Everything comes from the index (the last backup run's start,
// the account-level failures, the upload-failure streak) and the current
// time passed in; nothing is written.
//
// A failing account is retried sooner than its schedule: 300 s × 3^(n−1)
// after its last start for n failures in a row (capped at n = 11), at least
// an hour while the server reports its quota exceeded. The retry rule never
// makes an account wait longer than its schedule. An account whose password
// the server refused is not retried at all (see login_refused).
//
// Threads: `history` and `due_now` run on the thread that holds the index
// connection (the run-now operation, with the writer taken); `schedule` is
// pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/index/index.h"
#include "core/schedule/schedule.h"

namespace date {
class time_zone;
}

namespace tolm::schedule {

// How long until an account becomes due. Microseconds keep "never" (the
// largest instant) and any stored start time within range.
using Wait = std::chrono::microseconds;

struct ScheduleHistory {
  std::int64_t account_id = 0;
  std::optional<std::chrono::sys_seconds> last_started;  // of the newest backup run, any status
  std::uint32_t failures = 0;                            // in a row, lately
  bool quota = false;                                    // an open quota error
  friend bool operator==(const ScheduleHistory&, const ScheduleHistory&) = default;
};

struct DueSet {
  std::vector<std::int64_t> account_ids;  // in the order of the accounts given
  std::optional<Wait> next_in;            // the shortest wait of the others
  friend bool operator==(const DueSet&, const DueSet&) = default;
};

struct DueAccounts {
  std::vector<index::Account> accounts;  // in index order
  std::optional<Wait> next_in;
};

// The account-level error kinds whose attempts count as failures.
inline constexpr std::string_view kFailureKinds[] = {"connect", "interrupted", "quota"};

// The error details that say the server refused the account's login: the
// account-level "connect" error of a refused login (any provider) and the
// "interrupted" one of a reconnection whose login was refused.
inline constexpr std::string_view kRefusedLoginConnectDetails[] = {"login_rejected", "gmail_app_password"};
inline constexpr std::string_view kRefusedLoginInterruptedDetail = "login rejected on reconnection";

// The server refused the account's login at its last try. Such an account is
// never due on its schedule: a server that locks an account after a few
// refused logins must not see more of them. A new password clears the error,
// and a backup asked for by hand still tries.
index::Result<bool> login_refused(const index::Index& index, std::int64_t account_id);

// One entry per account, in the given order; the first index error.
index::Result<std::vector<ScheduleHistory>> history(const index::Index& index,
                                                    const std::vector<index::Account>& accounts);

// The accounts due at `now` (manual ones never); daily, weekly and monthly
// slots are read in `zone`. `history` holds one entry per account, in the
// same order.
DueSet schedule(const std::vector<index::Account>& accounts, const std::vector<ScheduleHistory>& history,
                index::Time now, const date::time_zone& zone);
// The same in the machine's local time zone.
DueSet schedule(const std::vector<index::Account>& accounts, const std::vector<ScheduleHistory>& history,
                index::Time now);

// The enabled accounts due at `now`, in index order; those whose login was
// refused are left out, and their wait counts for nothing in `next_in`.
index::Result<DueAccounts> due_now(const index::Index& index, index::Time now, const date::time_zone& zone);
index::Result<DueAccounts> due_now(const index::Index& index, index::Time now);

// The machine's time zone; UTC when the system names none that can be
// read; nothing when not even UTC can be loaded (then no daily, weekly or
// monthly schedule has a slot).
const date::time_zone* local_zone() noexcept;

}  // namespace tolm::schedule
