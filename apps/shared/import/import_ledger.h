// ImportLedger: every import that was started and has not yet finished with
// every file read, one per account, kept in the application's own settings
// (Tolm.conf) under "pendingImport.<account id>" as the JSON of its
// PendingImport (keys "accountID", "paths", "format", "totalBytes"), so that
// after a relaunch the application can offer to continue it. Also the read
// of an account's import progress row.
//
// Reads and writes never fail outward: an entry that does not read is
// absent, one that cannot be written is not stored.
//
// Threads: the ledger uses its QSettings object from one thread at a time
// (the GUI thread in the application); importProgress blocks on the index.
#pragma once

#include "bridge/import_records.h"
#include "index/index_read_error.h"
#include "index/run_summary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace tolm {

class TolmIndex;

struct PendingImport {
    std::int64_t accountID = 0;
    std::vector<std::string> paths{};
    ImportFormat format = ImportFormat::automatic;
    std::int64_t totalBytes = 0;

    bool operator==(const PendingImport &) const = default;
};

class ImportLedger {
public:
    explicit ImportLedger(std::shared_ptr<QSettings> defaults);

    const std::shared_ptr<QSettings> &defaults() const { return m_defaults; }

    void save(const PendingImport &entry) const;
    std::optional<PendingImport> pending(std::int64_t accountID) const;
    std::set<std::int64_t> accounts() const;
    void clear(std::int64_t accountID) const;

    static std::string key(std::int64_t accountID);
    static std::optional<std::string> encode(const PendingImport &entry);
    static std::optional<PendingImport> decode(const std::string &json);

private:
    std::shared_ptr<QSettings> m_defaults;
};

// The account's progress row of the phase "import".
IndexResult<std::optional<ProgressSummary>> importProgress(const TolmIndex &index, std::int64_t accountID);

} // namespace tolm
