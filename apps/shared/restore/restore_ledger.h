// RestoreLedger: the plan of every real restore that was started and has not
// yet ended complete, one per source account, kept in the application's own
// settings (Tolm.conf) under "pendingRestore.<account id>" as the plan's
// JSON (keys are the plan's field names), so that after a quit or a crash
// the application can mark the account and offer to continue.
//
// Reads and writes never fail outward: an entry that does not read is
// absent (and left in place), a plan that cannot be written is not stored.
//
// Threads: uses its QSettings object from one thread at a time (the GUI
// thread in the application).
#pragma once

#include "bridge/restore_plan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QSettings;

namespace tolm {

class RestoreLedger {
public:
    explicit RestoreLedger(std::shared_ptr<QSettings> defaults);

    const std::shared_ptr<QSettings> &defaults() const { return m_defaults; }

    std::optional<RestorePlan> pending(std::int64_t accountID) const;
    // Replaces any earlier entry of the plan's source account.
    void save(const RestorePlan &plan) const;
    void clear(std::int64_t accountID) const;
    // The accounts that have an entry.
    std::set<std::int64_t> accounts() const;

    static std::string key(std::int64_t accountID);
    // The plan's ledger JSON, and back (nothing when it does not read).
    static std::optional<std::string> encode(const RestorePlan &plan);
    static std::optional<RestorePlan> decode(const std::string &json);

private:
    std::shared_ptr<QSettings> m_defaults;
};

namespace ledger {
// The account id of a ledger key "<prefix><decimal id>": nothing when the
// rest is empty or not a signed 64-bit decimal number.
std::optional<std::int64_t> accountOfKey(const std::string &key, const std::string &prefix);
} // namespace ledger

} // namespace tolm
