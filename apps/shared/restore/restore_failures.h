// The failure groups of a finished restore as the sheet's failure list shows
// them: whether running the same restore again can still help, every reason
// in display order, and the index rows (subject, date, size) of the messages
// of one group. The reason words themselves live with the restore records
// (bridge/restore_records.h).
//
// Threads: failedMessages blocks on the index; keep it off the GUI thread.
#pragma once

#include "bridge/restore_records.h"
#include "index/index_read_error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

class TolmIndex;

// Every reason in the order the failure list shows them.
const std::array<RestoreFailureReason, 11> &allRestoreFailureReasons();

// The reason of an engine word; any word this library does not know (the
// empty one too) is a refusal of the server, so no failure is dropped.
RestoreFailureReason restoreFailureReasonOfCode(std::string_view code);

// Whether running the same restore into the same folder again can still
// succeed (what arrived already is not added twice).
bool retrying(RestoreFailureReason reason);

// One archived message of a failure group.
struct FailedMessage {
    std::int64_t id = 0;
    std::optional<std::string> subject{};
    std::string internalDate{}; // as the index stores it
    std::int64_t size = 0;

    bool operator==(const FailedMessage &) const = default;
};

// The first `limit` of `ids`, looked up in the index, ordered by internal
// date and then id; ids the index no longer holds are left out. No ids (or
// a limit of 0) reads nothing.
IndexResult<std::vector<FailedMessage>> failedMessages(const TolmIndex &index, const std::vector<std::int64_t> &ids,
                                                       std::size_t limit);

} // namespace tolm
