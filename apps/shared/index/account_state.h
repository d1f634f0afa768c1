// AccountState: what an account is doing now, or how its last backup ended,
// derived from its dashboard record alone (no clock, no settings).
#pragma once

#include "index/dashboard.h"
#include "services/calendar.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

struct AccountState {
    enum class Case {
        running,        // a backup or import is in progress (phase, done, total)
        uploading,      // copies are being uploaded (bytes done, bytes total)
        disabled,       // paused
        stopped,        // backups stopped
        deleting,       // the backup is being deleted
        neverBackedUp,  // an active server account with no run to judge
        ok,
        partial,
        failed,
        offline,        // an idle offline account
    };

    Case kind = Case::neverBackedUp;
    std::string phase;                 // running only
    std::int64_t done = 0;             // running and uploading
    std::optional<std::int64_t> total; // running (when known) and uploading (always)

    static AccountState running(std::string phase, std::int64_t done, std::optional<std::int64_t> total)
    {
        return {Case::running, std::move(phase), done, total};
    }
    static AccountState uploading(std::int64_t done, std::int64_t total) { return {Case::uploading, {}, done, total}; }
    static AccountState of(Case kind) { return {kind, {}, 0, std::nullopt}; }

    bool is(Case value) const { return kind == value; }
    bool isBusy() const { return kind == Case::running || kind == Case::uploading; }

    // The state of one account: its lifecycle first, then a run in
    // progress, then uploads in progress, then the run that judges it.
    static AccountState from(const AccountRecord &record);

    bool operator==(const AccountState &) const = default;
};

} // namespace tolm
